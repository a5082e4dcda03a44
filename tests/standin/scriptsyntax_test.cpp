// Compile errors of the stand-in's interpreter: each fails the run with the line and column where
// reading stopped, and a script with an error runs nothing at all.
#include "StandInHarness.h"
#include "qlab5-standin/ScriptSyntax.h"

#include <QDir>
#include <QFile>

namespace tavro::standin {
namespace {

// One table row: the script, the line and the column (both counted from 1) where reading stopped,
// and the expected message; name also becomes the gtest case name through the lambda that ends the
// instantiation, so each name must be a unique identifier.
struct CompileCase {
    const char* name;
    const char* source;
    int line;
    int column;
    const char* message;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const CompileCase& c) {
    return os << c.name;
}

class CompileErrorTest : public StandInTest, public ::testing::WithParamInterface<CompileCase> {};

TEST_P(CompileErrorTest, namesLineColumnAndFault) {
    const CompileCase& c = GetParam();
    const ScriptOutcome outcome = standIn.run(QString::fromUtf8(c.source));
    // ASSERT rather than EXPECT: if the script runs without error, the test stops here and prints
    // whatever errorText holds, instead of also comparing against a message that cannot match.
    ASSERT_EQ(outcome.status, ScriptOutcome::Status::RunFailed) << outcome.errorText.toStdString();
    // Every case expects the same "line L, column C: message" shape, so any change to that prefix
    // fails all rows at once.
    EXPECT_EQ(
        outcome.errorText,
        QStringLiteral("line %1, column %2: %3").arg(c.line).arg(c.column).arg(QString::fromUtf8(c.message)));
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, CompileErrorTest,
    ::testing::Values(
        CompileCase{"missingValue", "set x to", 1, 9, "Expected an expression but found end of script."},
        CompileCase{"unknownApplication", "tell application \"Finder\"\nend tell", 1, 18,
                    "Can't find application \"Finder\"."},
        CompileCase{"unknownApplicationId", "tell application id \"com.figure53.QLab.4\" to return 1", 1, 21,
                    "Can't find application id \"com.figure53.QLab.4\"."},
        CompileCase{"unknownEscape", "set x to \"a\\qb\"", 1, 12, "Unknown escape \"\\q\" in a text."},
        CompileCase{"openText", "set x to \"abc\nreturn x", 1, 10,
                    "The text is not closed: expected '\"' but found end of script."},
        CompileCase{"wrongEnd",
                    "tell application \"QLab\"\n\tif true then\n\t\tset x to 1\n\tend tell\nend tell", 4, 6,
                    "Expected \"end\" or \"end if\" but found \"end tell\"."},
        CompileCase{"missingEnd", "if true then\n  set y to 1\n", 3, 1,
                    "Expected \"end\" but found end of script."},
        CompileCase{"exitOutsideRepeat", "set x to 1\nexit repeat", 2, 1,
                    "\"exit repeat\" stands outside a repeat block."},
        CompileCase{"qlabTermOutsideTell", "set n to q number of x", 1, 12,
                    "Expected end of line but found \"number\"."},
        CompileCase{"tavroCommandOutsideTell", "run Tavro", 1, 5,
                    "Expected end of line but found \"Tavro\"."},
        CompileCase{"tavroCommandInQLab", "tell application \"QLab\" to devamp Tavro", 1, 35,
                    "Expected end of line but found \"Tavro\"."},
        CompileCase{"repeatTimes", "repeat 3 times\nend repeat", 1, 8,
                    "Expected \"with\" but found the number 3."},
        CompileCase{"repeatWhile", "repeat while true\nend repeat", 1, 8,
                    "Expected \"with\" but found \"while\"."},
        CompileCase{"openComment", "set x to 1 (* note (* inner *)\nreturn x", 1, 12,
                    "The comment is not closed: expected \"*)\" but found end of script."},
        CompileCase{"unknownCharacter", "set x to 5 % 2", 1, 12, "Unknown character \"%\"."},
        CompileCase{"unknownDialogParameter", "display dialog \"x\" with hidden answer", 1, 20,
                    "Expected end of line but found \"with\"."},
        CompileCase{"openList", "set x to {1, 2", 1, 15, "Expected \",\" or \"}\" but found end of script."},
        CompileCase{"makeNew", "tell application \"QLab\" to tell front workspace\n  make new cue\nend tell",
                    2, 8, "Expected \"type\" but found \"new\"."},
        CompileCase{"parameterTwice",
                    "tell application \"Tavro\"\n  chase Tavro cue ID \"a\" cue ID \"b\"\nend tell", 2, 26,
                    "The parameter \"cue\" is given twice."},
        CompileCase{"tabIsOneColumn", "tell application \"QLab\"\n\t\tset x to to\nend tell", 2, 12,
                    "Expected an expression but found \"to\"."},
        CompileCase{"crlfLines", "set x to 1\r\nset y to\r\nreturn y", 2, 9,
                    "Expected an expression but found end of line."},
        CompileCase{"setNumber", "set 5 to x", 1, 5, "Expected a variable name or a property to set."},
        CompileCase{"openTry", "try\n  set x to 1\non error\n", 4, 1,
                    "Expected \"end\" but found end of script."},
        CompileCase{"timeoutWithoutSeconds", "with timeout of 10\nend timeout", 1, 19,
                    "Expected \"seconds\" but found end of line."},
        CompileCase{"continuationNotAtLineEnd", "set x to 1 \u00ac + 2", 1, 12,
                    "Expected end of line after \"\u00ac\"."},
        CompileCase{"reservedAsVariable", "set repeat to 1", 1, 5,
                    "Expected an expression but found \"repeat\"."},
        CompileCase{"oneLineIfElse", "if true then return 1 else return 2", 1, 23,
                    "Expected end of line but found \"else\"."},
        CompileCase{"asUnknownClass", "return 1 as date", 1, 13,
                    "Expected \"string\", \"text\", \"list\" or \"number\" but found \"date\"."}),
    [](const ::testing::TestParamInfo<CompileCase>& info) { return std::string(info.param.name); });

// Five thousand balanced parentheses leave depth as the only fault; the run must come back as
// RunFailed rather than crash, and only the end of the text is checked, so the position that
// precedes it is free.
TEST_F(CompileErrorTest, deepNestingIsAnErrorNotACrash) {
    const QString source =
        QStringLiteral("return ") + QString(5000, u'(') + QStringLiteral("1") + QString(5000, u')');
    const ScriptOutcome outcome = standIn.run(source);
    ASSERT_EQ(outcome.status, ScriptOutcome::Status::RunFailed);
    EXPECT_TRUE(outcome.errorText.endsWith(QStringLiteral("The script is nested too deeply.")))
        << outcome.errorText.toStdString();
}

// load() first, so cue G1 exists and the check that it is not running means something.
TEST_F(StandInTest, aScriptWithACompileErrorRunsNothing) {
    load();
    const ScriptOutcome outcome =
        standIn.run(QStringLiteral("tell application id \"com.figure53.QLab.5\" to tell front workspace\n"
                                   "  start first cue whose uniqueID is \"G1\"\n"
                                   "  display dialog \"started\"\n"
                                   "  set x to\n"
                                   "end tell"));
    ASSERT_EQ(outcome.status, ScriptOutcome::Status::RunFailed);
    EXPECT_TRUE(outcome.errorText.startsWith(QStringLiteral("line 4, column 11: ")))
        << outcome.errorText.toStdString();
    EXPECT_FALSE(row(QStringLiteral("G1")).running);
    EXPECT_TRUE(dialogs.requests().isEmpty());
}

// A lone high surrogate (0xD800) is not valid UTF-16, so the source is refused before parsing: the
// status is CannotCompile rather than RunFailed, and only a non-empty message is required, with no
// position.
TEST_F(StandInTest, aSourceThatIsNotTextCannotBeMade) {
    const QString lone = QStringLiteral("return \"a") + QChar(0xD800) + QStringLiteral("b\"");
    const ScriptOutcome outcome = standIn.run(lone);
    EXPECT_EQ(outcome.status, ScriptOutcome::Status::CannotCompile);
    EXPECT_FALSE(outcome.errorText.isEmpty());
}

// Constructs that AppleScript accepts in these forms compile, whatever they do when run.
class AcceptedSyntaxTest : public StandInTest, public ::testing::WithParamInterface<const char*> {};

// Calls parseScript directly, so nothing is executed; a CompileError held in the returned variant
// is the only way to fail.
TEST_P(AcceptedSyntaxTest, compiles) {
    const auto parsed = parseScript(QString::fromUtf8(GetParam()));
    const auto* error = std::get_if<CompileError>(&parsed);
    // gtest evaluates the streamed message only when the expectation fails, that is only when
    // error is non-null, so the dereference is reached only then.
    EXPECT_EQ(error, nullptr) << error->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, AcceptedSyntaxTest,
    ::testing::Values(
        "", "-- only a comment\n# another\n(* a (* nested *) block\n comment *)",
        "set x to 1 + \u00ac\n  2 -- continued", "TELL APPLICATION \"QLab\"\nEND TELL",
        "tell application id \"com.figure53.QLab.5\" to tell front workspace\nend tell",
        "if application id \"com.figure53.QLab.5\" is running then\nend if",
        "tell application \"QLab\"\n  set n to (count of workspaces)\n  set m to count workspaces\nend tell",
        "tell application \"QLab\"\n  tell front workspace\n    set c to last item of (selected as list)\n"
        "    set p to parent of c's parent\n    set t to c's q type\n  end tell\nend tell",
        "tell application \"QLab\" to tell front workspace\n  set q number of (first cue whose uniqueID is "
        "\"x\") to \"1\"\nend tell",
        "tell application \"Tavro\"\n  chase Tavro elapsed 1 go time 2 cue ID \"x\"\n  devamp Tavro cue ID "
        "\"x\"\n  run Tavro\nend tell",
        "set AppleScript's text item delimiters to {\",\", \";\"}\nset text item delimiters to \"\"",
        "if false then\n  with timeout of 5 second\n    display dialog \"x\" giving up after 2\n  end "
        "timeout\nend if"),
    [](const ::testing::TestParamInfo<const char*>& info) { return "case" + std::to_string(info.index); });

// The fuzz targets start from these seeds: each must be a whole script that compiles, or the
// fuzzer spends its time on the first error.
TEST(FuzzSeedTest, everyScriptSeedCompiles) {
    // Both folders are checked; each is resolved against the corpus directory given by the build
    // macro.
    for (const char* folder : {"script", "script_run"}) {
        const QDir seeds(QStringLiteral(TAVRO_FUZZ_CORPUS_DIR) + QLatin1Char('/') + QLatin1String(folder));
        const QStringList files = seeds.entryList({QStringLiteral("*.applescript")}, QDir::Files);
        // At least four seeds per folder, so that a wrong or empty directory does not pass with
        // nothing compiled.
        ASSERT_GE(files.size(), 4) << folder;
        for (const QString& name : files) {
            QFile file(seeds.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            // Read as UTF-8 and handed to parseScript alone: seeds only have to compile, not run.
            const auto parsed = parseScript(QString::fromUtf8(file.readAll()));
            const auto* error = std::get_if<CompileError>(&parsed);
            EXPECT_EQ(error, nullptr)
                << folder << "/" << name.toStdString() << ": " << error->text().toStdString();
        }
    }
}

} // namespace
} // namespace tavro::standin
