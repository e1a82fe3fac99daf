// What the status line says about a connection's end.
#include "protocol/ConnectionTexts.h"

#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace vp;

TEST(ConnectionTexts, LossesAndRefusalsInWords) {
    EXPECT_EQ(socketFailureWords(QAbstractSocket::RemoteHostClosedError, "x"), "closed by Kiwi");
    EXPECT_EQ(socketFailureWords(QAbstractSocket::ConnectionRefusedError, "x"), "connection refused");
    EXPECT_EQ(socketFailureWords(QAbstractSocket::SslInternalError, "line\none"), "line?one");

    EXPECT_EQ(connectionLostText("timed out", "") + reconnectingText(63000),
              "Connection to Kiwi lost (timed out), reconnecting in 63 s");
    EXPECT_EQ(connectionLostText("timed out", ""), "Connection to Kiwi lost (timed out)");
    EXPECT_EQ(connectionLostText("closed by Kiwi", "Kiwi is down") + reconnectingText(200),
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

// Texts from outside (host names, receiver reasons, refusals) go into status texts whole up to
// 1,000 characters, with control characters shown as "?"; a longer one keeps at most 1,000 and
// ends with "…", never cutting a character in two nor parting a letter from its marks.
TEST(ConnectionTexts, OutsideTextsAreWholeUpToTheirBound) {
    const QString ellipsis(QChar(0x2026));
    const QString host = QString(60, u'a') + "." + QString(60, u'b') + ".example.invalid";
    ASSERT_EQ(host.size(), 137);
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const QString mark = QString::fromUtf8("\u0301");
    const QString accented = "e" + mark;
    const QString flag = QString::fromUtf8("\U0001F1EB\U0001F1F7");
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        QString text, shown;
    };
    const Case cases[] = {
        {"line\none\t\x7f", "line?one??"},
        {host, host},
        {QString(1000, u'x'), QString(1000, u'x')},
        {QString(1001, u'x'), QString(1000, u'x') + ellipsis},
        // A character outside the Basic Multilingual Plane counts once.
        {QString(998, u'x') + face + "yy", QString(998, u'x') + face + "y" + ellipsis},
        {QString(999, u'x') + face + "y", QString(999, u'x') + face + ellipsis},
        {face.repeated(1000), face.repeated(1000)},
        {face.repeated(1001), face.repeated(1000) + ellipsis},
        {QString(1500, u'\n'), QString(1000, u'?') + ellipsis},
        // The cut falls where a grapheme cluster of the text as shown ends: an accented letter,
        // a flag or a joined emoji is kept whole or left out whole. A mark after a control
        // character goes with the "?" shown for it.
        {QString(999, u'x') + accented + "y", QString(999, u'x') + ellipsis},
        {QString(998, u'x') + accented + "y", QString(998, u'x') + accented + ellipsis},
        {QString(999, u'x') + flag, QString(999, u'x') + ellipsis},
        {QString(997, u'x') + family, QString(997, u'x') + ellipsis},
        {QString(999, u'x') + "\n" + mark, QString(999, u'x') + ellipsis},
        // With no cluster ending within the bound, the cut falls at it.
        {"e" + mark.repeated(1500), "e" + mark.repeated(999) + ellipsis},
        // Nothing breaks the line or turns the words around: C1 controls, the line and paragraph
        // separators, the bidirectional embeddings, overrides and isolates.
        {QString::fromUtf8("a\u0080b\u0085c\u009fd\u2028e\u2029f"), "a?b?c?d?e?f"},
        {QString::fromUtf8("\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"), "?????????"},
        {QString::fromUtf8("\u00a0\u200e\u2027\u202f\u2065\u206a"),
         QString::fromUtf8("\u00a0\u200e\u2027\u202f\u2065\u206a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text.left(12) + " ... " + c.text.right(12)).toStdString());
        EXPECT_EQ(statusLineText(c.text), c.shown);
    }

    EXPECT_EQ(upgradeRefusalTexts(host, "").detail,
              "Kiwi refused the WebSocket upgrade of the audio connection: " + host);
    EXPECT_EQ(upgradeRefusalTexts(host, host + "?").detail,
              "Kiwi refused the WebSocket upgrade of the audio connection: " + host +
                  "; of the waterfall connection: " + host + "?");
    const QString spaced = host + " x";
    EXPECT_EQ(unusableHostText(spaced), "Cannot connect: \"" + spaced + "\" is not a host name or address");
    EXPECT_EQ(
        unusableHostText("kiwi.example.org:8073"),
        "Cannot connect: \"kiwi.example.org:8073\" is not a host name or address: write the port, 8073, in "
        "the port field");
}

// A link-local address reaches its receiver only through a named interface: without one it is
// refused with the way to give it; any other address, or one with its interface, is left to the
// other checks.
TEST(ConnectionTexts, ALinkLocalAddressNeedsItsInterface) {
    struct Case {
        QString host;
        bool refused;
    };
    const Case cases[] = {
        {"[fe80::1]", true},       {"[FE80::1]", true},
        {"[febf:ffff::1]", true},  {"[fe80::1%]", true},
        {"[fe80::1%eth0]", false}, {"[fe80::1%2]", false},
        {"[fec0::1]", false},      {"[fe7f::1]", false},
        {"[fd00::2]", false},      {"[::ffff:169.254.1.1]", false},
        {"fe80::1", false},        {"169.254.1.1", false},
        {"[fe80::1", false},       {"[kiwi]", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLinkLocalWithoutInterface(c.host), c.refused) << c.host.toStdString();
    EXPECT_EQ(unusableHostText("[FE80::1]"),
              "Cannot connect: \"[FE80::1]\" is a link-local address: write its interface after it, as "
              "[FE80::1%eth0]");
    EXPECT_EQ(unusableHostText("[fe80::1%]"),
              "Cannot connect: \"[fe80::1%]\" is a link-local address: write its interface after it, as "
              "[fe80::1%eth0]");
}
