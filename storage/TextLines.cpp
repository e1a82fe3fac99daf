#include "storage/TextLines.h"

#include <QString>

namespace vp {

QStringList SplitTextLines(const QByteArray& bytes) {
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.append(QString::fromUtf8(text.sliced(start, i - start)));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(QString::fromUtf8(text.sliced(start)));
    return lines;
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
