#include "PrivateNetwork.h"

#include "tests/support/NetworkNamespace.h"

#include <QFile>
#include <QProcess>

namespace tavro::testing {

// The namespace is entered before main (tests/support/NetworkNamespace.cpp), and every socket, the
// interface listing and the `ip` child processes of these tests live in it. Under CTest each test is a
// process of its own, so each starts with only `lo`; a whole binary run directly shares one namespace,
// and the fixture removes what it made. This needs root; without it the tests are skipped, or fail
// under CI.
void requirePrivateNetwork() {
    const NetworkNamespace& entry = privateNetworkNamespace();
    if (!entry.entered) {
        if (underCi())
            FAIL() << entry.problem;
        GTEST_SKIP() << entry.problem;
    }
}

void PrivateNetworkTest::SetUp() {
    requirePrivateNetwork();
}

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

// Written only inside the namespace: the same file outside it is the machine's own setting.
NetworkSetting::NetworkSetting(const QString& name, const QByteArray& value)
    : m_path(QStringLiteral("/proc/sys/net/") + name) {
    if (!privateNetworkNamespace().entered) {
        ADD_FAILURE() << "not in a network namespace of its own: " << name.toStdString() << " is not changed";
        return;
    }
    QFile file(m_path);
    const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    if (before.isEmpty() || !writeFile(m_path, value)) {
        ADD_FAILURE() << "cannot set " << m_path.toStdString() << " to " << value.toStdString();
        return;
    }
    m_before = before;
}

NetworkSetting::~NetworkSetting() {
    if (!m_before.isEmpty())
        writeFile(m_path, m_before);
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
