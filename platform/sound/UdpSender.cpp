#include "platform/sound/UdpSender.h"

#include <QHostAddress>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vp::sound {
namespace {

constexpr auto kErrorLogInterval = std::chrono::seconds(10);

struct HostIPv4 {
    std::vector<uint32_t> own;
    std::vector<uint32_t> broadcasts;
};

HostIPv4 hostIPv4(const QList<QNetworkAddressEntry>& networks) {
    HostIPv4 result;
    for (const QNetworkAddressEntry& entry : networks) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            result.own.push_back(entry.ip().toIPv4Address());
        const QHostAddress broadcast = entry.broadcast();
        if (broadcast.protocol() == QAbstractSocket::IPv4Protocol)
            result.broadcasts.push_back(broadcast.toIPv4Address());
    }
    return result;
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
    if (ipv4 == lastRequestedPeer_)
        return;
    lastRequestedPeer_ = ipv4;
    peer_ = 0;
    peerOnHost_ = false;
    if (ipv4 == 0 || (ipv4 >> 24) == 127)
        return;
    const HostIPv4 host = hostIPv4(host_());
    // A program at one of this host's own addresses may listen there alone: it gets the
    // datagrams at that address, and not on 127.0.0.1 as well (a socket on 0.0.0.0 would get
    // each one twice).
    if (std::find(host.own.begin(), host.own.end(), ipv4) != host.own.end()) {
        peer_ = ipv4;
        peerOnHost_ = true;
        log_("UDP: datagrams go to " + ipv4Text(ipv4) + " (this host) instead of 127.0.0.1");
        return;
    }
    if (!udpPeerAllowed(ipv4, host.broadcasts)) {
        log_("UDP: peer " + ipv4Text(ipv4) + " refused (broadcast, multicast or reserved address)");
        return;
    }
    peer_ = ipv4;
    log_("UDP: datagrams also go to " + ipv4Text(ipv4));
}

std::vector<uint32_t> UdpSender::destinations() const {
    if (peerOnHost_)
        return {peer_};
    std::vector<uint32_t> result{kLoopbackAddress};
    if (peer_ != 0)
        result.push_back(peer_);
    return result;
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
