#include "remote/NetworkInterfaces.h"

#include "base/Printer.h"
#include "support/PrivateNetwork.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::testing;

namespace {

class NetworkInterfacesNetnsTest : public PrivateNetworkTest {};

TEST_F(NetworkInterfacesNetnsTest, ListsEveryIPv4AddressOfTheMachineInSystemOrder) {
    // ASSERT_NO_FATAL_FAILURE ends the test at once if a helper failed, so a half-built network is
    // never listed.
    ASSERT_NO_FATAL_FAILURE(addLinkPair("lo0", "lo1"));
    ASSERT_NO_FATAL_FAILURE(addAddress("lo0", "10.10.0.1/24"));
    ASSERT_NO_FATAL_FAILURE(addLinkPair("en0", "en9"));
    ASSERT_NO_FATAL_FAILURE(addAddress("en0", "10.20.0.1/24"));
    ASSERT_NO_FATAL_FAILURE(addAddress("en0", "10.20.0.2/24"));
    ASSERT_NO_FATAL_FAILURE(addLinkPair("v6only", "v6peer"));
    ASSERT_NO_FATAL_FAILURE(addAddress("v6only", "fd00::1/64"));

    // The capture collects what getNetworkInterfaces prints; the size check dumps it on failure.
    PrintCapture capture;
    const InterfaceInfoList list = getNetworkInterfaces();

    struct Expected {
        QString name, address, type;
    };
    // lo0 was made before en0, so the system lists it first; en0's addresses keep the order in which
    // they were added. lo1, en9 and the IPv6-only pair carry no IPv4 address and do not appear.
    const std::vector<Expected> expected{{"lo", "127.0.0.1", "Loopback"},
                                         {"lo0", "10.10.0.1", "Loopback"},
                                         {"en0", "10.20.0.1", "Wi-Fi"},
                                         {"en0", "10.20.0.2", "Wi-Fi"}};
    ASSERT_EQ(list.size(), qsizetype(expected.size())) << capture.lines().join('\n').toStdString();
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i].name) << i;
        EXPECT_EQ(list[i].ipAddress, expected[i].address) << i;
        EXPECT_EQ(list[i].type, expected[i].type) << i;
        ids.insert(list[i].id);
    }
    // Every entry has an id of its own, even the two that share en0.
    EXPECT_EQ(ids.size(), list.size());
    // The whole list is printed as one line with each address quoted.
    ASSERT_EQ(capture.lines().size(), 1);
    for (const Expected& e : expected)
        EXPECT_TRUE(capture.lines()[0].contains("\"" + e.address + "\"")) << capture.lines()[0].toStdString();
}

} // namespace
