// The seam through which every script reaches QLab: one call takes the whole source text and
// gives one of three outcomes, as compiling and running AppleScript does: the script cannot be
// made, the run failed with an error text, or the run produced a result descriptor.
#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace tavro {

// A result descriptor: none, text, integer, real, boolean, a list of descriptors, or a record
// (its values in order). Readings coerce as AppleScript's descriptors do.
class ScriptDescriptor {
public:
    enum class Kind { None, Text, Integer, Real, Boolean, List, Record };

    ScriptDescriptor() = default; // none
    static ScriptDescriptor text(QString value);
    static ScriptDescriptor integer(std::int64_t value);
    static ScriptDescriptor real(double value);
    static ScriptDescriptor boolean(bool value);
    static ScriptDescriptor list(QList<ScriptDescriptor> items);
    static ScriptDescriptor record(QList<QPair<QString, ScriptDescriptor>> fields);

    Kind kind() const { return m_kind; }
    bool isList() const { return m_kind == Kind::List; }

    // Text form: text as it is, integers in decimal ("12"), booleans "true"/"false", reals as
    // AppleScript writes them; none for none, lists and records.
    std::optional<QString> stringValue() const;
    // Items of a list or record; 0 for every other kind.
    std::int64_t numberOfItems() const;
    // 1-based; none outside 1..numberOfItems.
    std::optional<ScriptDescriptor> descriptorAtIndex(std::int64_t index) const;
    // A list stays itself, a record gives the list of its values, none cannot be coerced,
    // any other value gives a one-item list.
    std::optional<ScriptDescriptor> coerceToList() const;
    // Numeric readings; 0 when the value does not coerce to a number.
    double doubleValue() const;
    std::int32_t int32Value() const;

    // Record field names, in order (empty for every other kind).
    QList<QString> recordKeys() const;

    friend bool operator==(const ScriptDescriptor& a, const ScriptDescriptor& b);

private:
    Kind m_kind = Kind::None;
    QString m_text;
    std::int64_t m_integer = 0;
    double m_real = 0.0;
    bool m_boolean = false;
    QList<ScriptDescriptor> m_items;
    QList<QString> m_keys;
};

struct ScriptOutcome {
    enum class Status { CannotCompile, RunFailed, Succeeded };
    Status status = Status::CannotCompile;
    QString errorText;       // compile error or run error, as text
    ScriptDescriptor result; // valid when Succeeded

    static ScriptOutcome cannotCompile(QString error) {
        return {Status::CannotCompile, std::move(error), {}};
    }
    static ScriptOutcome runFailed(QString error) { return {Status::RunFailed, std::move(error), {}}; }
    static ScriptOutcome succeeded(ScriptDescriptor r) { return {Status::Succeeded, {}, std::move(r)}; }
};

class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    // Compiles and runs the source once, blocking until the script ends (dialogs and delays
    // included). Thread safe: may be called from worker threads while another run is in progress.
    virtual ScriptOutcome run(const QString& source) = 0;
    // As run, for a script that waits for no operator: a question QLab answers by itself. The run
    // fails ("QLab got an error: AppleEvent timed out.") once QLab has not answered within answerWithin,
    // so that a QLab that hangs holds up nothing for longer. A runner that no other program can keep
    // waiting (one inside this process) may run it as run does. Thread safe as run.
    virtual ScriptOutcome runWithin(const QString& source, std::chrono::milliseconds answerWithin) {
        (void)answerWithin;
        return run(source);
    }

    // A runner of its own for a run that may outlive this one and everything that uses it (a message
    // left open in QLab when the application quits); none when every run must end before this runner
    // goes. Any thread.
    virtual std::shared_ptr<ScriptRunner> detachedCopy() const { return nullptr; }
};

} // namespace tavro
