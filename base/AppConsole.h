// The in-app console: the lines the operator should see, shown by the settings sheet.
// It only grows; every message is followed by one line feed.
#pragma once

#include <QObject>
#include <QString>

namespace tavro {

class AppConsole : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString logText READ logText NOTIFY logTextChanged)

public:
    explicit AppConsole(QObject* parent = nullptr);

    // Main thread only.
    QString logText() const { return m_logText; }

    // Any thread; returns at once. The append runs later on the thread that owns this object
    // (the main thread), as one change, in call order for calls from one thread.
    void log(const QString& message);

    // The application's instance, made on first use (thread safe) and never released.
    static AppConsole& shared();

signals:
    void logTextChanged(const QString& logText);

private:
    QString m_logText;
};

} // namespace tavro
