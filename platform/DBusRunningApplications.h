// Is QLab 5 running? Here: does the QLab 5 stand-in own its name on the session bus.
#pragma once

#include "qlab/RunningApplications.h"

#include <QDBusConnection>

namespace tavro {

class DBusRunningApplications final : public RunningApplications {
public:
    explicit DBusRunningApplications(QDBusConnection connection);

    // Any thread. True only for "com.figure53.QLab.5" while the stand-in's name has an owner.
    bool isRunning(const QString& bundleIdentifier) override;

private:
    const QDBusConnection m_connection;
};

} // namespace tavro
