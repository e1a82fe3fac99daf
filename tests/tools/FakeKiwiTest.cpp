// The fake receiver refuses and drops clients as a real receiver does, so that a program that
// reuses a connection's T or never finishes its set-up fails against it.
#include "FakeKiwiServer.h"
#include "WaitFor.h"
#include "protocol/UpgradeRequest.h"
#include "protocol/WebsocketFrames.h"

#include <QBuffer>
#include <QDateTime>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

using namespace vp;
using vp::test::waitFor;

namespace {

// A bare client: one upgrade request with the T it is given, then frames the test writes.
class RawClient {
public:
    RawClient(quint16 port, qint64 stamp, ConnectionKind kind) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::connected, [this, port, stamp, kind] {
            socket.write(
                upgradeRequest(kind, u"127.0.0.1", port, stamp, QString::fromLatin1(webSocketKey()), u"\r\n")
                    .toLatin1());
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool upgraded() const { return received.startsWith("HTTP/1.1 101 "); }
    void send(const char* command) {
        socket.write(clientFrame(kClientBinaryFrame, QByteArray(command), ++maskKey * 2654435761u));
    }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    uint32_t maskKey = 0;
};

int count(const fakekiwi::Server& fake, const QString& event) {
    int n = 0;
    for (const auto& e : fake.entries())
        n += e.event == event ? 1 : 0;
    return n;
}

} // namespace

TEST(FakeKiwi, ASecondConnectionOfAKindWithATInUseIsRefused) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto audio = std::make_unique<RawClient>(fake.port(), 1000, ConnectionKind::Audio);
    ASSERT_TRUE(waitFor([&] { return audio->upgraded(); }, 3000));
    RawClient waterfall(fake.port(), 1000, ConnectionKind::Waterfall); // its pair: welcome
    ASSERT_TRUE(waitFor([&] { return waterfall.upgraded(); }, 3000));

    RawClient again(fake.port(), 1000, ConnectionKind::Audio);
    ASSERT_TRUE(waitFor([&] { return again.closed; }, 3000));
    EXPECT_TRUE(again.received.isEmpty()) << "refused without an upgrade";
    EXPECT_EQ(count(fake, "REFUSED"), 1);
    EXPECT_FALSE(audio->closed) << "the connection that holds the T goes on";
    EXPECT_FALSE(waterfall.closed);

    // Once the T is free again it can be used.
    audio.reset();
    ASSERT_TRUE(waitFor([&] { return count(fake, "CLOSED") >= 2; }, 3000));
    RawClient later(fake.port(), 1000, ConnectionKind::Audio);
    EXPECT_TRUE(waitFor([&] { return later.upgraded(); }, 3000));
}

TEST(FakeKiwi, AClientWithoutItsSetUpIsDroppedAtTheFifthKeepAlive) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    RawClient idle(fake.port(), 2000, ConnectionKind::Audio);
    RawClient working(fake.port(), 2001, ConnectionKind::Audio);
    ASSERT_TRUE(waitFor([&] { return idle.upgraded() && working.upgraded(); }, 3000));
    idle.send("SET auth t=kiwi p=#");
    working.send("SET auth t=kiwi p=#");
    working.send("SET AR OK in=12000 out=44100");
    for (int k = 1; k <= 4; ++k) {
        idle.send("SET keepalive");
        working.send("SET keepalive");
    }
    vp::test::runFor(300);
    EXPECT_FALSE(idle.closed) << "four keep-alives are still in time";
    idle.send("SET keepalive");
    working.send("SET keepalive");
    working.send("SET keepalive");
    EXPECT_TRUE(waitFor([&] { return idle.closed; }, 3000));
    EXPECT_EQ(count(fake, "DROP"), 1);
    vp::test::runFor(300);
    EXPECT_FALSE(working.closed) << "a client that asked for its stream stays";
}

// The log's stamps: milliseconds since the start, or with the wall clock the moment the event
// was handled in milliseconds since 1970, so another process reads them without a calibration.
TEST(FakeKiwi, LogLinesAreStampedSinceTheStartOrWithTheWallClock) {
    for (const bool wallClock : {false, true}) {
        SCOPED_TRACE(wallClock ? "wall clock" : "since the start");
        fakekiwi::Server fake;
        QBuffer log;
        log.open(QIODevice::WriteOnly);
        fake.setLogDevice(&log, wallClock);
        ASSERT_TRUE(fake.listen());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        RawClient client(fake.port(), 3000, ConnectionKind::Audio);
        ASSERT_TRUE(waitFor([&] { return client.upgraded(); }, 3000));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const QList<QByteArray> accept = log.data().split('\n').first().split(' ');
        ASSERT_GE(accept.size(), 4);
        EXPECT_EQ(accept[3], "ACCEPT");
        const qint64 stamp = accept[0].toLongLong();
        if (wallClock) {
            EXPECT_GE(stamp, before);
            EXPECT_LE(stamp, after);
        } else {
            EXPECT_LE(stamp, after - before);
        }
    }
}
