#pragma once
// One client WebSocket connection to a receiver over a TCP socket that the panel owns: the
// upgrade request and its reply, the bounded receive ring, frame reading, masked frame writing
// and the once-a-second keep-alive.
//
// Calling order: Init(socket); connect the socket; in its connected handler
// SendUpgradeRequest(); in its data handler, while waitingForConnectReply, ReadUpgradeReply();
// once accepted (and in every later data event) ReadNewData() and WebsocketRead() until false;
// WebsocketWrite() at any time; Closing() once at the end.

#include "platform/ReceiverSocket.h"
#include "protocol/UpgradeRequest.h"
#include "protocol/WebsocketFrames.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace vp {

class WebsocketsClass : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeepAliveMilliseconds = 1000;

    explicit WebsocketsClass(QObject* parent = nullptr);
    ~WebsocketsClass() override;

    // Binds the connection to the panel's socket and starts the keep-alive timer (first firing
    // 1000 ms later). The socket is held weakly: the connection never outlives its use of it.
    void Init(ReceiverSocket* socket);

    // Writes the upgrade request, unframed, in one write (only on a connected socket) and
    // starts waiting for the reply. key is the request's Sec-WebSocket-Key, needed to check
    // the reply's Sec-WebSocket-Accept.
    void SendUpgradeRequest(const QByteArray& request, const QByteArray& key);

    // While waitingForConnectReply: takes what the socket holds into the reply. Pending: the
    // blank line has not arrived yet. Accepted: waitingForConnectReply is cleared and the bytes
    // after the reply are already in the ring (counted in numRxBytes): read frames now, in the
    // same data event. Failed: waitingForConnectReply is cleared, and from now on every byte
    // the socket receives is dropped unread as a frame (see upgradeFailure()).
    UpgradeReplyReader::Status ReadUpgradeReply();
    bool upgradeAccepted() const { return upgradeAccepted_; }
    bool upgradeFailed() const { return upgradeFailed_; }
    QString upgradeFailure() const { return replyReader_.failure(); }

    // Takes bytes from the socket into the ring, only as many as fit (unread bytes are never
    // overwritten); returns how many were taken. WebsocketRead takes more itself while a frame
    // is incomplete and the socket holds more, so the frame loop never leaves bytes behind in
    // the socket.
    int64_t ReadNewData();

    // Reads one frame. True when a frame was consumed: tag and body are written only for a
    // frame that carries a message (a ping is answered with a pong and a two-byte zero header
    // skipped, both leaving tag and body as they were). False when no complete frame is
    // there, or when the connection has failed.
    bool WebsocketRead(QByteArray& tag, QByteArray& body);
    // The same, telling what was consumed.
    FrameKind ReadFrame(QByteArray& tag, QByteArray& body);

    // Writes the text as one masked frame (UTF-8, at most 125 bytes). Dropped unless the
    // socket is connected and the upgrade request was written; dropped too, until the
    // authorisation ("SET auth ...") was written, for any command but the keep-alive: the
    // receiver drops a connection that sends other commands before it (the start-up batch
    // carries the current settings anyway).
    void WebsocketWrite(QStringView text);

    // Keep-alive timer action: "SET keepalive" while the socket is set and connected; once the
    // socket is gone or unconnected the timer stops (a connection is used for one connect).
    void MyTimerAction();

    // The closing handshake's first step, once per connection and only on an upgraded one:
    // a close frame with its status code (1000: normal), then nothing more is written. What
    // the socket holds unread is dropped, so that closing the socket after this sends the
    // frame and an orderly end rather than a reset that could overtake it.
    void SendCloseFrame(uint16_t code = kCloseNormal);
    static constexpr uint16_t kCloseNormal = 1000;
    static constexpr uint16_t kCloseProtocolError = 1002;
    static constexpr uint16_t kCloseTooBig = 1009;

    // Ends the connection: keep-alive off, a close frame (see SendCloseFrame), socket handlers
    // detached, socket aborted.
    void Closing();

    int64_t BytesInInputBuffer() const { return ring_.BytesInInputBuffer(); }
    bool failed() const { return failed_; }
    ReceiverSocket* socket() const { return theSocket.data(); }

    // Masking keys come from the system's random source; tests may inject their own.
    void setMaskKeySource(std::function<uint32_t()> source) { maskKeySource_ = std::move(source); }

    // Bytes taken from the socket since the statistics last cleared it (the reply excluded).
    int64_t numRxBytes = 0;
    // From the upgrade request until its reply was decided.
    bool waitingForConnectReply = false;
    // Set by the write of the authorisation command.
    bool authorisationSent = false;

signals:
    // The receive stream cannot go on (a frame that can never fit the ring): the socket has
    // been aborted. Treat it exactly as a lost connection (error 102).
    void connectionLost();

private:
    void writeFrame(uint8_t firstByte, QByteArrayView payload);
    void fail();

    QPointer<ReceiverSocket> theSocket;
    QTimer* myTimer = nullptr;
    FrameRing ring_;
    UpgradeReplyReader replyReader_;
    QByteArray pingPayload_;
    std::function<uint32_t()> maskKeySource_;
    bool requestSent_ = false;
    bool upgradeAccepted_ = false;
    bool upgradeFailed_ = false;
    bool failed_ = false;
    bool closed_ = false;
    bool closeSent_ = false;
};

} // namespace vp
