// What the interpreter's constructs give when run: AppleScript's operators, coercions, text
// item delimiters, control flow, results and run-time errors.
#include "StandInHarness.h"

#include <QDateTime>

#include <cstdint>
#include <limits>

namespace tavro::standin {
namespace {

// Shorthands for the ScriptDescriptor factories so each expected value in the tables reads like a
// literal; text decodes its argument as UTF-8.
ScriptDescriptor text(const char* t) {
    return ScriptDescriptor::text(QString::fromUtf8(t));
}
ScriptDescriptor integer(std::int64_t i) {
    return ScriptDescriptor::integer(i);
}
ScriptDescriptor boolean(bool b) {
    return ScriptDescriptor::boolean(b);
}
ScriptDescriptor list(QList<ScriptDescriptor> items) {
    return ScriptDescriptor::list(std::move(items));
}

// One row of the result table: source is run as a whole script, and what it gives must equal
// expected. A default-constructed ScriptDescriptor is what emptyScriptHasNoResult and
// returnWithoutValue expect: a run that gives no value at all.
struct ResultCase {
    const char* name;
    const char* source;
    ScriptDescriptor expected;
};

// gtest prints a parameter with operator<< when one exists; without it a failing case would show
// as raw bytes, so only the case name is printed.
std::ostream& operator<<(std::ostream& os, const ResultCase& c) {
    return os << c.name;
}

// Uses the shared StandIn fixture but, unlike RunErrorTest, does not call load before running its
// cases.
class ResultTest : public StandInTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTest, givesAppleScriptsValue) {
    const ResultCase& c = GetParam();
    // The failure message runs the source a second time just to print what came back; when
    // stringValue has no text for that result, the message shows <no text> instead.
    EXPECT_EQ(runOk(QString::fromUtf8(c.source)), c.expected) << "got "
                                                              << runOk(QString::fromUtf8(c.source))
                                                                     .stringValue()
                                                                     .value_or(QStringLiteral("<no text>"))
                                                                     .toStdString();
}

// Each case becomes a test named by ResultCase::name through the last argument, so names must be
// unique and made of letters, digits and underscores only. delimitersRestored shows that the saved
// default delimiters come back as a list holding one empty text. tryCatchesWithMessageAndNumber
// shows that an out-of-range item gives error number -1728 and a message quoting the failing
// expression.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, ResultTest,
    ::testing::Values(
        // & makes text when text stands on its left, a list otherwise
        ResultCase{"concatText", "return \"bar \" & 12 & \", \" & 2.5", text("bar 12, 2.5")},
        ResultCase{"concatNumberFirstMakesList", "return 1 & \", \" & \"x\"",
                   list({integer(1), text(", "), text("x")})},
        ResultCase{"concatLists", "return {1, 2} & 3 & {\"a\"}",
                   list({integer(1), integer(2), integer(3), text("a")})},
        ResultCase{"concatTextAndList", "return \"n\" & {1, 2}", text("n12")},
        // comparisons: text with case ignored, no coercion for equality, the left side decides order
        ResultCase{"textEqualIgnoresCase", "return \"Tavro\" is \"tAVRO\"", boolean(true)},
        ResultCase{"textNotEqual", "return \"memo\" is not \"MIDI File\"", boolean(true)},
        ResultCase{"numberIsNotText", "return 1 = \"1\"", boolean(false)},
        ResultCase{"integerEqualsReal", "return 2 = 2.0", boolean(true)},
        ResultCase{"notEqualSign", "return 3 \u2260 3", boolean(false)},
        ResultCase{"textOrder", "return \"abc\" < \"ABD\"", boolean(true)},
        ResultCase{"textOrderIsNotNumeric", "return \"2\" > \"10\"", boolean(true)},
        ResultCase{"numberOrderCoercesRight", "return 12.5 > \"2\"", boolean(true)},
        ResultCase{"greaterOrEqual", "return {1 \u2265 1, 2 >= 3, 1 <= 1, 2 \u2264 1}",
                   list({boolean(true), boolean(false), boolean(true), boolean(false)})},
        ResultCase{"emptyListIsNotEmptyText", "return \"\" is {}", boolean(false)},
        ResultCase{"listEquality", "return {1, \"A\"} = {1, \"a\"}", boolean(true)},
        // arithmetic
        ResultCase{"precedence", "return 7 + 2 * 3 - 1", integer(12)},
        ResultCase{"divisionIsReal", "return 7 / 2", ScriptDescriptor::real(3.5)},
        ResultCase{"unaryMinus", "return -2 - -3", integer(1)},
        // a minus sign before a number is part of it: the smallest integer has no positive counterpart
        ResultCase{"integerRangeEnds",
                   "return {-9223372036854775808, -9223372036854775808 as string, 9223372036854775807}",
                   list({integer(std::numeric_limits<std::int64_t>::min()), text("-9223372036854775808"),
                         integer(std::numeric_limits<std::int64_t>::max())})},
        ResultCase{"minusBeforeARealOrAnExpression", "return {-2.5, -(2 + 3), -\"4\"}",
                   list({ScriptDescriptor::real(-2.5), integer(-5), integer(-4)})},
        ResultCase{"unixTimeSum", "return (\"1700000000\" as number) + ((\"250000000\" as number) / 1.0E+9)",
                   ScriptDescriptor::real(1700000000.25)},
        // coercions
        ResultCase{"textAsNumberWhole", "return \"12\" as number", integer(12)},
        ResultCase{"textAsNumberReal", "return \" 12.5 \" as number", ScriptDescriptor::real(12.5)},
        ResultCase{"numberAsString", "return {12 as string, 2.5 as text, 12.0 as string}",
                   list({text("12"), text("2.5"), text("12.0")})},
        ResultCase{"textAsList", "return \"a\" as list", list({text("a")})},
        ResultCase{"listAsString", "return {1, \"b\", {2}} as string", text("1b2")},
        ResultCase{"booleanAsString", "return (3 > 2) as string", text("true")},
        // text item delimiters
        ResultCase{"memoNotes",
                   "set AppleScript's text item delimiters to \",\"\nreturn text items of \"5, 120, 4, 4\"",
                   list({text("5"), text(" 120"), text(" 4"), text(" 4")})},
        ResultCase{"delimitersRestored",
                   "set oldDelims to AppleScript's text item delimiters\n"
                   "set AppleScript's text item delimiters to \",\"\nset parts to text items of \"a,b\"\n"
                   "set AppleScript's text item delimiters to oldDelims\nreturn {parts as string, oldDelims}",
                   list({text("ab"), list({text("")})})},
        ResultCase{"delimiterJoins", "set text item delimiters to \", \"\nreturn {1, 2, 3} as string",
                   text("1, 2, 3")},
        ResultCase{"emptyDelimiterSplitsCharacters", "return text items of \"abc\"",
                   list({text("a"), text("b"), text("c")})},
        ResultCase{"emptyTextHasNoItems",
                   "set text item delimiters to \",\"\nreturn count of (text items of \"\")", integer(0)},
        ResultCase{"keepsEmptyPieces", "set text item delimiters to \",\"\nreturn text items of \",a,\"",
                   list({text(""), text("a"), text("")})},
        ResultCase{"severalDelimiters",
                   "set text item delimiters to {\",\", \";\"}\nreturn text items of \"a;b,c\"",
                   list({text("a"), text("b"), text("c")})},
        // items and counts
        ResultCase{"counts",
                   "return {count of {1, 2, 3}, count \"abcd\", number of items in {1, 2}, (count of {})}",
                   list({integer(3), integer(4), integer(2), integer(0)})},
        ResultCase{"items",
                   "set l to {\"a\", \"b\", \"c\"}\nreturn {first item of l, last item of l, item 2 of l, "
                   "item -1 of l}",
                   list({text("a"), text("c"), text("b"), text("c")})},
        ResultCase{"itemOfText", "return item 2 of \"xyz\"", text("y")},
        ResultCase{"setEndOf",
                   "set l to {}\nset end of l to {\"G1\", \"Opening\"}\nset end of l to {\"G2\", "
                   "\"Ballad\"}\nreturn l",
                   list({list({text("G1"), text("Opening")}), list({text("G2"), text("Ballad")})})},
        // results and flow
        ResultCase{"lastStatementIsTheResult", "set x to 5\nx + 1", integer(6)},
        ResultCase{"setIsTheResult", "set x to \"last\"", text("last")},
        ResultCase{"emptyScriptHasNoResult", "", ScriptDescriptor()},
        ResultCase{"returnWithoutValue", "return\nset x to 1", ScriptDescriptor()},
        ResultCase{"resultVariable", "3 * 4\nreturn result", integer(12)},
        ResultCase{"variablesIgnoreCase", "set myCue to 1\nreturn MYCUE + mycue", integer(2)},
        ResultCase{"elseIfChain",
                   "set t to \"audio\"\nif t is \"midi file\" then\n  return 1\nelse if t is \"AUDIO\" "
                   "then\n  return 2\n"
                   "else\n  return 3\nend if",
                   integer(2)},
        ResultCase{"oneLineIf", "set v to false\nif 2 > 1 then set v to true\nreturn v", boolean(true)},
        ResultCase{"repeatAndExit",
                   "set found to 0\nrepeat with n in {3, 5, 7}\n  set found to n\n  if n > 4 then exit "
                   "repeat\nend repeat\nreturn found",
                   integer(5)},
        ResultCase{"returnInsideRepeat", "repeat with n in {1, 2}\n  return n\nend repeat\nreturn 0",
                   integer(1)},
        ResultCase{"tryCatchesWithMessageAndNumber",
                   "try\n  set x to item 5 of {1}\non error msg number n\n  return {msg, n}\nend try",
                   list({text("Can't get item 5 of {1}."), integer(-1728)})},
        ResultCase{"returnLeavesTry", "try\n  return \"inside\"\non error\n  return \"handler\"\nend try",
                   text("inside")},
        ResultCase{"exitRepeatLeavesTry",
                   "repeat with n in {1, 2}\n  try\n    exit repeat\n  end try\nend repeat\nreturn n",
                   integer(1)},
        ResultCase{"andShortCircuits", "return false and undefinedThing", boolean(false)},
        ResultCase{"orShortCircuits", "return true or undefinedThing", boolean(true)},
        ResultCase{"notBindsLooserThanIs", "return not 1 is 2", boolean(true)},
        ResultCase{"textTrueIsABoolean", "if \"true\" then return 1", integer(1)},
        // literals
        ResultCase{"escapes", "return \"q\\\"b\\\\n\\n\\t\\r.\"", text("q\"b\\n\n\t\r.")},
        ResultCase{"textOverLines", "return \"a\nb\"", text("a\nb")},
        ResultCase{"constants", "return quote & tab & linefeed & return & space", text("\"\t\n\r ")},
        ResultCase{"missingValue", "return {missing value is missing value}", list({boolean(true)})},
        ResultCase{"continuation", "return 1 + \u00ac\n  2", integer(3)},
        ResultCase{"commentsAnywhere", "(* a *) set x to 1 -- b\n# c\nreturn x (* d (* e *) *)", integer(1)},
        // the stand-in itself is running
        ResultCase{"qlabIsRunning",
                   "if application id \"com.figure53.QLab.5\" is running then return \"yes\"", text("yes")},
        ResultCase{"qlabIsNotRunning", "return application \"QLab\" is not running", boolean(false)},
        ResultCase{"delayZero", "delay 0\nreturn 1", integer(1)}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// One row of the error table: error is the exact message the run must end with, compared as a
// whole string, final full stop included.
struct ErrorCase {
    const char* name;
    const char* source;
    const char* error;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) {
    return os << c.name;
}

class RunErrorTest : public StandInTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RunErrorTest, failsWithAppleScriptLikeMessage) {
    // Several cases look up cues G1, G3 and N2 by uniqueID in the front workspace, so the harness
    // workspace is loaded before each run.
    load();
    EXPECT_EQ(runError(QString::fromUtf8(GetParam().source)), QString::fromUtf8(GetParam().error));
}

// A tell prefix for the front workspace of QLab 5, addressed by bundle id. It ends in a newline
// and is joined to each body by adjacent string-literal concatenation, so every body that uses it
// must close with end tell.
#define QLAB_WS "tell application id \"com.figure53.QLab.5\" to tell front workspace\n"

// shellFailure shows that a command that exits with an error reports what it wrote to standard
// error as the message. errorAfterSideEffects shows that a failure inside a tell block still gives
// the plain item message, not one about the workspace.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, RunErrorTest,
    ::testing::Values(
        ErrorCase{"undefinedVariable", "set a to 1\nreturn mySlices",
                  "The variable mySlices is not defined."},
        ErrorCase{"itemOutOfRange", "return item 3 of {1, 2}", "Can't get item 3 of {1, 2}."},
        ErrorCase{"lastItemOfEmpty", "return last item of {}", "Can't get last item of {}."},
        ErrorCase{"itemOfNumber", "return first item of 5", "Can't get first item of 5."},
        ErrorCase{"fractionalItem", "return item 1.5 of {1, 2}", "Can't get item 1.5 of {1, 2}."},
        ErrorCase{"hugeItem", "return item 1.0E+300 of {1}", "Can't get item 1e+300 of {1}."},
        ErrorCase{"hugeIcon", "display dialog \"x\" with icon 1.0E+300", "There is no icon 1e+300."},
        ErrorCase{"noSuchButton", "display dialog \"x\" buttons {\"A\"} default button 2",
                  "There is no button 2."},
        ErrorCase{"notANumber", "return \"abc\" as number", "Can't make \"abc\" into type number."},
        ErrorCase{"infinityIsNotANumber", "return \"inf\" as number", "Can't make \"inf\" into type number."},
        ErrorCase{"divideByZero", "return 1 / 0", "Can't divide 1 by zero."},
        ErrorCase{"notABoolean", "if \"maybe\" then return 1", "Can't make \"maybe\" into type boolean."},
        ErrorCase{"noSuchCue", QLAB_WS "return first cue whose uniqueID is \"nope\"\nend tell",
                  "Can't get first cue whose uniqueID = \"nope\"."},
        ErrorCase{"propertyOfNumber", "tell application \"QLab\" to return q name of 5",
                  "Can't get q name of 5."},
        ErrorCase{"uniqueIDIsReadOnly",
                  QLAB_WS "set uniqueID of (first cue whose uniqueID is \"G1\") to \"Z\"\nend tell",
                  "Can't set uniqueID of cue id \"G1\" to \"Z\"."},
        ErrorCase{"memoHasNoFileTarget",
                  QLAB_WS "return file target of (first cue whose uniqueID is \"N2\")\nend tell",
                  "Can't get file target of cue id \"N2\"."},
        ErrorCase{"memoHasNoSlices",
                  QLAB_WS "return slice markers of (first cue whose uniqueID is \"N2\")\nend tell",
                  "Can't get slice markers of cue id \"N2\"."},
        ErrorCase{"posixPathOfText", "return POSIX path of \"/tmp\"", "Can't get POSIX path of \"/tmp\"."},
        ErrorCase{"makeOtherType", QLAB_WS "make type \"Audio\"\nend tell",
                  "Can't make a cue of type \"Audio\": the stand-in makes Script cues only."},
        ErrorCase{"cuesOfApplication", "tell application \"QLab\" to return cues",
                  "Can't get cues of application \"QLab\"."},
        ErrorCase{"startText", QLAB_WS "start \"G1\"\nend tell", "Can't start \"G1\": it is not a cue."},
        ErrorCase{"commandWithoutResult",
                  QLAB_WS "set x to panic (first cue whose uniqueID is \"G1\")\nend tell",
                  "The command gives no result to use here."},
        ErrorCase{"shellFailure", "do shell script \"echo 'no such thing' >&2; exit 3\"", "no such thing"},
        ErrorCase{"errorAfterSideEffects",
                  QLAB_WS "set q name of (first cue whose uniqueID is \"G3\") to \"renamed\"\nreturn item 2 "
                          "of {1}\nend tell",
                  "Can't get item 2 of {1}."}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(StandInTest, frontWorkspaceWithoutAWorkspaceIsAnError) {
    // An empty workspaces array must still load. The ASSERT stops the test if it does not, so the
    // next check sees only the missing front workspace. No error text is wanted here, hence the
    // nullptr.
    ASSERT_TRUE(standIn.loadWorkspaceJson(R"({"workspaces": []})", QString(), nullptr));
    EXPECT_EQ(runError(QStringLiteral(QLAB_WS "return 1\nend tell")),
              QStringLiteral("Can't get front workspace: no workspace is open."));
}

TEST_F(StandInTest, anErrorKeepsWhatRanBeforeIt) {
    load();
    // The returned message is ignored. The run renames G3 and then fails on item 2 of {1}, and the
    // check below shows that the rename is kept rather than undone by the failure.
    runError(QStringLiteral(
        QLAB_WS
        "set q name of (first cue whose uniqueID is \"G3\") to \"renamed\"\nreturn item 2 of {1}\nend tell"));
    EXPECT_EQ(row(QStringLiteral("G3")).name, QStringLiteral("renamed"));
}

TEST_F(StandInTest, shellScriptRunsForReal) {
    // The C++ literal gives the script printf 'a\\nb\\n', and the script's own escaping hands the
    // shell printf 'a\nb\n'. The shell writes a, newline, b, newline. The expected a\rb shows that
    // the trailing newline is dropped and the inner one becomes a carriage return.
    EXPECT_EQ(runText(QStringLiteral("do shell script \"printf 'a\\\\nb\\\\n'\"")), QStringLiteral("a\rb"));
    // The shell expands $((6 * 7)) to 42. It comes back as text and is coerced with as number, and
    // runText then gives that number as text.
    EXPECT_EQ(runText(QStringLiteral("return (do shell script \"echo $((6 * 7))\") as number")),
              QStringLiteral("42"));
    // The exit status is the error number, as AppleScript gives it.
    EXPECT_EQ(runText(QStringLiteral(
                  "try\n  do shell script \"exit 3\"\non error m number n\n  return n\nend try")),
              QStringLiteral("3"));
}

TEST_F(StandInTest, dateGivesTheWallClockTime) {
    // date +%s truncates to whole seconds and the two date calls are separate, so the lower bound
    // is floored. For example, if the run starts at 100.9 s, seconds may read 100 and a nanosecond
    // read just after the next second 0.05, giving 100.05. Only floor(100.9) = 100 admits that.
    const double before = std::floor(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    const ScriptDescriptor now = runOk(
        QStringLiteral("set sec to do shell script \"date +%s\"\nset nsec to do shell script \"date +%N\"\n"
                       "return (sec as number) + ((nsec as number) / 1.0E+9)"));
    // currentMSecsSinceEpoch drops the sub-millisecond part, so one millisecond is added. A date
    // reading of 1700000000.2509 s is taken while the clock still shows 1700000000250 ms, which is
    // 0.0009 s below it.
    const double after = (QDateTime::currentMSecsSinceEpoch() + 1) / 1000.0;
    // The division by 1.0E+9 makes the sum a real even when the quotient is whole, as the 2.0
    // expected by productAndQuotient in the limits tests also shows.
    EXPECT_EQ(now.kind(), ScriptDescriptor::Kind::Real);
    EXPECT_GE(now.doubleValue(), before);
    EXPECT_LE(now.doubleValue(), after);
}

} // namespace
} // namespace tavro::standin
