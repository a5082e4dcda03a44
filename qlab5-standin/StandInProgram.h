// The stand-in program's parts and their order: the workspace, the dialogs, the bus service and the
// window, started together and wound down so that no script is left without an answer.
#pragma once

#include "qlab5-standin/DBusScriptService.h"
#include "qlab5-standin/DBusTavroLink.h"
#include "qlab5-standin/QtDialogResponder.h"
#include "qlab5-standin/StandIn.h"
#include "qlab5-standin/StandInWindow.h"

#include <QDBusConnection>
#include <memory>

namespace tavro::standin {

class StandInProgram {
public:
    // GUI thread, as every member. With answers, dialogs are answered by it instead of shown (tests).
    explicit StandInProgram(QDBusConnection bus, std::unique_ptr<DialogResponder> answers = nullptr);
    ~StandInProgram();

    // Loads the workspace, claims QLab's name and makes the window (not yet shown). False with a
    // reason that names the file or the bus when one of them fails; nothing is served then.
    bool start(const QString& workspacePath, QString* error);
    StandInWindow* window() { return m_window.get(); }
    StandIn& standIn() { return m_standIn; }

    // After the event loop: releases QLab's name, cancels the open dialogs and waits up to graceMs
    // for the scripts still running. False when some are still running then.
    bool finish(int graceMs);

private:
    QDBusConnection m_bus;
    QtDialogResponder m_dialogs;
    std::unique_ptr<DialogResponder> m_answers;
    DBusTavroLink m_tavroLink;
    StandIn m_standIn;
    std::unique_ptr<DBusScriptService> m_service;
    std::unique_ptr<StandInWindow> m_window;
};

} // namespace tavro::standin
