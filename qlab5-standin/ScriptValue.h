// Values of the stand-in's scripts, with AppleScript's coercions, comparisons and its way of
// writing a value into an error message.
#pragma once

#include "qlab/ScriptRunner.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro::standin {

struct CueNode;
struct WorkspaceNode;

enum class Application { QLab, Tavro };

struct Value {
    // Nothing: a command without a result (a variable set to it is not defined).
    // Missing: AppleScript's `missing value`.
    enum class Kind {
        Nothing,
        Missing,
        Boolean,
        Integer,
        Real,
        Text,
        List,
        Record,
        Cue,
        Workspace,
        App,
        File,
        AppleScript
    };

    Kind kind = Kind::Nothing;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0.0;
    QString text;              // Text; File: the POSIX path
    std::vector<Value> items;  // List; Record: the values
    std::vector<QString> keys; // Record: the labels, in order
    std::shared_ptr<CueNode> cue;
    std::shared_ptr<WorkspaceNode> workspace;
    Application app = Application::QLab;
    // Kept by the factories and by append(), so that a run can hold its values to a size without
    // walking them: how deep lists and records nest in the value (0 for any other value), and
    // roughly how many bytes it holds.
    int depth = 0;
    std::int64_t weight = kNodeWeight;

    static constexpr std::int64_t kNodeWeight = 128;

    static Value nothing() { return {}; }
    static Value missing();
    static Value fromBool(bool b);
    static Value fromInt(std::int64_t i);
    static Value fromReal(double r);
    static Value fromText(QString t);
    static Value fromList(std::vector<Value> items);
    static Value fromRecord(std::vector<QString> keys, std::vector<Value> values);
    static Value fromCue(std::shared_ptr<CueNode> cue);
    static Value fromWorkspace(std::shared_ptr<WorkspaceNode> ws);
    static Value fromApp(Application app);
    static Value fromFile(QString posixPath);
    static Value appleScript();

    // Adds an item at the end of a list.
    void append(Value item);

    bool isNumber() const { return kind == Kind::Integer || kind == Kind::Real; }
    double number() const { return kind == Kind::Integer ? static_cast<double>(integer) : real; }
};

// A run-time error of a script, as AppleScript reports it: a message and an error number.
// Used inside the stand-in only; the run turns it into a failed outcome.
struct ScriptError : std::runtime_error {
    ScriptError(QString message, int number = -2700);
    QString message;
    int number;
};

namespace errnum {
constexpr int kUserCanceled = -128;
constexpr int kTimedOut = -1712;
constexpr int kCantGet = -1728;
constexpr int kCantMakeType = -1700;
constexpr int kCantSet = -10006;
constexpr int kNotDefined = -2753;
constexpr int kGeneric = -2700;
} // namespace errnum

// The value as AppleScript writes it in a message: "text" quoted and escaped, {1, 2}, cue id "X".
QString describe(const Value& v);

// Coercions; each throws ScriptError (Can't make … into type …) when the value does not coerce.
QString toText(const Value& v, const QString& delimiter);
Value toNumber(const Value& v);
std::vector<Value> toList(const Value& v);
bool toBoolean(const Value& v);

// AppleScript's `=`: no coercion between kinds (1 is not "1"); text compared with case ignored.
bool valuesEqual(const Value& a, const Value& b);
// AppleScript's `<`: the right operand is made the left operand's kind; text compared with case
// ignored. Throws when they cannot be ordered. Gives -1, 0 or 1.
int compareValues(const Value& a, const Value& b);

// The result of a run, for the caller of the stand-in.
ScriptDescriptor toDescriptor(const Value& v);
Value fromDescriptor(const ScriptDescriptor& d);

} // namespace tavro::standin
