#pragma once
// Lines of a text file as the program reads them: UTF-8, a byte-order mark at the start
// dropped, and LF, CRLF and a lone CR each ending a line. A line end at the very end of the
// text starts no further line: "a\nb\n" and "a\nb" are both the lines "a" and "b"; an empty
// text has no line at all.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace vp {

QStringList SplitTextLines(const QByteArray& bytes);

// UTF-8 bytes as text, every byte-order mark in them kept as a character, also one at the start
// (QString::fromUtf8 drops that one, so a text starting with a mark would lose it each time it
// is read back).
QString Utf8Text(QByteArrayView bytes);

// The longest start of `bytes` that is at most `limit` bytes and ends at a line end, for a
// file read up to a bound: a line the bound cuts in two is left out whole. The whole text when
// it fits.
QByteArray WholeLinesWithin(const QByteArray& bytes, qsizetype limit);

} // namespace vp
