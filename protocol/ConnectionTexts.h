#pragma once
// Texts the status line shows about a receiver connection.

#include <QByteArray>
#include <QString>

namespace vp {

// A text from outside (an address, a receiver's message) as the status line may show it: one
// line, bounded, control characters shown as "?".
QString statusLineText(QString text);

// The receiver's answer "badp=<code>" to the authorisation, when it refuses it.
QString passwordRefusalText(const QByteArray& code);

// The host for a socket: a bracketed IPv6 address loses its brackets.
QString socketHostName(const QString& host);

} // namespace vp
