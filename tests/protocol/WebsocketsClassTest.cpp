// The connection against the fake receiver on loopback: upgrade, authorisation, keep-alive,
// pongs, frames in any cut, and hostile lengths.

#include "protocol/WebsocketsClass.h"
#include "FakeKiwiServer.h"
#include "WaitFor.h"
#include "protocol/ReceiverCommands.h"
#include "protocol/ReceiverMessage.h"
#include "protocol/SoundFrame.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace vp;

namespace {

using vp::test::waitFor;

// What a panel does with one connection, reduced to the protocol.
class Client : public QObject {
public:
    // The connection starts in the constructor. The upgrade request goes out from the connected
    // handler with a fresh key and stamp, and onData handles everything the socket delivers
    // afterwards.
    Client(quint16 port, ConnectionKind kind = ConnectionKind::Audio, bool authorise = true)
        : kind_(kind), authorise_(authorise) {
        // Init attaches the socket before any signal can arrive.
        ws.Init(&socket);
        connect(&socket, &ReceiverSocket::connected, this, [this] {
            key = webSocketKey();
            stamp = takeConnectStamp();
            // The key is passed again so the connection can check the accept value in the reply.
            ws.SendUpgradeRequest(
                upgradeRequest(kind_, u"127.0.0.1", port_, stamp, QString::fromLatin1(key), u"\r\n")
                    .toLatin1(),
                key);
            // Written before the authorisation: must never reach the receiver.
            ws.WebsocketWrite(u"SET mod=usb low_cut=300 high_cut=2700 freq=1280");
        });
        connect(&socket, &ReceiverSocket::readyRead, this, &Client::onData);
        connect(&ws, &WebsocketsClass::connectionLost, this, [this] { ++lost; });
        port_ = port;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    void onData() {
        // Until the reply is complete, it is read first. The handler returns while the reply is
        // Pending or Failed, so no frame is read and authorisation is sent only after a checked
        // upgrade. Bytes that came after the reply are then read in the same call.
        if (ws.waitingForConnectReply) {
            status = ws.ReadUpgradeReply();
            if (status != UpgradeReplyReader::Status::Accepted)
                return;
            if (authorise_)
                ws.WebsocketWrite(authorisationCommand());
        }
        ws.ReadNewData();
        QByteArray tag, body;
        for (;;) {
            // Cleared before each read, so nothing from the previous frame is seen under a new
            // tag.
            tag.resize(0);
            body.resize(0);
            if (!ws.WebsocketRead(tag, body))
                break;
            if (tag == "MSG") {
                messages.append(body);
            } else if (tag == "SND") {
                SoundFrameHeader header;
                // A sound body that does not decode fails the test and leaves onData.
                ASSERT_TRUE(decodeSoundFrame(body, header, samples));
                sounds.push_back(header);
            } else if (tag == "W/F") {
                ++waterfallFrames;
                waterfallBodySize = body.size();
            }
        }
    }

    // Each message body is parsed, so a key must appear as a key rather than as part of other
    // text, which the "monitor" check relies on.
    bool hasMessage(QByteArrayView key) const {
        for (const QByteArray& m : messages)
            if (ReceiverMessage(m).has(key))
                return true;
        return false;
    }

    ReceiverSocket socket;
    WebsocketsClass ws;
    QByteArray key;
    qint64 stamp = 0;
    UpgradeReplyReader::Status status = UpgradeReplyReader::Status::Pending;
    QList<QByteArray> messages;
    std::vector<SoundFrameHeader> sounds;
    std::vector<int16_t> samples;
    int waterfallFrames = 0;
    qsizetype waterfallBodySize = 0;
    int lost = 0;

private:
    ConnectionKind kind_;
    bool authorise_;
    quint16 port_ = 0;
};

int count(const fakekiwi::Server& server, const QString& event, const QString& text = {}) {
    // A null text matches any entry of the event; a given text must match exactly.
    int n = 0;
    for (const auto& e : server.entries())
        if (e.event == event && (text.isNull() || e.text == text))
            ++n;
    return n;
}

} // namespace

TEST(WebsocketLoopback, UpgradesAuthorisesKeepsAliveAndAnswersPings) {
    fakekiwi::Options options;
    options.pingEveryMs = 300;
    options.pingPayload = "abc";
    options.streamOnAuth = true;
    options.sMeterDbm = -73.0;
    fakekiwi::Server server(options);
    ASSERT_TRUE(server.listen());
    Client client(server.port());

    EXPECT_TRUE(waitFor(
        [&] { return count(server, "CMD", "SET keepalive") >= 1 && client.sounds.size() >= 3; }, 5000));
    EXPECT_EQ(client.status, UpgradeReplyReader::Status::Accepted);
    // The request as the receiver saw it.
    const auto snd = server.connectionsOf("SND");
    ASSERT_EQ(snd.size(), 1);
    QStringList request;
    for (const auto& e : server.entries())
        if (e.connection == snd[0] && e.event == "REQ")
            request.append(e.text);
    ASSERT_EQ(request.size(), 13); // and the blank line that ends it
    // The path carries the stamp the client took, and the twelfth line carries the key it
    // generated.
    EXPECT_EQ(request[0], QStringLiteral("GET /kiwi/%1/SND HTTP/1.1").arg(client.stamp));
    EXPECT_EQ(request[1], QStringLiteral("Host: 127.0.0.1:%1").arg(server.port()));
    EXPECT_EQ(request[11], QStringLiteral("Sec-WebSocket-Key: ") + QString::fromLatin1(client.key));
    // Only the authorisation and keep-alives: the early command was dropped, so the receiver
    // had no reason to kick the connection.
    const QStringList commands = server.commands(snd[0]);
    // The first command must be the authorisation; the command written before the upgrade never
    // appears.
    EXPECT_EQ(commands.value(0), QStringLiteral("SET auth t=kiwi p=#"));
    for (const QString& c : commands.mid(1))
        EXPECT_EQ(c, QStringLiteral("SET keepalive"));
    EXPECT_EQ(count(server, "KICK"), 0);
    EXPECT_EQ(count(server, "BADFRAME"), 0);
    // Pings were answered with their payload, and the frames after them still arrived.
    EXPECT_GE(count(server, "PONG", "abc"), 1);
    EXPECT_TRUE(client.hasMessage("sample_rate"));
    EXPECT_TRUE(client.hasMessage("audio_init"));
    EXPECT_FALSE(client.hasMessage("monitor")); // the description mentions "monitoring"
    ASSERT_GE(client.sounds.size(), 3u);
    for (size_t i = 0; i < client.sounds.size(); ++i) {
        EXPECT_EQ(client.sounds[i].sequence, i + 1);
        // Each sound frame carries 512 samples and an S-meter matching the server's configured -73
        // dBm.
        EXPECT_EQ(client.sounds[i].sampleCount, 512);
        EXPECT_NEAR(client.sounds[i].sMeter(), -73.0, 1e-9);
    }
    EXPECT_EQ(client.lost, 0);
    // Each sound frame is 1038 bytes on the wire, so three of them plus the messages exceed three
    // frames' worth.
    EXPECT_GT(client.ws.numRxBytes, 3 * 1038);

    // After Closing nothing more is written, keep-alive included.
    client.ws.Closing();
    // Closing leaves the socket unconnected at once.
    EXPECT_EQ(client.socket.state(), QAbstractSocket::UnconnectedState);
    client.ws.WebsocketWrite(keepAliveCommand());
    // A write after Closing queues nothing.
    EXPECT_EQ(client.socket.bytesToWrite(), 0);
}

TEST(WebsocketLoopback, ReplyAndFramesCutIntoSingleBytesStillArriveWhole) {
    fakekiwi::Options options;
    options.dribble = 1;
    options.dribbleGapMs = 0;
    options.splitReply = true;
    options.replyWithFrame = true;
    options.streamOnAuth = true;
    options.maxSoundFrames = 2;
    options.zeroHeaders = true;
    options.coalesce = 2;
    fakekiwi::Server server(options);
    ASSERT_TRUE(server.listen());
    Client client(server.port());
    // Both sound frames must still be assembled from the single-byte pieces.
    EXPECT_TRUE(waitFor([&] { return client.sounds.size() >= 2; }, 8000));
    EXPECT_EQ(client.status, UpgradeReplyReader::Status::Accepted);
    EXPECT_TRUE(client.hasMessage("sample_rate")); // came in the same write as the reply
    EXPECT_TRUE(client.hasMessage("audio_init"));
    ASSERT_EQ(client.sounds.size(), 2u);
    // The second frame's sequence shows nothing was lost or repeated while the bytes were stitched
    // together.
    EXPECT_EQ(client.sounds[1].sequence, 2u);
    EXPECT_EQ(client.lost, 0);
}

TEST(WebsocketLoopback, MoreThanTheRingHoldsPassesIntact) {
    // A configuration message of almost the ring's size, then a backlog of sound frames
    // coalesced into large writes: the ring fills, wraps, and nothing is lost or reordered.
    fakekiwi::Options options;
    options.streamOnAuth = true;
    options.bigConfigBytes = 1040000;
    options.burstFrames = 200;
    options.maxSoundFrames = 200;
    options.coalesce = 50;
    fakekiwi::Server server(options);
    ASSERT_TRUE(server.listen());
    Client client(server.port());
    EXPECT_TRUE(waitFor([&] { return client.sounds.size() >= 200; }, 5000));
    // The frames arrive in sequence order, one to 200.
    ASSERT_EQ(client.sounds.size(), 200u);
    for (size_t i = 0; i < client.sounds.size(); ++i)
        ASSERT_EQ(client.sounds[i].sequence, i + 1);
    bool sawConfig = false;
    for (const QByteArray& m : client.messages)
        if (m.startsWith(" load_cfg=")) {
            EXPECT_EQ(m.size(), 1 + 1040000); // the blank after the tag, then the message
            sawConfig = true;
        }
    EXPECT_TRUE(sawConfig);
    // numRxBytes above kSize shows the stream really outgrew the ring.
    EXPECT_GT(client.ws.numRxBytes, FrameRing::kSize);
    EXPECT_EQ(client.lost, 0);
}

TEST(WebsocketLoopback, LongLengthsAndWaterfallFramesAreRead) {
    fakekiwi::Options options;
    options.longLengths = true;
    options.maskedFrames = true;
    options.streamOnAuth = true;
    options.maxSoundFrames = 0;
    options.bigConfigBytes = 70000;
    fakekiwi::Server server(options);
    ASSERT_TRUE(server.listen());
    // The Waterfall kind asks for the W/F path, so the server sends waterfall frames.
    Client client(server.port(), ConnectionKind::Waterfall);
    EXPECT_TRUE(waitFor([&] { return client.waterfallFrames >= 2; }, 3000));
    EXPECT_TRUE(client.hasMessage("wf_setup"));
    EXPECT_EQ(client.waterfallBodySize, 1037); // a blank, x_bin, zoom, sequence and 1024 bins
    EXPECT_EQ(client.lost, 0);
}

TEST(WebsocketLoopback, FramesThatCanNeverFitEndTheConnectionAsLost) {
    struct Case {
        const char* name;
        quint64 hugeLength;
        bool oversized;
    } cases[] = {
        {"64-bit length with its top bit set", 0x8000000000000001ull, false},
        {"largest signed length", 0x7FFFFFFFFFFFFFFFull, false},
        {"two MiB frame", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakekiwi::Options options;
        options.streamOnAuth = true;
        // The sound frames before the bad header must still be read, which the check on sounds
        // below confirms.
        options.misbehaveAfter = 2;
        options.hugeLength = c.hugeLength;
        options.oversized = c.oversized;
        fakekiwi::Server server(options);
        ASSERT_TRUE(server.listen());
        Client client(server.port());
        EXPECT_TRUE(waitFor([&] { return client.lost > 0; }, 3000));
        // connectionLost fires exactly once, even though the socket is also closed.
        EXPECT_EQ(client.lost, 1);
        EXPECT_TRUE(client.ws.failed());
        EXPECT_EQ(client.socket.state(), QAbstractSocket::UnconnectedState);
        EXPECT_GE(client.sounds.size(), 2u); // the frames before it were read
        QByteArray tag, body;
        // After the failure no further frame is handed out.
        EXPECT_FALSE(client.ws.WebsocketRead(tag, body));
    }
}

TEST(WebsocketLoopback, AFailedUpgradeSendsNoAuthorisationAndReadsNoFrames) {
    struct Case {
        const char* name;
        bool no101, badAccept, extension;
    } cases[] = {
        {"404 reply", true, false, false},
        {"wrong accept", false, true, false},
        {"negotiated extension", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakekiwi::Options options;
        options.no101 = c.no101;
        options.badAccept = c.badAccept;
        options.extension = c.extension;
        options.replyWithFrame = true;
        fakekiwi::Server server(options);
        ASSERT_TRUE(server.listen());
        Client client(server.port());
        EXPECT_TRUE(waitFor([&] { return client.status == UpgradeReplyReader::Status::Failed; }, 3000));
        // A refused upgrade leaves a failure text that can be shown to the user.
        EXPECT_TRUE(client.ws.upgradeFailed());
        EXPECT_FALSE(client.ws.upgradeFailure().isEmpty());
        client.ws.WebsocketWrite(authorisationCommand());
        // The short wait gives the server time to log any command that did arrive.
        QTest::qWait(50);
        EXPECT_EQ(count(server, "CMD"), 0);
        // The frame sent with the refused reply is never read as a message.
        EXPECT_TRUE(client.messages.isEmpty());
    }
}

TEST(WebsocketConnection, WritesNothingOnASocketThatIsNotConnected) {
    ReceiverSocket socket;
    WebsocketsClass ws;
    ws.Init(&socket);
    ws.SendUpgradeRequest("GET / HTTP/1.1\r\n\r\n", "key");
    // The request is not sent on an unconnected socket, so the connection does not start waiting
    // for a reply.
    EXPECT_FALSE(ws.waitingForConnectReply);
    ws.WebsocketWrite(authorisationCommand());
    // A timer tick on this connection writes nothing either, so no keep-alive or authorisation
    // goes out.
    ws.MyTimerAction();
    EXPECT_FALSE(ws.authorisationSent);
    EXPECT_EQ(socket.bytesToWrite(), 0);
    ws.Closing();
}
