// The GO against a QLab that answers each script as the test says: which replies it takes, what
// each refusal shows and leaves behind, and what a started GO sets, sends and asks of QLab.
#include "GoFixture.h"

#include "base/TextFormat.h"

#include <QMutex>
#include <QMutexLocker>

#include <limits>

using namespace tavro;
using namespace tavro::test;

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// How QLab answers: the cue request's outcome, the running and elapsed queries, the Audio cue's
// slices. The scripts the GO runs are recorded by kind; the message dialogs, which run on workers,
// by their text.
class ScriptedQLab {
public:
    // A reply text, or "<cannot compile>", "<run failed>" or "<no text>" for the bridge's fallbacks.
    QString cueReply;
    // The answer to whether the reply's cue is running.
    bool running = false;
    // The answer to the elapsed query. False lets a running cue be loaded again.
    bool playedOverOneSecond = false;
    // Returned as the Audio cue's slice markers, one [time, play count] list for each marker.
    QList<QPair<double, int>> markers;
    // Returned as an integer for the last slice's play count.
    int lastSlicePlayCount = 1;
    std::function<void()> onLoad; // runs while the load script runs

    // Every script the fake runner gets goes to answer. Answer may be called from the dialog
    // workers as well as from the test's thread, so the recorded lists are kept under the mutex.
    void install(FakeScriptRunner& runner) {
        runner.answerWith([this](const QString& source) { return answer(source); });
    }

    // Each getter returns a copy taken under the lock.
    QStringList asked() const {
        QMutexLocker lock(&m_mutex);
        return m_asked;
    }
    QStringList sources() const {
        QMutexLocker lock(&m_mutex);
        return m_sources;
    }
    QStringList messages() const {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    // Returns the first source of that kind, or an empty string if that kind was never asked. It
    // relies on m_asked and m_sources growing in step.
    QString sourceOf(const QString& kind) const {
        QMutexLocker lock(&m_mutex);
        const qsizetype i = m_asked.indexOf(kind);
        return i < 0 ? QString() : m_sources.at(i);
    }
    // The time the load script loads the cue at.
    double loadTime() const {
        const QString source = sourceOf(QStringLiteral("load"));
        // 15 is the length of "set barTime to "; the number runs from there to the end of the
        // line.
        const qsizetype from = source.indexOf(QLatin1String("set barTime to ")) + 15;
        // For example, "set barTime to 19.5\n" gives 19.5.
        return source.mid(from, source.indexOf(QLatin1Char('\n'), from) - from).toDouble();
    }

private:
    // Both lists grow under one lock, so their indices stay paired.
    void record(const QString& kind, const QString& source) {
        QMutexLocker lock(&m_mutex);
        m_asked.append(kind);
        m_sources.append(source);
    }

    // Scripts are told apart by text they contain, checked in this order, and the first match
    // decides the answer.
    ScriptOutcome answer(const QString& source) {
        const auto text = [](const QString& t) {
            return ScriptOutcome::succeeded(ScriptDescriptor::text(t));
        };
        // Tavro-titled message dialogs go only to m_messages, which keeps them out of asked().
        // value(1) is the script's second string literal, which the tests compare with the message
        // text.
        if (source.contains(QLatin1String("with title \"Tavro\""))) {
            QMutexLocker lock(&m_mutex);
            m_messages.append(appleScriptStringLiterals(source).value(1));
            return ScriptOutcome::succeeded({});
        }
        // The cue request is recorded before any outcome, so even a failing reply shows up in
        // asked().
        if (source.contains(QLatin1String("set requestSource to"))) {
            record(QStringLiteral("cue"), source);
            if (cueReply == QLatin1String("<cannot compile>"))
                return ScriptOutcome::cannotCompile(QStringLiteral("syntax error"));
            if (cueReply == QLatin1String("<run failed>"))
                return ScriptOutcome::runFailed(QStringLiteral("User canceled."));
            if (cueReply == QLatin1String("<no text>"))
                return ScriptOutcome::succeeded({});
            // Any other reply is handed back as text, including "" and "ERROR: " replies.
            return text(cueReply);
        }
        if (source.contains(QLatin1String("running of myCue"))) {
            record(QStringLiteral("running"), source);
            return text(running ? QStringLiteral("true") : QStringLiteral("false"));
        }
        if (source.contains(QLatin1String("action elapsed"))) {
            record(QStringLiteral("elapsed"), source);
            return text(playedOverOneSecond ? QStringLiteral("true") : QStringLiteral("false"));
        }
        if (source.contains(QLatin1String("last slice play count"))) {
            record(QStringLiteral("last count"), source);
            return ScriptOutcome::succeeded(ScriptDescriptor::integer(lastSlicePlayCount));
        }
        if (source.contains(QLatin1String("slice markers"))) {
            record(QStringLiteral("slices"), source);
            QList<ScriptDescriptor> items;
            for (const auto& [time, count] : markers)
                items.append(
                    ScriptDescriptor::list({ScriptDescriptor::real(time), ScriptDescriptor::integer(count)}));
            return ScriptOutcome::succeeded(ScriptDescriptor::list(items));
        }
        if (source.contains(QLatin1String("load myCue time"))) {
            record(QStringLiteral("load"), source);
            // onLoad runs before the load script returns, so a test can check or change things
            // mid-load, such as advancing the clock.
            if (onLoad)
                onLoad();
            return ScriptOutcome::succeeded({});
        }
        // Any other script fails the test.
        ADD_FAILURE() << "unexpected script: " << source.toStdString();
        return ScriptOutcome::runFailed(QStringLiteral("unexpected"));
    }

    // Mutable so that the const getters can lock it.
    mutable QMutex m_mutex;
    QStringList m_asked;
    QStringList m_sources;
    QStringList m_messages;
};

// A base of its own, so that it outlives the bridge, which waits for the dialogs still showing.
struct ScriptedQLabHolder {
    ScriptedQLab m_qlabAnswers;
};

// Base classes are constructed in the order listed and destroyed in reverse, so m_qlabAnswers
// exists before GoFixtureBase and is destroyed after it.
class GoTest : public ::testing::Test, protected ScriptedQLabHolder, public GoFixtureBase {
protected:
    // Installed once both bases exist; m_fake is the runner that GoFixtureBase provides.
    GoTest() : GoFixtureBase(QLabSide::Fake) { m_qlabAnswers.install(m_fake); }
};

// ---- replies that are not usable

struct UnusableCase {
    const char* label;
    const char* reply;
    // The lines the GO prints, in order.
    QStringList printed;
    const char* shown = ""; // an "ERROR: " reply, shown by the bridge
};

// The printed lines for the GO starting, the reply read as a MIDI File or as a Memo, and the reply
// being given up.
const QString kRunning = QStringLiteral("running GO function");
const QString kMidi = QStringLiteral("Getting info from midi file");
const QString kMemo = QStringLiteral("getting info from memo cue");
const QString kNoValid = QStringLiteral("no valid message from qlab");

void PrintTo(const UnusableCase& c, std::ostream* os) {
    *os << c.label;
}

class UnusableReplyTest : public GoTest, public ::testing::WithParamInterface<UnusableCase> {};

// After an earlier GO and a running count on "OLD", an unusable reply ends the GO after the cue
// request. It leaves the state, the selection, the last bar triggered and the count as they were.
TEST_P(UnusableReplyTest, EndsTheGoWithNothingStored) {
    setEarlierGo();
    m_manager.startTimer(QStringLiteral("OLD"));
    m_qlabAnswers.cueReply = QString::fromUtf8(GetParam().reply);
    go(QStringLiteral("Remote"), 12);

    EXPECT_EQ(m_printed.lines(), GetParam().printed);
    EXPECT_EQ(m_qlabAnswers.asked(), QStringList{"cue"}) << "QLab is asked nothing more";
    expectEarlierGoState();
    EXPECT_EQ(m_qlab.uniqueID(), "OLD");
    EXPECT_EQ(m_manager.lastBarTriggered(), EarlierGo::kLastBarTriggered);
    EXPECT_TRUE(m_manager.isCounting()) << "a refusal leaves the count alone";

    const QString shown = QString::fromUtf8(GetParam().shown);
    // Only an "ERROR: " reply reaches the devices.
    EXPECT_EQ(deviceTexts(), shown.isEmpty() ? QStringList{} : QStringList{shown});
}

// Empty fields are dropped before counting, but blank ones are not. Four fields read as a MIDI
// File reply and six as a Memo reply, and each kind prints its line before a field fails; other
// counts print neither line. A Memo bar must be an integer with only blanks around it. A tempo
// must be a number with no unit or inner blank, and a denominator must be an integer. Bars must
// fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Replies, UnusableReplyTest,
    ::testing::Values(
        UnusableCase{"NoScript", "<cannot compile>", {kRunning, kNoValid}},
        UnusableCase{"RunFailedOrCancelled",
                     "<run failed>",
                     {kRunning, "AppleScript error from Get Files and Start Bar: User canceled.", kNoValid}},
        UnusableCase{"NoText", "<no text>", {kRunning, kNoValid}},
        UnusableCase{"QLabError",
                     "ERROR: Selected cue is not a group",
                     {kRunning, kNoValid},
                     "ERROR: Selected cue is not a group"},
        UnusableCase{"EmptyText", "", {kRunning, kNoValid}},
        UnusableCase{"OnlyCommas", ",, ,", {kRunning, kNoValid}},
        UnusableCase{"ThreeFields", "/scores/a.mid, 3, G1", {kRunning, kNoValid}},
        UnusableCase{"PathWithAComma", "/scores/second, part.mid, 3, 1, G1", {kRunning, kNoValid}},
        UnusableCase{"SevenFields", "a, 1, 2, 3, 4, 5, G1", {kRunning, kNoValid}},
        UnusableCase{"EmptyTempoDropped", "12,, 4, 4, 1, G1", {kRunning, kNoValid}},
        UnusableCase{"BlankTempo", "12, , 4, 4, 1, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{"MemoBarWithLetter", "12a, 120, 4, 4, 1, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{"MemoBarBeforeLineEnd", "12\n, 120, 4, 4, 1, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{"MemoBarFraction", "12.0, 120, 4, 4, 1, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{"MemoLoneSign", "12, 120, 4, 4, +, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{"TempoWithUnit", "12, 120bpm, 4, 4, 1, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{"TempoWithInnerBlank", "12, 1 20, 4, 4, 1, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{"DenominatorFraction", "12, 120, 4, 4.0, 1, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{
            "FirstBarBelowRange", "12, 120, 4, 4, -9223372036854775809, G1", {kRunning, kMemo, kNoValid}},
        UnusableCase{"MidiLoneSign", "/scores/a.mid, -, 1, G1", {kRunning, kMidi, kNoValid}},
        UnusableCase{"MidiInnerBlank", "/scores/a.mid, 1 2, 1, G1", {kRunning, kMidi, kNoValid}},
        UnusableCase{
            "MidiBarBeyondRange", "/scores/a.mid, 9223372036854775808, 1, G1", {kRunning, kMidi, kNoValid}},
        UnusableCase{"MidiEmptyFirstBar", "/scores/a.mid, 3, \t, G1", {kRunning, kMidi, kNoValid}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- replies that are usable: what is stored

struct UsableCase {
    const char* label;
    const char* reply;
    // The bar, first bar and cue ID that readCueReply should give.
    std::int64_t bar;
    std::int64_t firstBar;
    const char* cueID;
    bool goesAhead; // otherwise a later step refuses it (these MIDI files do not exist)
};

void PrintTo(const UsableCase& c, std::ostream* os) {
    *os << c.label;
}

class UsableReplyTest : public GoTest, public ::testing::WithParamInterface<UsableCase> {};

// Each reply is read directly, then again through a GO from QLab whose bar 12 the reply replaces.
TEST_P(UsableReplyTest, StoresTheReply) {
    const UsableCase& c = GetParam();
    const std::optional<CueReply> read = readCueReply(splitCueReply(QString::fromUtf8(c.reply)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bar, c.bar);
    EXPECT_EQ(read->firstBar, c.firstBar);
    EXPECT_EQ(read->cueID, c.cueID);

    setEarlierGo();
    m_qlabAnswers.cueReply = QString::fromUtf8(c.reply);
    go(QStringLiteral("QLab"), 12);

    // A third printed line other than kNoValid shows that the reply was taken.
    ASSERT_GE(m_printed.lines().size(), 3);
    EXPECT_NE(m_printed.lines().at(2), kNoValid);
    // Taken at once, whatever comes of the GO.
    EXPECT_EQ(m_manager.lastBarTriggered(), c.bar);
    EXPECT_EQ(m_qlab.uniqueID(), c.cueID);
    // The running query comes second and names the reply's cue in quotes.
    EXPECT_EQ(m_qlabAnswers.asked().value(1), "running") << "asked about the reply's cue next";
    EXPECT_TRUE(m_qlabAnswers.sourceOf("running").contains(QLatin1Char('"') + c.cueID + '"'));
    // Taken for the count only by a GO that goes ahead.
    EXPECT_EQ(m_printed.lines().last() == "request to start updating", c.goesAhead);
    if (c.goesAhead) {
        EXPECT_EQ(m_state.firstBar, c.firstBar);
        EXPECT_EQ(m_state.currentCueID, c.cueID);
        EXPECT_EQ(m_state.requestedBar, c.bar);
    } else {
        expectEarlierGoState();
    }
}

// Blanks include the tab and the ideographic space. Line ends include CR LF, NEL and the Unicode
// line and paragraph separators. Outer and doubled commas are dropped, and signs are read on both
// bars, down to the 64-bit minimum. The MIDI cases do not go ahead because their files do not
// exist, and the largest first bar does not because its bars cannot be numbered.
INSTANTIATE_TEST_SUITE_P(
    Replies, UsableReplyTest,
    ::testing::Values(UsableCase{"MidiAsQLabWritesIt", "/scores/a.mid, 14, 17, G1", 14, 17, "G1", false},
                      UsableCase{"MidiBarInBlanks", "/scores/a.mid, \t14\u3000 , 1, G1", 14, 1, "G1", false},
                      UsableCase{"MidiBarBeforeLineEnd", "/scores/a.mid, 14\r\n, 1, G1", 14, 1, "G1", false},
                      UsableCase{"MidiSigns", "/scores/a.mid, -9223372036854775808, +3, G1",
                                 std::numeric_limits<std::int64_t>::min(), 3, "G1", false},
                      UsableCase{"MidiCueIDLineEnd", "/scores/a.mid, 14, 1, G1\u2028", 14, 1, "G1", false},
                      UsableCase{"MidiOuterCommas", ",/scores/a.mid, 14,, 1, G1,", 14, 1, "G1", false},
                      UsableCase{"MemoAsQLabWritesIt", "14,  120,  4,  4, 5, G2", 14, 5, "G2", true},
                      UsableCase{"MemoBarInBlanks", " 14\t, 120, 4, 4, 1, G2", 14, 1, "G2", true},
                      UsableCase{"MemoLineEndsAfterOtherNumbers", "14, 120\n, 4\r, 4\u0085, -2\u2029, G2\n",
                                 14, -2, "G2", true},
                      UsableCase{"MemoTempoExponent", "14, 1.2e2, 4, 4, 1, G2", 14, 1, "G2", true},
                      UsableCase{"MemoLargestFirstBar", "14, 120, 4, 4, 9223372036854775807, G2", 14,
                                 kInt64Max, "G2", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Reads the kind, path, tempo, numerator and denominator from one reply of each shape.
TEST(CueReplyTest, ReadsEveryFieldOfBothShapes) {
    const auto midi = readCueReply(splitCueReply(QStringLiteral(" /scores/my song.mid\n , 14, 17, G1")));
    ASSERT_TRUE(midi);
    EXPECT_EQ(midi->kind, CueReply::Kind::MidiFile);
    EXPECT_EQ(midi->filePath, "/scores/my song.mid\n") << "the path is trimmed of blanks only";

    const auto memo = readCueReply(splitCueReply(QStringLiteral("3, 92.5, 7, 8, 1, G2")));
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->kind, CueReply::Kind::Memo);
    // A Memo tempo may have a fractional part.
    EXPECT_EQ(memo->tempo, 92.5);
    EXPECT_EQ(memo->numerator, 7);
    EXPECT_EQ(memo->denominator, 8);
}

// ---- refusals

struct RefusalCase {
    const char* label;
    const char* source;
    const char* reply;
    // QLab's answers to the running and elapsed queries.
    bool running;
    bool playedOverOneSecond;
    QList<QPair<double, int>> markers;
    // The scripts expected, in order.
    QStringList asked;
    QStringList printed;   // after "running GO function" and "getting info from memo cue"
    const char* message;   // on the console, the devices and in QLab
    std::int64_t replyBar; // the last bar triggered afterwards
};

// The queries of a GO that gets past the running check: the cue, whether it runs, its slices and
// the last slice's play count.
const QStringList kAskedToSlices{"cue", "running", "slices", "last count"};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class RefusalTest : public GoTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal comes while the earlier GO's count on "OLD" is running with a devamp pending. It
// shows its text once in each place and leaves the count, its state and its beats per bar
// untouched.
TEST_P(RefusalTest, ShowsItsTextAndLeavesTheRunningCountAsItWas) {
    const RefusalCase& c = GetParam();
    setEarlierGo();
    m_manager.startTimer(QStringLiteral("OLD"));
    m_state.devampRequested = true;
    m_qlabAnswers.cueReply = QString::fromUtf8(c.reply);
    m_qlabAnswers.running = c.running;
    m_qlabAnswers.playedOverOneSecond = c.playedOverOneSecond;
    m_qlabAnswers.markers = c.markers;
    // A chase brings the time at which QLab started the cue; a refused chase must not move the count.
    go(QString::fromUtf8(c.source), 12, 1234.5);
    // Read before anything below runs the event loop, where the earlier GO's count goes on ticking.
    const bool stillCounting = m_manager.isCounting();
    const bool devampStillPending = m_state.devampRequested;
    const std::int64_t beatsPerBar = m_progress.beatsPerBar();
    expectEarlierGoState();

    const QString message = QString::fromUtf8(c.message);
    // Every case is read as a Memo reply.
    EXPECT_EQ(m_printed.lines(), QStringList({kRunning, kMemo}) + c.printed);
    EXPECT_EQ(m_qlabAnswers.asked(), c.asked) << "no load, no retry";
    EXPECT_EQ(deviceTexts(), QStringList{message});
    EXPECT_EQ(consoleText(), message + '\n');
    ASSERT_TRUE(waitUntil([&] { return !m_qlabAnswers.messages().isEmpty(); }));
    EXPECT_EQ(m_qlabAnswers.messages(), QStringList{message});

    // The next bar dialog and QLab's selection follow the reply, whatever refused the GO afterwards;
    // the count, its state and the beats it shows stay the earlier GO's.
    EXPECT_EQ(m_manager.lastBarTriggered(), c.replyBar);
    EXPECT_EQ(m_qlab.uniqueID(), "G1");
    EXPECT_EQ(beatsPerBar, EarlierGo::kBeatsPerBar);
    EXPECT_TRUE(stillCounting);
    EXPECT_TRUE(devampStillPending);
    expectEarlierGoState();
}

const char* const kRunningText = "The cue is already running. Please stop the cue and try again";
const char* const kSlicesText =
    "There are slices that fall outside of 100ms of a bar line. Please fix or remove slices";

// At 120 in 4/4 a bar line falls every 2 s. A slice at 4.0 s is on a line, one at 3.0 s is a
// second off, and one at 2.1 s, 100 ms after bar 2's line, is refused too. A running cue that has
// played over a second is refused after the elapsed query, except for a chase, which skips that
// query. The range runs from first bar to first bar + 1000, so first bar -2 gives -2 to 998. A
// slice at 1998 s, on bar 1000's line, played zero times leaves nothing to play.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"CueAlreadyRunning",
                    "QLab",
                    "14, 120, 4, 4, 1, G1",
                    true,
                    true,
                    {},
                    {"cue", "running", "elapsed"},
                    {"return of applescript is loaded to time?:  true"},
                    kRunningText,
                    14},
        RefusalCase{"CueAlreadyRunningForARemote",
                    "Remote",
                    "14, 120, 4, 4, 1, G1",
                    true,
                    true,
                    {},
                    {"cue", "running", "elapsed"},
                    {"return of applescript is loaded to time?:  true"},
                    kRunningText,
                    14},
        // 120 beats a minute in 4/4: a bar line every 2 s; 3.0 s is a second from either.
        RefusalCase{"SliceOffTheBarLines",
                    "QLab",
                    "14, 120, 4, 4, 1, G1",
                    false,
                    false,
                    {{4.0, 2}, {3.0, 1}},
                    kAskedToSlices,
                    {"G1"},
                    kSlicesText,
                    14},
        RefusalCase{"SliceJustOffForAChase",
                    "Chase",
                    "1, 120, 4, 4, 1, G1",
                    true,
                    false,
                    {{2.1, 2}},
                    kAskedToSlices,
                    {"G1"},
                    kSlicesText,
                    1},
        RefusalCase{
            "BarPastTheScore",
            "QLab",
            "1001, 120, 4, 4, 1, G1",
            false,
            false,
            {},
            kAskedToSlices,
            {"G1", "no meaninful slices", "Bar number out of range. Bar needs to be between 1 and 1001"},
            "The bar number is out of range. Bar needs to be between 1 and 1001",
            1001},
        RefusalCase{
            "BarBeforeTheScore",
            "Remote",
            "-3, 120, 4, 4, -2, G1",
            false,
            false,
            {},
            kAskedToSlices,
            {"G1", "no meaninful slices", "Bar number out of range. Bar needs to be between -2 and 998"},
            "The bar number is out of range. Bar needs to be between -2 and 998",
            -3},
        // A chase's reply bar is checked before the chase replaces it.
        RefusalCase{
            "ChaseReplyBarOutOfRange",
            "Chase",
            "5000, 120, 4, 4, 1, G1",
            true,
            false,
            {},
            kAskedToSlices,
            {"G1", "no meaninful slices", "Bar number out of range. Bar needs to be between 1 and 1001"},
            "The bar number is out of range. Bar needs to be between 1 and 1001",
            5000},
        RefusalCase{
            "BarOfTheScoresLastEntry",
            "QLab",
            "1000, 120, 4, 4, 1, G1",
            false,
            false,
            {},
            kAskedToSlices,
            {"G1", "no meaninful slices",
             "Bar number 1000 not found. Check slices and offset? Bar needs to be between 1 and 1001"},
            "Bar number 1000 not found. Check slices and offset? Bar needs to be between 1 and 1001",
            1000},
        // Bars 3 and 4 play no time; the rest plays once.
        RefusalCase{
            "BarInASectionThatNeverPlays",
            "QLab",
            "3, 120, 4, 4, 1, G1",
            false,
            false,
            {{4.0, 1}, {8.0, 0}},
            kAskedToSlices,
            {"G1", "Bar number 3 not found. Check slices and offset? Bar needs to be between 1 and 1001"},
            "Bar number 3 not found. Check slices and offset? Bar needs to be between 1 and 1001",
            3},
        // Nothing plays when the only slice, on the closing bar line, plays no time: the chase's bar
        // becomes the first bar and is not found.
        RefusalCase{
            "ChaseWithNothingToPlay",
            "Chase",
            "7, 120, 4, 4, 1, G1",
            true,
            false,
            {{1998.0, 0}},
            kAskedToSlices,
            {"G1", "Bar number 1 not found. Check slices and offset? Bar needs to be between 1 and 1001"},
            "Bar number 1 not found. Check slices and offset? Bar needs to be between 1 and 1001",
            7}),
    [](const auto& info) { return std::string(info.param.label); });

// With the MIDI file missing the score is empty, so the range runs from first bar 2 to 2 and bar 3
// is out of range. The last bar triggered still takes the reply's 3.
TEST_F(GoTest, UnreadableMidiFileLeavesAnEmptyScoreAndEveryBarOutOfRange) {
    m_qlabAnswers.cueReply = QStringLiteral("/no/such/file.mid, 3, 2, G1");
    go(QStringLiteral("QLab"), 3);
    const QString text = QStringLiteral("The bar number is out of range. Bar needs to be between 2 and 2");
    EXPECT_TRUE(m_state.scoreBarTimes.empty());
    EXPECT_EQ(m_manager.lastBarTriggered(), 3);
    EXPECT_EQ(deviceTexts(), QStringList{text});
    ASSERT_GE(m_printed.lines().size(), 4);
    EXPECT_TRUE(m_printed.lines().at(2).startsWith("Failed to read MIDI file: ")) << "read after the stores";
    EXPECT_EQ(m_printed.lines().last(), "Bar number out of range. Bar needs to be between 2 and 2");

    // With slices the slice refusal comes first: no bar line is near any marker.
    m_qlabAnswers.markers = {{0.0, 2}};
    // The second GO's text is added after the first one in deviceTexts.
    go(QStringLiteral("QLab"), 3);
    EXPECT_EQ(deviceTexts(), QStringList({text, kSlicesText}));
}

// The file named by the text before the NUL exists, yet no score is read, so that text alone is
// not taken as the path.
TEST_F(GoTest, PathWithANulCharacterNamesNoFile) {
    const QString path = m_dir.filePath(QStringLiteral("song.mid"));
    ASSERT_TRUE(writeFile(path, constantMidiFile(40)));
    m_qlabAnswers.cueReply = path + QChar(u'\0') + QStringLiteral("ignored, 3, 1, G1");
    go(QStringLiteral("QLab"), 3);
    EXPECT_TRUE(m_state.scoreBarTimes.empty());
}

// The end is written from the exact sum, so kInt64Max + 2 prints as 9223372036854775809.
TEST(ScoreRangeEndTextTest, WritesTheExactSumAlsoBeyondTheRange) {
    EXPECT_EQ(scoreRangeEndText(5, 1000), "1005");
    EXPECT_EQ(scoreRangeEndText(-2000, 1000), "-1000");
    EXPECT_EQ(scoreRangeEndText(std::numeric_limits<std::int64_t>::min(), 0), "-9223372036854775808");
    EXPECT_EQ(scoreRangeEndText(kInt64Max, 0), "9223372036854775807");
    EXPECT_EQ(scoreRangeEndText(kInt64Max, 2), "9223372036854775809");
}

// With no bar times the range ends where it starts, at the 64-bit maximum.
TEST_F(GoTest, FirstBarAtTheTopOfTheRangeIsRefusedWithoutOverflow) {
    m_qlabAnswers.cueReply = QStringLiteral("9223372036854775807, 120, 4, 4, 9223372036854775807, G1");
    go(QStringLiteral("QLab"), 1);
    EXPECT_TRUE(m_state.scoreBarTimes.empty()) << "its bars cannot be numbered";
    EXPECT_EQ(deviceTexts(), QStringList{"The bar number is out of range. Bar needs to be between "
                                         "9223372036854775807 and 9223372036854775807"});
}

// ---- started GOs

TEST_F(GoTest, StartsTheCueAtTheBarThenTellsTheDevicesAndCounts) {
    // From an earlier GO with a devamp pending, a GO from QLab loads and starts the cue, and only
    // then tells the devices and starts the count.
    setEarlierGo();
    m_state.devampRequested = true;
    // 3/4 at 120: 1.5 s a bar, so bar 14 starts at 19.5 s. The pre-wait passes while QLab loads.
    m_qlabAnswers.cueReply = QStringLiteral("14, 120, 3, 4, 1, G1");
    // Checks that the devices are still silent, then moves the clock on 0.75 s, standing for the
    // time QLab takes to load.
    m_qlabAnswers.onLoad = [&] {
        EXPECT_TRUE(deviceTexts().isEmpty()) << "the devices hear of the cue after it started";
        m_clock.advance(0.75);
    };
    const double before = m_clock.nowUnixSeconds();
    go(QStringLiteral("QLab"), 12);

    EXPECT_EQ(m_printed.lines(),
              QStringList({kRunning, kMemo, "G1", "no meaninful slices", "request to start updating"}));
    EXPECT_EQ(m_qlabAnswers.asked(), QStringList({"cue", "running", "slices", "last count", "load"}));
    // 13 bars × 1.5 s = 19.5 s.
    EXPECT_DOUBLE_EQ(m_qlabAnswers.loadTime(), 19.5);
    EXPECT_TRUE(m_qlabAnswers.sourceOf("load").contains(QLatin1String("\"G1\"")));
    EXPECT_EQ(m_state.countStartTime, before + 0.75) << "noted when QLab has started the cue";
    // Index 13 is bar 14, counting bar 1 as index 0.
    EXPECT_EQ(m_state.currentBarIndex, 13);
    EXPECT_EQ(m_state.startBarTime, 19.5);
    EXPECT_EQ(m_state.requestedBar, 14);
    EXPECT_EQ(m_progress.beatsPerBar(), 3);
    EXPECT_EQ(m_state.requestSource, "QLab");
    EXPECT_EQ(deviceTexts(), QStringList({"QLAB_SELECTED: G1", "BPB: 3"}));
    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_FALSE(m_state.devampRequested) << "starting the count clears a pending devamp";
    EXPECT_EQ(consoleText(), "");
}

// A remote GO puts its bar and the selected cue into the cue request. The reply's bar 27 then
// loads at 2 × 26 = 52 s.
TEST_F(GoTest, AsksQLabForTheRemotesBarOnTheSelectedCue) {
    setEarlierGo();
    m_qlab.setUniqueID(QStringLiteral("G7"));
    m_qlabAnswers.cueReply = QStringLiteral("27, 120, 4, 4, 1, G7");
    go(QStringLiteral("Remote"), 27);

    const QString request = m_qlabAnswers.sourceOf(QStringLiteral("cue"));
    EXPECT_TRUE(request.contains(QLatin1String("set remoteBar to 27\n")));
    EXPECT_TRUE(request.contains(QLatin1String("set lastBar to 50\n")));
    EXPECT_TRUE(request.contains(QLatin1String("set requestSource to \"Remote\"")));
    EXPECT_TRUE(request.contains(QLatin1String("uniqueID is \"G7\"")));
    EXPECT_DOUBLE_EQ(m_qlabAnswers.loadTime(), 52.0);
    EXPECT_EQ(m_state.currentBarIndex, 26);
    EXPECT_EQ(m_manager.lastBarTriggered(), 27);
}

// The cue is running but has not played past one second, so the GO goes on to the slices and loads
// bar 2 at 2 s.
TEST_F(GoTest, CueThatHasPlayedAtMostASecondIsLoadedAgain) {
    m_qlabAnswers.cueReply = QStringLiteral("2, 120, 4, 4, 1, G1");
    m_qlabAnswers.running = true;
    go(QStringLiteral("QLab"), 2);
    EXPECT_EQ(m_qlabAnswers.asked(),
              QStringList({"cue", "running", "elapsed", "slices", "last count", "load"}));
    EXPECT_DOUBLE_EQ(m_qlabAnswers.loadTime(), 2.0);
    EXPECT_TRUE(m_manager.isCounting());
}

// The path is taken from between its surrounding space and tab, even with a space inside it; bar
// 14 loads at 13 × 2 = 26 s.
TEST_F(GoTest, MidiFileCueIsReadFromItsPathInBlanks) {
    const QString path = m_dir.filePath(QStringLiteral("my song.mid"));
    ASSERT_TRUE(writeFile(path, constantMidiFile(40)));
    m_qlabAnswers.cueReply = QStringLiteral(" %1\t, 14, 1, G1").arg(path);
    go(QStringLiteral("QLab"), 14);

    EXPECT_EQ(m_printed.lines(), QStringList({kRunning, kMidi, "Loaded MIDI file", "G1",
                                              "no meaninful slices", "request to start updating"}));
    EXPECT_EQ(m_state.scoreBarTimes.size(), 41u);
    EXPECT_DOUBLE_EQ(m_qlabAnswers.loadTime(), 26.0);
}

// The chase's count begins at entry 0, which is bar 5, with a start bar time of 0. It counts from
// the start time the chase gave.
TEST_F(GoTest, ChaseCountsFromTheFirstPlaybackEntryWithoutTouchingTheCue) {
    setEarlierGo();
    m_qlabAnswers.cueReply = QStringLiteral("1, 120, 4, 4, 1, G1");
    m_qlabAnswers.running = true;
    m_qlabAnswers.playedOverOneSecond = true;
    m_qlabAnswers.markers = {{8.0, 0}};      // bars 1 to 4 never play: the music starts at bar 5
    go(QStringLiteral("Chase"), 12, 1234.5); // when QLab started the cue, as the chase command says

    EXPECT_EQ(m_qlabAnswers.asked(), kAskedToSlices) << "no elapsed query, no load, no start";
    EXPECT_EQ(m_state.requestedBar, 5);
    EXPECT_EQ(m_state.currentBarIndex, 0);
    EXPECT_EQ(m_state.startBarTime, 0.0);
    EXPECT_EQ(m_state.countStartTime, 1234.5);
    EXPECT_EQ(m_manager.lastBarTriggered(), 1) << "the reply's bar, not the chased one";
    EXPECT_EQ(deviceTexts(), QStringList({"QLAB_SELECTED: G1", "BPB: 4"}));
    EXPECT_EQ(m_printed.lines().last(), "request to start updating");
    EXPECT_TRUE(m_manager.isCounting());
}

// Only "Chase" spelled exactly skips the elapsed query. "chase" is handled like any other source
// and is refused for a running cue.
TEST_F(GoTest, ChaseIsASourceOnlyWhenSpelledExactly) {
    m_qlabAnswers.cueReply = QStringLiteral("3, 120, 4, 4, 1, G1");
    m_qlabAnswers.running = true;
    m_qlabAnswers.playedOverOneSecond = true;
    go(QStringLiteral("chase"), 3);
    EXPECT_EQ(m_qlabAnswers.asked(), QStringList({"cue", "running", "elapsed"}));
    EXPECT_EQ(deviceTexts(), QStringList{kRunningText});
}

} // namespace
