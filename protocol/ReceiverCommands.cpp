/*
 * Builds the receiver's SET command texts by joining fixed words with values written by
 * numberText. Free text (a name, a location) goes through encodedCommand, which percent-encodes it
 * one whole character at a time with appendEncoded and stops before kMaxClientPayload bytes would
 * be passed. waterfallAim turns a centre frequency into the receiver's integer start value, scaled
 * to the receiver's span.
 */
#include "protocol/ReceiverCommands.h"

#include "app/Numbers.h"
#include "protocol/WebsocketFrames.h"

#include <cmath>

namespace vp {

namespace {

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

bool unreservedInUriComponent(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

// Each byte outside the unreserved set becomes % and two upper-case hex digits, its high nibble
// then its low one: for example a blank (0x20) gives %20, and the byte 0xC3 gives %C3.
void appendEncoded(QByteArray& out, QByteArrayView utf8) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreservedInUriComponent(c)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        }
    }
}

// prefix + the encoded text, whole characters only, within one client frame.
QString encodedCommand(const QString& prefix, QStringView text) {
    QByteArray out = prefix.toUtf8();
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype units = 1;
        // A surrogate pair is taken as one unit of two, so its character is encoded whole or
        // dropped whole and never split.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            units = 2;
        QByteArray piece;
        appendEncoded(piece, text.mid(i, units).toUtf8());
        // Stops at the first character whose encoding would push the command past
        // kMaxClientPayload bytes. Later characters are dropped even when they are shorter, so
        // what is sent is always a prefix of the text.
        if (out.size() + piece.size() > kMaxClientPayload)
            break;
        out += piece;
        i += units;
    }
    // Latin-1 is enough here because the prefix is ASCII and the encoded part holds only ASCII
    // bytes.
    return QString::fromLatin1(out);
}

} // namespace

QString keepAliveCommand() {
    return QStringLiteral("SET keepalive");
}

QString authorisationCommand() {
    return QStringLiteral("SET auth t=kiwi p=#");
}

QStringList audioOkCommands() {
    return {QStringLiteral("SET AR OK in=12000 out=44100"), QStringLiteral("SET genattn=0"),
            QStringLiteral("SET gen=0 mix=-1"), QStringLiteral("SET squelch=0 param=0"),
            QStringLiteral("SET compression=0")};
}

Modulation modulationCommand(QStringView modeText, QStringView lowCutText, QStringView highCutText,
                             QStringView freqText) {
    Modulation m;
    m.lowCut = leadingInteger(lowCutText);
    m.hiCut = leadingInteger(highCutText);
    m.tunedFreq = leadingNumber(freqText);
    m.text = QStringLiteral("SET mod=") + modeText.toString() + QStringLiteral(" low_cut=") +
             numberText(m.lowCut) + QStringLiteral(" high_cut=") + numberText(m.hiCut) +
             QStringLiteral(" freq=") + numberText(m.tunedFreq);
    return m;
}

QString agcCommand(bool agc, bool hang, int64_t threshold, int64_t slope, int64_t decay, int64_t manualGain) {
    return QStringLiteral("SET agc=") + flag(agc) + QStringLiteral(" hang=") + flag(hang) +
           QStringLiteral(" thresh=") + numberText(threshold) + QStringLiteral(" slope=") +
           numberText(slope) + QStringLiteral(" decay=") + numberText(decay) + QStringLiteral(" manGain=") +
           numberText(manualGain);
}

QString identityCommand(QStringView userName) {
    return encodedCommand(QStringLiteral("SET ident_user="), userName);
}

QString geoLocationCommand(QStringView location) {
    return encodedCommand(QStringLiteral("SET geoloc="), location);
}

WaterfallAim waterfallAim(double centreKHz, double spanHz) {
    // A span that is not a positive finite number falls back to 30 MHz, so the scale below is
    // never zero, negative or NaN.
    if (!std::isfinite(spanHz) || spanHz <= 0.0)
        spanHz = kDefaultReceiverSpanHz;
    // The edge and the unit as the 30 MHz receiver has them, scaled to the receiver's span
    // (exactly 1 for 30 MHz, so those values are computed in that very order).
    const double scale = spanHz / kDefaultReceiverSpanHz;
    const double halfWidthKHz = 7.328 * scale;
    const double unitHz = 1.78814 * scale;
    WaterfallAim aim;
    aim.startFreqKHz = centreKHz - halfWidthKHz;
    // Example at 30 MHz with a centre of 7150 kHz: the edge is 7142.672 kHz, which is 7142672 Hz,
    // and dividing by 1.78814 Hz gives about 3994470.2. That is rounded to 3994470 before the
    // conversion to int64.
    aim.start = truncToInt64(std::round((centreKHz - halfWidthKHz) * 1000.0 / unitHz));
    return aim;
}

QStringList waterfallCommands(int64_t speed, int64_t compression, int64_t zoom, double centreKHz,
                              double spanHz) {
    const WaterfallAim aim = waterfallAim(centreKHz, spanHz);
    return {QStringLiteral("SET maxdb=0 mindb=-200"),
            QStringLiteral("SET zoom=") + numberText(zoom) + QStringLiteral(" start=") +
                numberText(aim.start),
            QStringLiteral("SET wf_speed=") + numberText(speed),
            QStringLiteral("SET wf_comp=") + numberText(compression)};
}

QString deEmphasisCommand(int64_t row) {
    return QStringLiteral("SET de_emp=") + numberText(row);
}

QString squelchCommand(int64_t level, double seconds) {
    return QStringLiteral("SET squelch=") + numberText(level) + QStringLiteral(" param=") +
           numberText(seconds);
}

QString browserCommand() {
    return QStringLiteral("SET browser=Mozilla");
}

QString muteCommand(bool on) {
    return on ? QStringLiteral("SET mute=1") : QStringLiteral("SET mute=0");
}

// Uses the same byte rule as the commands, but without the frame limit, so the whole text is
// encoded.
QByteArray encodeUriComponent(QStringView text) {
    QByteArray out;
    appendEncoded(out, text.toUtf8());
    return out;
}

} // namespace vp
