// The link's command socket over loopback on free ports: one owner of the port, every waiting
// datagram read in order, the sender check and the peer named to the sound layer.
#include "FakeKiwiSupport.h"
#include "WaitFor.h"
#include "audio/UdpLink.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>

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
    };
    for (const auto& c : cases)
        link.take(c.datagram, QHostAddress(QString::fromLatin1(c.sender)), obey);
    EXPECT_EQ(words(), (std::vector<UdpCommandWord>{UdpCommandWord::StatusQuery, UdpCommandWord::Mode,
                                                     UdpCommandWord::Frequency}));
    // The peer follows the accepted commands only: a loopback sender clears it.
    EXPECT_EQ(sound.fake.udpPeers, (std::vector<uint32_t>{0xC0A80763, 0x7F000001, 0xC0A8072A}));
    // A run of strangers does not list the interfaces once per datagram.
    for (int i = 0; i < 1000; ++i)
        link.take("vrxct:", QHostAddress("198.51.100.7"), obey);
    EXPECT_LT(listings, 10);
    EXPECT_EQ(obeyed.size(), 3u);
}
