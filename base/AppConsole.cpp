#include "base/AppConsole.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tavro {

AppConsole::AppConsole(QObject* parent) : QObject(parent) {}

void AppConsole::log(const QString& message) {
    // Always queued, also on the main thread: the line appears once the caller's work has returned.
    QMetaObject::invokeMethod(
        this,
        [this, line = message + QLatin1Char('\n')] {
            m_logText += line;
            emit logTextChanged(m_logText);
        },
        Qt::QueuedConnection);
}

AppConsole& AppConsole::shared() {
    static AppConsole* console = [] {
        auto* c = new AppConsole;
        if (QCoreApplication::instance())
            c->moveToThread(QCoreApplication::instance()->thread());
        return c;
    }();
    return *console;
}

} // namespace tavro
