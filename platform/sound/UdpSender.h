#pragma once
// UDP datagrams of the sound layer: each one goes once to where the UDP link's last accepted
// command came from, from the layer's own IPv4 socket (ephemeral port). Before any command, and
// for a sender on 127.0.0.1, that is 127.0.0.1. Where the datagrams go is decided against the
// host's networks as they are now (hostNetworks: the interfaces that are up), read at a send or
// a command, at once when the sender changes and at most once a second otherwise. Every command
// has its sender judged anew at the first reading taken at or after it: one of the host's own
// addresses, or another host. A command that waits for that reading is the host's own also when
// its address was the host's at the reading before it (the address may have gone to another
// machine in between). Until the next command that judgement holds:
//   - a sender at one of the host's own non-loopback addresses gets them at that address
//     instead of 127.0.0.1 (never both: a program listening on 0.0.0.0 gets each datagram
//     once), so a program here listens on 0.0.0.0 or on the address it sends from. While the
//     address is no longer the host's (a DHCP renewal, a VPN reconnecting, roaming) they go to
//     127.0.0.1 alone: the address may belong to another machine now, which never asked for
//     anything. They go there again when the host has the address back;
//   - a sender on another host gets them at its address as well as at 127.0.0.1 while it lies
//     inside one of the host's subnets; while it does not, 127.0.0.1 alone. Once its address
//     has been one of the host's own at a reading, 127.0.0.1 alone until its next command, even
//     after the host has lost the address again (another machine may hold it by then).
// So datagrams leave 127.0.0.1 only for an address whose holder, as far as this host can see,
// sent the last command. A change of destinations is logged, once. Never to a broadcast or
// multicast address: the socket has no SO_BROADCAST, and such peers are refused before any send.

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
    // `host` lists the host's networks; `clock` tells the time for the once-a-second reading
    // and for the spacing of error lines.
    explicit UdpSender(LogFn log, HostListing host = hostNetworks,
                       Clock clock = std::chrono::steady_clock::now);
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // One datagram of `length` bytes (0..65507) to `port` (1..65535) at every destination.
    // Returns the number of destinations reached, or -1 when the arguments are refused or no
    // send succeeded. Never throws; errors are logged (repeats at most every 10 s).
    int64_t send(const uint8_t* payload, int64_t length, int64_t port);

    // The last accepted command sender (host order), at each of its commands. 0 or a loopback
    // address forgets the sender: 127.0.0.1 alone. Each command has its sender judged anew
    // (one of the host's own addresses or not) at the first reading of the host's networks at
    // or after it: a new sender has them read at once; the same sender again at once when the
    // last reading is a second old, otherwise at the first send or command once it is (so a
    // flood from one sender lists the interfaces at most once a second), and then the sender is
    // the host's own when it was at that reading or at the one before the command. A broadcast,
    // multicast or reserved address is refused (logged; 127.0.0.1 alone).
    void setPeer(uint32_t ipv4);
    // The sender named last, 0 when none.
    uint32_t peer() const { return peer_; }
    // Where a datagram sent now goes (the host's networks read again when the last reading is
    // a second old).
    std::vector<uint32_t> destinations();

private:
    enum class Route {
        Here,      // judged at the host's own address, still the host's: there alone
        Gone,      // judged at the host's own address, no longer the host's: 127.0.0.1 alone
        Neighbour, // another host inside one of the host's subnets: 127.0.0.1 and there
        Away,      // another host outside the host's subnets: 127.0.0.1 alone
        Taken,     // judged on another host, its address the host's own at a reading since:
                   // 127.0.0.1 alone until the next command
        Refused,   // a broadcast, multicast or reserved address: 127.0.0.1 alone
    };
    // Reads the host's networks (when the sender was just `named`, or when the last reading is
    // a second old), judges a command's sender when one waits, and decides the destinations.
    void check(bool named, std::chrono::steady_clock::time_point now);
    Route routeNow(const QList<QNetworkAddressEntry>& networks, bool onHost) const;
    bool ensureSocket();
    void logError(const std::string& text);

    LogFn log_;
    HostListing host_;
    Clock clock_;
    int fd_ = -1;
    uint32_t peer_ = 0;
    bool judgePending_ = false;      // a command from peer_ waits for the next reading to judge it
    bool peerWasOnHost_ = false;     // peer_ was one of the host's own addresses when last judged
    bool onHostAtReading_ = false;   // peer_ was one of the host's own addresses at readAt_
    bool heldAtLastReading_ = false; // the command waiting came from an address the host had
                                     // at the reading before it
    bool peerTaken_ = false;         // peer_, judged another host's, has been the host's own since
    std::vector<uint32_t> destinations_{kLoopbackAddress};
    std::chrono::steady_clock::time_point readAt_{}; // the host's networks' last reading
    std::chrono::steady_clock::time_point lastErrorLog_{};
    bool errorLogged_ = false;
    uint64_t suppressedErrors_ = 0;
};

} // namespace vp::sound
