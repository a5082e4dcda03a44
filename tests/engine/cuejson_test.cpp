#include "engine/CueJson.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

struct JsonCase {
    const char* label;
    CueInfoList cues;
    const char* json; // UTF-8
};

class CueJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(CueJsonTest, WritesTheExactText) {
    EXPECT_EQ(cueInfoListJson(GetParam().cues).toUtf8(), QByteArray(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CueJsonTest,
    ::testing::Values(
        JsonCase{"empty", {}, "[]"},
        JsonCase{"two", {{"A1", "Overture"}, {"B2", ""}}, R"([{"id":"A1","name":"Overture"},{"id":"B2","name":""}])"},
        JsonCase{"quotesSlashBackslash", {{"x", "Say \"hi\" a/b \\ c"}}, R"([{"id":"x","name":"Say \"hi\" a\/b \\ c"}])"},
        JsonCase{"controls", {{"\n\r\t", QString(QChar(0x01)) + QChar(0x1f)}}, R"([{"id":"\n\r\t","name":"\u0001\u001f"}])"},
        JsonCase{"nonAscii", {{"é", "Ünter 🎵 – ß"}}, "[{\"id\":\"é\",\"name\":\"Ünter 🎵 – ß\"}]"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
