// The machine's IPv4 interface addresses, each with the display type that the interface picker shows.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <functional>

struct ifaddrs;

namespace tavro {

// One IPv4 address of one interface. Identified by id only: every listing makes new ids, so code
// that looks for an interface again in a later listing compares name.
struct InterfaceInfo {
    QUuid id;
    QString name;
    QString ipAddress; // numeric dotted form
    QString type;      // interfaceType(name)
};

using InterfaceInfoList = QList<InterfaceInfo>;

// Runs on the caller's thread. Entries come in the order of the operating system's list; the whole
// list is printed as one line. An empty list, and nothing printed, when the system list is empty or
// cannot be had.
InterfaceInfoList getNetworkInterfaces();

// The same walk over a list obtained and released by the given functions (getifaddrs/freeifaddrs
// for the real machine).
InterfaceInfoList getNetworkInterfaces(const std::function<int(ifaddrs**)>& obtain,
                                       const std::function<void(ifaddrs*)>& release);

// Pure: the display type of an interface name, compared case-sensitively.
QString interfaceType(const QString& name);

} // namespace tavro

Q_DECLARE_METATYPE(tavro::InterfaceInfo)
