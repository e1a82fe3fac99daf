#include "audio/UdpLink.h"

#include "platform/Deferred.h"
#include "platform/Services.h"
#include "platform/sound/KiwiSupport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QStringList>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vp {

namespace {

UdpLinkPorts& portsInUse() {
    static UdpLinkPorts ports;
    return ports;
}

// Longer commands are cut on reading: a prefix, a word and 100 characters is all that counts.
constexpr qint64 kLargestCommandRead = 512;
// The host's networks are read again for the sender check at most this often.
constexpr qint64 kNetworksRefreshMs = 1000;

// Every link of the program, oldest first: the command port's holder and those that wait.
std::vector<UdpLink*>& everyLink() {
    static std::vector<UdpLink*> links;
    return links;
}

// The failed binds of the action under way, told once it is done.
std::vector<UnboundCommandPort>& gatheredFailures() {
    static std::vector<UnboundCommandPort> failures;
    return failures;
}

} // namespace

QString unboundCommandPortText(const std::vector<UnboundCommandPort>& failures) {
    // One line per port and reason, in the order they came, naming each tab once.
    struct Line {
        quint16 port;
        QString reason;
        std::vector<int64_t> tabs;
    };
    std::vector<Line> lines;
    for (const UnboundCommandPort& failure : failures) {
        auto line = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
            return l.port == failure.port && l.reason == failure.reason;
        });
        if (line == lines.end())
            line = lines.insert(lines.end(), Line{failure.port, failure.reason, {}});
        if (std::find(line->tabs.begin(), line->tabs.end(), failure.tab) == line->tabs.end())
            line->tabs.push_back(failure.tab);
    }
    QStringList text;
    for (const Line& line : lines) {
        QString tabs = QString::number(line.tabs.front());
        for (size_t i = 1; i < line.tabs.size(); ++i)
            tabs += (i + 1 == line.tabs.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) +
                    QString::number(line.tabs[i]);
        text << QStringLiteral("%1 %2 cannot take commands: UDP port %3 cannot be bound (%4)")
                    .arg(line.tabs.size() == 1 ? QStringLiteral("Tab") : QStringLiteral("Tabs"), tabs)
                    .arg(line.port)
                    .arg(line.reason);
    }
    // The other program freeing the port is not seen: a link tries it again when it starts
    // again, or when a link of this program that held it lets it go and it passes on to this one.
    if (!text.isEmpty())
        text << QStringLiteral("Untick and tick Network again once the port is free.");
    return text.join(QLatin1Char('\n'));
}

void tellUnboundCommandPort(const UnboundCommandPort& failure) {
    gatheredFailures().push_back(failure);
    // The first of the calls to run tells every failure gathered by then; the others find none.
    deferCall(QCoreApplication::instance(), 0, [] {
        if (!gatheredFailures().empty())
            dialogs().message(unboundCommandPortText(std::exchange(gatheredFailures(), {})));
    });
}

void forgetUnboundCommandPorts() {
    gatheredFailures().clear();
}

const UdpLinkPorts& udpLinkPorts() {
    return portsInUse();
}

void setUdpLinkPorts(const UdpLinkPorts& ports) {
    portsInUse() = ports;
}

UdpLink::UdpLink(QUdpSocket& socket, QObject* parent, Networks networks)
    : QObject(parent), socket_(socket), networks_(std::move(networks)) {
    clock_.start();
    audioTimer_.setSingleShot(true);
    audioTimer_.setTimerType(Qt::PreciseTimer);
    connect(&audioTimer_, &QTimer::timeout, this, [this] { sendDueAudio(); });
    socketAlive_ = &socket_;
    everyLink().push_back(this);
}

UdpLink::~UdpLink() {
    std::erase(everyLink(), this);
    // A link that goes lets the port go too (a socket that went first has freed it already).
    const bool held = socketAlive_ ? bound() : started_;
    if (bound())
        socket_.close();
    if (held)
        handOverPort();
}

void UdpLink::start() {
    started_ = true;
    packets.start();
    // The holder keeps its socket (a command waiting there is not lost); the others wait.
    for (const UdpLink* link : everyLink())
        if (link->bound())
            return;
    takePort();
}

void UdpLink::stop() {
    if (!started_)
        return;
    started_ = false;
    setAudioSending(false);
    packets.stop();
    // The socket the command being obeyed came from stays until that command is done.
    if (obeying_)
        closeAfterObeying_ = bound();
    else
        letPortGo();
    if (std::none_of(everyLink().begin(), everyLink().end(),
                     [](const UdpLink* link) { return link->started_; }))
        kiwiSupport().SetUdpPeer(0); // the next link starts with replies to 127.0.0.1
}

bool UdpLink::receivesCommands() const {
    return bound() && !closeAfterObeying_;
}

bool UdpLink::bound() const {
    return socketAlive_ && socket_.state() == QAbstractSocket::BoundState;
}

void UdpLink::takePort() {
    const quint16 port = udpLinkPorts().command;
    // Without sharing: a second socket on the port would take the commands from this one.
    if (socket_.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
        return;
    if (report_)
        report_(port, socket_.errorString());
}

void UdpLink::letPortGo() {
    if (!bound())
        return;
    socket_.close();
    handOverPort();
}

void UdpLink::handOverPort() {
    UdpLink* next = nullptr;
    for (UdpLink* link : everyLink()) {
        if (link->bound())
            return; // still held
        if (link->started_ && (!next || link->order_ < next->order_))
            next = link;
    }
    if (next)
        next->takePort();
}

void UdpLink::receivePending(const Obey& obey) {
    if (obeying_)
        return; // the loop below goes on reading
    obeying_ = true;
    const QPointer<UdpLink> alive(this);
    while (started_ && !closeAfterObeying_ && socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram(kLargestCommandRead);
        if (!datagram.isValid())
            break; // a read error: nothing more can be read now
        take(datagram.data(), datagram.senderAddress(), obey);
        if (!alive)
            return; // obeying the command ended the link's panel
    }
    obeying_ = false;
    if (std::exchange(closeAfterObeying_, false))
        letPortGo();
}

void UdpLink::take(QByteArrayView datagram, const QHostAddress& sender, const Obey& obey) {
    if (!senderAccepted(sender))
        return;
    const UdpCommand command = parseUdpCommand(datagram);
    if (command.word == UdpCommandWord::None)
        return;
    bool isIPv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
    // The sound layer sends where the command came from: 127.0.0.1 for a loopback sender, the
    // sender's address alone when it is one of the host's own, both for another host.
    kiwiSupport().SetUdpPeer(isIPv4 && !sender.isLoopback() ? ipv4 : 0);
    obey(command);
}

bool UdpLink::senderAccepted(const QHostAddress& sender) {
    if (udpSenderAccepted(sender, {})) // loopback needs no interface list
        return true;
    // The host's networks as they are now, read at most once a second: the host may have joined
    // a network since the list was read, or left one.
    if (!knownSince_.isValid() || knownSince_.elapsed() >= kNetworksRefreshMs) {
        knownNetworks_ = networks_();
        knownSince_.start();
    }
    return udpSenderAccepted(sender, knownNetworks_);
}

double UdpLink::now() const {
    return static_cast<double>(clock_.nsecsElapsed()) * 1e-9;
}

void UdpLink::queueSound(int64_t count, QByteArrayView samples, double rate) {
    if (!started_)
        return;
    packets.pacing.setRate(rate);
    const uint64_t reanchorsBefore = packets.reanchors;
    packets.append(count, samples, now());
    // A running timer is already set for the oldest packet; a new one only goes behind it,
    // unless the pacing took up the present again (its oldest packet may now be due sooner).
    if (!audioTimer_.isActive() || packets.reanchors != reanchorsBefore)
        scheduleAudio();
}

void UdpLink::setAudioSending(bool on) {
    audioSending_ = on;
    scheduleAudio();
}

void UdpLink::sendDueAudio() {
    if (!audioSending_)
        return;
    packets.sendDue(now(), [](const QByteArray& packet) {
        kiwiSupport().SendUdpCommand(reinterpret_cast<const uint8_t*>(packet.constData()), packet.size(),
                                     udpLinkPorts().audio);
    });
    scheduleAudio();
}

void UdpLink::scheduleAudio() {
    const std::optional<double> at = packets.nextSendTime();
    if (!audioSending_ || !at) {
        audioTimer_.stop();
        return;
    }
    // Whole milliseconds, rounded up: the packet never leaves before its time.
    const double wait = std::ceil((*at - now()) * 1000.0);
    audioTimer_.start(static_cast<int>(std::clamp(wait, 0.0, 60000.0)));
}

} // namespace vp
