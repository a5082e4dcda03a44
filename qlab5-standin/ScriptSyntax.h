// Reading a script: the tokens and the syntax tree of the AppleScript that the stand-in runs.
// Terms of an application's dictionary are understood only inside a tell block addressed to it,
// as AppleScript compiles them; whatever is not understood is an error with line and column.
#pragma once

#include "qlab5-standin/ScriptValue.h"
#include "qlab5-standin/WorkspaceModel.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tavro::standin {

enum class NodeKind {
    // statements
    Block,        // kids: statements
    Tell,         // kids: target, body (Block)
    If,           // kids: cond, Block, cond, Block, …, [else Block]; flag: has else
    RepeatWithIn, // name: variable; kids: list, body
    ExitRepeat,
    Return,        // kids: [value]
    Try,           // kids: body, [handler]; name: error variable; name2: error number variable
    WithTimeout,   // kids: seconds, body
    Set,           // kids: target (Variable, Property, AppleScriptProperty or EndOf), value
    ExprStatement, // kids: expression

    // expressions
    Literal,      // value
    Variable,     // name (as written)
    ResultVar,    // AppleScript's `result`
    ListLiteral,  // kids: items
    AppSpec,      // value: the application
    AppIsRunning, // kids: AppSpec; flag: negated
    Property,     // cueProperty or other property; kids: [object] (none: the tell target)
    TextItemDelimiters,
    TextItems,     // kids: text
    RecordField,   // name: label ("text returned"); kids: record
    PosixPath,     // kids: file
    Item,          // kids: index, container (index absent: first/last per itemEnd)
    EndOf,         // kids: variable (as a target of set)
    Count,         // kids: object
    FirstCueWhose, // cueProperty, op; kids: value
    Unary,         // op; kids: operand
    Binary,        // kids: two or more operands of one precedence; ops: the operator before each
                   // operand after the first, applied from the left
    As,            // asClass; kids: value

    // commands
    DisplayDialog, // kids: text, then params in dialogParams order (null when absent)
    DoShellScript, // kids: command
    Delay,         // kids: seconds
    Load,          // kids: cue, [time]
    Start,         // kids: cue
    Panic,         // kids: cue
    Delete,        // kids: cue
    Make,          // kids: type
    TavroCommand,  // name: "run", "chase" or "devamp"; kids: cue ID, go time, elapsed (null when absent)
};

enum class Op { None, Or, And, Not, Neg, Eq, Ne, Lt, Gt, Le, Ge, Concat, Add, Sub, Mul, Div };
enum class AsClass { Text, List, Number };
enum class WorkspaceTerm { None, Workspaces, FrontWorkspace, Selected, ActiveCues };
enum class ItemEnd { Index, First, Last };

// Parameters of display dialog, in the order of DisplayDialog's kids after the text.
enum DialogParam {
    kDefaultAnswer,
    kTitle,
    kIcon,
    kButtons,
    kDefaultButton,
    kCancelButton,
    kGivingUpAfter,
    kDialogParamCount
};

struct Node {
    NodeKind kind = NodeKind::Block;
    int line = 0;
    int column = 0;
    Value value;
    QString name;
    QString name2;
    Op op = Op::None;
    std::vector<Op> ops;
    AsClass asClass = AsClass::Text;
    std::optional<CueProperty> cueProperty;
    WorkspaceTerm workspaceTerm = WorkspaceTerm::None;
    ItemEnd itemEnd = ItemEnd::Index;
    bool flag = false;
    std::vector<std::unique_ptr<Node>> kids;
};

using NodePtr = std::unique_ptr<Node>;

struct CompileError {
    int line = 0;
    int column = 0;
    QString message;
    QString text() const; // "line L, column C: message"
};

// The whole script as one Block, or the first error.
std::variant<NodePtr, CompileError> parseScript(const QString& source);

} // namespace tavro::standin
