/*
 * Checks the exact text of every kind of message the program sends to devices (bar ticks, stops,
 * beats per bar, the selected cue and the cue list) against a catalogue of literal strings. Each
 * MessageCase row pairs a builder's output with its expected text, and gtest runs the one
 * parameterized test once per row, named by the row's label. The rows cover how the beat fraction
 * is written, the ends of the 64-bit bar range, and how cue ids and names are escaped in the JSON
 * list.
 */
#include "base/DeviceMessages.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavro;

namespace {

// One catalogue row: text is what a builder returned, expected the literal it must equal character
// for character.
struct MessageCase {
    const char* label;
    QString text;
    QString expected;
};

// gtest finds this overload through argument-dependent lookup and prints only the label, so a
// failing row shows its name instead of a dump of both strings.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.label;
}

class DeviceMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DeviceMessageTest, IsWrittenExactly) {
    // The QString comparison gives a readable difference; the byte comparison after it also
    // catches text that compares equal as QString but encodes differently.
    EXPECT_EQ(GetParam().text, GetParam().expected);
    // Sent as UTF-8 bytes, with nothing added.
    EXPECT_EQ(GetParam().text.toUtf8(), GetParam().expected.toUtf8());
}

// The extremes of std::int64_t show that bar numbers are written whole at both ends of the range,
// with no narrowing.
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Catalogue, DeviceMessageTest,
    ::testing::Values(
        MessageCase{"TickAtBeatTwoOfBarTwelve", barMessage(12, 2, 0.25), "BAR: 12.2 0.25"},
        MessageCase{"StopAfterBarTwelve", stopMessage(12), "BAR: 12.1 0"},
        MessageCase{"FractionZero", barMessage(1, 1, 0.0), "BAR: 1.1 0.0"},
        MessageCase{"FractionHalf", barMessage(3, 3, 0.5), "BAR: 3.3 0.5"},
        MessageCase{"FractionThird", barMessage(7, 2, 1.0 / 3.0), "BAR: 7.2 0.3333333333333333"},
        MessageCase{"TinyFractionInExponentForm", barMessage(1, 1, 0.00005), "BAR: 1.1 5e-05"},
        MessageCase{"FractionAtTheExponentBound", barMessage(1, 1, 0.0001), "BAR: 1.1 0.0001"},
        MessageCase{"NegativeBarAndBeat", barMessage(-3, -1, 0.75), "BAR: -3.-1 0.75"},
        MessageCase{"LargestBar", barMessage(kMax, 1, 0.0), "BAR: 9223372036854775807.1 0.0"},
        MessageCase{"StopAtSmallestBar", stopMessage(kMin), "BAR: -9223372036854775808.1 0"},
        MessageCase{"StopAtBarZero", stopMessage(0), "BAR: 0.1 0"},
        MessageCase{"BeatsPerBar", bpbMessage(4), "BPB: 4"},
        MessageCase{"BeatsPerBarSeven", bpbMessage(7), "BPB: 7"},
        MessageCase{"SelectedCue", qlabSelectedMessage("6F1A-22"), "QLAB_SELECTED: 6F1A-22"},
        MessageCase{"SelectedCueEmpty", qlabSelectedMessage(""), "QLAB_SELECTED: "},
        MessageCase{"NoCues", groupCuesMessage({}), "GROUP_CUES: []"},
        MessageCase{"TwoCuesCompact", groupCuesMessage({{"A1", "Intro"}, {"B2", "Act 2"}}),
                    R"(GROUP_CUES: [{"id":"A1","name":"Intro"},{"id":"B2","name":"Act 2"}])"},
        MessageCase{"QuotesSlashAndNonAsciiName",
                    groupCuesMessage({{"C-3", QString::fromUtf8("\"Für Elise\" / Ça ira – ♩")}}),
                    QString::fromUtf8(R"(GROUP_CUES: [{"id":"C-3","name":"\"Für Elise\" \/ Ça ira – ♩"}])")},
        MessageCase{"BackslashAndLineBreaks", groupCuesMessage({{"x\\y", "a\nb\rc\td"}}),
                    R"(GROUP_CUES: [{"id":"x\\y","name":"a\nb\rc\td"}])"},
        MessageCase{"OtherControlCharacters",
                    groupCuesMessage({{QString(QChar(0)) + QChar(0x1F), QString(QChar(0x08)) + QChar(0x0C)}}),
                    R"(GROUP_CUES: [{"id":"\u0000\u001f","name":"\u0008\u000c"}])"},
        MessageCase{"DeleteAndEmojiArePlain",
                    groupCuesMessage({{"", QString(QChar(0x7F)) + QString::fromUtf8("🎵")}}),
                    QString(R"(GROUP_CUES: [{"id":"","name":")") + QChar(0x7F) + QString::fromUtf8("🎵\"}]")}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.label; });

} // namespace
