// Scripts that come from outside may be very long, deeply nested or greedy: the stand-in runs
// long expressions without a deep stack, refuses what would nest deeper than its stack allows, and
// stops a run that grows too large or takes too long. It never crashes.
#include "StandInHarness.h"
#include "base/Printer.h"
#include "qlab5-standin/ScriptSyntax.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace tavro::standin {
namespace {

// A long expression: `count` terms joined by the operator.
QString chain(const QString& term, const QString& op, int count, const QString& last = {}) {
    // Terms are separated by the operator with a space on each side. When last is not empty, it
    // replaces only the final term: chain("false", "or", 3, "true") gives false or false or true.
    // A count of 1 gives the single term, and 0 gives empty text.
    QStringList terms;
    terms.reserve(count);
    for (int i = 0; i < count; ++i)
        terms << (i == count - 1 && !last.isEmpty() ? last : term);
    return terms.join(QLatin1Char(' ') + op + QLatin1Char(' '));
}

// Starts the Script cue and waits for its script to end on its thread: the error it ended with,
// empty when none.
QString errorOfScriptCue(StandIn& standIn, const QString& uniqueID) {
    // Starts at a sentinel rather than empty text, so if the finished signal never arrives the
    // result cannot pass for "no error" in a comparison with QString().
    QString finished = QStringLiteral("<not finished>");
    // DirectConnection runs the lambda on whichever thread emits the signal, so it writes finished
    // directly from the script's thread. The value is read only after waitForScriptCues returns,
    // with up to 60 s allowed.
    const QMetaObject::Connection connection = QObject::connect(
        &standIn, &StandIn::scriptCueFinished, &standIn,
        [&](const QString&, const QString& e) { finished = e; }, Qt::DirectConnection);
    standIn.start(uniqueID);
    EXPECT_TRUE(standIn.waitForScriptCues(60000));
    // The lambda captures the local finished by reference, so the connection is removed before
    // returning; a later emit would otherwise write to a variable that no longer exists.
    QObject::disconnect(connection);
    return finished;
}

// Source and answer are functions of the term count, so the same case runs at every size passed to
// Combine below.
struct LongExpressionCase {
    const char* name;
    std::function<QString(int)> source;
    std::function<QString(int)> answer;
};

std::ostream& operator<<(std::ostream& os, const LongExpressionCase& c) {
    return os << c.name;
}

class LongExpressionTest : public StandInTest,
                           public ::testing::WithParamInterface<std::tuple<LongExpressionCase, int>> {};

TEST_P(LongExpressionTest, evaluatesFromTheLeft) {
    // Each case's answer is worked from the left. For differenceIsLeftAssociative, n ones give 1 -
    // (n - 1) = 2 - n, e.g. n = 3 gives 1 - 1 - 1 = -1. For productAndQuotient, 6 * 1 * … * 1 / 3
    // gives the real 2.0 because / always yields a real.
    const auto& [c, terms] = GetParam();
    EXPECT_EQ(runText(c.source(terms)), c.answer(terms));
}

// textWithNumbers ends in & 7, which joins as text because text is on the left. numbersMakeAList
// uses & between numbers, which builds a list whose count is n.
const LongExpressionCase kLongExpressions[] = {
    {"sum", [](int n) { return QStringLiteral("return ") + chain("1", "+", n); },
     [](int n) { return QString::number(n); }},
    {"differenceIsLeftAssociative", [](int n) { return QStringLiteral("return ") + chain("1", "-", n); },
     [](int n) { return QString::number(2 - n); }},
    {"productAndQuotient",
     [](int n) { return QStringLiteral("return 6 * ") + chain("1", "*", n - 1) + QStringLiteral(" / 3"); },
     [](int) { return QStringLiteral("2.0"); }},
    {"text", [](int n) { return QStringLiteral("return ") + chain("\"ab\"", "&", n); },
     [](int n) { return QStringLiteral("ab").repeated(n); }},
    {"textWithNumbers",
     [](int n) { return QStringLiteral("return ") + chain("\"a\"", "&", n - 1) + QStringLiteral(" & 7"); },
     [](int n) { return QString(n - 1, u'a') + QLatin1Char('7'); }},
    {"list", [](int n) { return QStringLiteral("return count of (") + chain("{1}", "&", n) + ')'; },
     [](int n) { return QString::number(n); }},
    {"numbersMakeAList", [](int n) { return QStringLiteral("return count of (") + chain("3", "&", n) + ')'; },
     [](int n) { return QString::number(n); }},
    {"and", [](int n) { return QStringLiteral("return ") + chain("true", "and", n); },
     [](int) { return QStringLiteral("true"); }},
    {"andStopsAtTheFirstFalse",
     [](int n) {
         // item 9 of {} would raise an error if evaluated, so a plain false result proves that and
         // stops at the first false, even after n - 1 trues.
         return QStringLiteral("return ") + chain("true", "and", n - 1) +
                QStringLiteral(" and false and (item 9 of {})");
     },
     [](int) { return QStringLiteral("false"); }},
    {"or", [](int n) { return QStringLiteral("return ") + chain("false", "or", n, "true"); },
     [](int) { return QStringLiteral("true"); }},
    {"equality", [](int n) { return QStringLiteral("return ") + chain("true", "=", n); },
     // (true = true) = true … stays true
     [](int) { return QStringLiteral("true"); }},
};

// Combine crosses the eleven cases with two sizes, giving 22 tests named like sum_12000 and
// sum_100000.
INSTANTIATE_TEST_SUITE_P(Interpreter, LongExpressionTest,
                         ::testing::Combine(::testing::ValuesIn(kLongExpressions),
                                            ::testing::Values(12'000, 100'000)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_F(StandInTest, aScriptCueWithALongExpressionRunsOnItsThread) {
    // A Script cue whose source builds a 100,000-term text and a 100,000-term sum, so the
    // long-expression handling is exercised on the cue's own thread rather than the caller's.
    QJsonObject cue{{"uniqueID", "S"},
                    {"type", "Script"},
                    {"scriptSource", QStringLiteral("set x to ") + chain("\"ab\"", "&", 100'000) +
                                         QStringLiteral("\nset y to ") + chain("1", "+", 100'000)}};
    // The smallest workspace the loader takes here: one workspace W holding one cue list L, which
    // holds the single cue S.
    const QJsonObject doc{
        {"workspaces",
         QJsonArray{QJsonObject{
             {"name", "W"},
             {"cueLists", QJsonArray{QJsonObject{{"uniqueID", "L"}, {"cues", QJsonArray{cue}}}}}}}}};
    QString error;
    ASSERT_TRUE(standIn.loadWorkspaceJson(QJsonDocument(doc).toJson(), QString(), &error))
        << error.toStdString();
    // An empty error text means the script ran to its end without failing.
    EXPECT_EQ(errorOfScriptCue(standIn, QStringLiteral("S")), QString());
}

// ---- nesting

struct NestingCase {
    const char* name;
    std::function<QString(int)> source; // nested `depth` times
};

std::ostream& operator<<(std::ostream& os, const NestingCase& c) {
    return os << c.name;
}

// Wraps inner in depth copies of open and close: ("(", ")", "1", 3) gives (((1))).
QString nestedBlocks(const QString& open, const QString& close, const QString& inner, int depth) {
    return open.repeated(depth) + inner + close.repeated(depth);
}

// Each source is a function of depth, so both tests below can build the same construct at any
// nesting. In dialogs, the if false keeps any dialog from showing, so only how deeply the command
// nests counts.
const NestingCase kNestings[] = {
    {"parentheses", [](int d) { return QStringLiteral("return ") + nestedBlocks("(", ")", "1", d); }},
    // Every precedence in every level: the most stack that one level of parentheses can take.
    {"everyOperator",
     [](int d) {
         return QStringLiteral("return ") +
                nestedBlocks("\"\" & (", ") * 1 + 1 as number < 9 = true and true or false", "1", d);
     }},
    {"lists", [](int d) { return QStringLiteral("return ") + nestedBlocks("{", "}", "1", d); }},
    {"not", [](int d) { return QStringLiteral("return ") + QStringLiteral("not ").repeated(d) + "true"; }},
    {"minus", [](int d) { return QStringLiteral("return ") + QStringLiteral("- ").repeated(d) + "1"; }},
    {"the", [](int d) { return QStringLiteral("return ") + QStringLiteral("the ").repeated(d) + "1"; }},
    {"items",
     [](int d) { return QStringLiteral("return ") + QStringLiteral("item 1 of ").repeated(d) + "\"abc\""; }},
    {"coercions", [](int d) { return QStringLiteral("return 1") + QStringLiteral(" as text").repeated(d); }},
    {"possessives",
     [](int d) { return QStringLiteral("return \"abc\"") + QStringLiteral("'s text items").repeated(d); }},
    {"ifBlocks", [](int d) { return nestedBlocks("if true then\n", "end if\n", "set x to 1\n", d); }},
    {"tellBlocks",
     [](int d) { return nestedBlocks("tell application \"QLab\"\n", "end tell\n", "set x to 1\n", d); }},
    {"tryBlocks", [](int d) { return nestedBlocks("try\n", "end try\n", "set x to 1\n", d); }},
    {"oneLineTells",
     [](int d) { return QStringLiteral("tell application \"QLab\" to ").repeated(d) + "set x to 1"; }},
    {"oneLineIfs", [](int d) { return QStringLiteral("if true then ").repeated(d) + "set x to 1"; }},
    {"repeatBlocks",
     [](int d) { return nestedBlocks("repeat with i in {1}\n", "end repeat\n", "set x to i\n", d); }},
    {"dialogs",
     [](int d) {
         return QStringLiteral("if false then ") + QStringLiteral("display dialog ").repeated(d) + "1";
     }},
};

class NestingTest : public StandInTest, public ::testing::WithParamInterface<NestingCase> {
protected:
    // theDeepestScriptThatCompilesRuns sets the script source of cue X1 in the front workspace, so
    // every test in this suite starts with the workspace loaded.
    void SetUp() override { load(); }
    static bool compiles(const QString& source) {
        // parseScript gives a variant that holds a NodePtr only on success; any other alternative
        // counts as not compiling.
        return std::holds_alternative<NodePtr>(parseScript(source));
    }
};

TEST_P(NestingTest, tooDeepIsACompileErrorNotACrash) {
    // Both a moderate and a far greater depth must fail in the same way. endsWith leaves room for
    // whatever text comes before the message.
    for (const int depth : {1'000, 20'000}) {
        const ScriptOutcome outcome = standIn.run(GetParam().source(depth));
        ASSERT_EQ(outcome.status, ScriptOutcome::Status::RunFailed) << depth;
        EXPECT_TRUE(outcome.errorText.endsWith(QStringLiteral("The script is nested too deeply.")))
            << depth << ": " << outcome.errorText.toStdString();
    }
}

// The deepest script that compiles must also run, on the thread of a Script cue as well as on
// the caller's: the limit is what keeps the stack within bounds.
TEST_P(NestingTest, theDeepestScriptThatCompilesRuns) {
    // Counts up from depth 1 until depth + 1 no longer compiles, so depth ends as the deepest
    // nesting the parser accepts.
    int depth = 1;
    while (compiles(GetParam().source(depth + 1)))
        ++depth;
    // A floor of 20 levels, so the limit cannot be set so low that ordinary scripts would be
    // refused.
    ASSERT_GE(depth, 20) << "the limit leaves too little room for real scripts";
    const QString source = GetParam().source(depth);
    const ScriptOutcome outcome = standIn.run(source);
    EXPECT_EQ(outcome.status, ScriptOutcome::Status::Succeeded) << outcome.errorText.toStdString();

    // quoted turns the source into a script string literal, and the outer script stores it as X1's
    // script source; X1 then runs it on its own thread.
    runOk(
        QStringLiteral("tell application \"QLab\" to tell front workspace to set script source of (first cue "
                       "whose uniqueID is \"X1\") to ") +
        quoted(source));
    EXPECT_EQ(errorOfScriptCue(standIn, QStringLiteral("X1")), QString());
}

INSTANTIATE_TEST_SUITE_P(Interpreter, NestingTest, ::testing::ValuesIn(kNestings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what a run may hold and do

// A list of n items to repeat over.
QString items(int n) {
    // Gives "{1, 2, 3}" for n = 3 and "{}" for n = 0, a list for repeat with to walk n times.
    QStringList numbers;
    for (int i = 1; i <= n; ++i)
        numbers << QString::number(i);
    return QLatin1Char('{') + numbers.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// source is a QString rather than a C string because the cases build it at run time with items().
struct LimitCase {
    const char* name;
    QString source;
    const char* error;
};

std::ostream& operator<<(std::ostream& os, const LimitCase& c) {
    return os << c.name;
}

// 1 << 20 is 1,048,576 bytes and 4 << 20 is 4,194,304; the expected messages call these 1 MB and 4
// MB. The step limit of 300,000 and the nesting limit of 30 also appear in the messages verbatim.
ScriptEnvironment smallLimits() {
    ScriptEnvironment environment;
    environment.limits.maxSteps = 300'000;
    environment.limits.maxValueBytes = 1 << 20;
    environment.limits.maxHeldBytes = 4 << 20;
    environment.limits.maxListNesting = 30;
    return environment;
}

// Builds its own StandIn with the small limits instead of using StandInTest. Members are
// constructed in declaration order, so clock, dialogs and tavro all exist before standIn receives
// them.
class LimitTest : public ::testing::TestWithParam<LimitCase> {
protected:
    ManualClock clock;
    ScriptedResponder dialogs;
    FakeTavroLink tavro;
    StandIn standIn{dialogs, tavro, clock, smallLimits()};
};

TEST_P(LimitTest, stopsTheRunWithTheLimitItMet) {
    PrintCapture printed;
    // A try block does not catch it: the run ends there.
    const QString source = QStringLiteral("set reached to false\ntry\n") + GetParam().source +
                           QStringLiteral("\non error\nset reached to true\nend try\nreturn reached");
    // The same source runs twice, so the single printed line below shows that a repeat of the same
    // limit error is not reported again.
    for (int run = 0; run < 2; ++run) {
        const ScriptOutcome outcome = standIn.run(source);
        EXPECT_EQ(outcome.status, ScriptOutcome::Status::RunFailed);
        EXPECT_EQ(outcome.errorText, QString::fromUtf8(GetParam().error));
    }
    // The operator hears of it once.
    ASSERT_EQ(printed.lines().size(), 1);
    EXPECT_TRUE(printed.lines().at(0).startsWith(QStringLiteral("QLab 5 stand-in: ")));
    EXPECT_TRUE(printed.lines().at(0).endsWith(QString::fromUtf8(GetParam().error)));
    // The next run has its full allowance again.
    EXPECT_EQ(standIn.run(QStringLiteral("return count of ") + items(1000)).result.stringValue(), "1000");
}

// Shared by the six cases that fail on a single value's size.
const char* const kTooLarge = "The value is too large: one value may hold at most 1 MB.";

// The doubling cases pass 1 MB quickly: "ab" after k doublings holds 2 × 2^k characters. In
// manyLargeVariables, 17 doublings give 262,144 characters; each copy stays below the one-value
// limit, yet together they exceed the held limit. nestedLoops needs 300^3 = 27,000,000 passes
// against 300,000 steps. copyingALargeValueOverAndOver has only about a thousand passes, yet it is
// expected to hit the step limit.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, LimitTest,
    ::testing::Values(
        LimitCase{"textDoubling",
                  QStringLiteral("set t to \"ab\"\nrepeat with i in ") + items(40) +
                      QStringLiteral("\nset t to t & t\nend repeat"),
                  kTooLarge},
        LimitCase{"listDoubling",
                  QStringLiteral("set x to {1}\nrepeat with i in ") + items(40) +
                      QStringLiteral("\nset x to x & x\nend repeat"),
                  kTooLarge},
        LimitCase{"listInItself",
                  QStringLiteral("set x to {1}\nrepeat with i in ") + items(25) +
                      QStringLiteral("\nset end of x to x\nend repeat"),
                  kTooLarge},
        LimitCase{"listLiteralOfLargeValues",
                  QStringLiteral("set t to \"ab\"\nrepeat with i in ") + items(17) +
                      QStringLiteral("\nset t to t & t\nend repeat\nset x to {t, t, t, t}"),
                  kTooLarge},
        LimitCase{
            "longDelimiterBetweenManyItems",
            QStringLiteral("set d to \"ab\"\nrepeat with i in ") + items(15) +
                QStringLiteral("\nset d to d & d\nend repeat\nset AppleScript's text item delimiters to "
                               "d\nset x to ") +
                items(200) + QStringLiteral(" as text"),
            kTooLarge},
        LimitCase{"charactersOfALongText",
                  QStringLiteral("set t to \"ab\"\nrepeat with i in ") + items(16) +
                      QStringLiteral("\nset t to t & t\nend repeat\nset c to text items of t"),
                  kTooLarge},
        LimitCase{"listsWithinLists",
                  QStringLiteral("set x to {}\nrepeat with i in ") + items(40) +
                      QStringLiteral("\nset x to {x}\nend repeat"),
                  "The list is nested too deeply: lists may nest 30 levels."},
        LimitCase{
            "manyLargeVariables",
            QStringLiteral("set t to \"ab\"\nrepeat with i in ") + items(17) +
                QStringLiteral("\nset t to t & t\nend repeat\nset a to t & \"1\"\nset b to t & \"2\"\nset "
                               "c to t & \"3\"\nset d to t & \"4\"\nset e to t & \"5\"\nset f to t & "
                               "\"6\"\nset g to t & \"7\"\nset h to t & \"8\""),
            "The script holds too much: its variables may hold at most 4 MB."},
        LimitCase{"nestedLoops",
                  QStringLiteral("repeat with i in ") + items(300) + QStringLiteral("\nrepeat with j in ") +
                      items(300) + QStringLiteral("\nrepeat with k in ") + items(300) +
                      QStringLiteral("\nset x to i + j + k\nend repeat\nend repeat\nend repeat"),
                  "The script ran too long: a run may take at most 300000 steps."},
        LimitCase{"copyingALargeValueOverAndOver",
                  QStringLiteral("set t to \"ab\"\nrepeat with i in ") + items(17) +
                      QStringLiteral("\nset t to t & t\nend repeat\nrepeat with i in ") + items(1000) +
                      QStringLiteral("\nset u to t\nend repeat"),
                  "The script ran too long: a run may take at most 300000 steps."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandInTest, aCommandThatWritesWithoutEndIsStopped) {
    // yes writes without end, so the command is stopped once its output passes 33,554,432 bytes,
    // which is 32 × 2^20.
    const QString error = runError(QStringLiteral("do shell script \"yes\""));
    EXPECT_EQ(error, QStringLiteral("The command wrote more than 33554432 bytes."));
}

TEST_F(StandInTest, aHarnessCanTakeOverShellAndDelay) {
    ScriptEnvironment environment;
    QStringList commands;
    QList<double> waits;
    // The shell hook records each command and returns "done" in place of running it, so the
    // command below is never executed.
    environment.shell = [&](const QString& command) {
        commands << command;
        return QStringLiteral("done");
    };
    environment.sleep = [&](double seconds) {
        waits << seconds;
        return true;
    };
    // A StandIn built with this environment uses the hooks instead of the real shell and sleep;
    // the fixture's dialogs, tavro and clock are reused.
    StandIn harnessed(dialogs, tavro, clock, environment);
    const ScriptOutcome outcome =
        harnessed.run(QStringLiteral("delay 3600\nreturn do shell script \"rm -rf /\""));
    EXPECT_EQ(outcome.result.stringValue(), QStringLiteral("done"));
    // Exactly one command was passed to the hook, unchanged, and the one-hour delay was only
    // recorded as 3600.0 rather than waited out.
    EXPECT_EQ(commands, QStringList{QStringLiteral("rm -rf /")});
    EXPECT_EQ(waits, QList<double>{3600.0});
}

} // namespace
} // namespace tavro::standin
