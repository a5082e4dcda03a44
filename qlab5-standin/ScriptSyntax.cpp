/*
 * Turns script source into a syntax tree in two passes. The Lexer splits the text into tokens that
 * carry their line and column, and the Parser descends recursively over those tokens to build Node
 * trees. Any error in either pass throws a Failure holding a CompileError at the offending
 * position, and parseScript turns that into its return value. While parsing, the Parser keeps a
 * stack of tell contexts (none, QLab, Tavro) that decides which words are dictionary terms and
 * which are variables. It also keeps a repeat depth that allows "exit repeat" only inside a loop,
 * and a nesting count that limits how deep the tree may grow.
 */
#include "qlab5-standin/ScriptSyntax.h"

#include <QSet>

#include <cmath>

#include <initializer_list>

namespace tavro::standin {

QString CompileError::text() const {
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message);
}

namespace {

// Possessive stands for "'s". Newline separates statements, and End is always the last token of
// the vector.
enum class Tok { Word, Number, String, Symbol, Possessive, Newline, End };

// Line and column are those of the token's first character, both counted from 1.
struct Token {
    Tok kind = Tok::End;
    QString text;  // as written (the value for a string)
    QString lower; // words: lower case
    int line = 1;
    int column = 1;
    // Numbers (kept small: a long script has many tokens).
    bool isReal = false;
    std::int64_t whole = 0;
    double real = 0.0;

    // Gives an integer Value unless the lexer marked the literal as real, either from its form or
    // because it overflowed a 64-bit integer.
    Value number() const { return isReal ? Value::fromReal(real) : Value::fromInt(whole); }
};

// Wraps CompileError in a type of its own, so that only parseScript's catch handles compile
// errors.
struct Failure {
    CompileError error;
};

// Every lexical and syntax error leaves through here. The throw unwinds both passes at once, so no
// caller needs to check for a failure.
[[noreturn]] void failAt(int line, int column, QString message) {
    throw Failure{CompileError{line, column, std::move(message)}};
}

// ---------------------------------------------------------------------------------------------
// Tokens

class Lexer {
public:
    // Keeps a reference to the source, so the text must outlive the Lexer (parseScript keeps both
    // inside one call).
    explicit Lexer(const QString& source) : m_s(source) {}

    // Makes one pass over the text, and each branch consumes at least one character or throws.
    // Blanks, including the no-break space, produce no token. CR, LF and CRLF each produce exactly
    // one Newline token.
    std::vector<Token> run() {
        std::vector<Token> out;
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i];
            if (c == u' ' || c == u'\t' || c == u'\f' || c == QChar(0x00A0)) {
                ++m_i;
            } else if (c == u'\r' || c == u'\n') {
                // The token is made before newline() advances, so it carries the position of the
                // break on the line that it ends.
                out.push_back(token(Tok::Newline, QStringLiteral("\n")));
                newline();
            } else if (c == QChar(0x00AC)) { // ¬ joins the next line to this one
                // A continuation mark may be followed only by blanks and an optional "--" comment
                // before the line break. That break is consumed without a Newline token, so two
                // physical lines read as one statement. A "#" comment, any other text, or end of
                // script after the mark fails at the mark's own position.
                const int line = m_line, column = col();
                ++m_i;
                while (m_i < m_s.size() && (m_s[m_i] == u' ' || m_s[m_i] == u'\t'))
                    ++m_i;
                if (at(u'-') && at(u'-', 1))
                    skipLineComment();
                if (m_i >= m_s.size() || !(m_s[m_i] == u'\r' || m_s[m_i] == u'\n'))
                    failAt(line, column, QStringLiteral("Expected end of line after \"\u00AC\"."));
                newline();
            } else if (c == u'-' && at(u'-', 1)) {
                skipLineComment();
            } else if (c == u'#') {
                skipLineComment();
            } else if (c == u'(' && at(u'*', 1)) {
                skipBlockComment();
            } else if (c == u'"') {
                out.push_back(string());
            } else if (c.isDigit()) {
                out.push_back(number());
            } else if (c.isLetter() || c == u'_') {
                // A word is a run of letters, digits and underscores that starts with a letter or
                // underscore. The lower-case copy lets the parser match words while ignoring case,
                // and the text as written is kept for variable names.
                const qsizetype start = m_i;
                Token t = token(Tok::Word, QString());
                while (m_i < m_s.size() && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == u'_'))
                    ++m_i;
                t.text = m_s.mid(start, m_i - start);
                t.lower = t.text.toLower();
                out.push_back(t);
            } else if ((c == u'\'' || c == QChar(0x2019)) && (at(u's', 1) || at(u'S', 1)) &&
                       !(m_i + 2 < m_s.size() && (m_s[m_i + 2].isLetterOrNumber() || m_s[m_i + 2] == u'_'))) {
                out.push_back(token(Tok::Possessive, QStringLiteral("'s")));
                m_i += 2;
            } else {
                // The two-character operators are tried before the single ones, so that ">=" does
                // not lex as ">" followed by "=".
                static const QStringList kTwo = {QStringLiteral(">="), QStringLiteral("<=")};
                const QString two = m_s.mid(m_i, 2);
                if (kTwo.contains(two)) {
                    out.push_back(token(Tok::Symbol, two));
                    m_i += 2;
                    continue;
                }
                static const QString kOne = QStringLiteral("(){},&+-*/=<>\u2260\u2264\u2265");
                // One shared text per symbol: a long expression has a great many of them.
                static const QStringList kOneTexts = [] {
                    QStringList texts;
                    for (QChar symbol : kOne)
                        texts << QString(symbol);
                    return texts;
                }();
                // kOneTexts was built in the same order as kOne, so the index found in kOne
                // selects the matching shared text. A character outside the set fails as unknown.
                const qsizetype symbol = kOne.indexOf(c);
                if (symbol < 0)
                    failAt(m_line, col(), QStringLiteral("Unknown character \"%1\".").arg(c));
                out.push_back(token(Tok::Symbol, kOneTexts[symbol]));
                ++m_i;
            }
        }
        // Because the End token is always appended, the parser's peek can clamp to it, and reading
        // past the end keeps yielding End.
        out.push_back(token(Tok::End, QString()));
        return out;
    }

private:
    // Lookahead with a bounds check, false past the end of the text. c must be a single UTF-16
    // unit.
    bool at(char16_t c, qsizetype ahead = 0) const {
        return m_i + ahead < m_s.size() && m_s[m_i + ahead] == QChar(c);
    }
    // The column counts UTF-16 units from the start of the line, so a character outside the Basic
    // Multilingual Plane counts as two columns.
    int col() const { return static_cast<int>(m_i - m_lineStart) + 1; }
    Token token(Tok kind, QString text) const {
        Token t;
        t.kind = kind;
        t.text = std::move(text);
        t.line = m_line;
        t.column = col();
        return t;
    }
    // Precondition: the current character is CR or LF. A CR followed by LF is taken as one break,
    // so the line count rises by one per line, not per character.
    void newline() {
        if (m_s[m_i] == u'\r' && at(u'\n', 1))
            ++m_i;
        ++m_i;
        ++m_line;
        m_lineStart = m_i;
    }
    // Stops before the line break and leaves it for the caller.
    void skipLineComment() {
        while (m_i < m_s.size() && m_s[m_i] != u'\r' && m_s[m_i] != u'\n')
            ++m_i;
    }
    // depth starts at 0 and the opening "(*" under m_i raises it to 1. For example, "(* a (* b *)
    // c *)" goes through depths 1, 2, 1, 0 and returns after the last "*)". Line breaks inside
    // keep the line count correct but emit no Newline, so a comment never ends a statement. An
    // unclosed comment fails at its opening position.
    void skipBlockComment() {
        const int line = m_line, column = col();
        int depth = 0;
        while (m_i < m_s.size()) {
            if (at(u'(') && at(u'*', 1)) {
                ++depth;
                m_i += 2;
            } else if (at(u'*') && at(u')', 1)) {
                m_i += 2;
                if (--depth == 0)
                    return;
            } else if (m_s[m_i] == u'\r' || m_s[m_i] == u'\n') {
                newline();
            } else {
                ++m_i;
            }
        }
        failAt(line, column,
               QStringLiteral("The comment is not closed: expected \"*)\" but found end of script."));
    }
    Token string() {
        Token t = token(Tok::String, QString());
        ++m_i;
        QString value;
        while (true) {
            if (m_i >= m_s.size())
                failAt(t.line, t.column,
                       QStringLiteral("The text is not closed: expected '\"' but found end of script."));
            const QChar c = m_s[m_i];
            if (c == u'"') {
                ++m_i;
                break;
            }
            if (c == u'\\') {
                const int line = m_line, column = col();
                if (m_i + 1 >= m_s.size())
                    failAt(line, column,
                           QStringLiteral("The text is not closed: expected '\"' but found end of script."));
                const QChar e = m_s[m_i + 1];
                switch (e.unicode()) {
                case u'"':
                    value += u'"';
                    break;
                case u'\\':
                    value += u'\\';
                    break;
                case u'n':
                    value += u'\n';
                    break;
                case u't':
                    value += u'\t';
                    break;
                case u'r':
                    value += u'\r';
                    break;
                default:
                    failAt(line, column, QStringLiteral("Unknown escape \"\\%1\" in a text.").arg(e));
                }
                m_i += 2;
                continue;
            }
            // A line break is kept raw in the value (a CRLF as both characters), and line and
            // column tracking still advance, so later tokens keep correct positions.
            if (c == u'\r' || c == u'\n') { // a text may run over several lines
                value += c;
                if (c == u'\r' && at(u'\n', 1)) {
                    value += u'\n';
                    ++m_i;
                }
                ++m_i;
                ++m_line;
                m_lineStart = m_i;
                continue;
            }
            value += c;
            ++m_i;
        }
        t.text = value;
        return t;
    }
    // Reads digits, then a fraction only when a digit follows the dot, then an exponent only when
    // digits follow e/E and an optional sign. Thus "3e5" and "1.5e-3" are real, and "1." leaves
    // the dot, which then fails as an unknown character. A minus sign is never part of the token;
    // parseUnary handles it.
    Token number() {
        Token t = token(Tok::Number, QString());
        const qsizetype start = m_i;
        bool real = false;
        while (m_i < m_s.size() && m_s[m_i].isDigit())
            ++m_i;
        if (at(u'.') && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit()) {
            real = true;
            ++m_i;
            while (m_i < m_s.size() && m_s[m_i].isDigit())
                ++m_i;
        }
        if (at(u'e') || at(u'E')) {
            qsizetype j = m_i + 1;
            if (j < m_s.size() && (m_s[j] == u'+' || m_s[j] == u'-'))
                ++j;
            if (j < m_s.size() && m_s[j].isDigit()) {
                real = true;
                m_i = j;
                while (m_i < m_s.size() && m_s[m_i].isDigit())
                    ++m_i;
            }
        }
        // A number directly followed by a letter or underscore is an error, so "2x" or "2e" is
        // never split into a number and a word.
        if (m_i < m_s.size() && (m_s[m_i].isLetter() || m_s[m_i] == u'_'))
            failAt(m_line, col(), QStringLiteral("Expected end of number but found \"%1\".").arg(m_s[m_i]));
        t.text = m_s.mid(start, m_i - start);
        bool ok = false;
        // Only text without a fraction or exponent tries the 64-bit integer parse. If that
        // overflows, as with "9223372036854775808", ok stays false and the text is read as a real
        // instead.
        if (!real) {
            const qlonglong whole = t.text.toLongLong(&ok);
            if (ok)
                t.whole = whole;
        }
        if (!ok) {
            const double d = t.text.toDouble(&ok);
            // Fails both when the conversion reports failure and when the result is infinite, for
            // example "1e400".
            if (!ok || !std::isfinite(d))
                failAt(t.line, t.column, QStringLiteral("The number %1 is too large.").arg(t.text));
            t.isReal = true;
            t.real = d;
        }
        return t;
    }

    // m_s is the source, m_i the index of the next unread character, and m_lineStart the index of
    // the first character of the current line, from which col() is derived.
    const QString& m_s;
    qsizetype m_i = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;
};

// ---------------------------------------------------------------------------------------------
// Syntax

enum class Ctx { None, QLab, Tavro };

// Words that AppleScript reserves: never a variable name.
const QSet<QString> kReserved = {
    QStringLiteral("about"),
    QStringLiteral("above"),
    QStringLiteral("after"),
    QStringLiteral("against"),
    QStringLiteral("and"),
    QStringLiteral("around"),
    QStringLiteral("as"),
    QStringLiteral("at"),
    QStringLiteral("back"),
    QStringLiteral("before"),
    QStringLiteral("beginning"),
    QStringLiteral("behind"),
    QStringLiteral("below"),
    QStringLiteral("beneath"),
    QStringLiteral("beside"),
    QStringLiteral("between"),
    QStringLiteral("but"),
    QStringLiteral("by"),
    QStringLiteral("considering"),
    QStringLiteral("contain"),
    QStringLiteral("contains"),
    QStringLiteral("continue"),
    QStringLiteral("copy"),
    QStringLiteral("div"),
    QStringLiteral("does"),
    QStringLiteral("eighth"),
    QStringLiteral("else"),
    QStringLiteral("end"),
    QStringLiteral("equal"),
    QStringLiteral("equals"),
    QStringLiteral("error"),
    QStringLiteral("every"),
    QStringLiteral("exit"),
    QStringLiteral("false"),
    QStringLiteral("fifth"),
    QStringLiteral("first"),
    QStringLiteral("for"),
    QStringLiteral("fourth"),
    QStringLiteral("from"),
    QStringLiteral("front"),
    QStringLiteral("get"),
    QStringLiteral("given"),
    QStringLiteral("global"),
    QStringLiteral("if"),
    QStringLiteral("ignoring"),
    QStringLiteral("in"),
    QStringLiteral("instead"),
    QStringLiteral("into"),
    QStringLiteral("is"),
    QStringLiteral("it"),
    QStringLiteral("its"),
    QStringLiteral("last"),
    QStringLiteral("local"),
    QStringLiteral("me"),
    QStringLiteral("middle"),
    QStringLiteral("mod"),
    QStringLiteral("my"),
    QStringLiteral("ninth"),
    QStringLiteral("not"),
    QStringLiteral("of"),
    QStringLiteral("on"),
    QStringLiteral("onto"),
    QStringLiteral("or"),
    QStringLiteral("over"),
    QStringLiteral("prop"),
    QStringLiteral("property"),
    QStringLiteral("put"),
    QStringLiteral("ref"),
    QStringLiteral("reference"),
    QStringLiteral("repeat"),
    QStringLiteral("return"),
    QStringLiteral("returning"),
    QStringLiteral("script"),
    QStringLiteral("second"),
    QStringLiteral("set"),
    QStringLiteral("seventh"),
    QStringLiteral("since"),
    QStringLiteral("sixth"),
    QStringLiteral("some"),
    QStringLiteral("tell"),
    QStringLiteral("tenth"),
    QStringLiteral("that"),
    QStringLiteral("the"),
    QStringLiteral("then"),
    QStringLiteral("third"),
    QStringLiteral("through"),
    QStringLiteral("thru"),
    QStringLiteral("timeout"),
    QStringLiteral("times"),
    QStringLiteral("to"),
    QStringLiteral("transaction"),
    QStringLiteral("true"),
    QStringLiteral("try"),
    QStringLiteral("until"),
    QStringLiteral("where"),
    QStringLiteral("while"),
    QStringLiteral("whose"),
    QStringLiteral("with"),
    QStringLiteral("without"),
    // terms understood everywhere
    QStringLiteral("application"),
    QStringLiteral("item"),
    QStringLiteral("items"),
    QStringLiteral("count"),
    QStringLiteral("applescript"),
    QStringLiteral("result"),
    QStringLiteral("linefeed"),
    QStringLiteral("tab"),
    QStringLiteral("space"),
    QStringLiteral("quote"),
    QStringLiteral("delay"),
    QStringLiteral("string"),
    QStringLiteral("text"),
    QStringLiteral("list"),
    QStringLiteral("number"),
};

// Each word is compared, in lower case, with a run of consecutive word tokens; the whole run must
// match for the term to apply.
struct CuePropertyTerm {
    std::initializer_list<const char*> words;
    CueProperty property;
};

// Longer terms first where one term begins another ("last slice play count" before "last").
const CuePropertyTerm kCueProperties[] = {
    {{"last", "slice", "play", "count"}, CueProperty::LastSlicePlayCount},
    {{"q", "number"}, CueProperty::QNumber},
    {{"q", "name"}, CueProperty::QName},
    {{"q", "type"}, CueProperty::QType},
    {{"uniqueid"}, CueProperty::UniqueID},
    {{"notes"}, CueProperty::Notes},
    {{"file", "target"}, CueProperty::FileTarget},
    {{"slice", "markers"}, CueProperty::SliceMarkers},
    {{"running"}, CueProperty::Running},
    {{"action", "elapsed"}, CueProperty::ActionElapsed},
    {{"script", "source"}, CueProperty::ScriptSource},
    {{"parent"}, CueProperty::Parent},
    {{"cues"}, CueProperty::Cues},
};

// Matched like a cue property term. In propertyTerm the cue properties are always tried before
// these.
struct WorkspaceTermEntry {
    std::initializer_list<const char*> words;
    WorkspaceTerm term;
};

// Terms of the workspace and application, recognised only inside a QLab tell.
const WorkspaceTermEntry kWorkspaceTerms[] = {
    {{"front", "workspace"}, WorkspaceTerm::FrontWorkspace},
    {{"workspaces"}, WorkspaceTerm::Workspaces},
    {{"active", "cues"}, WorkspaceTerm::ActiveCues},
    {{"selected"}, WorkspaceTerm::Selected},
};

// The limit on the Nesting count. A script whose tree would pass it fails to compile instead of
// risking a deep recursion while it runs.
constexpr int kMaxNesting = 200;

// Consumes the Lexer's token vector, which always ends in End; m_pos never moves past that last
// token. Every parse method starts at the current token and leaves m_pos at the first token it did
// not use.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    NodePtr script() {
        NodePtr block = parseBlock({});
        if (peek().kind != Tok::End)
            expected(QStringLiteral("end of script"));
        return block;
    }

private:
    // Every level of the syntax tree that a run walks by recursion counts here, so that no script
    // can be deeper than the stack allows.
    struct Nesting {
        // Adds the given number of levels at once. With levels 0, as in parseAs and parsePostfix,
        // the guard starts empty and grows by one through deeper() for each wrapping step. The
        // destructor removes exactly what this guard added, so the count returns to its earlier
        // value when the method returns.
        explicit Nesting(Parser& p, int levels = 1) : p(p) {
            for (int i = 0; i < levels; ++i)
                deeper();
        }
        ~Nesting() { p.m_nesting -= m_levels; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        void deeper() {
            ++m_levels;
            // The error is reported at the current token, which is where the too-deep construct
            // begins.
            if (++p.m_nesting > kMaxNesting)
                failAt(p.peek().line, p.peek().column, QStringLiteral("The script is nested too deeply."));
        }
        Parser& p;
        int m_levels = 0;
    };

    // Clamps to the last token, so any lookahead past the end sees End rather than going out of
    // bounds.
    const Token& peek(std::size_t k = 0) const {
        const std::size_t i = std::min(m_pos + k, m_t.size() - 1);
        return m_t[i];
    }
    // Returns the current token and advances, except at the last token, so repeated calls at End
    // keep returning End. The returned reference stays valid because m_t is never changed after
    // construction.
    const Token& next() {
        const Token& t = m_t[m_pos];
        if (m_pos + 1 < m_t.size())
            ++m_pos;
        return t;
    }
    // Compares against the lower-case text, so w must be written in lower case to match at all.
    bool isWord(const char* w, std::size_t k = 0) const {
        const Token& t = peek(k);
        return t.kind == Tok::Word && t.lower == QLatin1String(w);
    }
    // Checks that the words appear as consecutive tokens starting at offset from, without
    // consuming any of them.
    bool areWords(std::initializer_list<const char*> ws, std::size_t from = 0) const {
        std::size_t k = from;
        for (const char* w : ws)
            if (!isWord(w, k++))
                return false;
        return true;
    }
    void skip(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            next();
    }
    bool isSymbol(const char* s, std::size_t k = 0) const {
        const Token& t = peek(k);
        return t.kind == Tok::Symbol && t.text == QString::fromUtf8(s);
    }
    bool atStatementEnd() const { return peek().kind == Tok::Newline || peek().kind == Tok::End; }

    // Describes a token for error messages. A text is never quoted back, only named as "a text".
    static QString describeToken(const Token& t) {
        switch (t.kind) {
        case Tok::Word:
        case Tok::Symbol:
        case Tok::Possessive:
            return QLatin1Char('"') + t.text + QLatin1Char('"');
        case Tok::Number:
            return QStringLiteral("the number ") + t.text;
        case Tok::String:
            return QStringLiteral("a text");
        case Tok::Newline:
            return QStringLiteral("end of line");
        case Tok::End:
            return QStringLiteral("end of script");
        }
        return {};
    }
    [[noreturn]] void expected(const QString& what) const {
        const Token& t = peek();
        failAt(t.line, t.column, QStringLiteral("Expected %1 but found %2.").arg(what, describeToken(t)));
    }
    // w as the message shows it; matched with case ignored.
    void expectWord(const char* w) {
        // Consumes the word only when it matches; otherwise the error names w.
        const Token& t = peek();
        if (t.kind != Tok::Word || t.lower != QString::fromLatin1(w).toLower())
            expected(QLatin1Char('"') + QLatin1String(w) + QLatin1Char('"'));
        next();
    }
    // Only checks for the line break and leaves it in place. The parseBlock that follows skips it
    // together with any blank lines.
    void expectNewline() {
        if (peek().kind != Tok::Newline)
            expected(QStringLiteral("end of line"));
    }

    // A node takes the position of the token it is built at, which is where the evaluator reports
    // run errors for it.
    NodePtr make(NodeKind kind, const Token& at) const {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->line = at.line;
        n->column = at.column;
        return n;
    }

    // The innermost tell context, and None outside any tell block.
    Ctx ctx() const { return m_ctx.empty() ? Ctx::None : m_ctx.back(); }

    // ---- statements ----

    NodePtr parseBlock(std::initializer_list<const char*> stops) {
        // Skips blank lines and stops, without consuming it, at a stop word that begins a
        // statement. Reaching End while stop words are expected means the block's "end" is
        // missing. With no stops the loop ends only at End, so the top-level block runs to the end
        // of the script.
        auto block = make(NodeKind::Block, peek());
        while (true) {
            while (peek().kind == Tok::Newline)
                next();
            if (peek().kind == Tok::End) {
                if (stops.size() != 0)
                    expected(QStringLiteral("\"end\""));
                break;
            }
            bool stop = false;
            for (const char* s : stops)
                stop = stop || isWord(s);
            if (stop)
                break;
            block->kids.push_back(parseStatement());
            // Each statement must be followed by a line break or by the end of the script, so two
            // statements never share a line.
            if (!atStatementEnd())
                expected(QStringLiteral("end of line"));
        }
        return block;
    }

    void expectEnd(const char* kind) {
        // After "end" a kind word is optional. One of the five kinds that differs from the
        // expected one fails, for example "end repeat" closing an if. Any other word is left in
        // place, so "end foo" then fails in parseBlock with "Expected end of line".
        expectWord("end");
        static const char* const kKinds[] = {"tell", "if", "repeat", "try", "timeout"};
        for (const char* k : kKinds)
            if (isWord(k)) {
                if (QLatin1String(k) != QLatin1String(kind)) {
                    const Token& t = peek();
                    failAt(t.line, t.column,
                           QStringLiteral("Expected \"end\" or \"end %1\" but found \"end %2\".")
                               .arg(QLatin1String(kind), t.text));
                }
                next();
                return;
            }
    }

    NodePtr parseStatement() {
        // Each statement adds one nesting level, so blocks inside blocks count toward kMaxNesting.
        Nesting guard(*this);
        const Token& t = peek();
        // Dispatches on the leading word. Anything that is not a keyword statement is parsed as an
        // expression statement.
        if (isWord("tell"))
            return parseTell();
        if (isWord("if"))
            return parseIf();
        if (isWord("repeat"))
            return parseRepeat();
        // "exit" takes an optional "repeat". Whether it is inside a loop is checked while
        // compiling, through m_repeatDepth, and an error is reported at "exit".
        if (isWord("exit")) {
            next();
            if (isWord("repeat"))
                next();
            if (m_repeatDepth == 0)
                failAt(t.line, t.column, QStringLiteral("\"exit repeat\" stands outside a repeat block."));
            return make(NodeKind::ExitRepeat, t);
        }
        if (isWord("return")) {
            auto n = make(NodeKind::Return, t);
            next();
            // A return value is optional; a bare "return" has no child.
            if (!atStatementEnd())
                n->kids.push_back(parseExpression());
            return n;
        }
        if (isWord("try"))
            return parseTry();
        // Both words are checked, so a statement that starts with "with" alone is not taken as a
        // timeout block.
        if (areWords({"with", "timeout"}))
            return parseWithTimeout();
        if (isWord("set"))
            return parseSet();
        auto n = make(NodeKind::ExprStatement, t);
        n->kids.push_back(parseExpression());
        return n;
    }

    NodePtr parseTell() {
        // The target is parsed before the context is pushed, so it is read in the outer context.
        // An application spec selects QLab or Tavro for the body; any other target keeps the
        // enclosing context. Children are [target, body] in both the one-line "tell x to
        // statement" form and the block form.
        auto n = make(NodeKind::Tell, next());
        NodePtr target = parseExpression();
        const bool app = target->kind == NodeKind::AppSpec;
        m_ctx.push_back(app ? (target->value.app == Application::QLab ? Ctx::QLab : Ctx::Tavro) : ctx());
        n->kids.push_back(std::move(target));
        if (isWord("to")) {
            const Token& at = next();
            auto body = make(NodeKind::Block, at);
            if (atStatementEnd())
                expected(QStringLiteral("a statement"));
            body->kids.push_back(parseStatement());
            n->kids.push_back(std::move(body));
        } else {
            if (peek().kind != Tok::Newline)
                expected(QStringLiteral("\"to\" or end of line"));
            n->kids.push_back(parseBlock({"end"}));
            expectEnd("tell");
        }
        m_ctx.pop_back();
        return n;
    }

    // Children are the condition and its block, then one condition and block per "else if", then
    // an else block if there is one, in which case flag is true. For example, "if a … else if b …
    // else … end if" gives five children [a, A, b, B, E] with flag set. The one-line form "if c
    // then statement" gives [c, block] and takes no "end".
    NodePtr parseIf() {
        auto n = make(NodeKind::If, next());
        n->kids.push_back(parseExpression());
        expectWord("then");
        // A token other than a line break after "then" selects the one-line form, which still
        // needs a statement on that line.
        if (peek().kind != Tok::Newline) { // one line: if … then statement
            const Token& at = peek();
            if (at.kind == Tok::End)
                expected(QStringLiteral("a statement"));
            auto body = make(NodeKind::Block, at);
            body->kids.push_back(parseStatement());
            n->kids.push_back(std::move(body));
            return n;
        }
        n->kids.push_back(parseBlock({"else", "end"}));
        while (isWord("else")) {
            next();
            if (isWord("if")) {
                next();
                n->kids.push_back(parseExpression());
                expectWord("then");
                expectNewline();
                n->kids.push_back(parseBlock({"else", "end"}));
            } else {
                expectNewline();
                n->kids.push_back(parseBlock({"end"}));
                n->flag = true;
                break;
            }
        }
        expectEnd("if");
        return n;
    }

    NodePtr parseRepeat() {
        // Only the form "repeat with NAME in EXPR" exists; a bare "repeat" fails expecting "with".
        // The name goes into name, and the children are [list expression, body].
        auto n = make(NodeKind::RepeatWithIn, next());
        expectWord("with");
        n->name = variableName();
        expectWord("in");
        n->kids.push_back(parseExpression());
        expectNewline();
        // The depth is raised only while the body is parsed, so "exit repeat" is accepted in the
        // body and in any block nested within it.
        ++m_repeatDepth;
        n->kids.push_back(parseBlock({"end"}));
        --m_repeatDepth;
        expectEnd("repeat");
        return n;
    }

    NodePtr parseTry() {
        // Children are [body] or [body, handler]. name receives the variable for the error message
        // and name2 the variable for the error number. Either may be absent, as in "on error
        // number n", which sets only name2.
        auto n = make(NodeKind::Try, next());
        expectNewline();
        n->kids.push_back(parseBlock({"on", "end"}));
        if (isWord("on")) {
            next();
            expectWord("error");
            // A word other than "number" is taken as the message variable. A line break directly
            // after "error" binds neither variable.
            if (peek().kind == Tok::Word && !isWord("number"))
                n->name = variableName();
            if (isWord("number")) {
                next();
                n->name2 = variableName();
            }
            expectNewline();
            n->kids.push_back(parseBlock({"end"}));
        }
        expectEnd("try");
        return n;
    }

    NodePtr parseWithTimeout() {
        // Expects "with timeout [of] N second(s)". The limit is parsed only at the concatenation
        // level, so no comparison or coercion can be part of it. Children are [limit, body].
        auto n = make(NodeKind::WithTimeout, next());
        next(); // timeout
        if (isWord("of"))
            next();
        n->kids.push_back(parseConcat());
        if (isWord("seconds") || isWord("second"))
            next();
        else
            expected(QStringLiteral("\"seconds\""));
        expectNewline();
        n->kids.push_back(parseBlock({"end"}));
        expectEnd("timeout");
        return n;
    }

    NodePtr parseSet() {
        // A target is either "end of VAR", which makes an EndOf node around a variable, or a
        // postfix expression. Children are [target, value].
        auto n = make(NodeKind::Set, next());
        const Token& at = peek();
        NodePtr target;
        if (areWords({"end", "of"})) {
            target = make(NodeKind::EndOf, at);
            skip(2);
            const Token& v = peek();
            auto var = make(NodeKind::Variable, v);
            var->name = variableName();
            target->kids.push_back(std::move(var));
        } else {
            target = parsePostfix();
            // Only a variable, the text item delimiters or a cue property may be set. A workspace
            // term such as "selected" is a Property node without a cue property and is rejected.
            const bool settable = target->kind == NodeKind::Variable ||
                                  target->kind == NodeKind::TextItemDelimiters ||
                                  (target->kind == NodeKind::Property && target->cueProperty);
            if (!settable)
                failAt(at.line, at.column, QStringLiteral("Expected a variable name or a property to set."));
        }
        n->kids.push_back(std::move(target));
        expectWord("to");
        n->kids.push_back(parseExpression());
        return n;
    }

    // Rejects reserved words and any word that begins a dictionary term in the current context.
    // For example, inside a QLab tell "repeat with running in x" fails, while the same line
    // outside a tell compiles. The name is returned as written, in its original case.
    QString variableName() {
        const Token& t = peek();
        if (t.kind != Tok::Word || kReserved.contains(t.lower) || startsTerm())
            expected(QStringLiteral("a variable name"));
        next();
        return t.text;
    }

    // ---- expressions ----

    NodePtr parseExpression() {
        // Counts one nesting level for each expression, so parentheses, list items and nested
        // operands all add to the depth.
        Nesting guard(*this);
        return parseOr();
    }

    // A run of operators of one precedence makes one Binary node with all the operands, however
    // many there are: the tree stays as shallow for ten thousand terms as for two.
    class Chain {
    public:
        // Holds the first operand until an operator arrives. The first add moves it into a new
        // Binary node as its first child, and ops[i] stands between kids[i] and kids[i+1]. For
        // example, "1 + 2 - 3" gives one Binary node with kids [1, 2, 3] and ops [Add, Sub],
        // positioned at the first operator.
        Chain(Parser& p, NodePtr first) : m_p(p), m_first(std::move(first)) {}
        void add(Op op, const Token& at, NodePtr operand) {
            if (!m_chain) {
                m_chain = m_p.make(NodeKind::Binary, at);
                m_chain->kids.push_back(std::move(m_first));
            }
            m_chain->ops.push_back(op);
            m_chain->kids.push_back(std::move(operand));
        }
        // The first operand, while no operator has come yet.
        NodePtr& first() { return m_first; }
        void replaceFirst(NodePtr first) { m_first = std::move(first); }
        bool started() const { return m_chain != nullptr; }
        // Gives the Binary node, or the lone operand unwrapped when no operator came, so a plain
        // value gets no extra node.
        NodePtr take() { return m_chain ? std::move(m_chain) : std::move(m_first); }

    private:
        Parser& m_p;
        NodePtr m_first;
        NodePtr m_chain;
    };

    // The lowest precedence. The levels bind ever tighter in this order: or, and, not, equality,
    // comparison, as, concatenation, addition, multiplication, unary, possessive, primary.
    NodePtr parseOr() {
        Chain chain(*this, parseAnd());
        while (isWord("or")) {
            const Token& at = next();
            chain.add(Op::Or, at, parseAnd());
        }
        return chain.take();
    }

    NodePtr parseAnd() {
        Chain chain(*this, parseNot());
        while (isWord("and")) {
            const Token& at = next();
            chain.add(Op::And, at, parseNot());
        }
        return chain.take();
    }

    NodePtr parseNot() {
        // Recurses to the right, one nesting level per "not", so "not not x" becomes
        // Unary(Unary(x)).
        Nesting guard(*this);
        if (isWord("not")) {
            auto n = make(NodeKind::Unary, next());
            n->op = Op::Not;
            n->kids.push_back(parseNot());
            return n;
        }
        return parseEquality();
    }

    NodePtr parseEquality() {
        // Accepts "is", "is not", "=" and "≠" as operators in one chain.
        Chain chain(*this, parseComparison());
        while (true) {
            const Token& at = peek();
            Op op = Op::None;
            if (isWord("is")) {
                next();
                op = Op::Eq;
                if (isWord("not")) {
                    next();
                    op = Op::Ne;
                }
                // Directly after an application spec that is still the lone first operand, "is
                // running" or "is not running" replaces that operand with an AppIsRunning node,
                // whose flag marks the negated form. The loop then goes on, so further equality
                // operators chain onto the result. Once an operator has been added, "running" is
                // read as an ordinary operand instead.
                if (!chain.started() && chain.first()->kind == NodeKind::AppSpec && isWord("running")) {
                    next();
                    auto n = make(NodeKind::AppIsRunning, at);
                    n->flag = op == Op::Ne;
                    n->kids.push_back(std::move(chain.first()));
                    chain.replaceFirst(std::move(n));
                    continue;
                }
            } else if (isSymbol("=")) {
                next();
                op = Op::Eq;
            } else if (isSymbol("\u2260")) {
                next();
                op = Op::Ne;
            } else {
                return chain.take();
            }
            chain.add(op, at, parseComparison());
        }
    }

    NodePtr parseComparison() {
        // Chained comparisons such as "a < b < c" also form a single Binary node, with two Lt
        // operators.
        Chain chain(*this, parseAs());
        while (true) {
            Op op = Op::None;
            if (isSymbol("<"))
                op = Op::Lt;
            else if (isSymbol(">"))
                op = Op::Gt;
            else if (isSymbol("<=") || isSymbol("\u2264"))
                op = Op::Le;
            else if (isSymbol(">=") || isSymbol("\u2265"))
                op = Op::Ge;
            else
                return chain.take();
            const Token& at = next();
            chain.add(op, at, parseAs());
        }
    }

    NodePtr parseAs() {
        // Coercions nest to the left: "x as text as list" becomes As(List, As(Text, x)). "string"
        // and "text" both give AsClass::Text.
        NodePtr l = parseConcat();
        Nesting depth(*this, 0); // each coercion wraps the value once more
        while (isWord("as")) {
            depth.deeper();
            auto n = make(NodeKind::As, next());
            if (isWord("string") || isWord("text"))
                n->asClass = AsClass::Text;
            else if (isWord("list"))
                n->asClass = AsClass::List;
            else if (isWord("number"))
                n->asClass = AsClass::Number;
            else
                expected(QStringLiteral("\"string\", \"text\", \"list\" or \"number\""));
            next();
            n->kids.push_back(std::move(l));
            l = std::move(n);
        }
        return l;
    }

    NodePtr parseConcat() {
        Chain chain(*this, parseAdditive());
        while (isSymbol("&")) {
            const Token& at = next();
            chain.add(Op::Concat, at, parseAdditive());
        }
        return chain.take();
    }

    NodePtr parseAdditive() {
        Chain chain(*this, parseMultiplicative());
        // Plus and minus share one level and one chain, kept in source order.
        while (isSymbol("+") || isSymbol("-")) {
            const Op op = isSymbol("+") ? Op::Add : Op::Sub;
            const Token& at = next();
            chain.add(op, at, parseMultiplicative());
        }
        return chain.take();
    }

    NodePtr parseMultiplicative() {
        Chain chain(*this, parseUnary());
        // Times and divide share one level. "div" and "mod" are not operators here, only reserved
        // words.
        while (isSymbol("*") || isSymbol("/")) {
            const Op op = isSymbol("*") ? Op::Mul : Op::Div;
            const Token& at = next();
            chain.add(op, at, parseUnary());
        }
        return chain.take();
    }

    NodePtr parseUnary() {
        // Each unary sign adds a nesting level. A minus reached here is a prefix, because a binary
        // minus, as in "5 - 3", has already been consumed by parseAdditive; thus "5 * -3" gets
        // here but "5 - 3" does not.
        Nesting guard(*this);
        if (isSymbol("-")) {
            // A minus sign before a whole number belongs to the number, as the compiler reads a
            // negative constant: the smallest integer has no positive counterpart to negate.
            const Token& number = peek(1);
            // Folds only when the sign and the number together parse as a 64-bit integer, and not
            // when "'s" follows the number. So "-9223372036854775808" becomes an integer literal,
            // while "-1.5" or "-1e3" becomes Neg around a real literal.
            if (number.kind == Tok::Number && peek(2).kind != Tok::Possessive) {
                bool whole = false;
                const qlonglong value = (QLatin1Char('-') + number.text).toLongLong(&whole);
                if (whole) {
                    const Token& minus = next();
                    next();
                    return literal(minus, Value::fromInt(value));
                }
            }
            auto n = make(NodeKind::Unary, next());
            n->op = Op::Neg;
            n->kids.push_back(parseUnary());
            return n;
        }
        // A unary plus is dropped and leaves no node.
        if (isSymbol("+")) {
            next();
            return parseUnary();
        }
        return parsePostfix();
    }

    NodePtr parsePostfix() {
        // Each "'s" wraps the node built so far as the first child of the property that follows,
        // so "x's text items" gives TextItems with child x. "AppleScript's" allows only the text
        // item delimiters and is replaced by that node, which has no object.
        NodePtr n = parsePrimary();
        Nesting depth(*this, 0); // each property wraps its object once more
        while (peek().kind == Tok::Possessive) {
            depth.deeper();
            const Token& at = next();
            NodePtr prop = propertyTerm();
            // A property term is required after "'s". Outside a QLab tell only the text item
            // delimiters, text items, record fields and "posix path" qualify.
            if (!prop)
                failAt(at.line, at.column, QStringLiteral("Expected a property after \"'s\"."));
            if (n->kind == NodeKind::Literal && n->value.kind == Value::Kind::AppleScript) {
                if (prop->kind != NodeKind::TextItemDelimiters)
                    failAt(prop->line, prop->column,
                           QStringLiteral("AppleScript has no such property here."));
                n = std::move(prop);
                continue;
            }
            prop->kids.push_back(std::move(n));
            n = std::move(prop);
        }
        return n;
    }

    // True when the words at the current position begin a term of the current dictionary.
    bool startsTerm() const {
        // Used by variableName to keep dictionary words out of variable names. Every word of a
        // term must match, so "q" alone may still name a variable when "number", "name" or "type"
        // does not follow it. Each context has its own terms, checked in addition to those that
        // hold everywhere.
        if (ctx() == Ctx::QLab) {
            for (const auto& term : kCueProperties)
                if (areWords(term.words))
                    return true;
            for (const auto& term : kWorkspaceTerms)
                if (areWords(term.words))
                    return true;
            static const char* const kCommands[] = {"load", "start", "panic", "delete", "make"};
            for (const char* c : kCommands)
                if (isWord(c))
                    return true;
        }
        if (ctx() == Ctx::Tavro && (isWord("run") || isWord("chase") || isWord("devamp")))
            return true;
        return areWords({"display", "dialog"}) || areWords({"do", "shell", "script"}) ||
               areWords({"text", "item", "delimiters"}) || areWords({"text", "items"}) ||
               areWords({"text", "returned"}) || areWords({"button", "returned"}) ||
               areWords({"gave", "up"}) || areWords({"posix", "path"}) || areWords({"missing", "value"});
    }

    // A property term at the current position (without its object), or null.
    NodePtr propertyTerm() {
        // Consumes the term's words and returns a node without an object; the caller attaches the
        // object. Cue properties and workspace terms apply only inside a QLab tell, and the first
        // table entry that matches wins.
        const Token& at = peek();
        if (areWords({"text", "item", "delimiters"})) {
            skip(3);
            return make(NodeKind::TextItemDelimiters, at);
        }
        if (areWords({"text", "items"})) {
            skip(2);
            return make(NodeKind::TextItems, at);
        }
        if (areWords({"text", "returned"}) || areWords({"button", "returned"}) || areWords({"gave", "up"})) {
            auto n = make(NodeKind::RecordField, at);
            // Joins the two lower-cased words with one space, so "Button Returned" gives the field
            // name "button returned".
            n->name = peek().lower + QLatin1Char(' ') + peek(1).lower;
            skip(2);
            return n;
        }
        if (areWords({"posix", "path"})) {
            skip(2);
            return make(NodeKind::PosixPath, at);
        }
        if (ctx() != Ctx::QLab)
            return nullptr;
        for (const auto& term : kCueProperties)
            if (areWords(term.words)) {
                auto n = make(NodeKind::Property, at);
                n->cueProperty = term.property;
                skip(term.words.size());
                return n;
            }
        for (const auto& term : kWorkspaceTerms)
            if (areWords(term.words)) {
                auto n = make(NodeKind::Property, at);
                n->workspaceTerm = term.term;
                skip(term.words.size());
                return n;
            }
        return nullptr;
    }

    // "of" and its object, for a term that needs one.
    void objectOf(Node& n, bool required) {
        // The object is parsed at the unary level, so "posix path of a & b" reads as (posix path
        // of a) & b.
        if (isWord("of")) {
            next();
            n.kids.push_back(parseUnary());
        } else if (required) {
            expected(QStringLiteral("\"of\""));
        }
    }

    NodePtr literal(const Token& at, Value v) const {
        auto n = make(NodeKind::Literal, at);
        n->value = std::move(v);
        return n;
    }

    // Each primary adds a nesting level. Parentheses make no node of their own, so "(1 + 2)" is
    // just the Binary node. In a list literal "{}" is empty and items are separated by commas; a
    // trailing comma, as in "{1,}", fails because an expression is expected.
    NodePtr parsePrimary() {
        Nesting guard(*this);
        const Token& t = peek();
        switch (t.kind) {
        case Tok::Number:
            next();
            return literal(t, t.number());
        case Tok::String:
            next();
            return literal(t, Value::fromText(t.text));
        case Tok::Symbol:
            if (t.text == QLatin1String("(")) {
                next();
                NodePtr inner = parseExpression();
                if (!isSymbol(")"))
                    expected(QStringLiteral("\")\""));
                next();
                return inner;
            }
            if (t.text == QLatin1String("{")) {
                auto n = make(NodeKind::ListLiteral, next());
                if (!isSymbol("}")) {
                    while (true) {
                        n->kids.push_back(parseExpression());
                        if (isSymbol(","))
                            next();
                        else
                            break;
                    }
                }
                if (!isSymbol("}"))
                    expected(QStringLiteral("\",\" or \"}\""));
                next();
                return n;
            }
            // expected never returns, so this case cannot fall through into the word case.
            expected(QStringLiteral("an expression"));
        case Tok::Word:
            return parseWordPrimary();
        default:
            expected(QStringLiteral("an expression"));
        }
    }

    NodePtr parseWordPrimary() {
        // The checks run in order, and an earlier match takes the word. "the" is skipped and does
        // not mark anything. A word that no check takes and that is not reserved becomes a
        // variable.
        const Token& t = peek();
        if (isWord("the")) {
            next();
            return parsePrimary();
        }
        if (isWord("true") || isWord("false")) {
            next();
            return literal(t, Value::fromBool(t.lower == QLatin1String("true")));
        }
        if (areWords({"missing", "value"})) {
            skip(2);
            return literal(t, Value::missing());
        }
        // These names become text literals only in expression position; a statement that begins
        // with "return" has already been taken by parseStatement. Thus "set x to return" gives a
        // carriage return.
        static const std::pair<const char*, const char*> kConstants[] = {
            {"return", "\r"}, {"linefeed", "\n"}, {"tab", "\t"}, {"space", " "}, {"quote", "\""}};
        for (const auto& [word, text] : kConstants)
            if (isWord(word)) {
                next();
                return literal(t, Value::fromText(QLatin1String(text)));
            }
        // "result" gets a node of its own rather than being treated as a variable name.
        if (isWord("result")) {
            next();
            return make(NodeKind::ResultVar, t);
        }
        if (isWord("application"))
            return parseApplication();
        if (isWord("applescript")) {
            next();
            // "AppleScript" must be followed by "'s". parsePostfix then replaces the literal with
            // the text item delimiters node or fails.
            if (peek().kind != Tok::Possessive)
                expected(QStringLiteral("\"'s\""));
            return literal(t, Value::appleScript());
        }
        if (NodePtr prop = propertyTerm()) {
            // Text items, record fields and "posix path" need an "of" object. Cue properties and
            // workspace terms take one only when "of" follows. The text item delimiters take an
            // optional "of AppleScript", in any case of its letters.
            const bool needsObject = prop->kind == NodeKind::TextItems ||
                                     prop->kind == NodeKind::RecordField || prop->kind == NodeKind::PosixPath;
            if (prop->kind == NodeKind::TextItemDelimiters) {
                if (isWord("of")) {
                    next();
                    expectWord("AppleScript");
                }
                return prop;
            }
            // The workspace terms "front workspace" and "workspaces" belong to the application.
            objectOf(*prop, needsObject);
            return prop;
        }
        // "first item of x" and "last item of x" give an Item node with one child and its end set.
        // This check comes before "first cue", so "first item" is never read as a cue query.
        if ((isWord("first") || isWord("last")) && isWord("item", 1)) {
            auto n = make(NodeKind::Item, t);
            n->itemEnd = isWord("first") ? ItemEnd::First : ItemEnd::Last;
            skip(2);
            expectWord("of");
            n->kids.push_back(parseUnary());
            return n;
        }
        if (ctx() == Ctx::QLab && isWord("first") && isWord("cue", 1))
            return parseFirstCueWhose();
        // "item N of x" gives the children [index, list].
        if (isWord("item")) {
            auto n = make(NodeKind::Item, next());
            n->kids.push_back(parseUnary());
            expectWord("of");
            n->kids.push_back(parseUnary());
            return n;
        }
        // "count" takes an optional "of" and then one operand.
        if (isWord("count")) {
            auto n = make(NodeKind::Count, next());
            if (isWord("of"))
                next();
            n->kids.push_back(parseUnary());
            return n;
        }
        // "number of items of/in x" also gives a Count node. The words are checked before the
        // reserved-word error, which would otherwise reject "number".
        if (areWords({"number", "of", "items"})) {
            auto n = make(NodeKind::Count, t);
            skip(3);
            if (isWord("of") || isWord("in"))
                next();
            else
                expected(QStringLiteral("\"of\" or \"in\""));
            n->kids.push_back(parseUnary());
            return n;
        }
        if (areWords({"display", "dialog"}))
            return parseDisplayDialog();
        // The command is parsed up to the coercion level, so "do shell script \"ls \" & d as text"
        // sends the whole concatenation, coerced to text.
        if (areWords({"do", "shell", "script"})) {
            auto n = make(NodeKind::DoShellScript, t);
            skip(3);
            n->kids.push_back(parseAs());
            return n;
        }
        if (isWord("delay")) {
            auto n = make(NodeKind::Delay, next());
            n->kids.push_back(parseAs());
            return n;
        }
        // The QLab commands: "load X [time T]", "start X", "panic X", "delete X" and "make type
        // X". Each argument is parsed up to the coercion level.
        if (ctx() == Ctx::QLab) {
            if (isWord("load")) {
                auto n = make(NodeKind::Load, next());
                n->kids.push_back(parseAs());
                if (isWord("time")) {
                    next();
                    n->kids.push_back(parseAs());
                }
                return n;
            }
            static const std::pair<const char*, NodeKind> kOneArg[] = {
                {"start", NodeKind::Start}, {"panic", NodeKind::Panic}, {"delete", NodeKind::Delete}};
            for (const auto& [word, kind] : kOneArg)
                if (isWord(word)) {
                    auto n = make(kind, next());
                    n->kids.push_back(parseAs());
                    return n;
                }
            if (isWord("make")) {
                auto n = make(NodeKind::Make, next());
                expectWord("type");
                n->kids.push_back(parseAs());
                return n;
            }
        }
        if (ctx() == Ctx::Tavro && (isWord("run") || isWord("chase") || isWord("devamp")))
            return parseTavroCommand();
        // Any other reserved word cannot begin an expression. Every other word becomes a variable,
        // even a dictionary word outside its context, such as "notes" outside a QLab tell.
        if (kReserved.contains(t.lower))
            expected(QStringLiteral("an expression"));
        auto n = make(NodeKind::Variable, t);
        n->name = t.text;
        next();
        return n;
    }

    NodePtr parseApplication() {
        // An application is named by a text: "QLab" or "Tavro", in any case, or by "id" with one
        // exact text that maps to QLab. Tavro has no id form. Any other name fails at the name's
        // own position.
        auto n = make(NodeKind::AppSpec, next());
        const bool byId = isWord("id");
        if (byId)
            next();
        const Token& name = peek();
        if (name.kind != Tok::String)
            expected(QStringLiteral("the application's name or id as a text"));
        next();
        if (byId && name.text == QLatin1String("com.figure53.QLab.5"))
            n->value = Value::fromApp(Application::QLab);
        else if (!byId && name.text.compare(QLatin1String("QLab"), Qt::CaseInsensitive) == 0)
            n->value = Value::fromApp(Application::QLab);
        else if (!byId && name.text.compare(QLatin1String("Tavro"), Qt::CaseInsensitive) == 0)
            n->value = Value::fromApp(Application::Tavro);
        else
            failAt(name.line, name.column,
                   QStringLiteral("Can't find application %1\"%2\".")
                       .arg(byId ? QStringLiteral("id ") : QString(), name.text));
        return n;
    }

    NodePtr parseFirstCueWhose() {
        // Expects "first cue whose PROPERTY is/is not/=/≠ VALUE". The property and the operator
        // are stored on the node, and the children are [value]. The table order lets "last slice
        // play count" match in full.
        auto n = make(NodeKind::FirstCueWhose, peek());
        skip(2);
        expectWord("whose");
        for (const auto& term : kCueProperties)
            if (areWords(term.words)) {
                n->cueProperty = term.property;
                skip(term.words.size());
                break;
            }
        if (!n->cueProperty)
            expected(QStringLiteral("a property of a cue"));
        if (isWord("is")) {
            next();
            n->op = Op::Eq;
            if (isWord("not")) {
                next();
                n->op = Op::Ne;
            }
        } else if (isSymbol("=")) {
            next();
            n->op = Op::Eq;
        } else if (isSymbol("\u2260")) {
            next();
            n->op = Op::Ne;
        } else {
            expected(QStringLiteral("\"is\", \"=\" or \"\u2260\""));
        }
        // The value is parsed at the concatenation level.
        n->kids.push_back(parseConcat());
        return n;
    }

    NodePtr parseDisplayDialog() {
        // The message goes in the first child, and the slot 1 + param holds each labelled
        // parameter; resize fills absent parameters with null. Labels may come in any order, each
        // at most once. For example, "display dialog m buttons b default button 2" sets the
        // message and the slots for kButtons and kDefaultButton.
        auto n = make(NodeKind::DisplayDialog, peek());
        skip(2);
        n->kids.push_back(parseAs());
        n->kids.resize(1 + kDialogParamCount);
        struct Label {
            std::initializer_list<const char*> words;
            DialogParam param;
        };
        static const Label kLabels[] = {
            {{"default", "answer"}, kDefaultAnswer},
            {{"with", "title"}, kTitle},
            {{"with", "icon"}, kIcon},
            {{"buttons"}, kButtons},
            {{"default", "button"}, kDefaultButton},
            {{"cancel", "button"}, kCancelButton},
            {{"giving", "up", "after"}, kGivingUpAfter},
        };
        while (true) {
            const Label* found = nullptr;
            for (const Label& label : kLabels)
                if (areWords(label.words))
                    found = &label;
            if (!found)
                break;
            const Token& at = peek();
            if (n->kids[1 + found->param])
                failAt(at.line, at.column,
                       QStringLiteral("The parameter \"%1\" is given twice.").arg(at.text));
            skip(found->words.size());
            n->kids[1 + found->param] = parseAs();
        }
        return n;
    }

    NodePtr parseTavroCommand() {
        // The command word, lower-cased, goes in name and is followed by "Tavro". There are always
        // three slots, null where absent: [cue id, go time, elapsed]. "run" takes no parameters,
        // so any words after "run Tavro" fail at the statement end. "devamp" accepts only "cue
        // id", and "chase" accepts all three.
        auto n = make(NodeKind::TavroCommand, peek());
        n->name = next().lower;
        expectWord("Tavro");
        n->kids.resize(3);
        if (n->name == QLatin1String("run"))
            return n;
        while (true) {
            const Token& at = peek();
            int slot = -1;
            if (areWords({"cue", "id"})) {
                slot = 0;
                skip(2);
            } else if (n->name == QLatin1String("chase") && areWords({"go", "time"})) {
                slot = 1;
                skip(2);
            } else if (n->name == QLatin1String("chase") && isWord("elapsed")) {
                slot = 2;
                skip(1);
            } else {
                break;
            }
            if (n->kids[slot])
                failAt(at.line, at.column,
                       QStringLiteral("The parameter \"%1\" is given twice.").arg(at.text));
            n->kids[slot] = parseAs();
        }
        return n;
    }

    // m_t is the token vector ending in End, and m_pos the current index. m_ctx is the stack of
    // tell contexts, m_repeatDepth the number of enclosing repeat bodies, and m_nesting the
    // current total of Nesting levels.
    std::vector<Token> m_t;
    std::size_t m_pos = 0;
    std::vector<Ctx> m_ctx;
    int m_repeatDepth = 0;
    int m_nesting = 0;
};

} // namespace

// The Lexer runs over the whole source before parsing starts, so a lexical error anywhere is
// reported ahead of a syntax error that comes earlier in the text. The result is either the tree
// of the top-level block or the first compile error; no Failure escapes.
std::variant<NodePtr, CompileError> parseScript(const QString& source) {
    try {
        Lexer lexer(source);
        Parser parser(lexer.run());
        return parser.script();
    } catch (const Failure& f) {
        return f.error;
    }
}

} // namespace tavro::standin
