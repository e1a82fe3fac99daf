#include "audio/UdpLink.h"

#include "platform/sound/KiwiSupport.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace vp {

namespace {

UdpLinkPorts& portsInUse() {
    static UdpLinkPorts ports;
    return ports;
}

// Longer commands are cut on reading: a prefix, a word and 100 characters is all that counts.
constexpr qint64 kLargestCommandRead = 512;
// A sender outside the known subnets makes the list be read again, at most this often.
constexpr qint64 kNetworksRefreshMs = 1000;

} // namespace

const UdpLinkPorts& udpLinkPorts() {
    return portsInUse();
}

void setUdpLinkPorts(const UdpLinkPorts& ports) {
    portsInUse() = ports;
}

QList<QNetworkAddressEntry> hostNetworks() {
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (interface.flags().testFlag(QNetworkInterface::IsUp))
            entries += interface.addressEntries();
    return entries;
}

UdpLink::UdpLink(QUdpSocket& socket, QObject* parent, Networks networks)
    : QObject(parent), socket_(socket), networks_(std::move(networks)) {}

void UdpLink::start() {
    started_ = true;
    packets.start();
    if (receivesCommands())
        return;
    // Without sharing: a second socket on the port would take the commands from this one.
    socket_.bind(QHostAddress::AnyIPv4, udpLinkPorts().command, QAbstractSocket::DontShareAddress);
}

bool UdpLink::receivesCommands() const {
    return socket_.state() == QAbstractSocket::BoundState;
}

void UdpLink::receivePending(const Obey& obey) {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram(kLargestCommandRead);
        if (!datagram.isValid())
            break; // a read error: nothing more can be read now
        take(datagram.data(), datagram.senderAddress(), obey);
    }
}

void UdpLink::take(QByteArrayView datagram, const QHostAddress& sender, const Obey& obey) {
    if (!senderAccepted(sender))
        return;
    const UdpCommand command = parseUdpCommand(datagram);
    if (command.word == UdpCommandWord::None)
        return;
    bool isIPv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
    kiwiSupport().SetUdpPeer(isIPv4 ? ipv4 : 0); // a loopback sender clears the peer
    obey(command);
}

bool UdpLink::senderAccepted(const QHostAddress& sender) {
    if (udpSenderAccepted(sender, {})) // loopback needs no interface list
        return true;
    if (knownSince_.isValid()) {
        if (udpSenderAccepted(sender, knownNetworks_))
            return true;
        if (knownSince_.elapsed() < kNetworksRefreshMs)
            return false;
    }
    // First use, or the host may have joined a network since the list was read.
    knownNetworks_ = networks_();
    knownSince_.start();
    return udpSenderAccepted(sender, knownNetworks_);
}

} // namespace vp
