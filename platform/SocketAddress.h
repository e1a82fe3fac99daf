#pragma once
// A host address and port as the system's socket calls take them. An IPv6 address's zone
// ("fe80::1%eth0" or "fe80::1%4") becomes the interface index the system needs to reach a
// link-local address: an interface name is looked up, a number is taken as the index, no zone
// gives 0.

#include <QHostAddress>
#include <QString>

#include <sys/socket.h>

namespace vp {

struct SocketAddress {
    sockaddr_storage storage{};
    // 0 when the address cannot be used; `error` then says why.
    socklen_t length = 0;
    QString error;

    bool ok() const { return length > 0; }
    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

// Never fails for an IPv4 address or an IPv6 address without a zone or with a numeric one; fails
// for a zone that names no interface of this host, and for an address that is neither IPv4 nor
// IPv6.
SocketAddress toSocketAddress(const QHostAddress& address, quint16 port);

} // namespace vp
