// The stand-in program's dialogs: every `display dialog` of a script becomes a real dialog over the
// cue window, answered by the operator, by its time limit, or cancelled when the program closes.
#pragma once

#include "qlab5-standin/DialogResponder.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>

class QWidget;

namespace tavro::standin {

class QtDialogResponder final : public QObject, public DialogResponder {
    Q_OBJECT
public:
    // Made on the GUI thread. Dialogs are window-modal to window (none: modal to the application).
    explicit QtDialogResponder(QWidget* window = nullptr, QObject* parent = nullptr);
    ~QtDialogResponder() override;

    void setWindow(QWidget* window); // GUI thread

    // Any thread; blocks until the dialog is answered. Several dialogs may be open at once and be
    // answered in any order.
    DialogReply ask(const DialogRequest& request) override;

    // GUI thread: closes every dialog and answers Cancelled to its script, and to every later ask.
    void shutdown() override;

private:
    struct Pending;
    void show(const DialogRequest& request, const std::shared_ptr<Pending>& pending); // GUI thread
    static void answer(Pending& pending, DialogReply reply);

    QPointer<QWidget> m_window;
    std::mutex m_mutex;
    bool m_closed = false;
    QList<std::shared_ptr<Pending>> m_pending;
    QList<QPointer<QDialog>> m_dialogs; // GUI thread
};

} // namespace tavro::standin
