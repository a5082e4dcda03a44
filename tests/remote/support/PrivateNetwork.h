// Tests that need interfaces of chosen names (lo0, lo1, en0) make them in the private network
// namespace that this test binary enters before main (it links tavro_private_network).
#pragma once

#include <QStringList>
#include <gtest/gtest.h>

namespace tavro::testing {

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
