#pragma once
// A fake receiver for tests: listens on 127.0.0.1, upgrades "/kiwi/T/SND" and "/kiwi/T/W/F"
// connections, sends what a real receiver sends (start messages, sound frames of 512
// big-endian samples carrying a tone at real-time pace, waterfall frames of 1024 bins), logs
// every command it receives per connection, and misbehaves on request.
//
// Its framing is written here on its own, apart from the program's, so the two cannot share
// a mistake.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <cstdint>

class QIODevice;

namespace fakekiwi {

struct Options {
    // What the receiver sends.
    double toneHz = 1000.0;   // tone in the sound frames
    int amplitude = 8000;     // its peak sample value
    bool ramp = false;        // samples 0, 1, 2, ... (wrapping) instead of the tone
    double sMeterDbm = -73.0; // S-meter in every sound frame
    int extraFlags = 0;       // flags byte of every sound frame (0x40 = squelched)
    bool littleEndian =
        false; // samples little-endian with flag 0x80 (a real receiver does so only on request)
    QString audioRate = QStringLiteral("12000"); // "audio_rate=" text; also the frame pace when numeric
    QString sampleRate = QStringLiteral("12000.000000");
    qint64 bandwidthHz = 30000000; // "bandwidth=" of the "center_freq=" message
    double waterfallFps = 13.0;
    QString configText = QStringLiteral("Test receiver, a monitoring station"); // in "load_cfg="
    int bigConfigBytes = 0;     // > 0: a "load_cfg=" message of this size (64-bit length beyond 65535)
    bool streamOnAuth = false;  // stream right after "SET auth" instead of after the set-up commands
    qint64 maxSoundFrames = -1; // stop the sound after this many frames (-1 = never)
    qint64 toneFrames = -1;     // frames carrying the tone; later ones carry silence (-1 = all)
    int burstFrames = 0;        // this many sound frames at once when the sound starts (a backlog)
    bool noWaterfallFrames = false;

    // Refusals.
    bool tooBusy = false;       // "MSG too_busy=4" on the first frame, then close
    bool monitor = false;       // "MSG monitor" after the authorisation, no audio
    // A full receiver: the connection of this kind ("SND" or "W/F") camps ("MSG monitor" after
    // its authorisation, then nothing more), and its partner is closed at once, once the camper's
    // message has gone out (empty: not full).
    QString fullCamper;
    int badp = 0;               // reply "badp=<n>"; not 0: not authorised
    bool ipLimit = false;       // "MSG ip_limit=1440,127.0.0.1" after the authorisation, then close
    int inactivityAfterMs = -1; // "MSG inactivity_timeout=60" this long after the authorisation, then close
    QString redirect;           // "MSG redirect=<url>" after the authorisation, then close
    int down = -1;              // "MSG reason_disabled=... down=<n>" after the authorisation, then close
    bool strictAuth = true;     // a command before the authorisation ends the connection (as a real receiver)
    bool pairClose = true;      // closing one connection of a pair closes the other (as a real receiver)
    // As a real receiver: a second connection of one kind with a T already in use is refused
    // (closed right after its request), and a client whose stream has not started by its
    // fifth keep-alive is dropped. 0 keep-alives: never dropped.
    bool refuseStampInUse = true;
    int setupKeepAlives = 5;

    // Upgrade reply.
    bool no101 = false;          // "404 Not Found" instead of the upgrade
    bool splitReply = false;     // the reply in two writes 50 ms apart, cut inside the status line
    bool replyWithFrame = false; // the reply and the first message in one write
    bool badAccept = false;      // a wrong Sec-WebSocket-Accept
    bool extension = false;      // a negotiated "permessage-deflate"
    QString failWhich = QStringLiteral("both"); // which connections the three above apply to:
                                                // "SND", "W/F" or "both"

    // Transport.
    int dribble = 0;                          // > 0: every write goes out in pieces of this many bytes...
    int dribbleGapMs = 2;                     // ...this far apart
    int coalesce = 1;                         // sound frames per write
    bool zeroHeaders = false;                 // a two-byte zero header before every frame
    bool maskedFrames = false;                // frames carry a MASK bit and a zero key (payload unchanged)
    bool longLengths = false;                 // every frame with a 64-bit length
    int pingEveryMs = 0;                      // a ping this often (0 = never)
    QByteArray pingPayload;                   // its payload
    int cutAfterMs = -1;                      // end the connection(s) this long after the upgrade...
    QString cutWhich = QStringLiteral("SND"); // ..."SND", "W/F" or "both"...
    QString cutHow = QStringLiteral("close"); // ..."close", "reset" (TCP reset) or "stall" (send
                                              // nothing more, keep the socket open)

    // Hostile frames, each once after misbehaveAfter sound frames.
    int misbehaveAfter = 5;
    bool oversized = false;   // a frame of 2 MiB (more than a client can buffer)
    bool truncated = false;   // half a sound frame, then close
    quint64 hugeLength = 0;   // a header declaring this 64-bit length (0 = off)
    bool shortBodies = false; // after every sound frame, one with a body of 0..6 bytes
    bool oddBodies = false;   // sound bodies with a spare odd byte
};

struct LogEntry {
    qint64 ms = 0;      // since the server started
    int connection = 0; // 1, 2, ... in order of acceptance
    QString kind;       // "SND", "W/F" or "?" before the request was read
    QString event; // ACCEPT, REQ, REPLY, REFUSED, CMD, PONG, CLOSE-FRAME, BADFRAME, KICK, DROP, SENT, PING,
    // CUT, CLOSED
    QString text;
};

class Connection;

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(Options options = {}, QObject* parent = nullptr);
    ~Server() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    Options& options() { return options_; }

    // Every log line so far; also written to the log device when one is set.
    const QList<LogEntry>& entries() const { return entries_; }
    // wallClock: the lines written there are stamped with the milliseconds since 1970 (UTC), so
    // that another process reads their times without a calibration that a busy machine skews.
    void setLogDevice(QIODevice* device, bool wallClock = false) {
        logDevice_ = device;
        logWallClock_ = wallClock;
    }
    // The command texts received on one connection, in order.
    QStringList commands(int connection) const;
    // Connections of a kind ("SND" or "W/F"), in order of acceptance.
    QList<int> connectionsOf(const QString& kind) const;
    // Closes every connection of a kind now (as a lost connection at the client).
    void closeConnections(const QString& kind);
    // Sends a message to every upgraded connection of a kind.
    void sendMessage(const QString& kind, const QByteArray& text);

signals:
    void logged(const fakekiwi::LogEntry& entry);

private:
    friend class Connection;
    void onNewConnection();
    void log(int connection, const QString& kind, const QString& event, const QString& text = {});
    void connectionClosed(Connection* connection);

    Options options_;
    QTcpServer server_;
    QElapsedTimer clock_;
    QList<LogEntry> entries_;
    QList<QPointer<Connection>> connections_;
    // True when an open connection of this kind carries this T.
    bool stampInUse(const QString& kind, qint64 stamp, const Connection* except) const;
    // The other connection of a client's pair (the other kind with the same T), if open.
    Connection* partnerOf(const Connection* connection) const;
    QPointer<QIODevice> logDevice_;
    bool logWallClock_ = false;
    int nextId_ = 1;
};

// Printable form of received bytes (\xNN for anything else).
QString printable(const QByteArray& bytes);

} // namespace fakekiwi
