// Is an application running? On macOS the list of running applications; here, whether the
// application's name is owned on the session bus.
#pragma once

#include <QString>

namespace tavro {

class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    // Any thread.
    virtual bool isRunning(const QString& bundleIdentifier) = 0;
};

inline constexpr const char* kQLabBundleIdentifier = "com.figure53.QLab.5";

} // namespace tavro
