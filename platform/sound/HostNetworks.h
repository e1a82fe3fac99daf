#pragma once
// The host's own networks, as both UDP decisions see them: which command senders are taken
// (the UDP link) and where datagrams go (the sound layer). Only interfaces that are up count:
// an address on an interface that is down reaches nothing here.

#include <QList>
#include <QNetworkAddressEntry>

class QHostAddress;

namespace vp::sound {

// The address entries (address, prefix length, broadcast) of the host's interfaces that are up,
// read from the system at each call.
QList<QNetworkAddressEntry> hostNetworks();

// Whether `address` lies inside the subnet of one of `networks`. An entry without a known
// prefix, or one spanning every address, names no subnet.
bool inHostSubnet(const QHostAddress& address, const QList<QNetworkAddressEntry>& networks);

} // namespace vp::sound
