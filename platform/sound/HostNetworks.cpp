/*
 * Reads address entries of the host's interfaces that are up and tests an address against those
 * subnets, matching only the same protocol.
 */
#include "platform/sound/HostNetworks.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace vp::sound {

QList<QNetworkAddressEntry> hostNetworks() {
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (interface.flags().testFlag(QNetworkInterface::IsUp))
            entries += interface.addressEntries();
    return entries;
}

bool inHostSubnet(const QHostAddress& address, const QList<QNetworkAddressEntry>& networks) {
    for (const QNetworkAddressEntry& entry : networks) {
        const QHostAddress own = entry.ip();
        const int prefix = entry.prefixLength();
        // A prefix below 1 covers an unknown prefix and a zero prefix, which would match every
        // address.
        if (own.protocol() != address.protocol() || prefix < 1)
            continue;
        if (address.isInSubnet(own, prefix))
            return true;
    }
    return false;
}

} // namespace vp::sound
