// Tests that need interfaces of chosen names (lo0, lo1, en0) make them in the private network
// namespace that this test binary enters before main (it links tavro_private_network).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace tavro::testing {

// For the SetUp of a test that needs the namespace: fails under CI (CI=true) and skips elsewhere when
// it could not be made. The caller stops when the test has failed or is skipped.
void requirePrivateNetwork();

// A setting of the namespace's network stack, such as "ipv4/tcp_wmem" under /proc/sys/net, for as
// long as this object lives; fails the test when it cannot be written. Only the namespace sees it.
class NetworkSetting {
public:
    NetworkSetting(const QString& name, const QByteArray& value);
    ~NetworkSetting();
    NetworkSetting(const NetworkSetting&) = delete;
    NetworkSetting& operator=(const NetworkSetting&) = delete;

private:
    QString m_path;
    QByteArray m_before; // empty when nothing was written
};

class PrivateNetworkTest : public ::testing::Test {
protected:
    // Fails under CI (CI=true) and skips elsewhere when the namespace could not be made.
    void SetUp() override;
    void TearDown() override;

    // Runs `ip` with the arguments and fails the test when it does not succeed.
    void ip(const QStringList& arguments);
    // A veth pair, both ends up; veth takes any names and carries no loopback flag.
    void addLinkPair(const QString& name, const QString& peer);
    void addAddress(const QString& link, const QString& cidr);

private:
    QStringList m_links;
};

} // namespace tavro::testing
