// For tests that drive the stand-in program from outside: dialogs answered, in order, from a file
// instead of by an operator, each one announced on standard output. Never used in a normal run.
#pragma once

#include "qlab5-standin/DialogResponder.h"

#include <QList>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tavro::standin {

class AnswerFileResponder final : public DialogResponder {
public:
    // The environment variable that names the file, and makes the program use this responder.
    static constexpr const char* kEnvironmentVariable = "QLAB5_STANDIN_DIALOG_ANSWERS";

    // The file holds a JSON array with one answer per dialog, in the order the dialogs come:
    // {"button": "OK", "text": "14"} (text optional), {"cancel": true}, or {"hold": true} for a
    // dialog that the operator leaves open until the program closes. False with the reason, naming
    // the file, when it cannot be read or holds anything else.
    bool load(const QString& path, QString* error);

    // Any thread. Prints the dialog and its answer (a held one when it opens); a dialog with no
    // answer left is cancelled.
    DialogReply ask(const DialogRequest& request) override;
    // Held dialogs are cancelled, and so is every later one.
    void shutdown() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_closed;
    bool m_shutDown = false;
    // An empty optional is a dialog held open.
    QList<std::optional<DialogReply>> m_answers;
};

} // namespace tavro::standin
