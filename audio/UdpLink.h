#pragma once
// One panel's UDP link: its command socket, the senders it listens to, and its audio packets.
//
// The command port has one holder in the program: a link that starts while no link holds it binds
// it without sharing; a later start of the holder keeps the bound socket, and links that start
// while another holds it wait (they run without commands; their reports still go out). A link
// that stops lets the port go, and the started link lowest in order takes it at once. A port that
// cannot be bound (another program holds it) is reported, and tried again at the link's next
// start, or when a link that held it lets it go and this one is the started link lowest in order
// (a failed bind leaves the link started, as one that waits); the panel tells the user
// (tellUnboundCommandPort). Commands are taken only from loopback
// or from the subnet of one of the host's own interfaces that are up (sound::hostNetworks, the
// list the sound layer's choice of destinations reads too); others are dropped without a reply.
// The last accepted sender is named to the sound layer at each of its commands; the sound layer
// judges the sender anew at each command, as the host's networks are then, and sends every reply,
// report and audio packet where the command came from, once, as the host's networks are now: to
// 127.0.0.1 before any command and for a sender on 127.0.0.1; to the sender's address instead of
// 127.0.0.1 when it is one of the host's own (a program here listens on 0.0.0.0 or on the address
// it sends from), to 127.0.0.1 alone while the host no longer has that address; to a sender on
// another host as well as to 127.0.0.1 while it lies inside one of the host's subnets and its
// address has not been the host's own since its command. See platform/sound/UdpSender.h.
//
// Audio packets leave one at a time at the stream's own pace (StreamPacing), each from a
// precise single-shot timer set for the next one due, while audio sending is on.

#include "audio/StreamPackets.h"
#include "audio/UdpCommand.h"
#include "platform/sound/HostNetworks.h"

#include <QElapsedTimer>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

class QHostAddress;
class QUdpSocket;

namespace vp {

struct UdpLinkPorts {
    uint16_t command = 58284; // commands in
    uint16_t report = 58283;  // replies and frequency reports out
    uint16_t audio = 58286;   // audio packets out
};

// The ports every link uses from now on. Tests that may not hold the fixed ports choose others
// (a command port of 0 binds any free port).
const UdpLinkPorts& udpLinkPorts();
void setUdpLinkPorts(const UdpLinkPorts& ports);
// Drops the failed binds gathered and not yet told (a test's leftovers, before the next test in
// the same process).
void forgetUnboundCommandPorts();

// A tab whose link could not bind the command port.
struct UnboundCommandPort {
    int64_t tab = 0; // as the tab bar numbers it, from 1
    quint16 port = 0;
    QString reason;
};
// The message for the tabs that could not bind it in one action: "Tab 1 cannot take commands:
// UDP port 58284 cannot be bound (<reason>)", "Tabs 1 and 2 ...", a line per port and reason,
// then "Untick and tick Network again once the port is free." (the other program freeing the
// port is not seen: a link tries it again when it starts again, or when a link of this program
// lets it go and it passes on to this one).
QString unboundCommandPortText(const std::vector<UnboundCommandPort>& failures);
// Gathers the failed binds of one action (the start, a tick, a definitions reload, the port
// passing on) and tells them in one modal message, from the event loop once the action is done,
// never from inside the bind.
void tellUnboundCommandPort(const UnboundCommandPort& failure);

class UdpLink : public QObject {
public:
    using Networks = std::function<QList<QNetworkAddressEntry>()>;
    using Obey = std::function<void(const UdpCommand&)>;

    // `socket` receives the commands; it outlives the link (both belong to the panel).
    // `networks` lists the host's interface entries for the sender check.
    UdpLink(QUdpSocket& socket, QObject* parent, Networks networks = sound::hostNetworks);

    ~UdpLink() override;

    // Starts, or starts again: a new empty audio packet with the sequence at 0, and the
    // command port bound unless a link holds it (this one keeps it; another makes it wait).
    void start();
    // Ends the link: audio sending off, the packets and the pacing gone, and the command port
    // let go, to the started link lowest in order. The socket is closed at once, or, when a
    // command is being obeyed, as soon as that one is done (the commands after it are not
    // obeyed). Once no link is started, the last accepted sender is forgotten.
    void stop();
    bool hasStarted() const { return started_; }
    // Whether this link holds the command port.
    bool receivesCommands() const;
    // The link's place among the links: of those waiting, the lowest takes a port let go
    // (the panel's tab; links in the same place go by age).
    void setOrder(int64_t order) { order_ = order; }
    // Where a failed bind of the command port is told: the port and the socket's reason.
    using Report = std::function<void(quint16 port, const QString& reason)>;
    void setReport(Report report) { report_ = std::move(report); }

    // Every datagram waiting on the socket, in the order of arrival.
    void receivePending(const Obey& obey);
    // One datagram from `sender`: a command from an accepted sender names that sender to the
    // sound layer (0, none, for a loopback sender) and goes to `obey`; anything else is
    // dropped.
    void take(QByteArrayView datagram, const QHostAddress& sender, const Obey& obey);
    bool senderAccepted(const QHostAddress& sender);

    // A sound block for the audio stream; `rate` is its samples per second (0 when not known).
    void queueSound(int64_t count, QByteArrayView samples, double rate);
    // While on, queued packets go to the audio port at their time; while off they wait (the
    // queue keeps its bound).
    void setAudioSending(bool on);
    bool audioSending() const { return audioSending_; }

    StreamPackets packets;

private:
    double now() const;
    void sendDueAudio();
    void scheduleAudio();
    // The socket is bound (held, or closing after the command being obeyed).
    bool bound() const;
    void takePort();
    void letPortGo();
    // When no link's socket is bound, the started link lowest in order binds the port.
    static void handOverPort();

    QUdpSocket& socket_;
    Networks networks_;
    // The host's networks as read last: read again at a sender when they are a second old.
    QList<QNetworkAddressEntry> knownNetworks_;
    QElapsedTimer knownSince_;
    bool started_ = false;
    QElapsedTimer clock_;
    QTimer audioTimer_;
    bool audioSending_ = false;

    QPointer<QUdpSocket> socketAlive_; // the socket may go before the link
    int64_t order_ = 0;
    Report report_;
    bool obeying_ = false;           // receivePending is handing commands out
    bool closeAfterObeying_ = false; // stopped meanwhile: the socket closes when it is done
};

} // namespace vp
