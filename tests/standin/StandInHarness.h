// What the stand-in's tests share: a scripted dialog responder, a fake link to the application,
// a manual clock and a workspace to play with.
#pragma once

#include "base/Clock.h"
#include "base/TextFormat.h"
#include "qlab5-standin/StandIn.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <deque>

namespace tavro::standin {

inline DialogReply okReply(QString text = {}, QString button = QStringLiteral("OK")) {
    DialogReply r;
    r.kind = DialogReply::Kind::Button;
    r.buttonReturned = std::move(button);
    r.textReturned = std::move(text);
    return r;
}

inline DialogReply cancelReply() {
    DialogReply r;
    r.kind = DialogReply::Kind::Cancelled;
    return r;
}

inline DialogReply timedOutReply() {
    DialogReply r;
    r.kind = DialogReply::Kind::TimedOut;
    return r;
}

// Answers dialogs from a queue. With hold() set, every dialog waits until release().
class ScriptedResponder final : public DialogResponder {
public:
    void push(DialogReply reply) {
        QMutexLocker lock(&m_mutex);
        m_replies.push_back(std::move(reply));
    }
    void hold() {
        QMutexLocker lock(&m_mutex);
        m_held = true;
    }
    void release() {
        QMutexLocker lock(&m_mutex);
        m_held = false;
        m_changed.wakeAll();
    }
    // Waits until a dialog is showing (held), up to a generous deadline.
    bool waitForShowing(int count = 1) {
        QMutexLocker lock(&m_mutex);
        QDeadlineTimer deadline(30000);
        while (m_showing < count)
            if (!m_changed.wait(&m_mutex, deadline))
                return false;
        return true;
    }
    QList<DialogRequest> requests() const {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    DialogReply ask(const DialogRequest& request) override {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
        ++m_showing;
        m_changed.wakeAll();
        while (m_held)
            m_changed.wait(&m_mutex);
        --m_showing;
        if (m_replies.empty()) {
            ADD_FAILURE() << "unexpected dialog: " << request.text.toStdString();
            return cancelReply();
        }
        DialogReply reply = m_replies.front();
        m_replies.pop_front();
        return reply;
    }

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<DialogReply> m_replies;
    QList<DialogRequest> m_requests;
    bool m_held = false;
    int m_showing = 0;
};

// Records the commands sent to the application and answers "run" as the application does.
class FakeTavroLink final : public TavroLink {
public:
    struct Call {
        QString command;
        QVariantMap args;
    };
    ScriptOutcome send(const QString& command, const QVariantMap& args) override {
        QMutexLocker lock(&m_mutex);
        m_calls.append({command, args});
        if (m_unreachable)
            return ScriptOutcome::runFailed(QStringLiteral("Application isn't running."));
        if (command == QLatin1String("run"))
            return ScriptOutcome::succeeded(ScriptDescriptor::text(QStringLiteral("Tavro!")));
        return ScriptOutcome::succeeded(ScriptDescriptor());
    }
    QList<Call> calls() const {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void setUnreachable(bool unreachable) {
        QMutexLocker lock(&m_mutex);
        m_unreachable = unreachable;
    }

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    bool m_unreachable = false;
};

// One workspace: a MIDI File song, a song with an Audio cue and a Memo cue, a Group that is
// no music cue, and the main Script cue numbered "Tavro".
inline const char* kShowJson = R"({ "workspaces": [ { "name": "Show", "selected": ["G1"],
  "cueLists": [ { "name": "Main Cue List", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Opening", "type": "Group", "duration": 120.0, "cues": [
        { "uniqueID": "M1", "type": "MIDI File", "fileTarget": "music/opening.mid", "notes": "5", "duration": 120.0 },
        { "uniqueID": "A1", "type": "Audio", "duration": 120.0 } ] },
    { "uniqueID": "G2", "number": "2", "name": "Ballad", "type": "Group", "cues": [
        { "uniqueID": "A2", "type": "Audio", "duration": 90.0, "sliceMarkers": [[8.0, 2], [4.0, 3]], "lastSlicePlayCount": 4 },
        { "uniqueID": "N2", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "G3", "number": "3", "name": "Scene change", "type": "Group", "cues": [
        { "uniqueID": "N3", "type": "Memo", "notes": "only a memo" } ] },
    { "uniqueID": "X1", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" } ] } ] } ] })";

// The cue's row in the stand-in's list; an empty row, and a failure of the test, when there is none.
inline StandIn::CueRow cueRow(const StandIn& standIn, const QString& uniqueID) {
    for (const auto& r : standIn.cueRows())
        if (r.uniqueID == uniqueID)
            return r;
    ADD_FAILURE() << "no row " << uniqueID.toStdString();
    return {};
}

class StandInTest : public ::testing::Test {
protected:
    void load(const char* json = kShowJson) {
        QString error;
        ASSERT_TRUE(standIn.loadWorkspaceJson(QByteArray(json), QStringLiteral("/show"), &error))
            << error.toStdString();
    }

    ScriptDescriptor runOk(const QString& source) {
        const ScriptOutcome outcome = standIn.run(source);
        EXPECT_EQ(outcome.status, ScriptOutcome::Status::Succeeded) << outcome.errorText.toStdString();
        return outcome.result;
    }

    QString runText(const QString& source) {
        return runOk(source).stringValue().value_or(QStringLiteral("<no text>"));
    }

    // The error text of a run that must fail at run time.
    QString runError(const QString& source) {
        const ScriptOutcome outcome = standIn.run(source);
        EXPECT_EQ(outcome.status, ScriptOutcome::Status::RunFailed) << outcome.errorText.toStdString();
        return outcome.errorText;
    }

    StandIn::CueRow row(const QString& uniqueID) const { return cueRow(standIn, uniqueID); }

    ManualClock clock{1'700'000'000.0};
    ScriptedResponder dialogs;
    FakeTavroLink tavro;
    StandIn standIn{dialogs, tavro, clock};
};

inline QString quoted(const QString& value) {
    return QLatin1Char('"') + escapeAppleScriptString(value) + QLatin1Char('"');
}

} // namespace tavro::standin
