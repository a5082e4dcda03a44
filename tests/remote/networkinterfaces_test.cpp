/*
 * Checks interface naming and listing. interfaceType is checked on a table of names, one rule per
 * case. getNetworkInterfaces is checked with its system query and release replaced by lambdas that
 * hand out a FakeInterfaceList, a chained ifaddrs list built by hand. That covers entries a real
 * machine seldom shows: missing names or addresses, and non-IPv4 families. Two further tests cover
 * a missing list and a list with no IPv4 address. The last test reads the real machine twice to
 * show that only the ids change between calls.
 */
#include "remote/NetworkInterfaces.h"

#include "base/Printer.h"

#include <QSet>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <deque>

using namespace tavro;

namespace {

struct TypeCase {
    const char* name;
    const char* type;
};

// Lets gtest name each case by its interface name instead of dumping the struct's bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

class InterfaceTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(InterfaceTypeTest, GivesTheDisplayTypeOfTheFirstMatchingRule) {
    EXPECT_EQ(interfaceType(QString::fromUtf8(GetParam().name)), QString::fromUtf8(GetParam().type));
}

// Matching is case-sensitive ("EN0" and "Lo0" are Unknown). Only "en0" is Wi-Fi, while every other
// en name, even a bare "en" or "en00", is Ethernet. Names from other systems, such as "eth0" and
// "wlan0", are Unknown.
INSTANTIATE_TEST_SUITE_P(
    Names, InterfaceTypeTest,
    ::testing::Values(TypeCase{"en0", "Wi-Fi"}, TypeCase{"en1", "Ethernet"}, TypeCase{"en5", "Ethernet"},
                      TypeCase{"en", "Ethernet"}, TypeCase{"en00", "Ethernet"}, TypeCase{"bridge0", "Bridge"},
                      TypeCase{"bridge", "Bridge"}, TypeCase{"ap1", "Thunderbolt Bridge"},
                      TypeCase{"awdl0", "AirDrop/Continuity"}, TypeCase{"p2p0", "Peer-to-Peer"},
                      TypeCase{"lo0", "Loopback"}, TypeCase{"lo", "Loopback"}, TypeCase{"lo1", "Loopback"},
                      TypeCase{"utun3", "VPN"}, TypeCase{"", "Unknown"}, TypeCase{"gif0", "Unknown"},
                      TypeCase{"llw0", "Unknown"}, TypeCase{"EN0", "Unknown"}, TypeCase{"Lo0", "Unknown"},
                      TypeCase{"eth0", "Unknown"}, TypeCase{"wlan0", "Unknown"}, TypeCase{"e", "Unknown"}));

// A hand-made operating-system list, to walk entries that a real machine rarely shows.
class FakeInterfaceList {
public:
    // The sockaddr lives in its own deque, so the pointer stored in the entry stays valid as more
    // are added.
    FakeInterfaceList& ipv4(const char* name, const char* address) {
        sockaddr_in& in = m_in.emplace_back();
        in.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        return add(name, reinterpret_cast<sockaddr*>(&in));
    }
    FakeInterfaceList& ipv6(const char* name, const char* address) {
        sockaddr_in6& in6 = m_in6.emplace_back();
        in6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &in6.sin6_addr);
        return add(name, reinterpret_cast<sockaddr*>(&in6));
    }
    FakeInterfaceList& link(const char* name) {
        sockaddr_ll& ll = m_ll.emplace_back();
        ll.sll_family = AF_PACKET;
        return add(name, reinterpret_cast<sockaddr*>(&ll));
    }
    // emplace_back value-initializes the ifaddrs, so the new entry's ifa_next is null and ends the
    // list. Only the previous entry is relinked to point at it.
    FakeInterfaceList& add(const char* name, sockaddr* address) {
        ifaddrs& entry = m_entries.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_addr = address;
        if (m_entries.size() > 1)
            m_entries[m_entries.size() - 2].ifa_next = &entry;
        return *this;
    }
    // An empty list gives null, like a query that found nothing.
    ifaddrs* first() { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    std::deque<ifaddrs> m_entries; // a deque keeps addresses stable while it grows
    std::deque<sockaddr_in> m_in;
    std::deque<sockaddr_in6> m_in6;
    std::deque<sockaddr_ll> m_ll;
};

// From nine entries only four survive, in list order. The AF_PACKET link, both IPv6 entries, en0
// with no address and the unnamed IPv4 entry are all dropped.
TEST(NetworkInterfacesTest, KeepsIPv4EntriesInListOrderAndSkipsIncompleteAndOtherFamilies) {
    sockaddr_in unnamed{};
    unnamed.sin_family = AF_INET;
    FakeInterfaceList list;
    list.link("lo0")
        .ipv4("lo0", "127.0.0.1")
        .ipv6("lo0", "::1")
        .add("en0", nullptr)
        .add(nullptr, reinterpret_cast<sockaddr*>(&unnamed))
        .ipv4("en0", "192.168.1.20")
        .ipv4("en0", "10.0.0.7")
        .ipv6("utun3", "fd00::1")
        .ipv4("bridge0", "169.254.3.4");
    int releases = 0;
    PrintCapture capture;
    // The first lambda stands in for the system query and the second for its release. The release
    // must get back the same head pointer.
    const InterfaceInfoList result = getNetworkInterfaces(
        [&](ifaddrs** out) {
            *out = list.first();
            return 0;
        },
        [&](ifaddrs* released) {
            EXPECT_EQ(released, list.first());
            ++releases;
        });

    struct Expected {
        QString name, address, type;
    };
    const std::vector<Expected> expected{{"lo0", "127.0.0.1", "Loopback"},
                                         {"en0", "192.168.1.20", "Wi-Fi"},
                                         {"en0", "10.0.0.7", "Wi-Fi"},
                                         {"bridge0", "169.254.3.4", "Bridge"}};
    ASSERT_EQ(result.size(), qsizetype(expected.size()));
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < result.size(); ++i) {
        EXPECT_EQ(result[i].name, expected[i].name) << i;
        EXPECT_EQ(result[i].ipAddress, expected[i].address) << i;
        EXPECT_EQ(result[i].type, expected[i].type) << i;
        EXPECT_FALSE(result[i].id.isNull());
        ids.insert(result[i].id);
    }
    EXPECT_EQ(ids.size(), result.size());
    // The list is released exactly once, after the walk.
    EXPECT_EQ(releases, 1);
    // The whole list is one line.
    ASSERT_EQ(capture.lines().size(), 1);
    for (const Expected& e : expected)
        EXPECT_TRUE(capture.lines()[0].contains(e.address));
}

// Neither a failing query (-1) nor a succeeding one that yields no list prints anything. Neither
// calls the release.
TEST(NetworkInterfacesTest, NoSystemListGivesAnEmptyListAndPrintsNothing) {
    PrintCapture capture;
    int releases = 0;
    const auto release = [&](ifaddrs*) { ++releases; };
    EXPECT_TRUE(getNetworkInterfaces([](ifaddrs**) { return -1; }, release).isEmpty());
    EXPECT_TRUE(getNetworkInterfaces(
                    [](ifaddrs** out) {
                        *out = nullptr;
                        return 0;
                    },
                    release)
                    .isEmpty());
    EXPECT_TRUE(capture.lines().isEmpty());
    EXPECT_EQ(releases, 0);
}

TEST(NetworkInterfacesTest, AListWithoutIPv4IsPrintedEmpty) {
    FakeInterfaceList list;
    list.link("lo").ipv6("lo", "::1");
    PrintCapture capture;
    EXPECT_TRUE(getNetworkInterfaces(
                    [&](ifaddrs** out) {
                        *out = list.first();
                        return 0;
                    },
                    [](ifaddrs*) {})
                    .isEmpty());
    // A list that exists but holds no IPv4 entry is still printed, as an empty array.
    EXPECT_EQ(capture.lines(), QStringList{"[]"});
}

TEST(NetworkInterfacesTest, TwoListingsOfTheMachineDifferOnlyInIds) {
    PrintCapture capture;
    const InterfaceInfoList first = getNetworkInterfaces();
    const InterfaceInfoList second = getNetworkInterfaces();
    // The message assumes loopback always has an IPv4 address on the test machine.
    ASSERT_FALSE(first.isEmpty()) << "the loopback address is always listed";
    ASSERT_EQ(first.size(), second.size());
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, second[i].name);
        EXPECT_EQ(first[i].ipAddress, second[i].ipAddress);
        EXPECT_EQ(first[i].type, second[i].type);
        ids.insert(first[i].id);
        ids.insert(second[i].id);
    }
    // Each call makes fresh ids: 2 × size distinct values, with none shared between the two
    // listings.
    EXPECT_EQ(ids.size(), first.size() * 2);
    // One printed line per call.
    EXPECT_EQ(capture.lines().size(), 2);
}

} // namespace
