/*
 * Tests the MIDI reader: parseMidiFile over bytes and readMidiFile over a path. Both give a
 * MidiReadResult, where ok() says whether file holds the parsed tracks or error holds a reason.
 * Files come from the MIDI builder, or are written by hand where a fault must sit at an exact
 * byte. The cases cover the division word, each event kind with its delta time, running status,
 * and chunk order and skipping. They also cover end-of-track, a table of malformed files matched
 * by a fragment of their message, and reading from disk, including a pipe that never ends.
 */
#include "engine/MidiFile.h"

#include "midi_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// On failure the test is marked failed but continues with an empty MidiFile, so later checks fail
// instead of dereferencing an empty result.
MidiFile parseOk(const Bytes& bytes) {
    MidiReadResult result = parseMidiFile(bytes);
    EXPECT_TRUE(result.ok()) << result.error;
    return result.ok() ? *result.file : MidiFile{};
}

// The defaulted == lets EXPECT_EQ compare whole vectors, and the operator<< below makes gtest
// print mismatches as {kind, delta}.
struct KindAndDelta {
    MidiEventKind kind;
    std::uint32_t delta;
    bool operator==(const KindAndDelta&) const = default;
};

std::vector<KindAndDelta> kindsAndDeltas(const MidiTrack& track) {
    std::vector<KindAndDelta> out;
    for (const MidiEvent& e : track.events)
        out.push_back({e.kind(), e.deltaTicks()});
    return out;
}

std::ostream& operator<<(std::ostream& os, const KindAndDelta& k) {
    return os << "{" << static_cast<int>(k.kind) << ", " << k.delta << "}";
}

} // namespace

struct TimeBaseCase {
    const char* name;
    std::uint16_t division;
    MidiTimeBase expected;
};

class MidiTimeBaseTest : public ::testing::TestWithParam<TimeBaseCase> {};

TEST_P(MidiTimeBaseTest, ReadsTheDivisionWord) {
    const auto& c = GetParam();
    const MidiFile file = parseOk(midiFile(c.division, {}));
    EXPECT_EQ(file.timeBase.timeCode, c.expected.timeCode);
    EXPECT_EQ(file.timeBase.ticksPerQuarterNote, c.expected.ticksPerQuarterNote);
    EXPECT_EQ(file.timeBase.framesPerSecond, c.expected.framesPerSecond);
    EXPECT_EQ(file.timeBase.ticksPerFrame, c.expected.ticksPerFrame);
}

// A set top bit marks a time-code division: the high byte is the negated frame rate in two's
// complement and the low byte is the ticks per frame. So 0xE728 is 25 frames of 40 ticks, and
// 0xE250 is 30 frames of 80. Zero ticks per quarter note is read without complaint; it is the bar
// map that refuses it.
INSTANTIATE_TEST_SUITE_P(Cases, MidiTimeBaseTest,
                         ::testing::Values(TimeBaseCase{"Musical480", 480, {false, 480, 0, 0}},
                                           TimeBaseCase{"MusicalLargest", 0x7FFF, {false, 32767, 0, 0}},
                                           TimeBaseCase{"MusicalZero", 0, {false, 0, 0, 0}},
                                           TimeBaseCase{"TimeCode25x40", 0xE728, {true, 0, 25, 40}},
                                           TimeBaseCase{"TimeCode30x80", 0xE250, {true, 0, 30, 80}},
                                           TimeBaseCase{"TimeCode24x4", 0xE804, {true, 0, 24, 4}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers channel messages with two and with one data byte under running status, sysex, a sysex
// escape, a text meta event and the largest delta time. Only tempo and time-signature metas get
// their own kind; every other event is Other.
TEST(MidiFileTest, ReadsEveryKindOfEventWithItsDeltaTime) {
    Track track;
    track.event(0, {0x90, 60, 100})          // note on
        .event(10, {62, 100})                // running status, two data bytes
        .event(0, {0xC1, 5})                 // program change: one data byte
        .event(5, {6})                       // running status, one data byte
        .event(0, {0xD2, 40})                // channel pressure
        .event(1, {0xE3, 0, 64})             // pitch bend
        .event(2, {0xF0, 3, 0x7E, 0x01, 0xF7}) // sysex
        .event(3, {0xF7, 2, 0x01, 0x02})     // sysex escape
        .meta(4, 0x03, {'P', 'i', 'a', 'n', 'o'})
        .tempo(0x0FFFFFFF, kTempo120)        // the largest four-byte delta time
        .timeSignature(7, 6, 3)
        .event(1, {0x80, 60, 0})
        .endOfTrack(96);
    const MidiFile file = parseOk(midiFile(96, {track}));
    ASSERT_EQ(file.tracks.size(), 1u);
    const std::vector<KindAndDelta> expected{
        {MidiEventKind::Other, 0},          {MidiEventKind::Other, 10}, {MidiEventKind::Other, 0},
        {MidiEventKind::Other, 5},          {MidiEventKind::Other, 0},  {MidiEventKind::Other, 1},
        {MidiEventKind::Other, 2},          {MidiEventKind::Other, 3},  {MidiEventKind::Other, 4},
        {MidiEventKind::Tempo, 0x0FFFFFFF}, {MidiEventKind::TimeSignature, 7},
        {MidiEventKind::Other, 1},          {MidiEventKind::Other, 96}};
    EXPECT_EQ(kindsAndDeltas(file.tracks[0]), expected);
    // Counting from the first note-on, event 9 is the tempo and event 10 is the time signature.
    EXPECT_EQ(file.tracks[0].events[9].tempoBpm(), 120.0);
    EXPECT_EQ(file.tracks[0].events[10].numerator(), 6);
    EXPECT_EQ(file.tracks[0].events[10].denominatorExponent(), 3);
}

// Compared exactly, so tempoBpm must give this very quotient; 1 and 0xFFFFFF are the smallest
// nonzero and the largest values that three bytes hold.
TEST(MidiFileTest, TempoIsSixtyMillionOverMicroseconds) {
    const std::uint32_t micros[] = {500000, 1000000, 1, 0xFFFFFF, 428571};
    for (std::uint32_t us : micros) {
        const MidiFile file = parseOk(midiFile(480, {Track().tempo(0, us)}));
        ASSERT_EQ(file.tracks.at(0).events.size(), 1u);
        EXPECT_EQ(file.tracks[0].events[0].tempoBpm(), 60000000.0 / us) << us;
    }
}

TEST(MidiFileTest, TimeSignatureValuesAreReportedAsTheyStand) {
    // Judging them is the bar map's business; the reader only reports.
    const MidiFile file = parseOk(midiFile(480, {Track().timeSignature(0, 0, 255).timeSignature(0, 255, 0)}));
    ASSERT_EQ(file.tracks.at(0).events.size(), 2u);
    EXPECT_EQ(file.tracks[0].events[0].numerator(), 0);
    EXPECT_EQ(file.tracks[0].events[0].denominatorExponent(), 255);
    EXPECT_EQ(file.tracks[0].events[1].numerator(), 255);
    EXPECT_EQ(file.tracks[0].events[1].denominatorExponent(), 0);
}

// The status 0x90 from the first event still applies after a meta event and after a sysex event,
// so all five events parse; RunningStatusAfterOnlyMeta shows that a meta event alone sets no
// status.
TEST(MidiFileTest, RunningStatusCarriesOverMetaAndSysexEvents) {
    Track track;
    track.event(0, {0x90, 60, 100}).meta(0, 0x01, {'x'}).event(1, {61, 100}).event(0, {0xF0, 1, 0xF7}).event(2, {62, 0});
    const MidiFile file = parseOk(midiFile(480, {track}));
    EXPECT_EQ(file.tracks.at(0).events.size(), 5u);
}

// longHeader has length 8: format 1, two tracks, division 0x01E0 = 480, then two extra bytes the
// reader must skip. The XFIH chunk is passed over by its length rather than taken as a track. The
// three zero bytes after the second declared track raise no error.
TEST(MidiFileTest, TracksAreTheTrackChunksInFileOrder) {
    // A longer header than six bytes, a foreign chunk between the tracks, and padding after them.
    Bytes longHeader = chunk("MThd", {0, 1, 0, 2, 0x01, 0xE0, 0xAA, 0xBB});
    const Bytes bytes = concat({longHeader, Track().note(1).chunk(), chunk("XFIH", {1, 2, 3}),
                                Track().note(2).note(3).chunk(), Bytes{0, 0, 0}});
    const MidiFile file = parseOk(bytes);
    EXPECT_EQ(file.timeBase.ticksPerQuarterNote, 480);
    ASSERT_EQ(file.tracks.size(), 2u);
    EXPECT_EQ(kindsAndDeltas(file.tracks[0]), (std::vector<KindAndDelta>{{MidiEventKind::Other, 1}}));
    EXPECT_EQ(kindsAndDeltas(file.tracks[1]),
              (std::vector<KindAndDelta>{{MidiEventKind::Other, 2}, {MidiEventKind::Other, 3}}));
}

TEST(MidiFileTest, TrackEndsAtItsEndOfTrackEvent) {
    Track track;
    // The five 0xFF bytes would not parse as an event; getting exactly two events shows that
    // reading stops at end-of-track even though the chunk goes on.
    track.note(1).endOfTrack(2).raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // nothing after the end is read
    const MidiFile file = parseOk(midiFile(480, {track}));
    EXPECT_EQ(kindsAndDeltas(file.tracks.at(0)),
              (std::vector<KindAndDelta>{{MidiEventKind::Other, 1}, {MidiEventKind::Other, 2}}));
}

TEST(MidiFileTest, AFileWithoutTracksHasNone) {
    EXPECT_TRUE(parseOk(midiFile(480, {})).tracks.empty());
}

struct MalformedCase {
    const char* name;
    Bytes bytes;
    const char* reason;
};

class MalformedMidiTest : public ::testing::TestWithParam<MalformedCase> {};

// Only a fragment of the message is required, and it may appear anywhere in the message.
TEST_P(MalformedMidiTest, IsRefusedWithTheFault) {
    const auto& c = GetParam();
    const MidiReadResult result = parseMidiFile(c.bytes);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
}

namespace {
Bytes oneTrack(const Track& t) { return midiFile(480, {t}); }
// Applied to a header, this drops the division's low byte, leaving the chunk one byte short.
Bytes withoutLastByte(Bytes b) {
    b.pop_back();
    return b;
}
// A format 0 header with a hand-written MTrk body, for faults the Track builder cannot place, such
// as a body cut off inside an event.
Bytes trackBody(std::initializer_list<std::uint8_t> body) { return concat({header(0, 1, 480), chunk("MTrk", body)}); }
} // namespace

// Lengths appear in decimal in the messages: 0xFFFFFFFF is 4294967295, 0xFFFFFFF0 is 4294967280
// and 0x10000000 is 268435456. In DeltaTimeOfFiveBytes the first four bytes all carry the
// continuation bit, so a fifth is needed. The length byte 0x7F claims 127 sysex bytes and 0x20
// claims 32 meta bytes. A fault in the second track is reported as track 2, counting from 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedMidiTest,
    ::testing::Values(
        MalformedCase{"Empty", {}, "truncated header"},
        MalformedCase{"CutInsideHeader", withoutLastByte(header(0, 1, 480)), "truncated header"},
        MalformedCase{"NotMThd", concat({chunk("RIFF", {0, 0, 0, 1, 1, 0xE0})}), "no MThd header"},
        MalformedCase{"HeaderLengthTooSmall", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 1, 0xE0, 0},
                      "header length 5 is shorter than 6"},
        MalformedCase{"HeaderLengthBeyondFile", Bytes{'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 1, 0xE0},
                      "header length 4294967295 runs past the end of the file"},
        MalformedCase{"TrackLengthBeyondFile",
                      concat({header(0, 1, 480), Bytes{'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xF0, 0, 0xFF, 0x2F, 0}}),
                      "track 1 length 4294967280 runs past the end of the file"},
        MalformedCase{"OtherChunkLengthBeyondFile",
                      concat({header(0, 1, 480), Bytes{'X', 'Y', 'Z', 'W', 0x10, 0, 0, 0, 1, 2}}),
                      "chunk length 268435456 runs past the end of the file"},
        MalformedCase{"FewerTracksThanDeclared", concat({header(1, 3, 480), Track().note(0).chunk()}),
                      "file ends after 1 of 3 tracks"},
        MalformedCase{"CutInsideChunkHeader", concat({header(1, 2, 480), Track().note(0).chunk(), Bytes{'M', 'T'}}),
                      "file ends inside a chunk header"},
        MalformedCase{"DeltaTimeOfFiveBytes", trackBody({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}),
                      "delta time longer than four bytes"},
        MalformedCase{"TrackEndsInsideDelta", trackBody({0x00, 0x90, 60, 100, 0x81}), "track ends inside a delta time"},
        MalformedCase{"DeltaWithoutEvent", trackBody({0x00, 0x90, 60, 100, 0x05}), "track ends after a delta time"},
        MalformedCase{"SysexPastTrack", oneTrack(Track().event(0, {0xF0, 0x7F, 1, 2, 3}).note(0)),
                      "sysex length 127 runs past the end of the track"},
        MalformedCase{"SysexLengthOfFiveBytes", oneTrack(Track().event(0, {0xF7, 0x80, 0x80, 0x80, 0x80, 0x01})),
                      "sysex length longer than four bytes"},
        MalformedCase{"MetaPastTrack", oneTrack(Track().event(0, {0xFF, 0x01, 0x20, 'a'})),
                      "meta event length 32 runs past the end of the track"},
        MalformedCase{"MetaLengthOfFiveBytes", oneTrack(Track().event(0, {0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})),
                      "meta event length longer than four bytes"},
        MalformedCase{"TrackEndsInsideMeta", trackBody({0x00, 0xFF}), "track ends inside a meta event"},
        MalformedCase{"TempoOfZero", oneTrack(Track().tempo(0, 0)), "tempo of 0 microseconds per quarter note"},
        MalformedCase{"TempoOfTwoBytes", oneTrack(Track().meta(0, 0x51, {0x07, 0xA1})), "tempo event of 2 bytes"},
        MalformedCase{"TimeSignatureOfThreeBytes", oneTrack(Track().meta(0, 0x58, {4, 2, 24})),
                      "time signature event of 3 bytes"},
        MalformedCase{"RunningStatusWithoutStatus", oneTrack(Track().event(0, {60, 100})),
                      "running status with no previous status"},
        MalformedCase{"RunningStatusAfterOnlyMeta", oneTrack(Track().meta(0, 0x01, {'a'}).event(0, {60, 100})),
                      "running status with no previous status"},
        MalformedCase{"ChannelMessageCutShort", trackBody({0x00, 0x90, 60}), "track ends inside a channel message"},
        MalformedCase{"StatusWhereDataBelongs", oneTrack(Track().event(0, {0x90, 60, 0x80, 0})),
                      "status byte 0x80 inside a channel message"},
        MalformedCase{"SystemCommonStatus", oneTrack(Track().event(0, {0xF2, 0, 0})),
                      "status byte 0xF2 is not allowed in a track"},
        MalformedCase{"RealTimeStatus", oneTrack(Track().event(0, {0xF8})), "status byte 0xF8"},
        MalformedCase{"FaultInSecondTrack", midiFile(480, {Track().note(0), Track().tempo(0, 0)}), "(track 2,"}),
    [](const auto& info) { return std::string(info.param.name); });

// Division 96 and a tempo of 1000000 microseconds are read back as 96 ticks per quarter note and
// 60 bpm.
TEST(ReadMidiFileTest, ReadsAFileFromDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("song.mid").toStdString();
    const Bytes bytes = midiFile(96, {Track().tempo(0, kTempo60).note(96)});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const MidiReadResult result = readMidiFile(path);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.file->timeBase.ticksPerQuarterNote, 96);
    ASSERT_EQ(result.file->tracks.size(), 1u);
    EXPECT_EQ(result.file->tracks[0].events.at(0).tempoBpm(), 60.0);
}

// A missing path fails at open with ENOENT, and the error quotes the path before strerror's text.
TEST(ReadMidiFileTest, UnreadablePathsAreErrorsNamingThePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.filePath("missing.mid").toStdString();
    MidiReadResult result = readMidiFile(missing);
    EXPECT_FALSE(result.ok());
    // The reason is the C library's, in the machine's language.
    EXPECT_EQ(result.error, "cannot open \"" + missing + "\": " + std::strerror(ENOENT));

    const std::string folder = dir.path().toStdString(); // a folder opens but cannot be read
    // A directory fails at the read step with EISDIR, so the message says cannot read instead of
    // cannot open.
    result = readMidiFile(folder);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "cannot read \"" + folder + "\": " + std::strerror(EISDIR));
}

// A path that is no MIDI file may be an endless stream (a device, a pipe) or a large audio file:
// the header alone decides, and nothing after it is read. The writer keeps the pipe open until the
// reader has answered, so a reader that waited for the end of the stream would only answer once the
// writer gave up.
TEST(ReadMidiFileTest, StopsAtAHeaderThatIsNotMThd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("stream.mid").toStdString();
    // On a named pipe, open blocks on each side until the other end opens it, and a read sees no
    // end of file while the writer keeps it open.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);

    std::promise<void> answered;
    std::future<void> answer = answered.get_future();
    // Written only by the writer thread and read only after join, which orders the two.
    bool writerGaveUp = false;
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        // If open fails, the writer returns at once and writerGaveUp stays false.
        if (fd < 0)
            return;
        // Fourteen bytes, the size of a chunk header plus a six-byte MThd body, but under another
        // chunk id.
        const char header[] = "RIFF\0\0\0\x06WAVEfm";
        [[maybe_unused]] const ssize_t written = ::write(fd, header, 14);
        // Generous: only a reader that ignores the header waits this long.
        writerGaveUp = answer.wait_for(std::chrono::seconds(60)) == std::future_status::timeout;
        ::close(fd);
    });
    // Returns promptly only if the reader decides from these bytes alone, because the writer is
    // still holding the pipe open here.
    const MidiReadResult result = readMidiFile(path);
    // Set after the read so that the writer's wait measures how long the reader took, and before
    // join so that the writer stops waiting.
    answered.set_value();
    writer.join();
    EXPECT_FALSE(writerGaveUp) << "the reader waited for the end of the stream";
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("no MThd header"), std::string::npos) << result.error;
}
