#pragma once
// Made-up host networks for the UDP decisions: an interface's address entry as the system
// lists it (address, prefix length and, for IPv4, the subnet's broadcast address).

#include <QHostAddress>
#include <QNetworkAddressEntry>

namespace vp::test {

inline QNetworkAddressEntry hostNetwork(const char* ip, int prefix) {
    QNetworkAddressEntry entry;
    entry.setIp(QHostAddress(QString::fromLatin1(ip)));
    entry.setPrefixLength(prefix);
    bool isIPv4 = false;
    const quint32 ipv4 = entry.ip().toIPv4Address(&isIPv4);
    if (isIPv4 && prefix < 31)
        entry.setBroadcast(QHostAddress(ipv4 | (0xFFFFFFFFu >> prefix)));
    return entry;
}

} // namespace vp::test
