/*
 * Fills the AppleScript templates kept as Qt resources. ScriptValues gathers named values in call
 * order. scriptFromTemplate reads the template and copies it through once, putting each value's
 * text in place of its {{name}}, and then checks that every value was used. A repeated value fills
 * another template once per entry by calling scriptFromTemplate again, so a failure in any piece
 * fails the whole script.
 */
#include "qlab/ScriptTemplate.h"

#include "base/TextFormat.h"

#include <QFile>
#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <mutex>

// The templates live in a static library; its resources must be registered by hand.
static void registerScriptResources() {
    Q_INIT_RESOURCE(scripts);
}

namespace tavro {

namespace {

std::optional<QString> readTemplate(const QString& name) {
    // call_once registers the resources a single time, even when the first scripts are built on
    // several threads at once.
    static std::once_flag once;
    std::call_once(once, registerScriptResources);
    QFile file(QStringLiteral(":/qlab/scripts/%1.applescript").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("script template %s not found", qPrintable(name));
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

bool isNameStart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameChar(QChar c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

} // namespace

ScriptValues& ScriptValues::text(const QString& name, const QString& value) {
    m_values.append({name, Text{value}});
    return *this;
}

ScriptValues& ScriptValues::integer(const QString& name, std::int64_t value) {
    m_values.append({name, value});
    return *this;
}

ScriptValues& ScriptValues::number(const QString& name, double value) {
    m_values.append({name, value});
    return *this;
}

ScriptValues& ScriptValues::boolean(const QString& name, bool value) {
    m_values.append({name, value});
    return *this;
}

ScriptValues& ScriptValues::repeated(const QString& name, const QString& part,
                                     const QList<ScriptValues>& entries) {
    m_values.append({name, Repeated{part, entries}});
    return *this;
}

std::optional<QString> scriptFromTemplate(const QString& name, const ScriptValues& values) {
    const auto source = readTemplate(name);
    if (!source)
        return std::nullopt;
    const QString& tmpl = *source;

    // One pass over the template: text put in is never scanned again, so a value that looks
    // like a placeholder stays as it is.
    QString out;
    out.reserve(tmpl.size());
    QSet<QString> used;
    qsizetype i = 0;
    while (i < tmpl.size()) {
        const qsizetype open = tmpl.indexOf(QLatin1String("{{"), i);
        if (open < 0) {
            out += QStringView(tmpl).mid(i);
            break;
        }
        qsizetype end = open + 2;
        // A placeholder is {{, a letter, then letters or digits, then }}: {{cueID}} qualifies,
        // while {{ cueID}}, {{1a}} and {{}} do not.
        if (end < tmpl.size() && isNameStart(tmpl[end])) {
            while (end < tmpl.size() && isNameChar(tmpl[end]))
                ++end;
        }
        // Anything that is not a placeholder is copied through up to and including its {{, and the
        // scan resumes right after it.
        if (end == open + 2 || !QStringView(tmpl).mid(end).startsWith(QLatin1String("}}"))) {
            out += QStringView(tmpl).mid(i, open + 2 - i);
            i = open + 2;
            continue;
        }
        const QString key = tmpl.mid(open + 2, end - open - 2);
        const qsizetype after = end + 2;
        // The text before the placeholder goes out here; the placeholder itself is replaced below.
        out += QStringView(tmpl).mid(i, open - i);
        i = after;

        // With two values of the same name, the first one is put in; both count as used, because
        // the set below holds names.
        const auto found = std::find_if(values.m_values.cbegin(), values.m_values.cend(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (found == values.m_values.cend()) {
            qWarning("script template %s: no value for {{%s}}", qPrintable(name), qPrintable(key));
            return std::nullopt;
        }
        used.insert(key);
        const auto& value = found->second;
        if (const auto* text = std::get_if<ScriptValues::Text>(&value)) {
            // The characters just before {{ and just after }} must both be double quotes, as in
            // "{{cueID}}", so the escaped text lands between the template's own quotes.
            const bool quoted =
                open > 0 && tmpl[open - 1] == u'"' && after < tmpl.size() && tmpl[after] == u'"';
            if (!quoted) {
                qWarning("script template %s: text {{%s}} is not inside quotes", qPrintable(name),
                         qPrintable(key));
                return std::nullopt;
            }
            out += escapeAppleScriptString(text->value);
        } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
            out += formatInteger(*whole);
        } else if (const auto* real = std::get_if<double>(&value)) {
            out += formatDouble(*real);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            out += *flag ? QStringLiteral("true") : QStringLiteral("false");
        } else if (const auto* block = std::get_if<ScriptValues::Repeated>(&value)) {
            QStringList pieces;
            for (const auto& entry : block->entries) {
                // The part is itself a template name, so each entry must fill every placeholder of
                // that part and have no value left over.
                auto piece = scriptFromTemplate(block->part, entry);
                if (!piece)
                    return std::nullopt;
                // Trailing line ends are cut before the join, so a part file that ends in a line
                // feed leaves no blank lines: two entries filled as a and b give a, a line feed,
                // and b.
                while (!piece->isEmpty() && (piece->back() == u'\n' || piece->back() == u'\r'))
                    piece->chop(1);
                pieces.append(*piece);
            }
            // With no entries this adds empty text.
            out += pieces.join(u'\n');
        }
    }

    // The check runs after the pass, so a value with no placeholder fails the script instead of
    // being dropped.
    for (const auto& entry : values.m_values) {
        if (!used.contains(entry.first)) {
            qWarning("script template %s: no placeholder for %s", qPrintable(name), qPrintable(entry.first));
            return std::nullopt;
        }
    }
    return out;
}

} // namespace tavro
