/*
 * Builds the client side of the WebSocket upgrade and judges the server's answer. upgradeRequest
 * joins fixed header lines around the host, port, stamp and key; webSocketKey and webSocketAccept
 * make the key and the answer it must get. ConnectStamps hands out strictly increasing stamps, and
 * isAcceptableHost screens host texts character by character. UpgradeReplyReader collects bytes
 * through feed until the blank line, then decide() judges the header once, and the bytes after it
 * are kept for the frame reader.
 */
#include "protocol/UpgradeRequest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>

namespace vp {

QString upgradeRequest(ConnectionKind kind, QStringView host, int64_t port, int64_t stamp, QStringView key,
                       QStringView lineEnd) {
    // Built once and shared by the "Host:" and "Origin:" lines.
    const QString hostAndPort = host.toString() + u':' + QString::number(static_cast<qlonglong>(port));
    const QString stream =
        kind == ConnectionKind::Waterfall ? QStringLiteral("/W/F") : QStringLiteral("/SND");
    // The final empty string is also followed by lineEnd, so the text ends with two line ends in a
    // row: the blank line that closes the header.
    const QStringList lines = {
        QStringLiteral("GET /kiwi/") + QString::number(static_cast<qlonglong>(stamp)) + stream +
            QStringLiteral(" HTTP/1.1"),
        QStringLiteral("Host: ") + hostAndPort,
        QStringLiteral("Connection: Upgrade"),
        QStringLiteral("Pragma: no-cache"),
        QStringLiteral("Cache-Control: no-cache"),
        QStringLiteral("User-Agent: Mozilla/5.0"),
        QStringLiteral("Upgrade: webSocket"),
        QStringLiteral("Origin: http://") + hostAndPort,
        QStringLiteral("Sec-WebSocket-Version: 13"),
        QStringLiteral("Accept-Encoding: gzip, deflate"),
        QStringLiteral("Accept-Language: en-US,en;q=0.9"),
        QStringLiteral("Sec-WebSocket-Key: ") + key.toString(),
        QStringLiteral("Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits"),
        QString(),
    };
    QString request;
    for (const QString& line : lines) {
        request += line;
        request += lineEnd;
    }
    return request;
}

QByteArray webSocketKeyFromBytes(QByteArrayView sixteenBytes) {
    return sixteenBytes.toByteArray().toBase64();
}

QByteArray webSocketKey() {
    quint32 words[4];
    // Four 32-bit words are exactly the 16 bytes the key encodes.
    QRandomGenerator::system()->fillRange(words);
    return webSocketKeyFromBytes(QByteArrayView(reinterpret_cast<const char*>(words), sizeof words));
}

QByteArray webSocketAccept(QByteArrayView key) {
    // The fixed text is appended to the key as sent, still Base64, and the 20-byte SHA-1 digest is
    // Base64-encoded.
    QByteArray text = key.toByteArray() + QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
}

int64_t ConnectStamps::take(int64_t secondsSince1970) {
    // With last_ 100: a clock of 105 gives 105, and a clock of 100 or 99 gives 101, so stamps rise
    // even when the clock stands still or goes back.
    last_ = secondsSince1970 > last_ ? secondsSince1970 : last_ + 1;
    return last_;
}

int64_t takeConnectStamp() {
    // A function-local static: one sequence, created on the first call, for every caller in the
    // program.
    static ConnectStamps stamps;
    return stamps.take(QDateTime::currentSecsSinceEpoch());
}

bool isAcceptableHost(QStringView host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    if (host.front() == u'[') {
        // [IPv6], optionally with a zone ("%eth0").
        if (host.size() < 4 || host.back() != u']')
            return false;
        bool colon = false;
        bool zone = false;
        for (QChar c : host.mid(1, host.size() - 2)) {
            const char16_t u = c.unicode();
            // After "%", only zone characters follow; another "%" or ":" there refuses the host.
            if (zone) {
                if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                      u == u'-' || u == u'_' || u == u'.'))
                    return false;
            } else if (u == u'%') {
                zone = true;
            } else if (u == u':') {
                colon = true;
            } else if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') ||
                         u == u'.')) {
                return false;
            }
        }
        // Hex digits and dots alone, such as "[1.2.3]", are refused: at least one colon is needed.
        return colon;
    }
    // Host name or IPv4 address: labels of letters, digits, "-" and "_" between single dots.
    qsizetype label = 0;
    for (qsizetype i = 0; i < host.size(); ++i) {
        const char16_t u = host[i].unicode();
        if (u == u'.') {
            // An empty label refuses a leading dot or two dots in a row; a single trailing dot
            // ends the loop with label 0 and is accepted.
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
              u == u'_'))
            return false;
        // Each label is at most 63 characters.
        if (++label > 63)
            return false;
    }
    return true;
}

UpgradeReplyReader::UpgradeReplyReader(QByteArray key) : key_(std::move(key)) {}

UpgradeReplyReader::Status UpgradeReplyReader::feed(QByteArrayView bytes) {
    // Once decided, an accepted reply passes later bytes to the remainder, and a refused one drops
    // them.
    if (status_ != Status::Pending) {
        if (status_ == Status::Accepted)
            remainder_.append(bytes);
        return status_;
    }
    // Searching from three bytes before the old end still finds a terminator split across reads,
    // such as "\r\n\r" followed by "\n".
    const qsizetype searchFrom = std::max<qsizetype>(0, pending_.size() - 3);
    pending_.append(bytes);
    qsizetype end = pending_.indexOf("\r\n\r\n", searchFrom);
    qsizetype blank = 4;
    const qsizetype bareEnd = pending_.indexOf("\n\n", searchFrom);
    // Whichever terminator comes first counts; blank holds its length so the header and remainder
    // are cut at the right place.
    if (bareEnd >= 0 && (end < 0 || bareEnd < end)) {
        end = bareEnd;
        blank = 2;
    }
    if (end < 0) {
        // Without a terminator, more than 16384 buffered bytes fail the reply, and the buffer is
        // emptied.
        if (pending_.size() > kMaxReplyBytes) {
            status_ = Status::Failed;
            failure_ = QStringLiteral("reply too long");
            pending_.clear();
        }
        return status_;
    }
    // A reply that arrived whole in one read is held to the same bound.
    if (end + blank > kMaxReplyBytes) {
        status_ = Status::Failed;
        failure_ = QStringLiteral("reply too long");
        pending_.clear();
        return status_;
    }
    header_ = pending_.left(end);
    remainder_ = pending_.mid(end + blank);
    pending_.clear();
    decide();
    // Bytes after a refused reply are not frames to decode, so they are dropped.
    if (status_ != Status::Accepted)
        remainder_.clear();
    return status_;
}

void UpgradeReplyReader::decide() {
    // Splitting on "\n" and chopping "\r" handles both line ends the terminator search allows.
    QList<QByteArray> lines = header_.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    const QByteArray statusLine = lines.value(0);
    // The phrase may appear anywhere in a status line that starts with "HTTP/".
    if (!statusLine.startsWith("HTTP/") || !statusLine.contains("101 Switching Protocols")) {
        status_ = Status::Failed;
        failure_ = QStringLiteral("no WebSocket upgrade (%1)").arg(QString::fromLatin1(statusLine.left(80)));
        return;
    }
    QByteArray accept;
    bool haveAccept = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped.
        if (colon <= 0)
            continue;
        // Names are compared in lower case; if the accept header repeats, the last one counts.
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "sec-websocket-accept") {
            accept = value;
            haveAccept = true;
        } else if (name == "sec-websocket-extensions" && !value.isEmpty()) {
            status_ = Status::Failed;
            failure_ = QStringLiteral("the receiver chose an extension this client cannot decode");
            return;
        }
    }
    // An empty key never matches, so a reader built without a key refuses every reply until setKey
    // gives it one.
    if (!haveAccept || key_.isEmpty() || accept != webSocketAccept(key_)) {
        status_ = Status::Failed;
        failure_ = QStringLiteral("wrong Sec-WebSocket-Accept");
        return;
    }
    status_ = Status::Accepted;
}

QByteArray UpgradeReplyReader::takeRemainder() {
    // Cleared after the move so the next call starts from a defined empty remainder.
    QByteArray bytes = std::move(remainder_);
    remainder_.clear();
    return bytes;
}

} // namespace vp
