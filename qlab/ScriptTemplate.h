// The one way a script of the bridge is built: a template from qlab/scripts/ with its {{name}}
// placeholders replaced by values of a declared kind. A text is always escaped and may only stand
// between the template's own double quotes, so no value can end its literal or change the script.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace tavro {

class ScriptValues {
public:
    ScriptValues& text(const QString& name, const QString& value);
    ScriptValues& integer(const QString& name, std::int64_t value);
    ScriptValues& number(const QString& name, double value);
    ScriptValues& boolean(const QString& name, bool value);
    // The template `part` filled once per entry, the pieces joined by line feeds (none: empty text).
    ScriptValues& repeated(const QString& name, const QString& part, const QList<ScriptValues>& entries);

private:
    friend std::optional<QString> scriptFromTemplate(const QString&, const ScriptValues&);
    struct Text {
        QString value;
    };
    struct Repeated {
        QString part;
        QList<ScriptValues> entries;
    };
    using Value = std::variant<Text, std::int64_t, double, bool, Repeated>;
    QList<std::pair<QString, Value>> m_values;
};

// The source text of template `name` (qlab/scripts/<name>.applescript) with every placeholder
// filled. None when the template is missing, a placeholder has no value, a value has no
// placeholder, or a text placeholder does not stand between double quotes: the script cannot be made.
// Any thread.
std::optional<QString> scriptFromTemplate(const QString& name, const ScriptValues& values = {});

} // namespace tavro
