#pragma once
// The HTTP upgrade that turns a receiver's TCP connection into a WebSocket: the request text,
// its key, the connect stamp that pairs a panel's two connections, and the reader of the reply.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace vp {

// The two connections of a panel: audio ("/kiwi/T/SND") and waterfall ("/kiwi/T/W/F").
enum class ConnectionKind { Audio, Waterfall };

// The 14-line upgrade request, each line ended by lineEnd (carriage return and line feed), the
// last line empty. "Host:" and "Origin:" carry host + ":" + port.
QString upgradeRequest(ConnectionKind kind, QStringView host, int64_t port, int64_t stamp, QStringView key,
                       QStringView lineEnd);

// Sec-WebSocket-Key: Base64 of 16 bytes (24 characters, ending "=="). webSocketKey() takes the
// bytes from the system's cryptographic random source.
QByteArray webSocketKey();
QByteArray webSocketKeyFromBytes(QByteArrayView sixteenBytes);

// The Sec-WebSocket-Accept a server must answer to a key: Base64 of SHA-1 of key + the
// WebSocket GUID.
QByteArray webSocketAccept(QByteArrayView key);

// Connect stamps: the number T in the request path, whole seconds since 1970. The receiver
// pairs a panel's audio and waterfall connections by T (and the client address) and refuses a
// second connection of one kind with a T it has seen, so both connections of one connect carry
// the same T and no T is handed out twice: when the clock gives one already used, the last one
// plus 1 is used.
class ConnectStamps {
public:
    int64_t take(int64_t secondsSince1970);

private:
    int64_t last_ = 0;
};
// The program's stamps, from the system clock (UTC).
int64_t takeConnectStamp();

// Host texts that may reach a socket and the request's "Host:" line: a host name, an IPv4
// address or a bracketed IPv6 address; nothing with blanks, control characters or URL syntax.
bool isAcceptableHost(QStringView host);
// Ports a receiver can listen on.
inline bool isAcceptablePort(int64_t port) {
    return port >= 1 && port <= 65535;
}

// Gathers the reply to the upgrade request over as many reads as it takes, up to its blank
// line. The bytes after the blank line are the first WebSocket frames: remainder() hands them
// on. A reply is accepted only with status "101 Switching Protocols", the Sec-WebSocket-Accept
// that belongs to the key, and no negotiated extension (the client cannot decode one).
class UpgradeReplyReader {
public:
    enum class Status { Pending, Accepted, Failed };
    static constexpr qsizetype kMaxReplyBytes = 16384;

    explicit UpgradeReplyReader(QByteArray key = {});
    void setKey(QByteArray key) { key_ = std::move(key); }

    // Adds received bytes; once the reply is complete the status stays as decided and further
    // bytes go to the remainder.
    Status feed(QByteArrayView bytes);
    Status status() const { return status_; }
    // Why the reply was refused, in plain words ("" while pending or accepted).
    QString failure() const { return failure_; }
    // The reply's header (status line and header lines, without the blank line).
    QByteArray header() const { return header_; }
    // Bytes that came after the blank line; taking them empties the remainder.
    QByteArray takeRemainder();

private:
    void decide();

    QByteArray key_;
    QByteArray pending_;
    QByteArray header_;
    QByteArray remainder_;
    Status status_ = Status::Pending;
    QString failure_;
};

} // namespace vp
