// What the status line says about a connection's end.
#include "protocol/ConnectionTexts.h"

#include <gtest/gtest.h>

using namespace vp;

TEST(ConnectionTexts, LossesAndRefusalsInWords) {
    EXPECT_EQ(socketFailureWords(QAbstractSocket::RemoteHostClosedError, "x"), "closed by Kiwi");
    EXPECT_EQ(socketFailureWords(QAbstractSocket::ConnectionRefusedError, "x"), "connection refused");
    EXPECT_EQ(socketFailureWords(QAbstractSocket::SslInternalError, "line\none"), "line?one");

    EXPECT_EQ(connectionLostText("timed out", "", 63000),
              "Connection to Kiwi lost (timed out), reconnecting in 63 s");
    EXPECT_EQ(connectionLostText("timed out", "", -1), "Connection to Kiwi lost (timed out)");
    EXPECT_EQ(connectionLostText("closed by Kiwi", "Kiwi is down", 200),
              "Kiwi is down, reconnecting in 0.2 s");

    struct Case {
        QString audio, waterfall, status, detail;
    };
    const Case cases[] = {
        {"wrong Sec-WebSocket-Accept", "", "Kiwi refused the audio connection's upgrade",
         "Kiwi refused the WebSocket upgrade of the audio connection: wrong Sec-WebSocket-Accept"},
        {"", "reply too long", "Kiwi refused the waterfall connection's upgrade",
         "Kiwi refused the WebSocket upgrade of the waterfall connection: reply too long"},
        {"reply too long", "reply too long", "Kiwi refused the upgrade of both connections",
         "Kiwi refused the WebSocket upgrade of both connections: reply too long"},
        {"reply too long", "wrong Sec-WebSocket-Accept", "Kiwi refused the upgrade of both connections",
         "Kiwi refused the WebSocket upgrade of the audio connection: reply too long; of the waterfall "
         "connection: wrong Sec-WebSocket-Accept"},
    };
    for (const Case& c : cases) {
        const UpgradeRefusalTexts texts = upgradeRefusalTexts(c.audio, c.waterfall);
        EXPECT_EQ(texts.status, c.status);
        EXPECT_EQ(texts.detail, c.detail);
    }
}
