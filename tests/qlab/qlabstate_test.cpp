/*
 * Checks that each QLab connection state maps one-to-one onto its exact display text, that parsing
 * refuses any text that does not match exactly, and that equality and hashing follow that text.
 */
#include "qlab/QLabState.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace tavro;

namespace {

// Pairs a state with the exact text it must produce and be parsed from.
struct RawCase {
    QLabState::Case state;
    const char* raw;
};

class QLabStateRawTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(QLabStateRawTest, RawTextRoundTrips) {
    const QLabState state(GetParam().state);
    EXPECT_EQ(state.rawValue(), QString::fromUtf8(GetParam().raw));
    const auto made = QLabState::fromRaw(QString::fromUtf8(GetParam().raw));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->value(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    AllCases, QLabStateRawTest,
    ::testing::Values(RawCase{QLabState::notRunning, "QLab is not running"},
                      RawCase{QLabState::runningNoWorkspace, "QLab is running (no workspace open)"},
                      RawCase{QLabState::runningWithWorkspace,
                              "QLab is running (workspace found but no Tavro cue)"},
                      RawCase{QLabState::runningWithTavroCue, "QLab is running (Tavro cue found)"},
                      RawCase{QLabState::waitingToCheck, "Click above to check the connection with QLab"}));

// Parsing compares the whole text exactly, so each of these yields no state: a change of letter
// case, an extra or doubled blank, a trailing newline, the empty text, or the enumerator's own
// name.
TEST(QLabStateTest, TextsThatDifferInCaseOrBlanksMakeNoState) {
    for (const char* text :
         {"qlab is not running", "QLab is not running ", " QLab is not running", "QLab is  not running",
          "QLab is running (Tavro cue found)\n", "", "notRunning"}) {
        EXPECT_FALSE(QLabState::fromRaw(QString::fromUtf8(text)).has_value()) << text;
    }
}

TEST(QLabStateTest, EqualityAndHashFollowTheRawText) {
    EXPECT_EQ(QLabState(QLabState::notRunning), QLabState::fromRaw("QLab is not running"));
    EXPECT_FALSE(QLabState(QLabState::notRunning) == QLabState(QLabState::runningNoWorkspace));
    // The duplicate notRunning collapses into one entry, leaving two.
    QSet<QLabState> states{QLabState::notRunning, QLabState::notRunning, QLabState::waitingToCheck};
    EXPECT_EQ(states.size(), 2);
    // A state hashes the same as its raw text string.
    EXPECT_EQ(qHash(QLabState(QLabState::runningWithWorkspace)),
              qHash(QStringLiteral("QLab is running (workspace found but no Tavro cue)")));
}

} // namespace
