/*
 * Turns each script's dialog request into a Qt dialog and hands the reply back to the thread that
 * asked. ask registers a shared Pending record under m_mutex, posts show to the responder's
 * thread, then waits for the record's reply: by pumping events on that thread, or on the condition
 * variable on any other. Each ScriptDialog reports through its callback at most once, and that
 * callback reaches answer, which keeps only the first reply. A click, a timer and shutdown can
 * therefore race and still yield one result. shutdown marks the responder closed, cancels open
 * dialogs, then answers every pending record Cancelled, which also stops show from opening a
 * dialog that is still queued.
 */
#include "qlab5-standin/QtDialogResponder.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <functional>

namespace tavro::standin {

// Meeting point of the asking thread and the GUI thread: reply is set at most once, under mutex,
// and answered is signalled when it is.
struct QtDialogResponder::Pending {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<DialogReply> reply;
};

namespace {

// Cancelled and TimedOut replies leave button and text empty.
DialogReply replyOf(DialogReply::Kind kind, QString button = {}, QString text = {}) {
    DialogReply reply;
    reply.kind = kind;
    reply.buttonReturned = std::move(button);
    reply.textReturned = std::move(text);
    return reply;
}

// The earlier of the dialog's own limit and the enclosing `with timeout`, in ms; none when neither
// is a positive time.
std::optional<int> limitMs(const DialogRequest& request) {
    std::optional<double> seconds;
    // Non-finite, zero and negative limits are skipped; giving up after 2.5 within a timeout of 10
    // gives 2.5.
    for (const auto& limit : {request.givingUpAfterSeconds, request.timeoutSeconds}) {
        if (limit && std::isfinite(*limit) && *limit > 0.0)
            seconds = seconds ? std::min(*seconds, *limit) : *limit;
    }
    if (!seconds)
        return std::nullopt;
    // Rounded up so the limit is never cut short, and clamped because QTimer takes int
    // milliseconds: 2.5 s gives 2500, 0.0004 s gives 1.
    return static_cast<int>(std::min(std::ceil(*seconds * 1000.0), double(INT_MAX)));
}

// One `display dialog`: the text, a text field when there is a default answer, the buttons in the
// script's order. Escape is the cancel button, and does nothing without one, as in QLab.
class ScriptDialog final : public QDialog {
public:
    ScriptDialog(const DialogRequest& request, QWidget* parent, std::function<void(DialogReply)> done)
        : QDialog(parent), m_done(std::move(done)) {
        setWindowTitle(request.title);
        // With customized hints and only the title hint, no close button is requested, so the
        // dialog ends through its buttons, Escape, the timer or cancel.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        // Qt deletes the dialog once it is closed; the responder's QPointer then reads null.
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("scriptDialog"));

        auto* layout = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        if (request.icon) {
            static const QStyle::StandardPixmap kIcons[] = {QStyle::SP_MessageBoxCritical,
                                                            QStyle::SP_MessageBoxInformation,
                                                            QStyle::SP_MessageBoxWarning};
            // 0, 1 and 2 pick critical, information and warning; any other number shows no icon.
            if (*request.icon >= 0 && *request.icon <= 2) {
                auto* icon = new QLabel;
                icon->setPixmap(style()->standardIcon(kIcons[*request.icon]).pixmap(48, 48));
                icon->setAlignment(Qt::AlignTop);
                top->addWidget(icon);
            }
        }
        auto* text = new QLabel(request.text);
        text->setObjectName(QStringLiteral("dialogText"));
        // Plain text, so script text is never read as rich-text markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setMinimumWidth(280);
        top->addWidget(text, 1);
        layout->addLayout(top);

        if (request.defaultAnswer) {
            m_field = new QLineEdit(*request.defaultAnswer);
            m_field->setObjectName(QStringLiteral("dialogField"));
            m_field->selectAll();
            layout->addWidget(m_field);
        }

        // Same default pair as the interpreter uses when it maps a button number, so numbered
        // buttons match what is shown.
        const QStringList buttons = request.buttons.isEmpty()
                                        ? QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}
                                        : request.buttons;
        m_cancelButton = request.cancelButton;
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (const QString& name : buttons) {
            auto* button = new QPushButton(name);
            // Auto-default is off so Return presses only the script's default button, not
            // whichever button has focus.
            button->setAutoDefault(false);
            if (name == request.defaultButton)
                button->setDefault(true);
            // The label is captured by value, so the reply carries the name exactly as the script
            // gave it.
            connect(button, &QPushButton::clicked, this, [this, name] { finish(buttonReply(name)); });
            row->addWidget(button);
        }
        layout->addLayout(row);
        if (m_field)
            m_field->setFocus();

        // The dialog is the timer's context, so the timer dies with the dialog; a firing after a
        // click finds finish already spent.
        if (const auto ms = limitMs(request))
            QTimer::singleShot(*ms, this, [this] { finish(replyOf(DialogReply::Kind::TimedOut)); });
    }

    // The program closes: the script is told that the dialog was cancelled.
    void cancel() { finish(replyOf(DialogReply::Kind::Cancelled)); }

protected:
    // Escape only ends the dialog through the cancel button; without one it does nothing, because
    // QDialog::reject is never called.
    void reject() override {
        if (!m_cancelButton.isEmpty())
            finish(buttonReply(m_cancelButton));
    }

private:
    // The cancel button's reply is Cancelled with its name and no text; every other button carries
    // the field's text, empty without a field.
    DialogReply buttonReply(const QString& name) const {
        if (!m_cancelButton.isEmpty() && name == m_cancelButton)
            return replyOf(DialogReply::Kind::Cancelled, name);
        return replyOf(DialogReply::Kind::Button, name, m_field ? m_field->text() : QString());
    }

    // Runs once: m_done is moved out and cleared before the callback, so a second source returns
    // early. done(0) closes the dialog and, with WA_DeleteOnClose, deletes it.
    void finish(DialogReply reply) {
        if (!m_done)
            return;
        const auto done = std::move(m_done);
        m_done = nullptr;
        done(std::move(reply));
        QDialog::done(0);
    }

    std::function<void(DialogReply)> m_done;
    QLineEdit* m_field = nullptr;
    QString m_cancelButton;
};

} // namespace

QtDialogResponder::QtDialogResponder(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {}

// Releases any script still waiting, with Cancelled.
QtDialogResponder::~QtDialogResponder() {
    shutdown();
}

void QtDialogResponder::setWindow(QWidget* window) {
    m_window = window;
}

// Static, so a dialog's callback needs only the shared Pending; the first reply wins and later
// ones are dropped.
void QtDialogResponder::answer(Pending& pending, DialogReply reply) {
    std::lock_guard lock(pending.mutex);
    if (pending.reply)
        return;
    pending.reply = std::move(reply);
    pending.answered.notify_all();
}

DialogReply QtDialogResponder::ask(const DialogRequest& request) {
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(m_mutex);
        // After shutdown no dialog is shown; the script gets Cancelled at once.
        if (m_closed)
            return replyOf(DialogReply::Kind::Cancelled);
        // Listed before the dialog exists, so shutdown can release this waiter even while show is
        // still queued.
        m_pending.append(pending);
    }
    // Posted, not called: the GUI thread never waits for a script, and dialogs stay independent.
    QMetaObject::invokeMethod(
        this, [this, request, pending] { show(request, pending); }, Qt::QueuedConnection);

    // Blocking here would starve the queued show, so events are pumped until the reply lands.
    if (QThread::currentThread() == thread()) {
        // A script on the GUI thread itself keeps the window alive while it waits.
        while (true) {
            {
                std::lock_guard lock(pending->mutex);
                if (pending->reply)
                    break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    } else {
        std::unique_lock lock(pending->mutex);
        // The predicate also covers a reply set before the wait began.
        pending->answered.wait(lock, [&] { return pending->reply.has_value(); });
    }

    std::lock_guard lock(m_mutex);
    // The record leaves the list; the shared pointer keeps it alive for a dialog callback that
    // still holds it.
    m_pending.removeOne(pending);
    return *pending->reply;
}

void QtDialogResponder::show(const DialogRequest& request, const std::shared_ptr<Pending>& pending) {
    {
        std::lock_guard lock(pending->mutex);
        if (pending->reply) // answered by shutdown before it could be shown
            return;
    }
    // The callback owns the Pending by shared pointer, so the dialog may answer after ask has
    // returned.
    auto* dialog = new ScriptDialog(request, m_window,
                                    [pending](DialogReply reply) { answer(*pending, std::move(reply)); });
    // Deleted dialogs leave null pointers; pruning them keeps the list from growing with each
    // dialog.
    m_dialogs.removeIf([](const QPointer<QDialog>& d) { return d.isNull(); });
    m_dialogs.append(dialog);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void QtDialogResponder::shutdown() {
    QList<std::shared_ptr<Pending>> pending;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        pending = m_pending;
    }
    // cancel answers Cancelled through each open dialog's callback and closes it; the cast holds
    // because show appends only ScriptDialogs.
    for (QPointer<QDialog>& dialog : m_dialogs) {
        if (dialog)
            static_cast<ScriptDialog*>(dialog.data())->cancel();
    }
    m_dialogs.clear();
    // Covers waiters whose dialog was never shown; for the rest a reply is already there and
    // answer does nothing.
    for (const auto& p : pending)
        answer(*p, replyOf(DialogReply::Kind::Cancelled));
}

} // namespace tavro::standin
