// The `tavro` program under a small descriptor limit with more devices connecting than it may hold:
// a show must still go on. The GO reads its MIDI file and starts the count, whose running check asks
// QLab from a thread of its own; a refused bar shows its message in QLab from another; and once the
// devices leave, a new one is served.
#include "base/DeviceMessages.h"
#include "platform/DBusNames.h"
#include "tests/app/E2eSupport.h"
#include "tests/support/SystemText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// The program starts with this soft limit and may raise it as far as the hard one.
constexpr int kSoftLimit = 128;
constexpr int kHardLimit = 256;
constexpr int kDevices = 400;
// What the program keeps for its own files, threads, bus and dialogs, devices or not.
constexpr int kReserve = 64;

// The reason is the C library's, in the machine's language (known once main has set the locale).
QString pauseLine() {
    return "Cannot accept more devices (" + systemErrorText(EMFILE) + "); trying again every second";
}
const char* const kAlreadyRunning = "The cue is already running. Please stop the cue and try again";

class DescriptorsTest : public ProgramsTest {
protected:
    // The demo show: its Overture (G1) is a MIDI File cue whose bars begin at 5 and whose bar 13 is
    // in 3/4, which only a MIDI file that was read can tell. The elapsed-seconds dialog of a second
    // GO and the message of its refusal are both answered "OK".
    void startStandIn() {
        ProgramsTest::startStandIn(TAVRO_STANDIN_PROGRAM, QStringLiteral(TAVRO_DEMO_DIR "/demo-workspace.json"),
                                   R"([{"button": "OK"}, {"button": "OK"}])");
    }

    // Under the limits, which prlimit sets before it becomes the program.
    void startTavro() {
        ProgramsTest::startTavro(
            QStringLiteral("prlimit"),
            QStringList{QStringLiteral("--nofile=%1:%2").arg(kSoftLimit).arg(kHardLimit), TAVRO_PROGRAM});
    }

    // Waits until the device has received the text, or the program has ended.
    bool received(Device& device, const QString& text) {
        return QTest::qWaitFor([&] { return device.received().contains(text) || !m_tavro->running(); },
                               kWaitMs) &&
               device.received().contains(text);
    }
    std::string report(Device& device) {
        return ("device got: " + device.received().right(300) + "\ntavro printed (end): " +
                m_tavro->output().right(1500) + "\ntavro errors: " + m_tavro->errors())
            .toStdString();
    }

    qsizetype devicesReady() { return m_tavro->output().count(QStringLiteral("Connection ready: ")); }
    // Each device is accepted with this line, before any later line of the program.
    qsizetype devicesAccepted() {
        return m_tavro->output().count(QStringLiteral("📥 New client connection from: "));
    }

    // The program's open descriptors, each with what it leads to ("socket:[4711]", a file's path), as
    // the system sees them.
    std::map<int, std::string> descriptors() const {
        std::map<int, std::string> table;
        const QString folder = QStringLiteral("/proc/%1/fd").arg(m_tavroPid);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::System)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
                                              target, sizeof target);
            if (length >= 0) // else closed meanwhile
                table.emplace(name.toInt(), std::string(target, std::size_t(length)));
        }
        return table;
    }
    int openDescriptors() const { return int(descriptors().size()); }
    // The descriptors of the first table that are still open in the second, leading where they did: a
    // socket or pipe opened anew has another number in its name.
    static int keptOpen(const std::map<int, std::string>& before, const std::map<int, std::string>& after) {
        return int(std::count_if(before.begin(), before.end(), [&](const auto& entry) {
            const auto now = after.find(entry.first);
            return now != after.end() && now->second == entry.second;
        }));
    }
    static std::string listing(const std::map<int, std::string>& table) {
        std::string text;
        for (const auto& [fd, target] : table) {
            if (target.rfind("socket:", 0) != 0 || text.size() < 4000) // not every device's socket
                text += std::to_string(fd) + " -> " + target + "\n";
        }
        return text;
    }
    int softLimit() const {
        QFile limits(QStringLiteral("/proc/%1/limits").arg(m_tavroPid));
        if (!limits.open(QIODevice::ReadOnly))
            return -1;
        const auto match = QRegularExpression(QStringLiteral(R"(Max open files\s+(\d+))"))
                               .match(QString::fromLatin1(limits.readAll()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    qint64 m_tavroPid = 0;
};

TEST_F(DescriptorsTest, DevicesThatTakeEveryDescriptorLeaveEnoughForTheShowToGoOn) {
    ASSERT_NO_FATAL_FAILURE(startStandIn());
    ASSERT_NO_FATAL_FAILURE(startTavro());
    m_tavroPid = m_tavro->processId();
    EXPECT_EQ(softLimit(), kHardLimit) << "the soft descriptor limit was not raised at start-up";
    // What the program has open before the devices come, inherited descriptors among them.
    const std::map<int, std::string> before = descriptors();

    // The first device, then far more than the program may hold; the system queues them all.
    std::vector<std::unique_ptr<Device>> devices;
    devices.push_back(std::make_unique<Device>());
    ASSERT_TRUE(devices.front()->waitForConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return devicesReady() == 1; }, kWaitMs))
        << m_tavro->output().toStdString();
    for (int i = 1; i < kDevices; ++i) {
        devices.push_back(std::make_unique<Device>());
        ASSERT_TRUE(devices.back()->waitForConnected()) << i;
    }
    ASSERT_TRUE(m_tavro->waitForLine(pauseLine())) << m_tavro->output().right(1500).toStdString();
    // The devices held leave the reserve beside what the program had open when they came. What it opens
    // after them is what the reserve is for (each try to advertise the server holds five for a moment
    // where no Bonjour daemon answers), so only what has stayed open since before counts beside them.
    const std::map<int, std::string> paused = descriptors();
    const qsizetype held = devicesAccepted();
    const int kept = keptOpen(before, paused);
    std::cout << "tavro, descriptor limit " << softLimit() << ": holds " << held << " of " << kDevices
              << " devices, " << paused.size() << " descriptors open, " << kept
              << " of them open since before the devices came" << std::endl;
    EXPECT_LT(held, kDevices);
    EXPECT_LE(held + kept, kHardLimit - kReserve)
        << "devices took the descriptors that the program keeps\nbefore the devices:\n"
        << listing(before) << "with the devices:\n"
        << listing(paused);
    QTest::qWait(1500); // the pause holds while the program tries again every second
    EXPECT_EQ(m_tavro->output().count(pauseLine()), 1) << m_tavro->output().right(1500).toStdString();

    // A GO from the first device reads the MIDI file and starts the count, and the count goes on past
    // its running checks, each asked from a thread.
    Device& first = *devices.front();
    first.write("REQUEST CUES");
    ASSERT_TRUE(received(first, "GROUP_CUES: ")) << report(first);
    first.write("REMOTE_SELECTED: G1");
    ASSERT_TRUE(received(first, "REMOTE_SELECTED: G1")) << report(first);
    first.write("BAR_REQUEST: 13");
    ASSERT_TRUE(received(first, "QLAB_SELECTED: G1BPB: 3BAR: 13.1 ")) << report(first);
    ASSERT_TRUE(received(first, "BAR: 14.1 ")) << report(first);

    // Asking again while the song plays is refused, with the message shown in QLab and on the device.
    first.write("BAR_REQUEST: 15");
    ASSERT_TRUE(received(first, kAlreadyRunning)) << report(first);
    EXPECT_TRUE(m_standin->waitForLine(QStringLiteral(R"(dialog "%1": OK with "")").arg(kAlreadyRunning)))
        << m_standin->output().toStdString() << report(first);

    // The panic stops the song in QLab, and the count's next running check stops the count at the
    // bar last asked for.
    first.write("STOP all");
    ASSERT_TRUE(received(first, "BAR: 15.1 0")) << report(first);
    EXPECT_TRUE(m_tavro->running()) << report(first);
    std::cout << "after the GO, the refusal and the panic: " << openDescriptors() << " descriptors open"
              << std::endl;

    // Every device leaves; the ones still waiting are taken and let go in their turn, and a new
    // device is then answered.
    devices.clear();
    auto late = std::make_unique<Device>();
    ASSERT_TRUE(late->waitForConnected());
    late->write(kHandshakeRequest);
    EXPECT_TRUE(received(*late, kHandshakeAnswer)) << report(*late);
    EXPECT_TRUE(m_tavro->running()) << m_tavro->errors().toStdString();
}

} // namespace
