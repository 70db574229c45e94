#include <gtest/gtest.h>

#include <ostream>

#include "platform/host/HostNetInterfaces.h"
#include "platform/sim/SimDesktop.h"
#include "remote/Remote.h"
#include "support/QtPrinters.h"

using namespace lark;
using platform::NetAddress;

namespace {

struct PeerCase {
    const char* address;
    bool passes;
    friend void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.address; }
};

class RemotePeerRule : public ::testing::TestWithParam<PeerCase> {};

TEST_P(RemotePeerRule, Decides) {
    const QHostAddress a(QString::fromLatin1(GetParam().address));
    ASSERT_FALSE(a.isNull()) << GetParam().address;
    EXPECT_EQ(Remote::isPrivate(a), GetParam().passes) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RemotePeerRule,
    ::testing::Values(
        PeerCase{"10.0.0.1", true}, PeerCase{"10.255.255.255", true}, PeerCase{"127.0.0.1", true},
        PeerCase{"169.254.3.4", true}, PeerCase{"169.253.3.4", false}, PeerCase{"172.16.0.1", true},
        PeerCase{"172.31.0.1", true}, PeerCase{"172.15.255.255", false},
        PeerCase{"172.32.0.1", false}, PeerCase{"192.168.1.5", true},
        PeerCase{"192.169.1.5", false}, PeerCase{"100.64.0.1", false}, PeerCase{"8.8.8.8", false},
        PeerCase{"11.0.0.1", false}, PeerCase{"::1", true}, PeerCase{"fe80::1", true},
        PeerCase{"febf::1", true}, PeerCase{"fec0::1", false}, PeerCase{"fc00::1", true},
        PeerCase{"fd00::1", true}, PeerCase{"fe00::1", false}, PeerCase{"2001:db8::1", false},
        PeerCase{"::", false}, PeerCase{"::ffff:192.168.1.5", true},
        PeerCase{"::ffff:10.1.2.3", true}, PeerCase{"::ffff:8.8.8.8", false},
        PeerCase{"::192.168.1.5", false}, PeerCase{"64:ff9b::c0a8:105", false}),
    [](const auto& info) {
        std::string s = info.param.address;
        for (char& c : s)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return s;
    });

TEST(RemotePeerRule, OnlyAnAddressCanPass) {
    EXPECT_FALSE(Remote::isPrivate(QHostAddress()));
    const uint8_t three[3] = {192, 168, 1};
    const uint8_t five[5] = {192, 168, 1, 2, 3};
    EXPECT_FALSE(Remote::isPrivate4(three));
    EXPECT_FALSE(Remote::isPrivate4(five));
}

NetAddress v4(const char* name, const char* address, bool up = true, bool loopback = false) {
    return {QString::fromLatin1(name), up, loopback, true, QString::fromLatin1(address)};
}
// An interface up but without a carrier (a cable out, a bridge with no member up).
NetAddress idle(NetAddress a) {
    a.running = false;
    return a;
}
// A device with no hardware behind it: a container or VM bridge, a tunnel.
NetAddress virtualOne(NetAddress a) {
    a.virtualDevice = true;
    return a;
}
NetAddress v6(const char* name, const char* address) {
    return {QString::fromLatin1(name), true, false, false, QString::fromLatin1(address)};
}

struct LanCase {
    const char* name;
    std::vector<NetAddress> addresses;
    std::optional<QString> expected;
    friend void PrintTo(const LanCase& c, std::ostream* os) { *os << c.name; }
};

class RemoteLanAddress : public ::testing::TestWithParam<LanCase> {};

TEST_P(RemoteLanAddress, Picks) {
    sim::SimDesktop desk;
    desk.netInterfaces().setAddresses(GetParam().addresses);
    EXPECT_EQ(Remote::lanAddress(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, RemoteLanAddress,
    ::testing::Values(
        LanCase{
            "En0WinsOverAnEarlierInterface",
            {v4("lo", "127.0.0.1", true, true), v4("eth1", "10.0.0.7"), v4("en0", "192.168.0.9")},
            "192.168.0.9"},
        LanCase{"FirstPrivateOtherwise",
                {v4("wlan0", "172.20.1.2"), v4("eth0", "192.168.1.3")},
                "172.20.1.2"},
        LanCase{"NeverLoopbackOrLinkLocal",
                {v4("en0", "169.254.1.1"), v4("eth0", "127.0.0.2"), v4("eth1", "192.168.5.5")},
                "192.168.5.5"},
        LanCase{"LoopbackInterfaceSkipped", {v4("lo", "10.1.1.1", true, true)}, std::nullopt},
        LanCase{"DownInterfaceSkipped",
                {v4("en0", "192.168.0.9", false), v4("eth0", "10.0.0.1")},
                "10.0.0.1"},
        LanCase{"PublicAndSharedSkipped",
                {v4("eth0", "8.8.8.8"), v4("eth1", "100.64.0.1"), v4("eth2", "172.32.0.1")},
                std::nullopt},
        LanCase{"IPv6Ignored", {v6("en0", "fd00::1"), v6("eth0", "fe80::1")}, std::nullopt},
        LanCase{"MalformedTextSkipped",
                {v4("eth0", "192.168.1"), v4("eth1", "192.168.1.300"), v4("eth2", "10.0.0.5")},
                "10.0.0.5"},
        LanCase{"None", {}, std::nullopt},
        // What the phone can reach comes first, whatever the listing order.
        LanCase{"AnIdleContainerBridgeListedFirstLosesToTheWifi",
                {virtualOne(idle(v4("docker0", "172.17.0.1"))), v4("wlp2s0", "192.168.0.23")},
                "192.168.0.23"},
        LanCase{"ARunningBridgeLosesToARealInterface",
                {virtualOne(v4("virbr0", "192.168.122.1")), v4("enp3s0", "10.0.0.8")},
                "10.0.0.8"},
        LanCase{"ARealInterfaceWithoutCarrierLosesToARunningBridge",
                {idle(v4("enp3s0", "10.0.0.8")), virtualOne(v4("br0", "192.168.1.4"))},
                "192.168.1.4"},
        LanCase{"WithoutAnyCarrierTheRealInterfaceFirst",
                {virtualOne(idle(v4("docker0", "172.17.0.1"))), idle(v4("eth0", "10.0.0.8"))},
                "10.0.0.8"},
        LanCase{"AnIdleBridgeAloneIsStillOffered",
                {virtualOne(idle(v4("docker0", "172.17.0.1")))},
                "172.17.0.1"},
        LanCase{"En0OnlyAmongEquals",
                {v4("wlan0", "192.168.0.5"), idle(v4("en0", "192.168.0.9"))},
                "192.168.0.5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteLanAddressList, UnreadableInterfacesGiveNone) {
    sim::SimDesktop desk;
    desk.netInterfaces().setReadable(false);
    EXPECT_EQ(Remote::lanAddress(), std::nullopt);
}

} // namespace

namespace {

// The real interfaces of this machine: the loopback is listed as such, and whatever the
// network, the LAN address is never a loopback or link-local one.
TEST(RemoteHostInterfaces, ListTheLoopbackAndNeverOfferIt) {
    host::HostNetInterfaces real;
    auto* previous = platform::Installed<platform::NetInterfaces>::set(&real);
    const auto list = real.addresses();
    const auto lan = Remote::lanAddress();
    platform::Installed<platform::NetInterfaces>::set(previous);

    ASSERT_TRUE(list);
    const auto loopback = std::find_if(list->begin(), list->end(), [](const NetAddress& a) {
        return a.ipv4 && a.address == QLatin1String("127.0.0.1");
    });
    ASSERT_NE(loopback, list->end());
    EXPECT_TRUE(loopback->loopback);
    EXPECT_TRUE(loopback->up);
    EXPECT_TRUE(loopback->running);
    EXPECT_TRUE(loopback->virtualDevice) << "no hardware behind the loopback";
    if (lan) {
        EXPECT_FALSE(lan->startsWith("127.")) << lan->toStdString();
        EXPECT_FALSE(lan->startsWith("169.254.")) << lan->toStdString();
    }
}

} // namespace
