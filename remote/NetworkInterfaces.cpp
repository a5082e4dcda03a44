/*
 * Lists the machine's IPv4 interface addresses by walking a linked list that injected functions
 * obtain and release, so the same walk can run over a made-up list. Each entry that has a name and
 * an AF_INET address becomes one InterfaceInfo with a fresh UUID, the numeric host text and a
 * display type from interfaceType. The finished list is printed as one bracketed line before it is
 * returned.
 */
#include "remote/NetworkInterfaces.h"

#include "base/Printer.h"

#include <QStringList>

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tavro {

namespace {

constexpr std::size_t kHostBufferSize = 1025;

// Ids are written upper-case without braces; an empty list gives "[]".
QString describe(const InterfaceInfoList& list) {
    QStringList entries;
    entries.reserve(list.size());
    for (const InterfaceInfo& info : list) {
        entries.append(
            QStringLiteral("InterfaceInfo(id: %1, name: \"%2\", ipAddress: \"%3\", type: \"%4\")")
                .arg(info.id.toString(QUuid::WithoutBraces).toUpper(), info.name, info.ipAddress, info.type));
    }
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

InterfaceInfoList getNetworkInterfaces() {
    return getNetworkInterfaces([](ifaddrs** list) { return ::getifaddrs(list); },
                                [](ifaddrs* list) { ::freeifaddrs(list); });
}

InterfaceInfoList getNetworkInterfaces(const std::function<int(ifaddrs**)>& obtain,
                                       const std::function<void(ifaddrs*)>& release) {
    ifaddrs* first = nullptr;
    // A failed or empty obtain returns at once, without calling release and without printing.
    if (obtain(&first) != 0 || first == nullptr)
        return {};

    InterfaceInfoList result;
    for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
        // Entries with no address or no name are passed over, not treated as an end of the list.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr)
            continue;
        // IPv6 and link-layer entries are dropped here, which is why getnameinfo below is given
        // the size of sockaddr_in.
        if (entry->ifa_addr->sa_family != AF_INET)
            continue;
        char host[kHostBufferSize] = {};
        // The result code is deliberately not examined: a conversion that writes nothing leaves
        // an empty address text, which the server refuses to bind.
        (void)::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                            NI_NUMERICHOST);
        const QString name = QString::fromUtf8(entry->ifa_name);
        result.append(InterfaceInfo{QUuid::createUuid(), name, QString::fromUtf8(host), interfaceType(name)});
    }
    // Called once, after the walk; every name and address has already been copied into a QString.
    release(first);

    printLine(describe(result));
    return result;
}

QString interfaceType(const QString& name) {
    // Only the exact name "en0" is Wi-Fi; "en1" or "en5" is Ethernet.
    if (name.startsWith(QLatin1String("en")))
        return name == QLatin1String("en0") ? QStringLiteral("Wi-Fi") : QStringLiteral("Ethernet");
    if (name.startsWith(QLatin1String("bridge")))
        return QStringLiteral("Bridge");
    if (name.startsWith(QLatin1String("p2p")))
        return QStringLiteral("Peer-to-Peer");
    if (name.startsWith(QLatin1String("awdl")))
        return QStringLiteral("AirDrop/Continuity");
    // Matches "lo0" and "lo1" alike.
    if (name.startsWith(QLatin1String("lo")))
        return QStringLiteral("Loopback");
    if (name.startsWith(QLatin1String("utun")))
        return QStringLiteral("VPN");
    if (name.startsWith(QLatin1String("ap")))
        return QStringLiteral("Thunderbolt Bridge");
    // Any name that no prefix above matches, the empty name included.
    return QStringLiteral("Unknown");
}

} // namespace tavro
