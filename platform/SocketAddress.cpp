#include "platform/SocketAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>

namespace vp {

namespace {

// The interface index of an IPv6 zone: digits are the index itself, anything else names an
// interface; nothing when no interface of this host has that name. No zone is 0.
std::optional<uint32_t> zoneIndex(const QString& zone) {
    if (zone.isEmpty())
        return 0;
    const bool digits = std::all_of(zone.begin(), zone.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const uint number = zone.toUInt(&ok, 10);
    if (digits && ok)
        return number;
    if (zone.contains(QChar(0)))
        return std::nullopt; // the system would see only the part before it
    const uint32_t index = ::if_nametoindex(zone.toLocal8Bit().constData());
    if (index == 0)
        return std::nullopt;
    return index;
}

} // namespace

SocketAddress toSocketAddress(const QHostAddress& address, quint16 port) {
    SocketAddress target;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&target.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        target.length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const std::optional<uint32_t> scope = zoneIndex(address.scopeId());
        if (!scope) {
            target.error = QStringLiteral("Unknown network interface \"%1\" in %2").arg(address.scopeId(), address.toString());
            return target;
        }
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&target.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        in6->sin6_scope_id = *scope;
        target.length = sizeof(sockaddr_in6);
    } else {
        target.error = QStringLiteral("Not an IPv4 or IPv6 address: \"%1\"").arg(address.toString());
    }
    return target;
}

} // namespace vp
