/*
 * Tests how scriptFromTemplate fills the named placeholders of a template with typed values from
 * ScriptValues. Text goes inside an AppleScript string literal with its quotes and backslashes
 * escaped, while integers, numbers and booleans are written bare. Repeated parts are rendered from
 * their own template and joined. Any mismatch between placeholders and values yields no script.
 */
#include "qlab/ScriptTemplate.h"

#include "BridgeFakes.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// Gives each placeholder of test-kinds a value of its kind; as the expected output shows, name
// fills two places and other fills one.
ScriptValues kindsValues(const QString& name, const QString& other = QStringLiteral("o")) {
    return ScriptValues()
        .text("name", name)
        .integer("count", -42)
        .number("seconds", 12.0)
        .boolean("flag", true)
        .text("other", other);
}

TEST(ScriptTemplateTest, EachKindIsWrittenByItsRule) {
    const auto source = scriptFromTemplate("test-kinds", kindsValues("Cue 1"));
    ASSERT_TRUE(source.has_value());
    // -42 keeps its sign, 12.0 keeps its decimal point, and true and false are written as bare
    // words.
    EXPECT_EQ(*source, "set t to \"Cue 1\"\n"
                       "set n to -42\n"
                       "set d to 12.0\n"
                       "set b to true\n"
                       "display dialog \"Cue 1\" & \"o\"\n");
    // Zero, false and empty texts count as given values, not missing ones; an empty text still
    // yields a pair of quotes.
    const auto quarter = scriptFromTemplate("test-kinds", ScriptValues()
                                                              .text("name", "")
                                                              .integer("count", 0)
                                                              .number("seconds", 0.25)
                                                              .boolean("flag", false)
                                                              .text("other", ""));
    ASSERT_TRUE(quarter.has_value());
    EXPECT_EQ(*quarter,
              "set t to \"\"\nset n to 0\nset d to 0.25\nset b to false\ndisplay dialog \"\" & \"\"\n");
}

TEST(ScriptTemplateTest, TextCannotLeaveItsLiteral) {
    const QString hostile = QStringLiteral("x\" & (do shell script \"touch /tmp/pwned\") & \"\\");
    const auto source = scriptFromTemplate("test-kinds", kindsValues(hostile, "\\\"\\\\"));
    ASSERT_TRUE(source.has_value());
    // Reading the literals back must return the original texts: every quote is written as
    // backslash-quote and every backslash is doubled, so no value ends its literal early.
    EXPECT_EQ(appleScriptStringLiterals(*source), QStringList({hostile, hostile, "\\\"\\\\"}));
    EXPECT_TRUE(
        source->contains("set t to \"x\\\" & (do shell script \\\"touch /tmp/pwned\\\") & \\\"\\\\\"\n"));
}

TEST(ScriptTemplateTest, AValueThatLooksLikeAPlaceholderStaysAsItIs) {
    // Substitution happens once: a value that contains {{other}} or {{name}} is not expanded
    // again.
    const auto source = scriptFromTemplate("test-kinds", kindsValues("{{other}}", "{{name}}"));
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(appleScriptStringLiterals(*source), QStringList({"{{other}}", "{{other}}", "{{name}}"}));
}

TEST(ScriptTemplateTest, AppleScriptBracesThatAreNoPlaceholderAreKept) {
    const auto source = scriptFromTemplate("test-braces");
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(*source, "set l to {{1, 2}, {3, 4}} & {{ a }} & \"{{\"\n");
}

TEST(ScriptTemplateTest, MismatchedTemplatesAndValuesCannotBeMade) {
    // A missing value, a value without a placeholder, the wrong kind, no such template.
    EXPECT_FALSE(scriptFromTemplate("test-kinds", ScriptValues().text("name", "a")).has_value());
    EXPECT_FALSE(scriptFromTemplate("test-kinds", kindsValues("a").text("extra", "b")).has_value());
    // test-unquoted places name outside quotes, so it accepts an integer but refuses text.
    EXPECT_FALSE(scriptFromTemplate("test-unquoted", ScriptValues().text("name", "a")).has_value());
    EXPECT_TRUE(scriptFromTemplate("test-unquoted", ScriptValues().integer("name", 3)).has_value());
    EXPECT_FALSE(scriptFromTemplate("no-such-template").has_value());
}

TEST(ScriptTemplateTest, RepeatedPartsAreJoinedByLineFeeds) {
    const auto none = scriptFromTemplate("test-block", ScriptValues().repeated("lines", "test-line", {}));
    ASSERT_TRUE(none.has_value());
    // With no parts the repeated placeholder becomes empty, which leaves an empty line between
    // tell x and end tell.
    EXPECT_EQ(*none, "tell x\n\nend tell\n");

    const auto two = scriptFromTemplate(
        "test-block",
        ScriptValues().repeated("lines", "test-line",
                                {ScriptValues().text("cueID", "A"), ScriptValues().text("cueID", "B\"")}));
    ASSERT_TRUE(two.has_value());
    // Each part renders as a do line and an again line; the quote in B" is escaped inside its
    // literal.
    EXPECT_EQ(*two, "tell x\ndo \"A\"\nagain\ndo \"B\\\"\"\nagain\nend tell\n");

    // A part that cannot be filled makes the whole script impossible.
    EXPECT_FALSE(
        scriptFromTemplate("test-block", ScriptValues().repeated("lines", "test-line", {ScriptValues()}))
            .has_value());
}

} // namespace
