#pragma once
// Pieces the connection tests share: a panel in a whole-program fixture, an event-loop wait that
// does not sleep, the fake receiver's log by connection, and a bare receiver that answers the
// upgrade and then sends exactly the bytes a test gives it.

#include "AppFixture.h"
#include "FakeKiwiServer.h"
#include "WaitFor.h"
#include "protocol/UpgradeRequest.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vp::test {

inline int64_t monotonicNowMs() {
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// The fake receiver's view of one kind of connection.
inline int firstConnection(const fakekiwi::Server& fake, const QString& kind) {
    const QList<int> ids = fake.connectionsOf(kind);
    return ids.isEmpty() ? -1 : ids.first();
}
inline QStringList commandsWithoutKeepAlive(const fakekiwi::Server& fake, int connection) {
    QStringList list = fake.commands(connection);
    list.removeAll(QStringLiteral("SET keepalive"));
    return list;
}
inline QList<fakekiwi::LogEntry> events(const fakekiwi::Server& fake, const QString& event,
                                        int connection = 0) {
    QList<fakekiwi::LogEntry> found;
    for (const auto& e : fake.entries())
        if (e.event == event && (connection == 0 || e.connection == connection))
            found.append(e);
    return found;
}

class PanelFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        makeRecords();
    }

    // A panel as the start-up makes it, aimed at a receiver.
    std::unique_ptr<KiwiContainerControl> makePanel(int64_t kiwiNum, const QString& host, quint16 port) {
        auto panel = std::make_unique<KiwiContainerControl>(kiwiNum);
        panel->init(0);
        panel->TextFieldAddress->setText(host);
        panel->TextFieldPort->setText(QString::number(port));
        return panel;
    }

    static bool connectPending(const KiwiContainerControl& panel) {
        return panel.pendingConnectTimer && panel.pendingConnectTimer->isActive();
    }

    // The sound frames' blocks the panel handed to the sound output (priming left out).
    std::vector<FakeKiwiSupport::Block> soundBlocks(int64_t count = 512) const {
        std::vector<FakeKiwiSupport::Block> found;
        for (const auto& b : sound.fake.blocks)
            if (b.count == count)
                found.push_back(b);
        return found;
    }
};

// A receiver that upgrades every connection (with a correct Sec-WebSocket-Accept, unless told
// not to answer) and records what each sends; the test writes the receiver's frames itself.
class BareReceiver : public QObject {
public:
    struct Peer {
        QTcpSocket* socket = nullptr;
        QByteArray received; // everything, the request included
        QByteArray request;  // up to and including its blank line
        QString kind;        // "SND" or "W/F"
        bool closed = false;
    };

    explicit BareReceiver(bool answer = true) : answer_(answer) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                auto peer = std::make_unique<Peer>();
                peer->socket = s;
                Peer* p = peer.get();
                peers.push_back(std::move(peer));
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, p] { onRead(*p); });
                QObject::connect(s, &QTcpSocket::disconnected, this, [p] { p->closed = true; });
            }
        });
    }

    ~BareReceiver() override {
        for (auto& p : peers)
            p->socket->disconnect(this);
    }

    quint16 port() const { return server.serverPort(); }
    Peer* peer(const QString& kind, int nth = 0) {
        for (auto& p : peers)
            if (p->kind == kind && nth-- == 0)
                return p.get();
        return nullptr;
    }

    // An unmasked binary frame as a receiver sends it.
    static QByteArray frame(const QByteArray& payload) {
        QByteArray f("\x82", 1);
        if (payload.size() < 126) {
            f.append(static_cast<char>(payload.size()));
        } else {
            f.append('\x7E');
            f.append(static_cast<char>(payload.size() >> 8));
            f.append(static_cast<char>(payload.size() & 0xFF));
        }
        return f + payload;
    }

    QTcpServer server;
    std::vector<std::unique_ptr<Peer>> peers;

private:
    void onRead(Peer& p) {
        p.received += p.socket->readAll();
        if (!p.request.isEmpty())
            return;
        const qsizetype end = p.received.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        p.request = p.received.left(end + 4);
        p.kind = p.request.contains("/W/F HTTP/1.1") ? QStringLiteral("W/F") : QStringLiteral("SND");
        if (!answer_)
            return;
        const qsizetype at = p.request.indexOf("Sec-WebSocket-Key: ");
        const QByteArray key = p.request.mid(at + 19, p.request.indexOf("\r\n", at) - at - 19);
        p.socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " +
                        webSocketAccept(key) + "\r\n\r\n");
    }

    bool answer_;
};

} // namespace vp::test
