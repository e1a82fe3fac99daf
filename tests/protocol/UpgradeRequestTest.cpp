/*
 * Tests the client side of the WebSocket handshake and the checks made before a connection opens.
 * It covers the exact request text built for audio and waterfall connections, the random key and
 * its accept value, and the connect stamps, which must rise strictly. It also covers the host and
 * port filters and UpgradeReplyReader. The reader gathers the server's reply from pieces of any
 * size, checks the status line and accept header, and passes on every byte after the blank line
 * once the reply is accepted.
 */
#include "protocol/UpgradeRequest.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace vp;

// Both kinds share the same twelve header lines and the closing blank line. Only the request path
// differs: SND for audio and W/F for waterfall, each after the stamp segment.
TEST(UpgradeRequest, IsTheFourteenLinesWithCrLf) {
    const QString key = QStringLiteral("dGhlIHNhbXBsZSBub25jZQ==");
    const QString expectedTail =
        QStringLiteral("Host: 127.0.0.1:8073\r\n"
                       "Connection: Upgrade\r\n"
                       "Pragma: no-cache\r\n"
                       "Cache-Control: no-cache\r\n"
                       "User-Agent: Mozilla/5.0\r\n"
                       "Upgrade: webSocket\r\n"
                       "Origin: http://127.0.0.1:8073\r\n"
                       "Sec-WebSocket-Version: 13\r\n"
                       "Accept-Encoding: gzip, deflate\r\n"
                       "Accept-Language: en-US,en;q=0.9\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
                       "\r\n");
    // The last argument is the line end placed after every line, so passing CRLF lets the whole
    // text be compared byte for byte.
    EXPECT_EQ(upgradeRequest(ConnectionKind::Audio, u"127.0.0.1", 8073, 1704067200, key, u"\r\n"),
              QStringLiteral("GET /kiwi/1704067200/SND HTTP/1.1\r\n") + expectedTail);
    EXPECT_EQ(upgradeRequest(ConnectionKind::Waterfall, u"127.0.0.1", 8073, 1704067200, key, u"\r\n"),
              QStringLiteral("GET /kiwi/1704067200/W/F HTTP/1.1\r\n") + expectedTail);
}

TEST(UpgradeRequest, KeysAreFreshBase64OfSixteenBytesAndAcceptIsTheRfcValue) {
    const QByteArray a = webSocketKey();
    const QByteArray b = webSocketKey();
    // Sixteen bytes are five groups of three plus one left over. That gives 20 characters plus a
    // final group of two data characters and two "=" signs, 24 in all.
    EXPECT_EQ(a.size(), 24);
    EXPECT_TRUE(a.endsWith("=="));
    EXPECT_EQ(QByteArray::fromBase64(a).size(), 16);
    // Two keys in a row differing shows that each call draws fresh bytes rather than reusing one
    // key.
    EXPECT_NE(a, b);
    // webSocketKeyFromBytes is the encoding step alone, so a fixed 16-byte input gives a fixed key
    // that the other tests can use.
    EXPECT_EQ(webSocketKeyFromBytes(QByteArray("the sample nonce")), QByteArray("dGhlIHNhbXBsZSBub25jZQ=="));
    // This accept value, derived from kKey, is the one the reply reader expects in
    // Sec-WebSocket-Accept.
    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

TEST(ConnectStamp, NeverHandsOutTheSameStampTwice) {
    ConnectStamps stamps;
    // take returns the given time when it is above the last stamp, and otherwise last + 1. Here
    // 1704067200 gives itself, the next two calls give 1704067201 and 1704067202, the earlier
    // 1704067100 gives 1704067203, and the later 1704067300 is taken as is.
    EXPECT_EQ(stamps.take(1704067200), 1704067200);
    EXPECT_EQ(stamps.take(1704067200), 1704067201); // same second: last + 1
    EXPECT_EQ(stamps.take(1704067200), 1704067202);
    EXPECT_EQ(stamps.take(1704067100), 1704067203); // clock stepped back
    EXPECT_EQ(stamps.take(1704067300), 1704067300);

    // takeConnectStamp uses the current clock and one shared stamp record. It is allowed 2 seconds
    // because the clock may tick between the call and the check.
    const qint64 first = takeConnectStamp();
    const qint64 second = takeConnectStamp();
    EXPECT_GT(second, first);
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(QDateTime::currentSecsSinceEpoch()), 2.0);
}

TEST(ConnectTarget, OnlyHostNamesAndAddressesPass) {
    // Accepted forms are names made of letters, digits, dots, hyphens and underscores, and
    // bracketed IPv6 addresses with an optional zone after "%".
    for (const char* good : {"127.0.0.1", "kiwi.example.org", "my-kiwi_2.local", "localhost", "[::1]",
                             "[fe80::1%eth0]", "[2001:db8::8a2e:370:7334]"})
        EXPECT_TRUE(isAcceptableHost(QString::fromLatin1(good))) << good;
    // Rejected are the empty text, blanks, tabs or CR/LF (which could add header lines), path,
    // user, query and fragment characters, an attached port, empty labels, unbalanced or empty
    // brackets, non-hex brackets and a scheme.
    for (const char* bad :
         {"", "host name", "host\r\nX-Injected: 1", "a/b", "a\\b", "user@host", "host?x", "host#x",
          "host:8073", "..", "a..b", ".a", "[::1", "[]", "[zz::1]", "http://host", "ho\tst"})
        EXPECT_FALSE(isAcceptableHost(QString::fromLatin1(bad))) << bad;
    // 254 characters is over the limit for a whole name.
    EXPECT_FALSE(isAcceptableHost(QString(254, u'a')));
    // A 64-character label fails even though the whole name is only 68 characters.
    EXPECT_FALSE(isAcceptableHost(QString(64, u'a') + QStringLiteral(".org")));
    EXPECT_FALSE(isAcceptablePort(0));
    EXPECT_TRUE(isAcceptablePort(1));
    EXPECT_TRUE(isAcceptablePort(65535));
    EXPECT_FALSE(isAcceptablePort(65536));
    EXPECT_FALSE(isAcceptablePort(70000));
}

namespace {
// The key every reader below is built with; its accept value is the default in reply.
const QByteArray kKey = "dGhlIHNhbXBsZSBub25jZQ==";
// Builds a 101 reply whose defaults pass every check. A null accept leaves the header out
// entirely, while an empty but non-null one would still write the header with no value.
QByteArray reply(const QByteArray& status = "HTTP/1.1 101 Switching Protocols",
                 const QByteArray& accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", const QByteArray& extra = {}) {
    QByteArray r = status + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    if (!accept.isNull())
        r += "Sec-WebSocket-Accept: " + accept + "\r\n";
    // Extra headers go before the blank line that ends the reply.
    return r + extra + "\r\n";
}
} // namespace

TEST(UpgradeReply, IsGatheredOverAnySplitAndHandsOnTheFramesAfterIt) {
    // The second frame declares 4 payload bytes but carries 3. The reader hands the bytes on
    // without parsing them as frames, so even an unfinished frame comes out unchanged.
    const QByteArray frames = QByteArray("\x82\x05MSGab", 7) + QByteArray("\x82\x04MSG", 5);
    const QByteArray stream = reply() + frames;
    // The cut runs from 0 to the full size, so both an empty first feed and an empty second feed
    // are tried.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        UpgradeReplyReader reader(kKey);
        // The status of the first feed is not checked: depending on the cut it may still be
        // Pending or already Accepted.
        reader.feed(stream.left(cut));
        const auto status = reader.feed(stream.mid(cut));
        ASSERT_EQ(status, UpgradeReplyReader::Status::Accepted) << qPrintable(reader.failure());
        EXPECT_EQ(reader.takeRemainder(), frames);
        // takeRemainder gives the bytes out once, so a second call finds nothing.
        EXPECT_TRUE(reader.takeRemainder().isEmpty());
    }
    UpgradeReplyReader dribbled(kKey);
    for (char c : stream)
        dribbled.feed(QByteArrayView(&c, 1));
    EXPECT_EQ(dribbled.status(), UpgradeReplyReader::Status::Accepted);
    EXPECT_EQ(dribbled.takeRemainder(), frames);
    // Once accepted, later feeds go straight into the remainder.
    dribbled.feed("more");
    EXPECT_EQ(dribbled.takeRemainder(), QByteArray("more"));
}

TEST(UpgradeReply, RefusesAnythingButACheckedPlainUpgrade) {
    struct Case {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
        {"101 only in a header", "HTTP/1.1 200 OK\r\nX-Note: 101 Switching Protocols\r\n\r\n"},
        {"wrong accept", reply("HTTP/1.1 101 Switching Protocols", "AAAAAAAAAAAAAAAAAAAAAAAAAAA=")},
        {"no accept", reply("HTTP/1.1 101 Switching Protocols", QByteArray())},
        {"extension", reply("HTTP/1.1 101 Switching Protocols", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
                            "Sec-WebSocket-Extensions: permessage-deflate\r\n")},
        {"no blank line within 16 KiB",
         "HTTP/1.1 101 Switching Protocols\r\nX-Pad: " + QByteArray(UpgradeReplyReader::kMaxReplyBytes, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeReplyReader reader(kKey);
        // Frame bytes follow each reply to show that nothing after a refused reply is handed on.
        // The last case never reaches a blank line within kMaxReplyBytes.
        EXPECT_EQ(reader.feed(c.text + QByteArray("\x82\x02MS", 4)), UpgradeReplyReader::Status::Failed);
        EXPECT_FALSE(reader.failure().isEmpty());
        EXPECT_TRUE(reader.takeRemainder().isEmpty());
        // Failed is final: later feeds stay Failed and add nothing to the remainder.
        EXPECT_EQ(reader.feed("later"), UpgradeReplyReader::Status::Failed);
        EXPECT_TRUE(reader.takeRemainder().isEmpty());
    }
    // Header names in any case, the accept among other headers, still accepted.
    UpgradeReplyReader reader(kKey);
    // Header names are matched without regard to case, and blanks after the colon are skipped.
    EXPECT_EQ(reader.feed("HTTP/1.1 101 Switching Protocols\r\nSERVER: x\r\nsec-websocket-accept:   "
                          "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"),
              UpgradeReplyReader::Status::Accepted);
    // A long but bounded reply still passes.
    UpgradeReplyReader longReply(kKey);
    const QByteArray padded =
        reply("HTTP/1.1 101 Switching Protocols",
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "X-Pad: " + QByteArray(15000, 'p') + "\r\n");
    // Guards the case: with 15000 padding bytes the whole reply must still be within the limit, or
    // the test would prove nothing.
    ASSERT_LE(padded.size(), UpgradeReplyReader::kMaxReplyBytes);
    EXPECT_EQ(longReply.feed(padded), UpgradeReplyReader::Status::Accepted);
}
