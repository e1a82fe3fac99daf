#pragma once
// A receiver's end of a panel's two connections, for tests: a loopback server that accepts the
// audio and waterfall connections of one panel, and the panel's real WebsocketsClass objects
// over them, upgraded and authorised as after a real handshake. The server reads and unmasks
// every frame the panel writes; the texts, in their order on each connection, are what the
// tests compare (the keep-alive left out).

#include "WaitFor.h"
#include "panel/KiwiContainerControl.h"
#include "platform/ReceiverSocket.h"
#include "protocol/WebsocketsClass.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace vp::test {

class ReceiverWire {
public:
    // The server's side of one connection.
    struct Peer {
        QTcpSocket* socket = nullptr;
        QByteArray pending;
        bool upgradeSeen = false;
        QStringList frames;
    };

    // Opens both connections and hands the panel its two connection objects. The sockets are
    // the test's own (the panel's sockets keep their handlers for the protocol code).
    void attach(KiwiContainerControl& panel) {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        open(audioClient, audio, "SND");
        open(waterfallClient, waterfall, "W/F");
        panel.audioWebsocket = makeConnection(panel, audioClient.get(), "SND");
        panel.waterfallWebsocket = makeConnection(panel, waterfallClient.get(), "W/F");
        drain(panel); // the upgrade requests
        clear();
    }

    // Waits until everything written so far has arrived and been read.
    void drain(KiwiContainerControl& panel) {
        static const QString marker = QStringLiteral("SET test-drain");
        panel.audioWebsocket->WebsocketWrite(marker);
        panel.waterfallWebsocket->WebsocketWrite(marker);
        audioClient->flush();
        waterfallClient->flush();
        for (Peer* peer : {&audio, &waterfall}) {
            bool seen = false;
            for (int turns = 0; turns < 200 && !seen; ++turns) {
                readFrames(*peer);
                if (!peer->frames.isEmpty() && peer->frames.last() == marker) {
                    peer->frames.removeLast();
                    seen = true;
                } else {
                    peer->socket->waitForReadyRead(20);
                }
            }
            EXPECT_TRUE(seen) << "the connection did not carry what was written";
        }
    }

    QStringList audioFrames(KiwiContainerControl& panel) {
        drain(panel);
        return audio.frames;
    }
    QStringList waterfallFrames(KiwiContainerControl& panel) {
        drain(panel);
        return waterfall.frames;
    }
    // Forgets everything written so far (after it has arrived).
    void reset(KiwiContainerControl& panel) {
        drain(panel);
        clear();
    }
    void clear() {
        audio.frames.clear();
        waterfall.frames.clear();
    }

    // The four frames that aim the waterfall with this start value.
    static QStringList aim(const QString& start) {
        return {"SET maxdb=0 mindb=-200", "SET zoom=11 start=" + start, "SET wf_speed=3", "SET wf_comp=0"};
    }

    QTcpServer server;
    std::unique_ptr<ReceiverSocket> audioClient, waterfallClient;
    Peer audio, waterfall;

private:
    void open(std::unique_ptr<ReceiverSocket>& client, Peer& peer, const char*) {
        client = std::make_unique<ReceiverSocket>();
        client->connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        ASSERT_TRUE(waitFor([&] { return client->state() == QAbstractSocket::ConnectedState; }, 3000));
        ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(3000));
        peer.socket = server.nextPendingConnection();
        ASSERT_NE(peer.socket, nullptr);
    }

    static WebsocketsClass* makeConnection(KiwiContainerControl& panel, ReceiverSocket* socket,
                                           const char* kind) {
        auto* connection = new WebsocketsClass(&panel);
        connection->Init(socket);
        const QByteArray request = QByteArray("GET /kiwi/1/") + kind + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        connection->SendUpgradeRequest(request, "dGhlIHNhbXBsZSBub25jZQ==");
        connection->authorisationSent = true;
        return connection;
    }

    static void readFrames(Peer& peer) {
        peer.pending += peer.socket->readAll();
        if (!peer.upgradeSeen) {
            const qsizetype end = peer.pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            peer.pending.remove(0, end + 4);
            peer.upgradeSeen = true;
        }
        for (;;) {
            if (peer.pending.size() < 2)
                return;
            const auto* b = reinterpret_cast<const unsigned char*>(peer.pending.constData());
            const bool masked = b[1] & 0x80;
            qsizetype length = b[1] & 0x7F;
            qsizetype header = 2;
            if (length == 126) {
                if (peer.pending.size() < 4)
                    return;
                length = (qsizetype(b[2]) << 8) | b[3];
                header = 4;
            }
            const qsizetype keyAt = header;
            if (masked)
                header += 4;
            if (peer.pending.size() < header + length)
                return;
            QByteArray payload = peer.pending.mid(header, length);
            if (masked)
                for (qsizetype i = 0; i < payload.size(); ++i)
                    payload[i] = static_cast<char>(payload[i] ^ peer.pending[keyAt + (i % 4)]);
            peer.pending.remove(0, header + length);
            const QString text = QString::fromUtf8(payload);
            if (text != QLatin1String("SET keepalive"))
                peer.frames << text;
        }
    }
};

} // namespace vp::test
