/*
 * Parses one UDP datagram into a command word and its value text, then turns that command into an
 * effect record: the replies to send and the panel changes to make. It also formats the
 * zero-terminated replies and frequency reports. parseUdpCommand runs first, and its result goes
 * to udpCommandEffect, which may write the caller's audio rate before naming it in a reply.
 * udpSenderAccepted judges a sender by loopback or host subnet.
 */
#include "audio/UdpCommand.h"

#include "app/Numbers.h"
#include "platform/sound/HostNetworks.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace vp {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Pairs a literal command prefix with the word it stands for; parseUdpCommand scans kWords in
// order and stops at the first prefix that matches.
struct Word {
    const char* text;
    UdpCommandWord word;
};
// Tried in this order; "mode:" is the only five-character word.
constexpr Word kWords[] = {
    {"vrxct:", UdpCommandWord::StatusQuery},
    {"staud:", UdpCommandWord::Stream},
    {"ofreq:", UdpCommandWord::Frequency},
    {"mode:", UdpCommandWord::Mode},
};

// Every reply and report passes through here, so each ends with exactly one zero byte.
QByteArray withZeroByte(QByteArray text) {
    text.append('\0');
    return text;
}

} // namespace

UdpCommand parseUdpCommand(QByteArrayView datagram) {
    QByteArrayView s = datagram;
    if (s.size() >= 2 && isDigit(s[0]) && isDigit(s[1]))
        s = s.sliced(2).first(std::min<qsizetype>(s.size() - 2, kUdpKeptAfterPrefix));
    for (const Word& w : kWords) {
        const QByteArrayView word(w.text);
        if (s.startsWith(word)) {
            const QByteArrayView rest = s.sliced(word.size());
            return {w.word, QString::fromLatin1(rest.first(std::min<qsizetype>(rest.size(), kUdpValueLength)))};
        }
    }
    // Nothing matched: word None and an empty value, which udpCommandEffect ignores.
    return {};
}

std::optional<int> modeRowForUdpCode(int64_t code) {
    // am, sam, nbfm, usb, lsb, cw, cw, nbfm
    static constexpr int kRows[] = {0, 9, 6, 3, 2, 4, 4, 6};
    if (code < 0 || code >= static_cast<int64_t>(std::size(kRows)))
        return std::nullopt;
    return kRows[code];
}

UdpCommandEffect udpCommandEffect(const UdpCommand& command, double& audioRate) {
    UdpCommandEffect effect;
    // Used by both the status query and the stream start. A rate still 0 becomes 12001 and is
    // written back to the caller's audioRate before the streamrate reply is queued. A status query
    // therefore yields two replies: the count, then the rate.
    auto streamRate = [&] {
        if (audioRate == 0.0)
            audioRate = kUdpSubstituteAudioRate;
        effect.replies.push_back(udpStreamRateReply(audioRate));
    };
    switch (command.word) {
    case UdpCommandWord::None:
        break;
    case UdpCommandWord::StatusQuery:
        effect.replies.push_back(udpCountReply());
        streamRate();
        break;
    case UdpCommandWord::Stream:
        // Cut toward zero: 1.9 starts the stream, 0.9 and -1 stop it.
        if (leadingInteger(command.value) == 1) {
            streamRate();
            effect.streaming = true;
        } else {
            // Every other leading integer, 0 and 2 included, stops the stream, and no reply is
            // queued.
            effect.streaming = false;
        }
        break;
    case UdpCommandWord::Frequency:
        // The value is read as hertz and shown in kilohertz: 7100000 becomes 7100.
        effect.frequencyText = udpKilohertzText(leadingNumber(command.value));
        break;
    case UdpCommandWord::Mode:
        effect.modeRow = modeRowForUdpCode(leadingInteger(command.value));
        break;
    }
    return effect;
}

QByteArray udpCountReply() {
    return withZeroByte(QByteArrayLiteral("vrxcount:1"));
}

QByteArray udpStreamRateReply(double audioRate) {
    return withZeroByte("streamrate:" + numberText(audioRate).toLatin1());
}

QByteArray udpFrequencyReport(double hertz) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    // NaN becomes 0, and infinities clamp to the largest finite double, so to_chars always gets a
    // finite value.
    double value = std::isnan(hertz) ? 0.0 : std::clamp(hertz, -kLargest, kLargest);
    value = std::round(value);
    // -0.4 rounds to -0.0, which equals 0.0 and is replaced by +0.
    if (value == 0.0)
        value = 0.0; // no "-0"
    // The rounded value is written out as it stands: one beyond any integer type keeps all its
    // digits rather than going through a conversion.
    char digits[400];
    // Only the magnitude is written, so the zero padding goes between the sign and the digits.
    const auto written = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed);
    const qsizetype length = written.ptr - digits;
    QByteArray report = QByteArrayLiteral("freq:");
    // 7100000 has 7 digits, so two zeros are added: "freq:007100000". For -7100000 the "-" takes
    // one place: "freq:-07100000".
    qsizetype width = 9;
    if (value < 0) {
        report.append('-');
        --width;
    }
    if (length < width)
        report.append(QByteArray(width - length, '0'));
    report.append(digits, length);
    return withZeroByte(report);
}

QString udpKilohertzText(double hertz) {
    return numberText(hertz / 1000.0);
}

bool udpSenderAccepted(const QHostAddress& sender, const QList<QNetworkAddressEntry>& networks) {
    QHostAddress address = sender;
    bool isIPv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIPv4); // also an IPv4 address mapped into IPv6
    if (isIPv4)
        address = QHostAddress(ipv4);
    // A null sender is refused before any loopback or subnet test.
    if (address.isNull())
        return false;
    return address.isLoopback() || sound::inHostSubnet(address, networks);
}

} // namespace vp
