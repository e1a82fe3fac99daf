/*
 * Runs one receiver connection over a ReceiverSocket. Init attaches the socket and starts the
 * keep-alive timer; SendUpgradeRequest and ReadUpgradeReply do the handshake, after which
 * ReadNewData moves socket bytes into the FrameRing, and ReadFrame or WebsocketRead cut frames out
 * of it, answering pings with pongs. Outgoing frames all go through writeFrame with a fresh mask
 * key. The flags waitingForConnectReply, upgradeFailed_, failed_, closeSent_ and closed_ gate
 * reads and writes; Closing and fail end the connection, and fail also emits connectionLost.
 */
#include "protocol/WebsocketsClass.h"

#include "protocol/ReceiverCommands.h"

#include <QRandomGenerator>
#include <algorithm>

namespace vp {

WebsocketsClass::WebsocketsClass(QObject* parent) : QObject(parent) {
    // Kept as a callable, and writeFrame calls it once per frame.
    maskKeySource_ = [] { return QRandomGenerator::system()->generate(); };
}

WebsocketsClass::~WebsocketsClass() {
    if (myTimer)
        myTimer->stop();
}

void WebsocketsClass::Init(ReceiverSocket* socket) {
    // Drops any bytes left from an earlier connection.
    ring_.Clear();
    theSocket = socket;
    // The timer and its connection are made once, so a later Init only restarts it and never adds
    // a second slot call.
    if (!myTimer) {
        myTimer = new QTimer(this);
        myTimer->setInterval(kKeepAliveMilliseconds);
        myTimer->setSingleShot(false);
        connect(myTimer, &QTimer::timeout, this, &WebsocketsClass::MyTimerAction);
    }
    myTimer->start();
}

void WebsocketsClass::SendUpgradeRequest(const QByteArray& request, const QByteArray& key) {
    if (closed_ || !theSocket || theSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // A fresh reader judges the reply against the same key the request carries, and discards any
    // earlier result.
    replyReader_ = UpgradeReplyReader(key);
    waitingForConnectReply = true;
    requestSent_ = true;
    theSocket->write(request);
}

UpgradeReplyReader::Status WebsocketsClass::ReadUpgradeReply() {
    if (!waitingForConnectReply || !theSocket)
        return replyReader_.status();
    // Small reads: the reply is bounded, and whatever follows it stays in the socket for the
    // frame reader.
    while (theSocket->bytesAvailable() > 0 && replyReader_.status() == UpgradeReplyReader::Status::Pending)
        replyReader_.feed(theSocket->read(4096));
    switch (replyReader_.status()) {
    case UpgradeReplyReader::Status::Pending:
        break;
    case UpgradeReplyReader::Status::Accepted: {
        waitingForConnectReply = false;
        upgradeAccepted_ = true;
        // The bytes after the reply header are the first frames; Append may take fewer than all of
        // them if they pass the ring's bound, and only what it took is counted.
        const QByteArray frames = replyReader_.takeRemainder();
        numRxBytes += ring_.Append(frames.constData(), frames.size());
        break;
    }
    case UpgradeReplyReader::Status::Failed:
        // Cleared first, because ReadNewData returns at once while a reply is awaited.
        waitingForConnectReply = false;
        upgradeFailed_ = true;
        ReadNewData(); // drops what is there
        break;
    }
    return replyReader_.status();
}

int64_t WebsocketsClass::ReadNewData() {
    // During the handshake, bytes stay in the socket for ReadUpgradeReply.
    if (!theSocket || waitingForConnectReply)
        return 0;
    if (failed_ || upgradeFailed_) {
        // Nothing on this connection is read as frames any more.
        char scratch[4096];
        // Drained in 4096-byte pieces until the socket has nothing left or a read fails.
        while (theSocket && theSocket->bytesAvailable() > 0)
            if (theSocket->read(scratch, sizeof scratch) <= 0)
                break;
        return 0;
    }
    int64_t taken = 0;
    while (theSocket && theSocket->bytesAvailable() > 0) {
        int64_t room = 0;
        char* area = ring_.WriteArea(room);
        if (room == 0)
            break;
        // Reads straight into the ring's contiguous free area, no more than the socket holds.
        const qint64 got = theSocket->read(area, std::min<int64_t>(room, theSocket->bytesAvailable()));
        if (got <= 0)
            break;
        ring_.Commit(got);
        taken += got;
    }
    numRxBytes += taken;
    return taken;
}

FrameKind WebsocketsClass::ReadFrame(QByteArray& tag, QByteArray& body) {
    for (;;) {
        // Reports Incomplete without reading while the connection is unusable or the handshake is
        // still running.
        if (failed_ || upgradeFailed_ || waitingForConnectReply)
            return FrameKind::Incomplete;
        const FrameKind kind = readFrame(ring_, tag, body, pingPayload_);
        switch (kind) {
        case FrameKind::Message:
        case FrameKind::Padding:
            return kind;
        case FrameKind::Ping:
            // The pong carries the ping's payload back.
            writeFrame(kClientPongFrame, pingPayload_);
            return kind;
        case FrameKind::Invalid:
            fail();
            return kind;
        case FrameKind::Incomplete:
            if (ring_.FreeSpace() == 0) {
                // Cannot happen with the length check above; never wait forever on it.
                fail();
                return FrameKind::Invalid;
            }
            // New bytes may complete the frame, so it is tried again; otherwise the caller waits
            // for the socket.
            if (ReadNewData() > 0)
                continue;
            return kind;
        }
    }
}

bool WebsocketsClass::WebsocketRead(QByteArray& tag, QByteArray& body) {
    const FrameKind kind = ReadFrame(tag, body);
    // True when a frame was consumed; false for Incomplete and Invalid.
    return kind == FrameKind::Message || kind == FrameKind::Ping || kind == FrameKind::Padding;
}

void WebsocketsClass::WebsocketWrite(QStringView text) {
    const QByteArray payload = commandPayload(text);
    const bool isAuthorisation = payload.startsWith("SET auth ");
    // Until authorisation has gone out, only the authorisation and the keep-alive command pass;
    // anything else is dropped, not queued.
    if (!authorisationSent && !isAuthorisation && payload != keepAliveCommand().toLatin1())
        return;
    if (!requestSent_ || upgradeFailed_ || failed_ || closed_ || closeSent_ || !theSocket ||
        theSocket->state() != QAbstractSocket::ConnectedState)
        return;
    writeFrame(kClientBinaryFrame, payload);
    // Set only after a write that passed every connection check above, so a refused attempt keeps
    // later commands held back.
    if (isAuthorisation)
        authorisationSent = true;
}

void WebsocketsClass::MyTimerAction() {
    // In states between connected and unconnected, the timer keeps running and does nothing.
    if (theSocket && theSocket->state() == QAbstractSocket::ConnectedState)
        WebsocketWrite(keepAliveCommand());
    else if (myTimer && (!theSocket || theSocket->state() == QAbstractSocket::UnconnectedState))
        myTimer->stop(); // the connection is over: nothing is kept alive any more
}

void WebsocketsClass::SendCloseFrame(uint16_t code) {
    if (!upgradeAccepted_ || closeSent_ || closed_ || !theSocket ||
        theSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // The code goes most significant byte first: 1000 gives 0x03 0xE8.
    const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    writeFrame(kClientCloseFrame, QByteArrayView(payload, 2));
    // Set after writing, since writeFrame refuses once closeSent_ is set; at most one close frame
    // goes out.
    closeSent_ = true;
    theSocket->flush();
    // A socket closed with unread bytes in it ends with a reset, which may reach the receiver
    // before the frame: drop what has arrived.
    theSocket->discardArrived();
}

void WebsocketsClass::Closing() {
    // Called before closed_ is set, because SendCloseFrame refuses once it is.
    SendCloseFrame();
    closed_ = true;
    if (myTimer) {
        myTimer->stop();
        // Disconnected so that a queued timeout can no longer reach MyTimerAction.
        disconnect(myTimer, nullptr, this, nullptr);
    }
    if (theSocket) {
        disconnect(theSocket, nullptr, this, nullptr);
        theSocket->abort();
    }
    // The panel may reuse its socket for the next connection: this object never touches it again.
    theSocket = nullptr;
}

void WebsocketsClass::writeFrame(uint8_t firstByte, QByteArrayView payload) {
    if (!requestSent_ || closed_ || closeSent_ || !theSocket ||
        theSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // Each frame gets a new key from maskKeySource_.
    theSocket->write(clientFrame(firstByte, payload, maskKeySource_()));
}

void WebsocketsClass::fail() {
    // Only the first failure acts, so connectionLost is emitted once.
    if (failed_)
        return;
    // The stream cannot go on: a frame too large for the ring, or one that is no frame.
    SendCloseFrame(kCloseTooBig);
    failed_ = true;
    // Unread frames are dropped; later ReadFrame calls return Incomplete because failed_ is set.
    ring_.Clear();
    if (theSocket)
        theSocket->abort();
    emit connectionLost();
}

} // namespace vp
