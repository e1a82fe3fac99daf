// The UDP link's language: reading commands, what each does, the reply and report bytes, and
// which senders are listened to.
#include "Bytes.h"
#include "audio/UdpCommand.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <gtest/gtest.h>
#include <limits>

using namespace vp;
using vp::test::bytes;

namespace {

QByteArray z(const char* text) { // text and its zero byte
    return QByteArray(text) + '\0';
}

} // namespace

TEST(UdpCommandGrammar, WordsPrefixAndCuts) {
    const QByteArray junk(5000, '#');
    const struct {
        QByteArray datagram;
        UdpCommandWord word;
        QString value;
    } cases[] = {
        {"vrxct:", UdpCommandWord::StatusQuery, ""},
        {"07vrxct:", UdpCommandWord::StatusQuery, ""},
        {"99staud:1", UdpCommandWord::Stream, "1"},
        {"ofreq:7100000", UdpCommandWord::Frequency, "7100000"},
        {"mode:2.9", UdpCommandWord::Mode, "2.9"},
        {"vrxct:" + junk, UdpCommandWord::StatusQuery, QString(100, '#')},
        // One digit or three digits before a word: no prefix, and then no word at the start.
        {"7vrxct:", UdpCommandWord::None, ""},
        {"123vrxct:", UdpCommandWord::None, ""},
        {"", UdpCommandWord::None, ""},
        {"0", UdpCommandWord::None, ""},
        {"hello", UdpCommandWord::None, ""},
        {"vrxct", UdpCommandWord::None, ""},
        {"VRXCT:", UdpCommandWord::None, ""},
        {" vrxct:", UdpCommandWord::None, ""},
        {"mode", UdpCommandWord::None, ""},
        // After a prefix only 100 characters count: the word and 94 more.
        {"12ofreq:" + QByteArray(94, '1') + "999", UdpCommandWord::Frequency, QString(94, '1')},
        // Without one, the value is still at most 100 characters.
        {"ofreq:" + QByteArray(100, '2') + "999", UdpCommandWord::Frequency, QString(100, '2')},
        // Bytes are characters one for one, a zero byte included.
        {bytes({'m', 'o', 'd', 'e', ':', '3', 0, 0xE9}), UdpCommandWord::Mode, QString("3") + QChar(0) + QChar(0xE9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram.left(40).toStdString());
        const UdpCommand command = parseUdpCommand(c.datagram);
        EXPECT_EQ(command.word, c.word);
        EXPECT_EQ(command.value, c.value);
    }
}

TEST(UdpCommandGrammar, WhatEachCommandDoes) {
    struct Case {
        const char* datagram;
        double rateBefore;
        std::vector<QByteArray> replies;
        std::optional<bool> streaming;
        std::optional<QString> frequencyText;
        std::optional<int> modeRow;
        double rateAfter;
    };
    const Case cases[] = {
        // The status query: count, then the rate, with 12001 standing in for none.
        {"vrxct:", 0, {z("vrxcount:1"), z("streamrate:12001")}, {}, {}, {}, 12001},
        {"vrxct:anything", 12000, {z("vrxcount:1"), z("streamrate:12000")}, {}, {}, {}, 12000},
        {"vrxct:", 12000.25, {z("vrxcount:1"), z("streamrate:12000.25")}, {}, {}, {}, 12000.25},
        // The stream: 1 (cut toward zero) starts it after the rate reply; anything else stops it.
        {"staud:1", 0, {z("streamrate:12001")}, true, {}, {}, 12001},
        {"staud:1.9", 12000, {z("streamrate:12000")}, true, {}, {}, 12000},
        {"staud:0", 0, {}, false, {}, {}, 0},
        {"staud:0.9", 0, {}, false, {}, {}, 0},
        {"staud:2", 0, {}, false, {}, {}, 0},
        {"staud:-1", 0, {}, false, {}, {}, 0},
        {"staud:", 0, {}, false, {}, {}, 0},
        {"staud:x", 0, {}, false, {}, {}, 0},
        // The frequency in Hz becomes the field's kHz text, never with an exponent.
        {"ofreq:7100000", 0, {}, {}, "7100", {}, 0},
        {"ofreq:14074500", 0, {}, {}, "14074.5", {}, 0},
        {"ofreq:4096003", 0, {}, {}, "4096.003", {}, 0},
        {"ofreq:", 0, {}, {}, "0", {}, 0},
        {"ofreq:abc", 0, {}, {}, "0", {}, 0},
        {"ofreq:1", 0, {}, {}, "0.001", {}, 0},
        {"ofreq:1e9", 0, {}, {}, "0.001", {}, 0},
        {"ofreq:30000000000", 0, {}, {}, "30000000", {}, 0},
        // Mode codes to menu rows.
        {"mode:0", 0, {}, {}, {}, 0, 0},
        {"mode:1", 0, {}, {}, {}, 9, 0},
        {"mode:2", 0, {}, {}, {}, 6, 0},
        {"mode:3", 0, {}, {}, {}, 3, 0},
        {"mode:4", 0, {}, {}, {}, 2, 0},
        {"mode:5", 0, {}, {}, {}, 4, 0},
        {"mode:6", 0, {}, {}, {}, 4, 0},
        {"mode:7", 0, {}, {}, {}, 6, 0},
        {"mode:2.9", 0, {}, {}, {}, 6, 0},
        {"mode:", 0, {}, {}, {}, 0, 0},
        {"mode:8", 0, {}, {}, {}, {}, 0},
        {"mode:-1", 0, {}, {}, {}, {}, 0},
        {"mode:99999999999999999999999", 0, {}, {}, {}, {}, 0},
        {"hello", 0, {}, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        double rate = c.rateBefore;
        const UdpCommandEffect effect = udpCommandEffect(parseUdpCommand(c.datagram), rate);
        EXPECT_EQ(effect.replies, c.replies);
        EXPECT_EQ(effect.streaming, c.streaming);
        EXPECT_EQ(effect.frequencyText, c.frequencyText);
        EXPECT_EQ(effect.modeRow, c.modeRow);
        EXPECT_EQ(rate, c.rateAfter);
    }
}

TEST(UdpCommandGrammar, FrequencyReportRoundsToTheNearestHertz) {
    // The exact bytes of one report: text, nine digits, one zero byte.
    EXPECT_EQ(udpFrequencyReport(7000.0 * 1000.0),
              bytes({0x66, 0x72, 0x65, 0x71, 0x3A, 0x30, 0x30, 0x37, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x00}));
    const struct {
        double hertz;
        QByteArray report;
    } cases[] = {
        {4096.003 * 1000.0, z("freq:004096003")}, // 4096002.9999999995 Hz: not cut to ...002
        {14074.5 * 1000.0, z("freq:014074500")},
        {0.0, z("freq:000000000")},
        {-0.3, z("freq:000000000")},
        {0.5, z("freq:000000001")},
        {999999999.0, z("freq:999999999")},
        {999999999.5, z("freq:1000000000")},
        {1e15, z("freq:1000000000000000")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(udpFrequencyReport(c.hertz), c.report) << c.hertz;

    // Values beyond every integer type keep their digits: no exponent, no overflow.
    for (double huge : {1e100, std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()}) {
        const QByteArray report = udpFrequencyReport(huge);
        SCOPED_TRACE(report.toStdString());
        ASSERT_TRUE(report.startsWith("freq:1") || report.startsWith("freq:2"));
        EXPECT_TRUE(report.endsWith('\0'));
        EXPECT_EQ(report.count('\0'), 1);
        for (char c : report.mid(5, report.size() - 6))
            EXPECT_TRUE(c >= '0' && c <= '9');
        EXPECT_GT(report.size(), 100);
    }
}

TEST(UdpCommandGrammar, SendersFromLoopbackAndTheHostsOwnSubnetsOnly) {
    QList<QNetworkAddressEntry> networks;
    auto add = [&](const char* ip, int prefix) {
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress(QString::fromLatin1(ip)));
        entry.setPrefixLength(prefix);
        networks << entry;
    };
    add("192.168.7.10", 24);
    add("10.20.0.1", 16);
    add("fe80::1", 64);
    add("0.0.0.0", 0); // spans everything: names no subnet

    const struct {
        const char* sender;
        bool accepted;
    } cases[] = {
        {"127.0.0.1", true},        {"127.45.6.7", true},       {"::1", true},
        {"::ffff:127.0.0.1", true}, {"192.168.7.99", true},     {"::ffff:192.168.7.99", true},
        {"192.168.7.10", true},     {"10.20.255.254", true},    {"192.168.8.1", false},
        {"10.21.0.1", false},       {"8.8.8.8", false},         {"203.0.113.5", false},
        {"fe80::99", true},         {"2001:db8::1", false},     {"0.0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(udpSenderAccepted(QHostAddress(QString::fromLatin1(c.sender)), networks), c.accepted) << c.sender;
    EXPECT_FALSE(udpSenderAccepted(QHostAddress(), networks));
    EXPECT_TRUE(udpSenderAccepted(QHostAddress::LocalHost, {}));
    EXPECT_FALSE(udpSenderAccepted(QHostAddress("192.168.7.99"), {}));
}
