// How the stand-in answers `display dialog`: a real dialog in the program, a scripted answer in tests.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tavro::standin {

struct DialogRequest {
    QString text;
    QString title;
    std::optional<QString> defaultAnswer; // present: the dialog has a text field
    QStringList buttons;                  // empty: the standard buttons ("Cancel", "OK")
    QString defaultButton;
    QString cancelButton;
    std::optional<int> icon;
    std::optional<double> givingUpAfterSeconds;
    std::optional<double> timeoutSeconds; // from an enclosing `with timeout of … seconds`
};

struct DialogReply {
    enum class Kind { Button, Cancelled, TimedOut };
    Kind kind = Kind::Cancelled;
    QString buttonReturned;
    QString textReturned;
};

class DialogResponder {
public:
    virtual ~DialogResponder() = default;
    // Called on the thread that runs the script; blocks until answered.
    virtual DialogReply ask(const DialogRequest& request) = 0;
    // GUI thread, when the program closes: every dialog still open and every later one is answered
    // Cancelled.
    virtual void shutdown() {}
};

} // namespace tavro::standin
