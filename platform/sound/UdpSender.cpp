#include "platform/sound/UdpSender.h"

#include <QHostAddress>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vp::sound {
namespace {

constexpr auto kErrorLogInterval = std::chrono::seconds(10);

// The host's networks are read again at most this often while the sender stays the same.
constexpr auto kHostReadInterval = std::chrono::seconds(1);

bool isHostAddress(uint32_t ipv4, const QList<QNetworkAddressEntry>& networks) {
    const QHostAddress address(ipv4);
    return std::any_of(networks.begin(), networks.end(),
                       [&](const QNetworkAddressEntry& entry) { return entry.ip() == address; });
}

std::vector<uint32_t> hostBroadcasts(const QList<QNetworkAddressEntry>& networks) {
    std::vector<uint32_t> broadcasts;
    for (const QNetworkAddressEntry& entry : networks) {
        bool isIPv4 = false;
        const uint32_t broadcast = entry.broadcast().toIPv4Address(&isIPv4);
        if (isIPv4)
            broadcasts.push_back(broadcast);
    }
    return broadcasts;
}

} // namespace

bool udpPeerAllowed(uint32_t ipv4, const std::vector<uint32_t>& localBroadcasts) {
    const uint32_t first = ipv4 >> 24;
    if (first == 0 || first == 127 || first >= 224)
        return false;
    for (uint32_t broadcast : localBroadcasts)
        if (broadcast == ipv4)
            return false;
    return true;
}

std::string ipv4Text(uint32_t ipv4) {
    return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
           std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
}

UdpSender::UdpSender(LogFn log, HostListing host, Clock clock)
    : log_(std::move(log)), host_(std::move(host)), clock_(std::move(clock)) {}

UdpSender::~UdpSender() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool UdpSender::ensureSocket() {
    if (fd_ >= 0)
        return true;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        logError(std::string("UDP: cannot make a socket: ") + std::strerror(errno));
        return false;
    }
    // The socket only sends; keep what strangers may send to its port small.
    const int small = 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return true;
}

void UdpSender::logError(const std::string& text) {
    const auto now = clock_();
    if (errorLogged_ && now - lastErrorLog_ < kErrorLogInterval) {
        ++suppressedErrors_;
        return;
    }
    std::string line = text;
    if (suppressedErrors_ > 0)
        line += " (" + std::to_string(suppressedErrors_) + " more UDP errors not shown)";
    suppressedErrors_ = 0;
    errorLogged_ = true;
    lastErrorLog_ = now;
    log_(line);
}

void UdpSender::setPeer(uint32_t ipv4) {
    if ((ipv4 >> 24) == 127)
        ipv4 = 0; // a program on loopback gets the datagrams on 127.0.0.1
    const bool named = ipv4 != peer_;
    peer_ = ipv4;
    judgePending_ = true; // every command has its sender judged anew, at the next reading
    const auto now = clock_();
    // A command that waits for the next reading came while the host was as last read, or as it
    // is at that next reading, or anything in between: an address the host had at the last
    // reading may have gone (to another machine, which never asked for anything) before that
    // next one. It counts as the host's own when it was the host's at either; one judged at
    // once is judged by that reading alone.
    heldAtLastReading_ = !named && peer_ != 0 && now - readAt_ < kHostReadInterval && onHostAtReading_;
    check(named, now);
}

std::vector<uint32_t> UdpSender::destinations() {
    check(false, clock_());
    return destinations_;
}

void UdpSender::check(bool named, std::chrono::steady_clock::time_point now) {
    if (peer_ == 0) {
        destinations_ = {kLoopbackAddress};
        return;
    }
    if (!named && now - readAt_ < kHostReadInterval)
        return;
    const QList<QNetworkAddressEntry> networks = host_();
    readAt_ = now;
    const bool onHost = isHostAddress(peer_, networks);
    onHostAtReading_ = onHost;
    if (std::exchange(judgePending_, false)) {
        peerWasOnHost_ = onHost || heldAtLastReading_;
        peerTaken_ = false;
    }
    heldAtLastReading_ = false;
    // Another host's address that has been the host's own since the command may be another
    // machine's again by now, which never asked for anything: 127.0.0.1 alone until the next
    // command.
    if (!peerWasOnHost_ && onHost)
        peerTaken_ = true;
    const Route route = routeNow(networks, onHost);
    std::vector<uint32_t> destinations{kLoopbackAddress};
    if (route == Route::Here)
        destinations = {peer_};
    else if (route == Route::Neighbour)
        destinations.push_back(peer_);
    // A line when the destinations change, and when a sender is refused.
    const bool changed = destinations != destinations_;
    destinations_ = std::move(destinations);
    if (!changed && !(named && route == Route::Refused))
        return;
    const std::string peer = ipv4Text(peer_);
    switch (route) {
    case Route::Here:
        log_("UDP: datagrams go to " + peer + " (this host) instead of 127.0.0.1");
        break;
    case Route::Gone:
        log_("UDP: " + peer + " is no longer this host's address: datagrams go to 127.0.0.1 alone");
        break;
    case Route::Neighbour:
        log_("UDP: datagrams also go to " + peer);
        break;
    case Route::Away:
        log_("UDP: " + peer + " is outside this host's networks: datagrams go to 127.0.0.1 alone");
        break;
    case Route::Taken:
        log_("UDP: " + peer + " is this host's address now: datagrams go to 127.0.0.1 alone");
        break;
    case Route::Refused:
        log_("UDP: peer " + peer + " refused (broadcast, multicast or reserved address)");
        break;
    }
}

UdpSender::Route UdpSender::routeNow(const QList<QNetworkAddressEntry>& networks, bool onHost) const {
    // A program at one of this host's own addresses may listen there alone: it gets the
    // datagrams at that address, and not on 127.0.0.1 as well (a socket on 0.0.0.0 would get
    // each one twice). Once the address is gone it may be another machine's, which never asked.
    if (peerWasOnHost_)
        return onHost ? Route::Here : Route::Gone;
    if (peerTaken_)
        return Route::Taken;
    if (!udpPeerAllowed(peer_, hostBroadcasts(networks)))
        return Route::Refused;
    return inHostSubnet(QHostAddress(peer_), networks) ? Route::Neighbour : Route::Away;
}

int64_t UdpSender::send(const uint8_t* payload, int64_t length, int64_t port) {
    if (port < 1 || port > 65535) {
        logError("UDP: datagram to port " + std::to_string(port) + " refused (port out of range)");
        return -1;
    }
    if (length < 0 || length > kMaxUdpPayload || (length > 0 && payload == nullptr)) {
        logError("UDP: datagram of " + std::to_string(length) + " bytes to port " + std::to_string(port) +
                 " refused (bad length)");
        return -1;
    }
    if (!ensureSocket())
        return -1;
    static const uint8_t empty = 0;
    const void* data = length > 0 ? static_cast<const void*>(payload) : &empty;

    int64_t reached = 0;
    for (uint32_t address : destinations()) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(address);
        const ssize_t sent = ::sendto(fd_, data, static_cast<size_t>(length), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent == static_cast<ssize_t>(length))
            ++reached;
        else
            logError("UDP: send of " + std::to_string(length) + " bytes to " + ipv4Text(address) + ":" +
                     std::to_string(port) + " failed: " + (sent < 0 ? std::strerror(errno) : "short write"));
    }
    return reached > 0 ? reached : -1;
}

} // namespace vp::sound
