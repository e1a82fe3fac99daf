/*
 * Plays a receiver on localhost: Server accepts TCP connections and wraps each in a Connection,
 * which reads one HTTP upgrade request for a /kiwi/<T>/SND or /kiwi/<T>/W/F path, answers it, then
 * decodes the client's WebSocket frames into text commands. Answers go out as "MSG" frames, and
 * once the client finishes its set-up, timers stream sound or waterfall frames. The shared Options
 * steer every reply, including deliberate misbehaviour such as trickled bytes, bad handshakes,
 * cuts, resets and hostile frames. Every event passes through Server::log into a list that tests
 * query, and connections pair up through Server by equal T and differing kind.
 */
#include "FakeKiwiServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <sys/socket.h>

namespace fakekiwi {

// Makes bytes readable in a one-line log: printable ASCII stays, while control bytes, bytes of
// 0x7F and above, and the backslash itself become \xNN, so an escape never looks like literal
// text. For example "\r" becomes "\x0d" and "\" becomes "\x5c".
QString printable(const QByteArray& bytes) {
    QString text;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            text += QChar(c);
        else
            text += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return text;
}

// One accepted client. It moves from the upgrade request, through the frames before and after
// authorisation, to the streaming set off by its set-up command. All output passes through out(),
// so the dribble, stall and close rules hold for every kind of message.
class Connection : public QObject {
public:
    Connection(Server* server, QTcpSocket* socket, int id);
    // Cuts the socket's signals to this object before the base destructor deletes the socket as a
    // child, so no late signal calls into a connection that is being torn down.
    ~Connection() override {
        if (socket_)
            socket_->disconnect(this);
    }

    int id() const { return id_; }
    QString kind() const { return kind_; }
    qint64 stamp() const { return stamp_; }
    bool upgraded() const { return upgraded_; }
    void sendMessage(const QByteArray& text);
    void closeNow();         // after what is queued has gone out
    void reset();            // a TCP reset, at once
    void stall();            // nothing more is sent; the socket stays open
    void closeFromPartner(); // a close frame, then close
    bool camped() const { return camped_; }
    // When the fullCamper option names a kind, the connection of that kind is the camper and the
    // one of any other kind is its partner; with the option empty, a connection is neither.
    bool fullCamper() const { return !opt().fullCamper.isEmpty() && kind_ == opt().fullCamper; }
    bool fullPartner() const { return !opt().fullCamper.isEmpty() && kind_ != opt().fullCamper; }

private:
    // Every connection reads the server's one Options object, so a change the server makes to it
    // applies to all of them.
    const Options& opt() const { return server_->options_; }
    void log(const QString& event, const QString& text = {}) { server_->log(id_, kind_, event, text); }

    void onReadyRead();
    void onDisconnected();
    void handleRequest(const QByteArray& request);
    void parseFrames();
    void handleCommand(const QByteArray& text);
    void onFirstFrame();
    void onAuthorisation();
    void startSound();
    void tickSound();
    void sendSoundFrame();
    void flushSound();
    void misbehave();
    void startWaterfall();
    void sendWaterfallFrame();

    // Builds a server-to-client frame with FIN set. The payload length uses 7 bits, 16 bits after
    // 126, or 64 bits after 127, and longLengths forces the 64-bit form. For example, 1034 bytes
    // give 0x7E 0x04 0x0A.
    QByteArray frame(QByteArrayView payload, int opcode = 2) const;
    // Central output path: nothing is written once the socket is gone, closing has begun or the
    // connection stalls. In dribble mode the bytes join a queue that drip() hands out a few at a
    // time.
    void out(const QByteArray& bytes);
    void drip();
    void scheduleDrip();

    Server* server_;
    QPointer<QTcpSocket> socket_;
    int id_;
    QString kind_ = QStringLiteral("?");
    qint64 stamp_ = -1;
    // Bytes received but not yet parsed: first the request head, then partial frames.
    QByteArray in_;
    // Dribble queue; closeNow() defers the disconnect until it is empty.
    QByteArray queue_;
    // Masking key of the previous client frame, used to log a repeated key.
    QByteArray lastKey_;
    bool upgraded_ = false;
    bool firstFrameSeen_ = false;
    bool authorised_ = false;
    bool closing_ = false;
    bool closeWhenDrained_ = false;
    bool soundStarted_ = false;
    bool waterfallStarted_ = false;
    bool misbehaved_ = false;
    bool setupDone_ = false; // the client asked for its stream
    bool stalled_ = false;
    bool camped_ = false; // a full receiver's camper, told so
    int keepAlives_ = 0;
    QTimer dripTimer_;
    QTimer soundTimer_;
    QTimer waterfallTimer_;
    QTimer pingTimer_;
    QElapsedTimer soundClock_;
    qint64 soundFramesSent_ = 0;
    quint32 sequence_ = 0;
    quint64 sampleIndex_ = 0;
    quint32 waterfallSequence_ = 0;
    // Sound frames built but not yet written, kept so that `coalesce` frames go out in one write.
    QByteArray pendingSound_;
    int pendingSoundFrames_ = 0;
};

// The socket becomes a child, so it is deleted with the connection. Low delay turns off batching
// of small segments, which keeps dribbled bytes and single frames as separate writes on the wire.
Connection::Connection(Server* server, QTcpSocket* socket, int id)
    : QObject(server), server_(server), socket_(socket), id_(id) {
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &Connection::onDisconnected);
    dripTimer_.setTimerType(Qt::PreciseTimer);
    dripTimer_.setSingleShot(true);
    dripTimer_.setInterval(std::max(0, opt().dribbleGapMs));
    connect(&dripTimer_, &QTimer::timeout, this, &Connection::drip);
    soundTimer_.setTimerType(Qt::PreciseTimer);
    // Sound is paced by elapsed time, not by tick count: each 5 ms tick only tops up the frames
    // that are due.
    soundTimer_.setInterval(5);
    connect(&soundTimer_, &QTimer::timeout, this, &Connection::tickSound);
    waterfallTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waterfallTimer_, &QTimer::timeout, this, &Connection::sendWaterfallFrame);
    // Periodic server pings (opcode 9) carry the configured payload; the interval is set once the
    // upgrade is answered.
    connect(&pingTimer_, &QTimer::timeout, this, [this] {
        log(QStringLiteral("PING"), printable(opt().pingPayload));
        out(frame(opt().pingPayload, 9));
    });
    log(QStringLiteral("ACCEPT"),
        socket->peerAddress().toString() + u':' + QString::number(socket->peerPort()));
}

QByteArray Connection::frame(QByteArrayView payload, int opcode) const {
    QByteArray f;
    // zeroHeaders puts two zero bytes ahead of the real header, so the client sees a frame whose
    // first byte is 0x00.
    if (opt().zeroHeaders)
        f.append(2, '\0');
    f.append(static_cast<char>(0x80 | opcode));
    // maskedFrames sets the mask bit, which a server's frames must not carry; the key then follows
    // the length.
    const char maskBit = opt().maskedFrames ? char(0x80) : char(0);
    const quint64 n = static_cast<quint64>(payload.size());
    if (!opt().longLengths && n < 126) {
        f.append(static_cast<char>(maskBit | static_cast<char>(n)));
    } else if (!opt().longLengths && n < 65536) {
        f.append(static_cast<char>(maskBit | 126));
        f.append(static_cast<char>(n >> 8));
        f.append(static_cast<char>(n & 0xFF));
    } else {
        f.append(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            f.append(static_cast<char>((n >> shift) & 0xFF));
    }
    if (opt().maskedFrames)
        f.append(4, '\0'); // a zero key leaves the payload as it is
    f.append(payload.data(), payload.size());
    return f;
}

void Connection::out(const QByteArray& bytes) {
    if (!socket_ || closing_ || stalled_)
        return;
    if (opt().dribble > 0) {
        // A drip is pending only while the queue holds bytes, so one is scheduled only when bytes
        // arrive at an empty queue.
        const bool idle = queue_.isEmpty();
        queue_ += bytes;
        if (idle)
            scheduleDrip();
        return;
    }
    socket_->write(bytes);
}

void Connection::drip() {
    if (!socket_)
        return;
    // Writes at most `dribble` bytes per pass and flushes them into the socket at once, so each
    // piece leaves as its own write rather than merging with the next.
    const qsizetype n = std::min<qsizetype>(opt().dribble, queue_.size());
    socket_->write(queue_.left(n));
    socket_->flush();
    queue_.remove(0, n);
    if (!queue_.isEmpty())
        scheduleDrip();
    else if (closeWhenDrained_)
        socket_->disconnectFromHost();
}

// A positive gap uses the single-shot precise timer; otherwise drip() is queued for the next pass
// of the event loop.
void Connection::scheduleDrip() {
    // A gap of 0 means the next pass of the event loop (a zero timer waits a millisecond).
    if (opt().dribbleGapMs > 0)
        dripTimer_.start();
    else
        QMetaObject::invokeMethod(this, &Connection::drip, Qt::QueuedConnection);
}

void Connection::sendMessage(const QByteArray& text) {
    // Logs only the first 200 bytes of the message so large configurations keep the log readable;
    // the frame still carries the whole text.
    log(QStringLiteral("SENT"), QStringLiteral("MSG ") + printable(text.left(200)));
    out(frame(QByteArray("MSG ") + text));
}

// Stops all streaming timers so nothing new is produced. The close waits for the dribble queue,
// and QTcpSocket::disconnectFromHost itself waits for bytes the socket still holds.
void Connection::closeNow() {
    if (closing_ || !socket_)
        return;
    closing_ = true;
    soundTimer_.stop();
    waterfallTimer_.stop();
    pingTimer_.stop();
    if (!queue_.isEmpty())
        closeWhenDrained_ = true;
    else
        socket_->disconnectFromHost();
}

// Unlike closeNow, any queued bytes are dropped; closing_ is set first so out() ignores everything
// after this point.
void Connection::reset() {
    if (!socket_)
        return;
    closing_ = true;
    // A zero linger time makes the close a reset.
    const struct linger now = {1, 0};
    ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket_->abort(); // reported as a disconnection
}

// Simulates a peer that hangs: timers and the queue are cleared and out() drops every later write.
// Reading goes on, so commands are still logged, but none gets an answer.
void Connection::stall() {
    stalled_ = true;
    soundTimer_.stop();
    waterfallTimer_.stop();
    pingTimer_.stop();
    dripTimer_.stop();
    queue_.clear();
}

// Used when the paired connection closes. An upgraded client gets a close frame (0x88, empty
// payload) before the TCP close; one not yet upgraded gets only the TCP close.
void Connection::closeFromPartner() {
    if (closing_ || !socket_)
        return;
    if (upgraded_)
        out(QByteArray("\x88\x00", 2));
    closeNow();
}

void Connection::onReadyRead() {
    if (!socket_)
        return;
    in_ += socket_->readAll();
    // Until the upgrade, bytes build up until the blank line that ends the request head. Anything
    // after it stays in in_ and is parsed as frames in the same pass once the reply is 101.
    if (!upgraded_) {
        const qsizetype end = in_.indexOf("\r\n\r\n");
        if (end < 0) {
            // A head longer than 16 KiB without its end is refused rather than buffered without
            // limit.
            if (in_.size() > 16384) {
                log(QStringLiteral("BADREQUEST"), QStringLiteral("request too long"));
                closeNow();
            }
            return;
        }
        const QByteArray request = in_.left(end);
        in_.remove(0, end + 4);
        handleRequest(request);
        if (!upgraded_)
            return;
    }
    parseFrames();
}

// Answers the upgrade request. Each header line is logged; the key is found with a
// case-insensitive header name; the first line must match the receiver's path form, whose number
// is the T and whose last part the kind.
void Connection::handleRequest(const QByteArray& request) {
    const QList<QByteArray> lines = request.split('\n');
    QByteArray key;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        log(QStringLiteral("REQ"), printable(line));
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-key")
            key = line.mid(colon + 1).trimmed();
    }
    const QByteArray first = lines.value(0).trimmed();
    static const QRegularExpression path(QStringLiteral("^GET /kiwi/(\\d+)/(SND|W/F) HTTP/1\\.[01]$"));
    const auto match = path.match(QString::fromLatin1(first));
    // The upgrade misbehaviours below apply to the connections failWhich names.
    const bool failing = opt().failWhich == QLatin1String("both") || opt().failWhich == match.captured(2);
    // The 404 path runs before kind_ is set, so its log lines carry the kind "?".
    if (!match.hasMatch() || key.isEmpty() || (opt().no101 && failing)) {
        const QByteArray page = "<html><body>404 Not Found</body></html>";
        const QByteArray reply = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                                 QByteArray::number(page.size()) + "\r\n\r\n" + page;
        log(QStringLiteral("REPLY"), QStringLiteral("404"));
        out(reply);
        closeNow();
        return;
    }
    stamp_ = match.captured(1).toLongLong();
    kind_ = match.captured(2);
    // A kind and T already held by another live connection is closed without any reply, and no
    // REPLY is logged.
    if (opt().refuseStampInUse && server_->stampInUse(kind_, stamp_, this)) {
        log(QStringLiteral("REFUSED"), QStringLiteral("T %1 already in use").arg(stamp_));
        stamp_ = -1; // its partner is not this connection's
        closeNow();
        return;
    }
    // The accept value is the standard WebSocket computation: SHA-1 of the key joined with the
    // fixed GUID, in Base64. badAccept hashes the key alone so the client's check fails.
    QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    if (opt().badAccept && failing)
        accept = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toBase64();
    QByteArray reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: " +
                       accept + "\r\n";
    if (opt().extension && failing)
        reply += "Sec-WebSocket-Extensions: permessage-deflate\r\n";
    reply += "\r\n";
    log(QStringLiteral("REPLY"), QStringLiteral("101"));
    upgraded_ = true;
    // replyWithFrame puts the first message in the same write as the 101 reply. Marking the first
    // frame as seen keeps onFirstFrame from sending sample_rate a second time.
    if (opt().replyWithFrame) {
        firstFrameSeen_ = true; // the first message goes out with the reply
        QByteArray text = kind_ == QLatin1String("SND") ? "sample_rate=" + opt().sampleRate.toLatin1()
                                                        : QByteArray("kiwi_up=1 rx_chan=0");
        log(QStringLiteral("SENT"), QStringLiteral("MSG ") + QString::fromLatin1(text));
        reply += frame(QByteArray("MSG ") + text);
    }
    // splitReply sends the first 10 bytes of the reply and the rest 50 ms later, so a client has
    // to assemble the status line from two reads.
    if (opt().splitReply) {
        out(reply.left(10));
        const QByteArray rest = reply.mid(10);
        QTimer::singleShot(50, this, [this, rest] { out(rest); });
    } else {
        out(reply);
    }
    // A partner whose camper already camps gets its 101 and is then closed, after a flush so the
    // reply is on the wire first.
    if (fullPartner()) {
        if (Connection* camper = server_->partnerOf(this); camper && camper->camped()) {
            if (socket_)
                socket_->flush();
            closeNow();
            return;
        }
    }
    if (opt().pingEveryMs > 0)
        pingTimer_.start(opt().pingEveryMs);
    // The cut fires cutAfterMs after the upgrade. cutHow chooses a reset or a stall, and any other
    // value a plain close.
    if (opt().cutAfterMs >= 0 && (opt().cutWhich == QLatin1String("both") || opt().cutWhich == kind_))
        QTimer::singleShot(opt().cutAfterMs, this, [this] {
            log(QStringLiteral("CUT"), opt().cutHow);
            if (opt().cutHow == QLatin1String("reset"))
                reset();
            else if (opt().cutHow == QLatin1String("stall"))
                stall();
            else
                closeNow();
        });
}

// Decodes every complete client frame in in_ and leaves a partial frame for the next read. It
// stops as soon as the connection is closing, so bytes after a close frame are never handled.
void Connection::parseFrames() {
    for (;;) {
        if (in_.size() < 2 || closing_)
            return;
        const auto* b = reinterpret_cast<const uchar*>(in_.constData());
        const int opcode = b[0] & 0x0F;
        const bool masked = b[1] & 0x80;
        quint64 length = b[1] & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            if (in_.size() < 4)
                return;
            length = qFromBigEndian<quint16>(b + 2);
            header = 4;
        } else if (length == 127) {
            if (in_.size() < 10)
                return;
            length = qFromBigEndian<quint64>(b + 2);
            header = 10;
        }
        // Frames over 64 KiB are refused and the connection closed; this also keeps the 64-bit
        // length from being used as a buffer size.
        if (length > 65536) {
            log(QStringLiteral("BADFRAME"), QStringLiteral("length %1").arg(length));
            closeNow();
            return;
        }
        if (masked)
            header += 4;
        if (in_.size() < header + static_cast<qsizetype>(length))
            return;
        QByteArray payload = in_.mid(header, static_cast<qsizetype>(length));
        if (masked) {
            const QByteArray key = in_.mid(header - 4, 4);
            // Clients must pick a fresh key per frame, so a repeat is logged, though the frame is
            // still handled.
            if (key == lastKey_)
                log(QStringLiteral("BADFRAME"), QStringLiteral("masking key repeated"));
            lastKey_ = key;
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
        }
        const uchar first = b[0];
        in_.remove(0, header + static_cast<qsizetype>(length));
        if (!masked)
            log(QStringLiteral("BADFRAME"), QStringLiteral("unmasked client frame"));
        // A first byte other than FIN with text, binary, close, ping or pong (for example a
        // fragment or reserved bits) is logged, yet the frame is still dispatched by its opcode.
        if (first != 0x82 && first != 0x81 && first != 0x8A && first != 0x88 && first != 0x89)
            log(QStringLiteral("BADFRAME"),
                QStringLiteral("first byte %1").arg(first, 2, 16, QLatin1Char('0')));
        switch (opcode) {
        case 1:
        case 2:
            handleCommand(payload);
            break;
        case 8:
            log(QStringLiteral("CLOSE-FRAME"), printable(payload));
            // A close frame is answered with an empty close frame and a close; returning leaves
            // any further frames unread.
            out(QByteArray("\x88\x00", 2));
            closeNow();
            return;
        case 9:
            log(QStringLiteral("CLIENT-PING"), printable(payload));
            // A client ping is echoed as a pong (opcode 10) with the same payload.
            out(frame(payload, 10));
            break;
        case 10:
            log(QStringLiteral("PONG"), printable(payload));
            break;
        default:
            log(QStringLiteral("BADFRAME"), QStringLiteral("opcode %1").arg(opcode));
            break;
        }
    }
}

// Command handling by phase. The first non-empty frame triggers onFirstFrame; keep-alives are
// counted before authorisation too; other commands need a successful "SET auth"; and the set-up
// command of the connection's kind starts its stream.
void Connection::handleCommand(const QByteArray& text) {
    log(QStringLiteral("CMD"), printable(text));
    if (!firstFrameSeen_ && !text.isEmpty()) {
        firstFrameSeen_ = true;
        onFirstFrame();
        if (closing_)
            return;
    }
    if (text == "SET keepalive") {
        // Counts keep-alives until the set-up arrives. With setupKeepAlives 5, the fifth
        // keep-alive before "SET AR OK" or "SET zoom=" drops the client, while one that has sent
        // its set-up is never dropped.
        if (!setupDone_ && opt().setupKeepAlives > 0 && ++keepAlives_ >= opt().setupKeepAlives) {
            log(QStringLiteral("DROP"), QStringLiteral("no set-up within %1 keep-alives").arg(keepAlives_));
            closeNow();
        }
        return;
    }
    if (text.isEmpty())
        return;
    if (text.startsWith("SET auth ")) {
        onAuthorisation();
        return;
    }
    // Before authorisation, other commands are ignored; under strictAuth any of them but "SET
    // options" gets the client kicked.
    if (!authorised_) {
        if (opt().strictAuth && !text.startsWith("SET options")) {
            log(QStringLiteral("KICK"), QStringLiteral("command before a successful authorisation"));
            closeNow();
        }
        return;
    }
    if (kind_ == QLatin1String("SND") && text.startsWith("SET AR OK")) {
        setupDone_ = true;
        startSound();
    }
    if (kind_ == QLatin1String("W/F") && text.startsWith("SET zoom=")) {
        setupDone_ = true;
        startWaterfall();
    }
}

// tooBusy answers the first frame with too_busy and closes; otherwise a sound connection learns
// its sample rate here unless the 101 reply already carried it.
void Connection::onFirstFrame() {
    if (opt().tooBusy) {
        sendMessage("too_busy=4");
        closeNow();
        return;
    }
    if (kind_ == QLatin1String("SND"))
        sendMessage("sample_rate=" + opt().sampleRate.toLatin1());
}

// Any "SET auth" command counts as a login attempt, whatever its arguments. The reply sequence
// depends on the options: a full partner gets nothing, a nonzero badp leaves the client
// unauthorised, and a camper gets "monitor" and ends its partner.
void Connection::onAuthorisation() {
    const bool audio = kind_ == QLatin1String("SND");
    if (fullPartner())
        return; // waits to be closed
    if (audio) {
        sendMessage("client_public_ip=127.0.0.1");
        sendMessage("rx_chans=4");
        sendMessage("chan_no_pwd=0");
        sendMessage("is_local=0,0,0");
    }
    sendMessage("max_camp=4");
    sendMessage("badp=" + QByteArray::number(opt().badp));
    if (opt().badp != 0)
        return; // not authorised: the next command but a keep-alive ends the connection
    authorised_ = true;
    if (opt().streamOnAuth)
        setupDone_ = true;
    sendMessage("version_maj=1 version_min=999");
    // The flush pushes "monitor" to the socket before the partner's close starts.
    if (fullCamper()) {
        // The camper hears that it only camps, and then its partner is closed at once: the
        // message is out on the wire before the close.
        sendMessage("monitor");
        camped_ = true;
        if (socket_)
            socket_->flush();
        if (Connection* partner = server_->partnerOf(this))
            partner->closeNow();
        return;
    }
    if (audio) {
        const QByteArray config = QUrl::toPercentEncoding(
            QStringLiteral("{\"rx_name\":\"%1\",\"rx_desc\":\"%1\"}").arg(opt().configText));
        // bigConfigBytes pads the load_cfg text with encoded blanks and truncates it to exactly
        // that many bytes, producing a message far larger than usual.
        if (opt().bigConfigBytes > 0) {
            QByteArray big = "load_cfg=" + config;
            while (big.size() < opt().bigConfigBytes)
                big += "%20";
            big.truncate(opt().bigConfigBytes);
            log(QStringLiteral("SENT"), QStringLiteral("MSG load_cfg=... (%1 bytes)").arg(big.size()));
            out(frame(QByteArray("MSG ") + big));
        } else {
            sendMessage("load_cfg=" + config);
        }
        sendMessage("cfg_loaded");
        // monitor, ipLimit, redirect and down each end the sequence before the audio details. The
        // last three close the connection once the message is queued.
        if (opt().monitor) {
            sendMessage("monitor");
            return;
        }
        if (opt().ipLimit) {
            sendMessage("ip_limit=1440,127.0.0.1");
            closeNow();
            return;
        }
        if (!opt().redirect.isEmpty()) {
            sendMessage("redirect=" + QUrl::toPercentEncoding(opt().redirect));
            closeNow();
            return;
        }
        if (opt().down >= 0) {
            sendMessage("reason_disabled=Down%20for%20maintenance down=" + QByteArray::number(opt().down));
            closeNow();
            return;
        }
    }
    sendMessage("center_freq=15000000 bandwidth=" + QByteArray::number(opt().bandwidthHz) +
                " adc_clk_nom=66666600");
    if (audio) {
        sendMessage("audio_init=0 audio_rate=" + opt().audioRate.toLatin1());
        // inactivityAfterMs counts from authorisation and ends the connection with an inactivity
        // message.
        if (opt().inactivityAfterMs >= 0)
            QTimer::singleShot(opt().inactivityAfterMs, this, [this] {
                sendMessage("inactivity_timeout=60");
                closeNow();
            });
        if (opt().streamOnAuth)
            startSound();
    } else {
        sendMessage("kiwi_up=1 rx_chan=0");
        sendMessage("wf_fft_size=1024 wf_fps=23 wf_fps_max=23 zoom_max=14 rx_chans=4 wf_chans=4 "
                    "wf_chans_real=4 wf_cal=-13 wf_setup");
        if (opt().streamOnAuth)
            startWaterfall();
    }
}

// Runs once per connection. The clock starts here so pacing counts from the first frame, and the
// direct tick sends the first frames without waiting 5 ms.
void Connection::startSound() {
    if (soundStarted_ || closing_)
        return;
    soundStarted_ = true;
    soundClock_.start();
    soundTimer_.start();
    tickSound();
}

void Connection::tickSound() {
    bool numeric = false;
    // A non-numeric rate, or one outside 100 to 200000, falls back to 12000 for pacing.
    double rate = opt().audioRate.toDouble(&numeric);
    if (!numeric || rate < 100.0 || rate > 200000.0)
        rate = 12000.0;
    // Frames due = elapsed seconds × rate / 512 samples per frame, plus one, plus burstFrames sent
    // ahead. For example, at 12000 and 1 s, 23.4 becomes 23, plus 1 gives 24 frames.
    const qint64 due = static_cast<qint64>(soundClock_.nsecsElapsed() / 1e9 * rate / 512.0) + 1 +
                       std::max(0, opt().burstFrames);
    while (soundFramesSent_ < due && !closing_) {
        // maxSoundFrames stops the stream for good once that many frames went out, after writing
        // any coalesced remainder.
        if (opt().maxSoundFrames >= 0 && soundFramesSent_ >= opt().maxSoundFrames) {
            soundTimer_.stop();
            flushSound();
            return;
        }
        sendSoundFrame();
    }
}

// Payload: "SND", a flags byte (extraFlags' low 7 bits, with the top bit for little-endian
// samples), the sequence as 4 little-endian bytes, the S-meter as 2 big-endian bytes, then 512
// 16-bit samples, 1034 bytes in all.
void Connection::sendSoundFrame() {
    QByteArray payload("SND");
    payload.reserve(3 + 7 + 1024 + 1);
    const int flags = (opt().extraFlags & 0x7F) | (opt().littleEndian ? 0x80 : 0);
    payload.append(static_cast<char>(flags));
    ++sequence_;
    char word[4];
    qToLittleEndian<quint32>(sequence_, word);
    payload.append(word, 4);
    // S-meter value = (dBm + 127) × 10, clamped to 16 bits; for example -73 dBm gives 540.
    const double raw = std::clamp(std::round((opt().sMeterDbm + 127.0) * 10.0), 0.0, 65535.0);
    qToBigEndian<quint16>(static_cast<quint16>(raw), word);
    payload.append(word, 2);
    bool numeric = false;
    double rate = opt().audioRate.toDouble(&numeric);
    if (!numeric || rate <= 0)
        rate = 12000.0;
    for (int i = 0; i < 512; ++i, ++sampleIndex_) {
        qint16 sample;
        // ramp sends the low 16 bits of a running sample index, so a client can spot a lost or
        // repeated sample. Otherwise a sine plays, and silence follows once toneFrames frames went
        // out.
        if (opt().ramp)
            sample = static_cast<qint16>(static_cast<quint16>(sampleIndex_));
        else if (opt().toneFrames >= 0 && soundFramesSent_ >= opt().toneFrames)
            sample = 0;
        else
            sample = static_cast<qint16>(
                std::lround(opt().amplitude * std::sin(2.0 * std::numbers::pi * opt().toneHz *
                                                       static_cast<double>(sampleIndex_) / rate)));
        if (opt().littleEndian)
            qToLittleEndian<qint16>(sample, word);
        else
            qToBigEndian<qint16>(sample, word);
        payload.append(word, 2);
    }
    // oddBodies adds one byte, leaving a body that is not a whole number of samples.
    if (opt().oddBodies)
        payload.append('\x7F');
    pendingSound_ += frame(payload);
    ++soundFramesSent_;
    // With coalesce at 3, three frames gather in pendingSound_ and go out in one write; below 1
    // counts as 1.
    if (++pendingSoundFrames_ >= std::max(1, opt().coalesce))
        flushSound();
    // shortBodies adds after each frame a sound frame of only 0 to 6 bytes after "SND", too short
    // for a header.
    if (opt().shortBodies) {
        QByteArray shortPayload("SND");
        shortPayload.append(QByteArray(static_cast<int>(soundFramesSent_ % 7), '\x01'));
        out(frame(shortPayload));
    }
    if (!misbehaved_ && soundFramesSent_ >= opt().misbehaveAfter)
        misbehave();
}

void Connection::flushSound() {
    if (pendingSound_.isEmpty())
        return;
    out(pendingSound_);
    pendingSound_.clear();
    pendingSoundFrames_ = 0;
}

// Runs once, after misbehaveAfter frames. Pending sound is flushed first so the hostile bytes
// follow whole frames.
void Connection::misbehave() {
    misbehaved_ = true;
    if (opt().hugeLength == 0 && !opt().oversized && !opt().truncated)
        return;
    flushSound();
    if (opt().hugeLength != 0) {
        log(QStringLiteral("HOSTILE"), QStringLiteral("declared length %1").arg(opt().hugeLength));
        // A binary frame header declaring hugeLength bytes in the 64-bit form, with no payload
        // following it.
        QByteArray header("\x82\x7F", 2);
        for (int shift = 56; shift >= 0; shift -= 8)
            header.append(static_cast<char>((opt().hugeLength >> shift) & 0xFF));
        out(header);
    }
    if (opt().oversized) {
        log(QStringLiteral("HOSTILE"), QStringLiteral("oversized frame of 2 MiB"));
        QByteArray payload("MSG ");
        payload.append(QByteArray(2 * 1024 * 1024, 'x'));
        out(frame(payload));
    }
    if (opt().truncated) {
        log(QStringLiteral("HOSTILE"), QStringLiteral("truncated frame, then close"));
        QByteArray payload("SND");
        payload.append(QByteArray(7 + 1024, '\0'));
        // The first 500 bytes of a full-sized sound frame, then a close, so the client sees the
        // stream end mid-frame.
        out(frame(payload).left(500));
        closeNow();
    }
}

// Starts waterfall frames at waterfallFps, or 13 per second when it is not positive. For example
// 23 fps gives a 43 ms interval, and the interval is never below 1 ms.
void Connection::startWaterfall() {
    if (waterfallStarted_ || closing_ || opt().noWaterfallFrames)
        return;
    waterfallStarted_ = true;
    const double fps = opt().waterfallFps > 0 ? opt().waterfallFps : 13.0;
    waterfallTimer_.start(std::max(1, static_cast<int>(std::lround(1000.0 / fps))));
    sendWaterfallFrame();
}

void Connection::sendWaterfallFrame() {
    // "W/F", a blank, x_bin (LE 32), zoom and flags (LE 32), sequence (LE 32), 1024 bins:
    // byte = 255 + dBm.
    QByteArray payload("W/F ");
    char word[4];
    qToLittleEndian<quint32>(0, word);
    payload.append(word, 4);
    qToLittleEndian<quint32>(11, word);
    payload.append(word, 4);
    qToLittleEndian<quint32>(++waterfallSequence_, word);
    payload.append(word, 4);
    // A floor near -120 dBm with a little ripple, and the tone's line (bin width 14.3 Hz at zoom 11).
    const int toneBin = 512 + static_cast<int>(std::lround(opt().toneHz / (30000000.0 / 2048.0 / 1024.0)));
    for (int bin = 0; bin < 1024; ++bin) {
        // The floor level is 131 to 139 and moves with the sequence. For example, bin 0 of frame 1
        // gets 135 + (13 mod 9) − 4 = 135.
        int level = 135 + static_cast<int>((bin * 7 + waterfallSequence_ * 13) % 9) - 4;
        if (std::abs(bin - toneBin) <= 1)
            level = 195;
        payload.append(static_cast<char>(level));
    }
    out(frame(payload));
}

// Runs when the socket closes by either side. The server drops the connection from its list and
// may close the partner; deletion is deferred because this runs inside the socket's own signal.
void Connection::onDisconnected() {
    log(QStringLiteral("CLOSED"));
    closing_ = true;
    soundTimer_.stop();
    waterfallTimer_.stop();
    pingTimer_.stop();
    dripTimer_.stop();
    server_->connectionClosed(this);
    deleteLater();
}

Server::Server(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // Log stamps count milliseconds from the server's construction.
    clock_.start();
    connect(&server_, &QTcpServer::newConnection, this, &Server::onNewConnection);
}

Server::~Server() = default;

bool Server::listen(quint16 port) {
    // Listens on the loopback address only; a port of 0 lets the system choose one, which port()
    // then reports.
    return server_.listen(QHostAddress::LocalHost, port);
}

quint16 Server::port() const {
    return server_.serverPort();
}

void Server::onNewConnection() {
    // Takes every pending socket, not just one per signal; ids rise from nextId_ in order of
    // acceptance.
    while (QTcpSocket* socket = server_.nextPendingConnection())
        connections_.append(new Connection(this, socket, nextId_++));
}

void Server::log(int connection, const QString& kind, const QString& event, const QString& text) {
    // Each entry is kept for later queries and, with a log device set, written as "stamp #id kind
    // event text". The stamp is in wall-clock milliseconds when logWallClock_ is set.
    LogEntry entry{clock_.elapsed(), connection, kind, event, text};
    entries_.append(entry);
    if (logDevice_) {
        logDevice_->write(QStringLiteral("%1 #%2 %3 %4 %5\n")
                              .arg(logWallClock_ ? QDateTime::currentMSecsSinceEpoch() : entry.ms)
                              .arg(connection)
                              .arg(kind, event, text)
                              .toUtf8());
        // Files are flushed per line so another process reading the log sees each event as it
        // happens.
        if (auto* file = qobject_cast<QFileDevice*>(logDevice_.data()))
            file->flush();
    }
    emit logged(entry);
}

// With pairClose, the close of one kind ends every live connection of the other kind with the same
// T. Connections refused or never upgraded have T -1 and close alone.
void Server::connectionClosed(Connection* connection) {
    connections_.removeAll(connection);
    if (!options_.pairClose || connection->stamp() < 0)
        return;
    for (const auto& other : connections_)
        if (other && other->stamp() == connection->stamp() && other->kind() != connection->kind())
            other->closeFromPartner();
}

// `except` leaves the asking connection out, so it never counts as holding its own T.
bool Server::stampInUse(const QString& kind, qint64 stamp, const Connection* except) const {
    for (const auto& c : connections_)
        if (c && c != except && c->kind() == kind && c->stamp() == stamp)
            return true;
    return false;
}

// Returns the first live connection of another kind with the same T; a connection without a T has
// no partner.
Connection* Server::partnerOf(const Connection* connection) const {
    if (connection->stamp() < 0)
        return nullptr;
    for (const auto& other : connections_)
        if (other && other != connection && other->stamp() == connection->stamp() && other->kind() != connection->kind())
            return other;
    return nullptr;
}

// Reads the log rather than live connections, so commands of connections that already closed are
// still listed.
QStringList Server::commands(int connection) const {
    QStringList list;
    for (const LogEntry& e : entries_)
        if (e.connection == connection && e.event == QLatin1String("CMD"))
            list.append(e.text);
    return list;
}

// Only REPLY entries logged after the path matched carry a real kind, so this lists the
// connections that got a 101 for the kind, in order of their first reply.
QList<int> Server::connectionsOf(const QString& kind) const {
    QList<int> ids;
    for (const LogEntry& e : entries_)
        if (e.event == QLatin1String("REPLY") && e.kind == kind && !ids.contains(e.connection))
            ids.append(e.connection);
    return ids;
}

void Server::closeConnections(const QString& kind) {
    // Iterates a copy, since a close can report the disconnection before it returns and so remove
    // the entry from connections_.
    const auto list = connections_;
    for (const auto& c : list)
        if (c && c->kind() == kind)
            c->closeNow();
}

// Sends only to upgraded connections of the kind, so a client still in its handshake gets no
// frame.
void Server::sendMessage(const QString& kind, const QByteArray& text) {
    for (const auto& c : connections_)
        if (c && c->upgraded() && c->kind() == kind)
            c->sendMessage(text);
}

} // namespace fakekiwi
