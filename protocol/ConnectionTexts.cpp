#include "protocol/ConnectionTexts.h"

#include "app/Numbers.h"
#include "protocol/UpgradeRequest.h"

#include <QHostAddress>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vp {

namespace {

// Characters that would break the status line's one line or turn the order of the words around
// it: C0 and C1 controls, DEL, the line and paragraph separators, and the bidirectional
// embeddings, overrides and isolates.
bool shownAsQuestionMark(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString statusLineText(QString text) {
    // The text as shown, up to one character past the bound: enough to tell whether the
    // character as shown (a letter with its marks, a flag) at the bound goes on past it.
    QString shown;
    shown.reserve(std::min(text.size(), 2 * (kOutsideTextLength + 1)));
    qsizetype bound = -1; // where the first kOutsideTextLength characters end, in a longer text
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size() && characters <= kOutsideTextLength; ++characters) {
        if (characters == kOutsideTextLength)
            bound = shown.size(); // the text goes on past the bound: one more is read
        // A character outside the Basic Multilingual Plane counts once, and is never cut in two.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            shown += text.at(i);
            shown += text.at(i + 1);
            i += 2;
            continue;
        }
        const QChar c = text.at(i++);
        shown += shownAsQuestionMark(c.unicode()) ? QChar(u'?') : c;
    }
    if (bound < 0)
        return shown;
    // Cut where a character as shown ends, so that no mark is parted from its letter, unless the
    // first one is longer than the bound.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, shown);
    clusters.setPosition(bound);
    qsizetype cut = bound;
    if (!clusters.isAtBoundary()) {
        const qsizetype end = clusters.toPreviousBoundary();
        if (end > 0)
            cut = end;
    }
    shown.truncate(cut);
    shown += QChar(0x2026);
    return shown;
}

QString passwordRefusalText(const QByteArray& code) {
    if (code == "1")
        return QStringLiteral("Kiwi needs a password, disconnecting");
    if (code == "5")
        return QStringLiteral("Kiwi takes no second connection from this address, disconnecting");
    return QStringLiteral("Kiwi refused the connection (code %1), disconnecting")
        .arg(statusLineText(QString::fromLatin1(code)));
}

QString socketFailureWords(QAbstractSocket::SocketError error, const QString& errorString) {
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("closed by Kiwi");
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("host not found");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("timed out");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("network unreachable");
    default:
        return errorString.isEmpty() ? QStringLiteral("socket error %1").arg(static_cast<int>(error))
                                     : statusLineText(errorString);
    }
}

QString secondsText(int64_t milliseconds) {
    return numberText(static_cast<double>(milliseconds) / 1000.0) + QStringLiteral(" s");
}

QString connectionLostText(const QString& why, const QString& receiverReason) {
    return receiverReason.isEmpty() ? QStringLiteral("Connection to Kiwi lost (%1)").arg(why) : receiverReason;
}

QString reconnectingText(int reconnectMs) {
    return QStringLiteral(", reconnecting in ") + secondsText(reconnectMs);
}

UpgradeRefusalTexts upgradeRefusalTexts(const QString& audioFailure, const QString& waterfallFailure) {
    UpgradeRefusalTexts texts;
    const QString audio = statusLineText(audioFailure);
    const QString waterfall = statusLineText(waterfallFailure);
    if (!audio.isEmpty() && !waterfall.isEmpty()) {
        texts.status = QStringLiteral("Kiwi refused the upgrade of both connections");
        texts.detail =
            audio == waterfall
                ? QStringLiteral("Kiwi refused the WebSocket upgrade of both connections: ") + audio
                : QStringLiteral("Kiwi refused the WebSocket upgrade of the audio connection: ") + audio +
                      QStringLiteral("; of the waterfall connection: ") + waterfall;
    } else if (!audio.isEmpty()) {
        texts.status = QStringLiteral("Kiwi refused the audio connection's upgrade");
        texts.detail = QStringLiteral("Kiwi refused the WebSocket upgrade of the audio connection: ") + audio;
    } else {
        texts.status = QStringLiteral("Kiwi refused the waterfall connection's upgrade");
        texts.detail =
            QStringLiteral("Kiwi refused the WebSocket upgrade of the waterfall connection: ") + waterfall;
    }
    return texts;
}

QString socketHostName(const QString& host) {
    if (host.size() >= 2 && host.front() == QLatin1Char('[') && host.back() == QLatin1Char(']'))
        return host.mid(1, host.size() - 2);
    return host;
}

bool isLinkLocalWithoutInterface(QStringView host) {
    if (host.size() < 2 || host.front() != u'[' || host.back() != u']')
        return false;
    const QStringView inside = host.sliced(1, host.size() - 2);
    const qsizetype percent = inside.indexOf(u'%');
    // An empty zone ("[fe80::1%]") names no interface either.
    if (percent >= 0 && percent + 1 < inside.size())
        return false;
    QHostAddress address;
    if (!address.setAddress(inside.first(percent >= 0 ? percent : inside.size()).toString()) ||
        address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

bool isConnectableHost(QStringView host) {
    return isAcceptableHost(host) && !isLinkLocalWithoutInterface(host);
}

QString unusableHostText(const QString& host) {
    const QString shown = statusLineText(host);
    if (isLinkLocalWithoutInterface(host)) {
        const QString address = host.mid(1, host.size() - 2).remove(QLatin1Char('%'));
        return QStringLiteral("Cannot connect: \"%1\" is a link-local address: write its interface after it, "
                              "as [%2%eth0]")
            .arg(shown, address);
    }
    // An address with its zone ("fe80::1%eth0") reads as IPv6 too.
    if (host.contains(QLatin1Char(':')) && QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("Cannot connect: \"%1\" is an IPv6 address: write it in brackets, as [%1]")
            .arg(shown);
    // A receiver's address as it is usually given (and as schedule files hold it): host:port.
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        const QString port = host.mid(colon + 1);
        const bool digits =
            !port.isEmpty() && port.size() <= 5 &&
            std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits && isAcceptableHost(QStringView(host).first(colon)))
            return QStringLiteral(
                       "Cannot connect: \"%1\" is not a host name or address: write the port, %2, in the "
                       "port field")
                .arg(shown, port);
    }
    return QStringLiteral("Cannot connect: \"%1\" is not a host name or address").arg(shown);
}

} // namespace vp
