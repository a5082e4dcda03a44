// Feeds arbitrary messages from a remote device to the application's commands, with their real
// effects: the GO, the count, the QLab bridge and the in-process QLab stand-in, which answers every
// dialog at once. Nothing may crash, hang or trip a sanitizer; the handshake answer goes out for
// the exact request only, and a selection reaches the bridge as it stands.
// An input is a run of messages separated by the byte 0xFF, which no UTF-8 text holds; a part of
// more than 4096 bytes is several messages, as the server reads it.
#include "app/RemoteCommands.h"
#include "base/AppConsole.h"
#include "base/Broadcaster.h"
#include "base/Clock.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/GoToBar.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "qlab/RunningApplications.h"
#include "qlab5-standin/StandIn.h"
#include "remote/IncomingCommands.h"
#include "remote/TCPServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace tavro;

namespace {

// A MIDI-less show: two music cues of Memo cues, one with slices and a repeat, a cue that is no
// music cue, and the main cue.
const char* kShow = R"({ "workspaces": [ { "name": "Show", "selected": ["G1"],
  "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Opening", "type": "Group", "cues": [
        { "uniqueID": "A1", "type": "Audio", "duration": 4000.0, "sliceMarkers": [[8.0, 2], [16.0, 1]] },
        { "uniqueID": "N1", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "Q \"2\" \\", "number": "2", "name": "Waltz", "type": "Group", "cues": [
        { "uniqueID": "A2", "type": "Audio", "duration": 600.0 },
        { "uniqueID": "N2", "type": "Memo", "notes": "-3, 90, 3, 4" } ] },
    { "uniqueID": "X", "type": "Audio", "duration": 5.0 },
    { "uniqueID": "T", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" } ] } ] } ] })";

class AnsweringResponder : public standin::DialogResponder {
public:
    standin::DialogReply ask(const standin::DialogRequest&) override {
        standin::DialogReply reply;
        reply.kind = standin::DialogReply::Kind::Button;
        reply.buttonReturned = QStringLiteral("OK");
        return reply;
    }
};

class QuietLink : public standin::TavroLink {
public:
    ScriptOutcome send(const QString&, const QVariantMap&) override { return ScriptOutcome::succeeded({}); }
};

class QLabRuns : public RunningApplications {
public:
    bool isRunning(const QString&) override { return true; }
};

class Devices : public Broadcaster {
public:
    void broadcast(const QString& text) override { lastText = text; }
    QString lastText;
};

// Everything the commands reach, kept from one input to the next: a fresh QLab bridge and count per
// input would cost more than the commands themselves. Each input starts from the loaded show and a
// stopped count.
struct World {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.ini"))};
    ManualClock clock;
    AnsweringResponder dialogs;
    QuietLink tavro;
    standin::StandIn standIn{dialogs, tavro, clock};
    QLabRuns running;
    AppConsole console;
    Devices devices;
    QLabIntegration qlab{standIn, running, console, devices, settings};
    EngineState state;
    BeatProgressModel progress;
    BarCounterManager manager{state,   progress,
                              devices, settings,
                              clock,   [this](const QString& cueID) { return qlab.isCueRunning(cueID); }};
    GoContext context{state, qlab, progress, devices, clock};
    RemoteCommands effects{manager, context};
    IncomingCommands commands{devices, effects};
    PrintCapture quiet; // the GO's lines would flood the fuzzer's output

    void reset() {
        manager.stopTimer(false);
        QString error;
        if (!standIn.loadWorkspaceJson(kShow, dir.path(), &error))
            std::abort();
        state = EngineState{};
        qlab.setUniqueID(QString());
        quiet.clear();
    }
};

void handle(World& world, const QByteArray& message) {
    const std::optional<QString> text = decodeDeviceMessage(message);
    if (!text)
        return;
    QString answer;
    world.commands.handleMessage(*text, [&](const QString& reply) { answer += reply; });
    const bool handshake = *text == QLatin1String(kHandshakeRequest);
    if (handshake != (answer == QLatin1String(kHandshakeAnswer)) || (!handshake && !answer.isEmpty()))
        std::abort();
    QCoreApplication::processEvents(); // the GO and the selection, posted by the handler
    if (text->startsWith(QLatin1String(kRemoteSelectedCommand)) &&
        world.qlab.uniqueID() != QString(*text).remove(QLatin1String(kRemoteSelectedCommand)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_commands";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    // Made anew now and then: the in-app console keeps every line it is given.
    static std::unique_ptr<World> world;
    static int uses = 0;
    if (!world || ++uses % 10000 == 0) {
        world.reset();
        world = std::make_unique<World>();
    }
    (void)app;
    world->reset();

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& part : input.split('\xff')) {
        for (qsizetype at = 0; at < part.size(); at += TCPServer::kMaxMessageLength)
            handle(*world, part.mid(at, TCPServer::kMaxMessageLength));
    }
    return 0;
}
