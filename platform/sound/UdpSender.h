#pragma once
// UDP datagrams of the sound layer: each one goes once to where the UDP link's last accepted
// command came from, from the layer's own IPv4 socket (ephemeral port). Before any command, and
// for a sender on 127.0.0.1, that is 127.0.0.1. A sender at one of the host's own non-loopback
// addresses gets them at that address instead of 127.0.0.1 (never both: a program listening on
// 0.0.0.0 gets each datagram once), so a program here listens on 0.0.0.0 or on the address it
// sends from. A sender on another host gets them at its address as well as at 127.0.0.1. Never
// to a broadcast or multicast address: the socket has no SO_BROADCAST, and such peers are
// refused before any send.

#include "platform/sound/HostNetworks.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vp::sound {

inline constexpr int64_t kMaxUdpPayload = 65507;
inline constexpr uint32_t kLoopbackAddress = 0x7F000001; // 127.0.0.1, host order

// Whether a peer address (IPv4, host order) on another host may get datagrams: not 0.x,
// not loopback, not multicast or reserved (224.0.0.0 and up, 255.255.255.255 included), and
// not one of the given broadcast addresses of the host's own networks.
bool udpPeerAllowed(uint32_t ipv4, const std::vector<uint32_t>& localBroadcasts);

// Dotted text of an IPv4 address in host order.
std::string ipv4Text(uint32_t ipv4);

class UdpSender {
public:
    using LogFn = std::function<void(std::string_view)>;
    using HostListing = std::function<QList<QNetworkAddressEntry>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // `host` lists the host's networks when a new peer is named.
    explicit UdpSender(LogFn log, HostListing host = hostNetworks,
                       Clock clock = std::chrono::steady_clock::now);
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // One datagram of `length` bytes (0..65507) to `port` (1..65535) at every destination.
    // Returns the number of destinations reached, or -1 when the arguments are refused or no
    // send succeeded. Never throws; errors are logged (repeats at most every 10 s).
    int64_t send(const uint8_t* payload, int64_t length, int64_t port);

    // The last accepted command sender (host order). 0 or a loopback address: 127.0.0.1 alone;
    // one of the host's own addresses: that address alone; another host: 127.0.0.1 and the
    // peer, unless it is a broadcast, multicast or reserved address (refused, 127.0.0.1 alone).
    void setPeer(uint32_t ipv4);
    uint32_t peer() const { return peer_; }
    std::vector<uint32_t> destinations() const;

private:
    bool ensureSocket();
    void logError(const std::string& text);

    LogFn log_;
    HostListing host_;
    Clock clock_;
    int fd_ = -1;
    uint32_t peer_ = 0;
    bool peerOnHost_ = false; // peer_ is one of the host's own addresses: it replaces 127.0.0.1
    uint32_t lastRequestedPeer_ = 0;
    std::chrono::steady_clock::time_point lastErrorLog_{};
    bool errorLogged_ = false;
    uint64_t suppressedErrors_ = 0;
};

} // namespace vp::sound
