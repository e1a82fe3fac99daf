// The address a receiver connect hands to the system, from the host text the panel takes
// ("[fe80::1%eth0]") to the socket: an IPv6 zone naming an interface becomes that interface's
// index, a numeric zone is kept, no zone gives 0, an interface the host lacks fails the connect
// with its name; and a link-local receiver is reached by its interface's name.
#include "platform/ReceiverSocket.h"
#include "platform/SocketAddress.h"
#include "protocol/ConnectionTexts.h"
#include "protocol/UpgradeRequest.h"

#include "WaitFor.h"

#include <QNetworkInterface>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using vp::ReceiverSocket;
using vp::toSocketAddress;
using vp::test::waitFor;

namespace {

// What the panel hands to the socket for a host text it accepted.
QString socketHost(const QString& panelText) {
    EXPECT_TRUE(vp::isAcceptableHost(panelText)) << panelText.toStdString();
    return vp::socketHostName(panelText);
}

// A client socket with the errors it reported.
struct Client {
    ReceiverSocket socket;
    std::vector<QAbstractSocket::SocketError> errors;
    Client() {
        QObject::connect(&socket, &ReceiverSocket::errorOccurred,
                         [this](QAbstractSocket::SocketError e) { errors.push_back(e); });
    }
};

} // namespace

TEST(SocketAddress, HostTextsBecomeTheAddressTheConnectUses) {
    const int lo = QNetworkInterface::interfaceIndexFromName(QStringLiteral("lo"));
    ASSERT_GT(lo, 0) << "no loopback interface";
    struct Case {
        const char* panelText;
        std::optional<uint32_t> scope; // IPv6 and usable: its scope id; else IPv4 or failing
        const char* error;             // a failing case: words its message holds
    };
    const Case cases[] = {
        {"[fe80::1%lo]", uint32_t(lo), nullptr},
        {"[fe80::1%7]", 7u, nullptr},
        {"[fe80::1%4294967295]", 4294967295u, nullptr},
        {"[fe80::1]", 0u, nullptr},
        {"[fe80::1%]", 0u, nullptr},
        {"[::1]", 0u, nullptr},
        {"[fe80::1%nosuchif0]", std::nullopt, "Unknown network interface \"nosuchif0\""},
        {"[fe80::1%no-such_if.9]", std::nullopt, "Unknown network interface \"no-such_if.9\""},
        // Too large for an index: a name, and no interface has it.
        {"[fe80::1%4294967296]", std::nullopt, "Unknown network interface \"4294967296\""},
        {"127.0.0.1", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panelText);
        const QHostAddress address(socketHost(QString::fromLatin1(c.panelText)));
        ASSERT_FALSE(address.isNull());
        const vp::SocketAddress target = toSocketAddress(address, 8073);
        if (c.error) {
            EXPECT_FALSE(target.ok());
            EXPECT_EQ(target.length, 0u);
            EXPECT_TRUE(target.error.contains(QString::fromLatin1(c.error))) << target.error.toStdString();
            continue;
        }
        ASSERT_TRUE(target.ok()) << target.error.toStdString();
        EXPECT_TRUE(target.error.isEmpty());
        if (!c.scope) {
            ASSERT_EQ(target.family(), AF_INET);
            ASSERT_EQ(target.length, sizeof(sockaddr_in));
            const auto* in = reinterpret_cast<const sockaddr_in*>(target.data());
            EXPECT_EQ(ntohs(in->sin_port), 8073);
            EXPECT_EQ(ntohl(in->sin_addr.s_addr), 0x7F000001u);
            continue;
        }
        ASSERT_EQ(target.family(), AF_INET6);
        ASSERT_EQ(target.length, sizeof(sockaddr_in6));
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(target.data());
        EXPECT_EQ(ntohs(in6->sin6_port), 8073);
        EXPECT_EQ(in6->sin6_scope_id, *c.scope);
        const Q_IPV6ADDR expected = address.toIPv6Address();
        EXPECT_EQ(std::memcmp(&in6->sin6_addr, expected.c, sizeof expected.c), 0);
    }

    // Not an address at all: refused, not a crash.
    EXPECT_FALSE(toSocketAddress(QHostAddress(), 8073).ok());
}

TEST(SocketAddress, AnUnknownInterfaceFailsTheConnectNamingIt) {
    Client client;
    client.socket.connectToHost(socketHost(QStringLiteral("[fe80::1%nosuchif0]")), 8073);
    EXPECT_TRUE(client.errors.empty()); // reported from the loop, as every failed connect
    ASSERT_TRUE(waitFor([&] { return !client.errors.empty(); }, 5000));
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_EQ(client.socket.state(), QAbstractSocket::UnconnectedState);
    const QString text = client.socket.errorString();
    EXPECT_TRUE(text.contains(QStringLiteral("Unknown network interface \"nosuchif0\""))) << text.toStdString();
    // The panel's status line shows it as it is.
    EXPECT_EQ(vp::socketFailureWords(client.errors[0], text), text);
}

TEST(SocketAddress, ALinkLocalReceiverIsReachedByItsInterfaceNameOrIndex) {
    // A listener on the first link-local IPv6 address the host has.
    int listener = -1;
    QNetworkInterface interface;
    QHostAddress local;
    for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces()) {
        if (!(candidate.flags() & QNetworkInterface::IsUp) || listener >= 0)
            continue;
        for (const QNetworkAddressEntry& entry : candidate.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv6Protocol || !ip.isLinkLocal())
                continue;
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            const Q_IPV6ADDR bytes = ip.toIPv6Address();
            std::memcpy(&address.sin6_addr, bytes.c, sizeof bytes.c);
            address.sin6_scope_id = static_cast<uint32_t>(candidate.index());
            const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A tentative address (duplicate detection still under way) cannot be bound yet.
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 8) == 0) {
                listener = fd;
                interface = candidate;
                local = ip;
                local.setScopeId(QString());
                break;
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    if (listener < 0)
        GTEST_SKIP() << "no interface of this host has a usable link-local IPv6 address";
    sockaddr_in6 bound{};
    socklen_t boundLength = sizeof bound;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);
    const quint16 port = ntohs(bound.sin6_port);

    for (const QString& zone : {interface.name(), QString::number(interface.index())}) {
        const QString panelText = QStringLiteral("[%1%%2]").arg(local.toString(), zone);
        SCOPED_TRACE(panelText.toStdString());
        Client client;
        client.socket.connectToHost(socketHost(panelText), port);
        ASSERT_TRUE(waitFor(
            [&] { return client.socket.state() == QAbstractSocket::ConnectedState || !client.errors.empty(); },
            10000));
        ASSERT_EQ(client.socket.state(), QAbstractSocket::ConnectedState) << client.socket.errorString().toStdString();
        EXPECT_EQ(client.socket.peerPort(), port);
        const int end = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); // the handshake is done
        ASSERT_GE(end, 0);
        const timeval patience{10, 0}; // a lost write fails the test instead of hanging it
        ::setsockopt(end, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        EXPECT_EQ(client.socket.write("GET /"), 5);
        char got[8] = {};
        EXPECT_EQ(::recv(end, got, sizeof got, 0), 5);
        EXPECT_STREQ(got, "GET /");
        ::close(end);
    }
    ::close(listener);
}
