#pragma once
// Texts the status line shows about a receiver connection.

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace vp {

// How much of a text from outside (a host name, a receiver's reason, a schedule entry's
// receiver) a status text holds: the status line cuts it on screen anyway, its tooltip shows it.
inline constexpr qsizetype kOutsideTextLength = 1000;

// A text from outside (an address, a receiver's message) as a status text holds it: one line,
// control characters (C0 and C1, DEL), the line and paragraph separators and the bidirectional
// controls shown as "?" (so the words around it keep their line and their order), whole up to
// kOutsideTextLength characters (one outside the Basic Multilingual Plane counts once). A longer
// one is cut where the last grapheme cluster of its shown text within them ends (a letter keeps
// its marks, a flag both its halves, a joined emoji all its parts), or at the bound when the
// first cluster is longer, and ends with "…".
QString statusLineText(QString text);

// The receiver's answer "badp=<code>" to the authorisation, when it refuses it.
QString passwordRefusalText(const QByteArray& code);

// The host for a socket: a bracketed IPv6 address loses its brackets.
QString socketHostName(const QString& host);

// A link-local IPv6 address (fe80::/10) in brackets without its interface ("[fe80::1]"): the
// system cannot tell which network to reach it on, so it is refused before connecting.
bool isLinkLocalWithoutInterface(QStringView host);

// A host text a connect takes: a host name or an address (isAcceptableHost), and not a
// link-local address without its interface. The connect and the schedule's check both ask here.
bool isConnectableHost(QStringView host);

// The status line for a host text that is not a host name or address, or a link-local address
// without its interface (told to write it as "[fe80::1%eth0]"). An IPv6 address
// written without its brackets is told how to write it ("[fd00::2]"), a "host:port" that the
// port goes in the port field.
QString unusableHostText(const QString& host);

// A socket's failure in a few words ("closed by Kiwi", "connection refused"); errorString,
// bounded, for failures without words of their own.
QString socketFailureWords(QAbstractSocket::SocketError error, const QString& errorString);

// Milliseconds as seconds in a status line: "15 s", "0.2 s".
QString secondsText(int64_t milliseconds);

// "Connection to Kiwi lost (<why>)", or the receiver's own reason when it gave one before it
// closed.
QString connectionLostText(const QString& why, const QString& receiverReason);

// What follows a status when a connect is tried again: ", reconnecting in <n> s".
QString reconnectingText(int reconnectMs);

// A refused upgrade: a status line that fits the label ("Kiwi refused the audio connection's
// upgrade") and the whole reason for its tooltip. An empty failure: that connection was not
// refused.
struct UpgradeRefusalTexts {
    QString status;
    QString detail;
};
UpgradeRefusalTexts upgradeRefusalTexts(const QString& audioFailure, const QString& waterfallFailure);

} // namespace vp
