#include "storage/TextLines.h"

#include <QString>
#include <QStringDecoder>

namespace vp {

QStringList SplitTextLines(const QByteArray& bytes) {
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    // Decoded whole: a byte-order mark further on is a character of its line, a second one
    // right after the first too.
    const QString text = Utf8Text(data);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.sliced(start));
    return lines;
}

QString Utf8Text(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

QByteArray WholeLinesWithin(const QByteArray& bytes, qsizetype limit) {
    if (bytes.size() <= limit)
        return bytes;
    // A CR at the bound may be the first half of a CRLF; cutting after it still ends the line.
    for (qsizetype i = limit - 1; i >= 0; --i)
        if (bytes[i] == '\n' || bytes[i] == '\r')
            return bytes.left(i + 1);
    return QByteArray();
}

} // namespace vp
