// The link's command socket over loopback on free ports: one holder of the port, passed on when
// it stops, every waiting datagram read in order, the sender check and the peer named to the
// sound layer; and the sound layer's choice of destinations.
#include "audio/UdpLink.h"
#include "FakeKiwiSupport.h"
#include "HostNetworkEntries.h"
#include "WaitFor.h"
#include "platform/sound/UdpSender.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace vp;
using namespace vp::test;

namespace {

class LinkSocket : public ::testing::Test {
protected:
    ScopedFakeKiwiSupport sound;
    std::vector<UdpCommand> obeyed;
    UdpLink::Obey obey = [this](const UdpCommand& c) { obeyed.push_back(c); };

    void SetUp() override { setUdpLinkPorts({.command = 0}); }
    void TearDown() override { setUdpLinkPorts({}); }

    static void sendTo(quint16 port, const QByteArray& datagram) {
        QUdpSocket peer;
        ASSERT_EQ(peer.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
    }
    std::vector<UdpCommandWord> words() const {
        std::vector<UdpCommandWord> w;
        for (const UdpCommand& c : obeyed)
            w.push_back(c.word);
        return w;
    }
};

QList<QNetworkAddressEntry> oneNetwork() {
    QNetworkAddressEntry entry;
    entry.setIp(QHostAddress("192.168.7.10"));
    entry.setPrefixLength(24);
    return {entry};
}

} // namespace

TEST_F(LinkSocket, EveryWaitingDatagramIsReadInOrder) {
    QUdpSocket socket;
    UdpLink link(socket, nullptr);
    link.start();
    ASSERT_TRUE(link.receivesCommands());
    const quint16 port = socket.localPort();
    // Loopback datagrams are queued at the socket before each send returns.
    for (const char* d : {"ofreq:7100000", "hello", "vrxct:", "07mode:3", "staud:1"})
        sendTo(port, d);
    link.receivePending(obey);
    ASSERT_EQ(words(), (std::vector<UdpCommandWord>{UdpCommandWord::Frequency, UdpCommandWord::StatusQuery,
                                                    UdpCommandWord::Mode, UdpCommandWord::Stream}));
    EXPECT_EQ(obeyed[2].value, "3");
    EXPECT_FALSE(socket.hasPendingDatagrams());

    // A long datagram is read cut, and still answered.
    obeyed.clear();
    sendTo(port, "vrxct:" + QByteArray(60000, 'x'));
    sendTo(port, "mode:1");
    link.receivePending(obey);
    EXPECT_EQ(words(), (std::vector<UdpCommandWord>{UdpCommandWord::StatusQuery, UdpCommandWord::Mode}));
}

TEST_F(LinkSocket, TheFirstLinkToStartOwnsTheCommandPort) {
    QUdpSocket firstSocket, secondSocket;
    UdpLink first(firstSocket, nullptr), second(secondSocket, nullptr);
    first.start();
    ASSERT_TRUE(first.receivesCommands());
    const quint16 port = firstSocket.localPort();
    setUdpLinkPorts({.command = port});

    // Another link finds the port taken and runs without commands.
    second.start();
    EXPECT_FALSE(second.receivesCommands());
    EXPECT_TRUE(second.hasStarted());

    // Starting the owner again keeps its socket: a command waiting there is not lost.
    sendTo(port, "vrxct:");
    first.start();
    EXPECT_TRUE(first.receivesCommands());
    EXPECT_EQ(firstSocket.localPort(), port);
    first.receivePending(obey);
    EXPECT_EQ(words(), std::vector<UdpCommandWord>{UdpCommandWord::StatusQuery});

    // Once the port is free again, the next start of the other link takes it.
    firstSocket.close();
    second.start();
    EXPECT_TRUE(second.receivesCommands());
    EXPECT_EQ(secondSocket.localPort(), port);
}

TEST_F(LinkSocket, AStoppedHolderPassesThePortOnAndTheLastStopForgetsTheSender) {
    QUdpSocket firstSocket, secondSocket, thirdSocket;
    UdpLink first(firstSocket, nullptr, oneNetwork), second(secondSocket, nullptr, oneNetwork),
        third(thirdSocket, nullptr, oneNetwork);
    second.setOrder(2);
    third.setOrder(1);
    first.start();
    ASSERT_TRUE(first.receivesCommands());
    const quint16 port = firstSocket.localPort();
    setUdpLinkPorts({.command = port});
    second.start();
    third.start();
    // A neighbour steers the program.
    first.take("vrxct:", QHostAddress("192.168.7.99"), obey);

    // The holder stops: the link lowest in order takes the port at once, and the neighbour
    // steers that one.
    first.stop();
    EXPECT_FALSE(first.receivesCommands());
    EXPECT_TRUE(third.receivesCommands());
    EXPECT_EQ(thirdSocket.localPort(), port);
    EXPECT_FALSE(second.receivesCommands());
    EXPECT_EQ(sound.fake.udpPeers, std::vector<uint32_t>{0xC0A80763});
    // A link that waits stops without a change; once none is left, the sender is forgotten.
    second.stop();
    EXPECT_TRUE(third.receivesCommands());
    EXPECT_EQ(sound.fake.udpPeers, std::vector<uint32_t>{0xC0A80763});
    third.stop();
    EXPECT_FALSE(third.receivesCommands());
    EXPECT_EQ(sound.fake.udpPeers, (std::vector<uint32_t>{0xC0A80763, 0}));
    // Nothing listens on the port.
    QUdpSocket other;
    EXPECT_TRUE(other.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress));
}

TEST_F(LinkSocket, SendersOutsideTheHostsSubnetsAreDroppedAndTheLastAcceptedIsThePeer) {
    QUdpSocket socket;
    int listings = 0;
    UdpLink link(socket, nullptr, [&] {
        ++listings;
        return oneNetwork();
    });
    const struct {
        const char* datagram;
        const char* sender;
        bool obeyed;
    } cases[] = {
        {"vrxct:", "192.168.7.99", true},  // on the host's own subnet
        {"vrxct:", "192.168.8.1", false},  // another network
        {"staud:1", "203.0.113.5", false}, // far away
        {"hello", "192.168.7.50", false},  // a neighbour, but no command
        {"mode:3", "127.0.0.1", true},     // this host
        {"ofreq:1", "::ffff:192.168.7.42", true},
        {"vrxct:", "192.168.7.10", true}, // this host by its network address
        {"vrxct:", "::ffff:192.168.7.10", true},
    };
    for (const auto& c : cases)
        link.take(c.datagram, QHostAddress(QString::fromLatin1(c.sender)), obey);
    EXPECT_EQ(words(), (std::vector<UdpCommandWord>{UdpCommandWord::StatusQuery, UdpCommandWord::Mode,
                                                    UdpCommandWord::Frequency, UdpCommandWord::StatusQuery,
                                                    UdpCommandWord::StatusQuery}));
    // The peer follows the accepted commands only: a sender on 127.0.0.1 clears it, a sender at
    // one of the host's own addresses is named like any other (the sound layer then sends there
    // instead of to 127.0.0.1).
    EXPECT_EQ(sound.fake.udpPeers,
              (std::vector<uint32_t>{0xC0A80763, 0, 0xC0A8072A, 0xC0A8070A, 0xC0A8070A}));
    // A run of strangers does not list the interfaces once per datagram.
    for (int i = 0; i < 1000; ++i)
        link.take("vrxct:", QHostAddress("198.51.100.7"), obey);
    EXPECT_LT(listings, 10);
    EXPECT_EQ(obeyed.size(), 5u);
}

// The sender check reads the host's networks as they are now, at most once a second: a sender
// accepted while the host was on its network is dropped once the host has left that network,
// and taken again when the host is back.
TEST_F(LinkSocket, TheSenderCheckFollowsTheHostsNetworksAsTheyAreNow) {
    QUdpSocket socket;
    QList<QNetworkAddressEntry> host = oneNetwork();
    int listings = 0;
    UdpLink link(socket, nullptr, [&] {
        ++listings;
        return host;
    });
    const QHostAddress neighbour("192.168.7.99");
    link.take("vrxct:", neighbour, obey);
    ASSERT_EQ(obeyed.size(), 1u);
    host.clear(); // the host left the network (roaming, a VPN gone)
    link.take("vrxct:", neighbour, obey);
    EXPECT_EQ(obeyed.size(), 2u) << "a reading less than a second old still counts";
    const int before = listings;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() <= 1100)
        QTest::qWait(50);
    link.take("vrxct:", neighbour, obey);
    EXPECT_EQ(obeyed.size(), 2u) << "dropped once the reading is a second old";
    EXPECT_EQ(listings, before + 1);
    host = oneNetwork();
    waited.start();
    while (waited.elapsed() <= 1100)
        QTest::qWait(50);
    link.take("vrxct:", neighbour, obey);
    EXPECT_EQ(obeyed.size(), 3u) << "taken again when the host is back on the network";
}

TEST(UdpSenderPeer, DatagramsGoWhereTheCommandCameFromOnce) {
    // This host: 192.168.7.10 on 192.168.7.0/24 and 10.1.2.3 on 10.1.0.0/16.
    const auto host = [] { return QList{hostNetwork("192.168.7.10", 24), hostNetwork("10.1.2.3", 16)}; };
    std::vector<std::string> lines;
    sound::UdpSender sender([&](std::string_view line) { lines.emplace_back(line); }, host);
    // No command yet: 127.0.0.1 alone.
    EXPECT_EQ(sender.destinations(), std::vector<uint32_t>{sound::kLoopbackAddress});
    const struct {
        uint32_t peer;
        std::vector<uint32_t> destinations;
    } cases[] = {
        {0x7F000001, {sound::kLoopbackAddress}},             // a program on 127.0.0.1
        {0xC0A8070A, {0xC0A8070A}},                          // this host's own address, instead of 127.0.0.1
        {0xC0A80763, {sound::kLoopbackAddress, 0xC0A80763}}, // a neighbour in the subnet
        {0x0A010203, {0x0A010203}},                          // this host on its other network
        {0x7F000001, {sound::kLoopbackAddress}},             // back on 127.0.0.1
        {0x0A010204, {sound::kLoopbackAddress, 0x0A010204}},
        {0x0A01FFFF, {sound::kLoopbackAddress}}, // a broadcast address
        {0xC0A8070A, {0xC0A8070A}},
        {0, {sound::kLoopbackAddress}}, // cleared
    };
    for (const auto& c : cases) {
        sender.setPeer(c.peer);
        EXPECT_EQ(sender.destinations(), c.destinations) << sound::ipv4Text(c.peer);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "UDP: datagrams go to 192.168.7.10 (this host) instead of 127.0.0.1",
                         "UDP: datagrams also go to 192.168.7.99",
                         "UDP: datagrams go to 10.1.2.3 (this host) instead of 127.0.0.1",
                         "UDP: datagrams also go to 10.1.2.4",
                         "UDP: peer 10.1.255.255 refused (broadcast, multicast or reserved address)",
                         "UDP: datagrams go to 192.168.7.10 (this host) instead of 127.0.0.1"}));
}

TEST(UdpSenderPeer, DestinationsFollowTheHostsAddressesAsTheyAreNow) {
    // This host: 192.168.7.10 on 192.168.7.0/24. A DHCP renewal may give it 192.168.7.20 (and
    // 192.168.7.10 to another machine), roaming may put it on 10.1.0.0/16 alone, and it may be
    // given its neighbour's address.
    const QList first{hostNetwork("192.168.7.10", 24)};
    const QList renewed{hostNetwork("192.168.7.20", 24)};
    const QList roamed{hostNetwork("10.1.2.3", 16)};
    const QList neighbours{hostNetwork("192.168.7.99", 24)};
    const QList<QNetworkAddressEntry>* host = &first;
    int listings = 0;
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    std::vector<std::string> lines;
    sound::UdpSender sender([&](std::string_view line) { lines.emplace_back(line); },
                            [&] {
                                ++listings;
                                return *host;
                            },
                            [&] { return now; });
    // Where the datagrams that must reach 127.0.0.1 alone arrive.
    QUdpSocket local;
    ASSERT_TRUE(local.bind(QHostAddress::LocalHost, 0));

    constexpr uint32_t kLoopback = sound::kLoopbackAddress, kOwn = 0xC0A8070A, kNeighbour = 0xC0A80763;
    const std::string here = "UDP: datagrams go to 192.168.7.10 (this host) instead of 127.0.0.1";
    const std::string gone =
        "UDP: 192.168.7.10 is no longer this host's address: datagrams go to 127.0.0.1 alone";
    const std::string alsoOwn = "UDP: datagrams also go to 192.168.7.10";
    const std::string also = "UDP: datagrams also go to 192.168.7.99";
    const std::string away =
        "UDP: 192.168.7.99 is outside this host's networks: datagrams go to 127.0.0.1 alone";
    const std::string taken = "UDP: 192.168.7.99 is this host's address now: datagrams go to 127.0.0.1 alone";
    const std::string hereNeighbours = "UDP: datagrams go to 192.168.7.99 (this host) instead of 127.0.0.1";
    const std::string goneNeighbours =
        "UDP: 192.168.7.99 is no longer this host's address: datagrams go to 127.0.0.1 alone";
    const struct {
        const QList<QNetworkAddressEntry>* host; // the host's networks from this step on
        int afterMs;                             // since the step before
        std::optional<uint32_t> command;         // a command's sender; none: a send
        std::vector<uint32_t> destinations;
        std::string line; // logged by this step, "" for none
    } steps[] = {
        // A program on this host sends from its LAN address and listens on 0.0.0.0.
        {&first, 0, kOwn, {kOwn}, here},
        // The address goes between two sends (it may be a neighbour's now), and comes back.
        {&renewed, 1000, {}, {kLoopback}, gone},
        {&renewed, 1000, {}, {kLoopback}, ""},
        {&first, 1000, {}, {kOwn}, here},
        // Each command judges its sender as the host is now: once the host no longer has the
        // address, a command from it comes from another machine in the subnet; once the host has
        // it again, from a program here.
        {&renewed, 1000, kOwn, {kLoopback, kOwn}, alsoOwn},
        {&first, 1000, kOwn, {kOwn}, here},
        // Within a second of the last reading the host is not read again: the change shows at
        // the first send or command a second after it.
        {&renewed, 400, {}, {kOwn}, ""},
        {&renewed, 400, kOwn, {kOwn}, ""},
        {&renewed, 200, kOwn, {kLoopback, kOwn}, alsoOwn},
        // A command within that second is judged at the next reading, a send's as well.
        {&first, 500, kOwn, {kLoopback, kOwn}, ""},
        {&first, 500, {}, {kOwn}, here},
        // A new sender is checked against the host as it is at once: a neighbour in the subnet.
        {&first, 0, kNeighbour, {kLoopback, kNeighbour}, also},
        // The host roams off the neighbour's subnet between two sends, and back.
        {&roamed, 1000, {}, {kLoopback}, away},
        {&first, 1000, {}, {kLoopback, kNeighbour}, also},
        // The same between two commands.
        {&roamed, 1000, kNeighbour, {kLoopback}, away},
        {&first, 1000, kNeighbour, {kLoopback, kNeighbour}, also},
        // The host is given the neighbour's address: 127.0.0.1 alone, never twice to this host;
        // and so on after the host has lost it again (another machine may hold it by then),
        // until the neighbour's next command.
        {&neighbours, 1000, {}, {kLoopback}, taken},
        {&first, 1000, {}, {kLoopback}, ""},
        {&first, 1000, kNeighbour, {kLoopback, kNeighbour}, also},
        // The host is given the address, and a program here sends from it: there alone, while
        // the host has it.
        {&neighbours, 1000, {}, {kLoopback}, taken},
        {&neighbours, 1000, kNeighbour, {kNeighbour}, hereNeighbours},
        {&first, 1000, {}, {kLoopback}, goneNeighbours},
        // The sender forgotten: 127.0.0.1 alone whatever the host's networks.
        {&renewed, 0, 0, {kLoopback}, ""},
        {&first, 1000, {}, {kLoopback}, ""},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        host = s.host;
        now += std::chrono::milliseconds(s.afterMs);
        const size_t linesBefore = lines.size();
        if (s.command) {
            sender.setPeer(*s.command);
        } else if (s.destinations == std::vector<uint32_t>{kLoopback}) {
            // A real send, to 127.0.0.1 alone. Sends that would leave the machine are left to
            // destinations() below, the list every send reads.
            const uint8_t byte = 7;
            EXPECT_EQ(sender.send(&byte, 1, local.localPort()), 1) << "step " << i;
            EXPECT_TRUE(waitFor([&] { return local.hasPendingDatagrams(); }, 10000)) << "step " << i;
            local.receiveDatagram();
        }
        EXPECT_EQ(sender.destinations(), s.destinations) << "step " << i;
        const std::vector<std::string> logged(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                              lines.end());
        EXPECT_EQ(logged, s.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.line})
            << "step " << i;
    }

    // A flood of commands and sends lists the host's networks at most once a second.
    sender.setPeer(kNeighbour);
    const int listingsBefore = listings;
    for (int i = 0; i < 3000; ++i) {
        now += std::chrono::milliseconds(1);
        sender.setPeer(kNeighbour);
        sender.destinations();
    }
    EXPECT_LE(listings - listingsBefore, 3);
    EXPECT_GE(listings - listingsBefore, 2);
}

// A command that comes within a second of the last reading waits for the next one. The host may
// lose the sender's address in between (a DHCP renewal gives it to another machine): a command
// from an address the host had at the reading before it is a program here, and once the address
// is gone the datagrams go to 127.0.0.1 alone, never to the address's next holder. A command
// that comes after the host was read without the address is the new holder's.
TEST(UdpSenderPeer, ACommandWaitingForTheNextReadingStaysOffAnAddressTheHostLostMeanwhile) {
    const QList first{hostNetwork("192.168.7.10", 24)};
    const QList renewed{hostNetwork("192.168.7.20", 24)};
    constexpr uint32_t kLoopback = sound::kLoopbackAddress, kOwn = 0xC0A8070A;
    const struct {
        int commandMs, renewalMs; // after the reading before the command
    } rows[] = {{300, 700}, {990, 995}, {10, 20}, {0, 999}, {999, 999}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "command at " << r.commandMs << " ms, renewal at " << r.renewalMs);
        const QList<QNetworkAddressEntry>* host = &first;
        const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
        auto now = start;
        auto at = [&](int ms) { now = start + std::chrono::milliseconds(ms); };
        std::vector<std::string> lines;
        sound::UdpSender sender([&](std::string_view line) { lines.emplace_back(line); },
                                [&] { return *host; }, [&] { return now; });
        // A program here sends from the LAN address: read at once, there alone.
        sender.setPeer(kOwn);
        ASSERT_EQ(sender.destinations(), std::vector<uint32_t>{kOwn});
        at(r.commandMs);
        sender.setPeer(kOwn); // the same sender within the second: judged at the next reading
        at(r.renewalMs);
        host = &renewed;
        EXPECT_EQ(sender.destinations(), std::vector<uint32_t>{kOwn}) << "not read again yet";
        at(1000);
        EXPECT_EQ(sender.destinations(), std::vector<uint32_t>{kLoopback});
        EXPECT_EQ(lines.back(),
                  "UDP: 192.168.7.10 is no longer this host's address: datagrams go to 127.0.0.1 alone");
        at(2000);
        EXPECT_EQ(sender.destinations(), std::vector<uint32_t>{kLoopback}) << "until the next command";
        // The address's new holder sends a command after the host was read without it.
        at(2000 + r.commandMs);
        sender.setPeer(kOwn);
        at(3000);
        EXPECT_EQ(sender.destinations(), (std::vector<uint32_t>{kLoopback, kOwn}));
        EXPECT_EQ(lines.back(), "UDP: datagrams also go to 192.168.7.10");
    }
}
