#include "PrivateNetwork.h"

#include <QProcess>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>

namespace tavro::testing {

namespace {

// The namespace is entered by a static initialiser, while the process still has one thread: network
// namespaces belong to threads, and every socket, the interface listing and the `ip` child processes
// of these tests then live in it. Under CTest each test is a process of its own, so each starts with
// only an `lo` that is down; a whole binary run directly shares one namespace, and the fixture removes
// what it made. This needs root (CAP_SYS_ADMIN); without it the tests are skipped, or fail under CI.
struct NamespaceEntry {
    bool entered = false;
    std::string problem;
};

NamespaceEntry enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) == 0)
        return {true, {}};
    return {false, std::string("cannot make a private network namespace: unshare(CLONE_NEWNET): ") +
                       std::strerror(errno)};
}

const NamespaceEntry g_namespace = enterPrivateNetwork();

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace

void PrivateNetworkTest::SetUp() {
    if (!g_namespace.entered) {
        if (underCi())
            FAIL() << g_namespace.problem;
        GTEST_SKIP() << g_namespace.problem;
    }
    ip({"link", "set", "lo", "up"});
}

void PrivateNetworkTest::TearDown() {
    for (const QString& link : m_links)
        QProcess::execute(QStringLiteral("ip"), {"link", "del", link});
    m_links.clear();
}

void PrivateNetworkTest::ip(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ip"), arguments);
    const bool finished = process.waitForFinished(30000);
    ASSERT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "ip " << arguments.join(' ').toStdString() << ": " << process.readAll().toStdString()
        << process.errorString().toStdString();
}

void PrivateNetworkTest::addLinkPair(const QString& name, const QString& peer) {
    ip({"link", "add", name, "type", "veth", "peer", "name", peer});
    m_links.append(name); // deleting one end deletes the pair
    ip({"link", "set", name, "up"});
    ip({"link", "set", peer, "up"});
}

void PrivateNetworkTest::addAddress(const QString& link, const QString& cidr) {
    if (cidr.contains(QLatin1Char(':')))
        ip({"-6", "addr", "add", cidr, "dev", link, "nodad"});
    else
        ip({"addr", "add", cidr, "dev", link});
}

} // namespace tavro::testing
