// What the view tests share: the views' collaborators built over a scripted QLab, a recording
// broadcaster and a server whose interface listing the test chooses.
#pragma once

#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "qlab/QLabIntegration.h"
#include "qlab/ScriptTemplate.h"
#include "remote/TCPServer.h"
#include "tests/qlab/BridgeFakes.h"
#include "tests/remote/support/ServerTestSupport.h"
#include "ui/CueListWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace tavro {

// One two-item list of id and name per cue, in order; no cues gives an empty list.
inline ScriptDescriptor cueListReply(const CueInfoList& cues) {
    QList<ScriptDescriptor> items;
    for (const CueInfo& cue : cues)
        items.append(
            ScriptDescriptor::list({ScriptDescriptor::text(cue.id), ScriptDescriptor::text(cue.name)}));
    return ScriptDescriptor::list(items);
}

class UiTest : public ::testing::Test {
protected:
    // The cue list window goes first, then every visible top-level window is closed, and posted
    // deferred deletes are run so widgets scheduled with deleteLater are gone before the next test
    // builds its fixture.
    void TearDown() override {
        delete cueListWindow();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QString statusScript() { return *scriptFromTemplate(QStringLiteral("status")); }
    static QString cueListScript() { return *scriptFromTemplate(QStringLiteral("valid-group-cues")); }

    // QLab runs and its status script answers `status` ("workspace and cue found", "workspace no
    // cue", or anything else for no workspace); the cue list script lists `cues`.
    void qlabAnswers(const QString& status, const CueInfoList& cues = {}) {
        // Marks QLab's bundle identifier as running. The runner recognizes a script by comparing
        // its whole source with the rendered templates; any other script succeeds with an empty
        // descriptor.
        m_running.setRunning({QString::fromLatin1(kQLabBundleIdentifier)});
        m_runner.answerWith([status, cues](const QString& source) {
            if (source == statusScript())
                return ScriptOutcome::succeeded(ScriptDescriptor::text(status));
            if (source == cueListScript())
                return ScriptOutcome::succeeded(cueListReply(cues));
            return ScriptOutcome::succeeded({});
        });
    }
    void qlabNotRunning() { m_running.setRunning({}); }

    // Counted from every source the runner has recorded, so it includes checks from earlier in the
    // same test.
    qsizetype statusChecks() const { return m_runner.sources().count(statusScript()); }

    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
    AppConsole m_console;
    FakeScriptRunner m_runner;
    FakeRunningApplications m_running;
    RecordingBroadcaster m_broadcaster;
    PrintCapture m_printed;

    // Incremented by each call of the server's interface listing below.
    int m_listings = 0;
    InterfaceInfoList m_machineInterfaces{
        testing::makeInterface(QStringLiteral("lo"), QStringLiteral("127.0.0.1")),
        testing::makeInterface(QStringLiteral("en0"), QStringLiteral("127.0.0.2"))};
    // Members are built in declaration order, so settings and console exist before the server and
    // the QLab integration that take them; the server gets a free port and a recording publisher.
    TCPServer m_server{m_settings, m_console,
                       [this] {
                           ++m_listings;
                           return m_machineInterfaces;
                       },
                       testing::freePort(), std::make_unique<testing::RecordingPublisher>()};
    QLabIntegration m_qlab{m_runner, m_running, m_console, m_broadcaster, m_settings};
};

} // namespace tavro
