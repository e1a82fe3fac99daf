/*
 * Reads and writes the host;port;name receiver list files. The parsers turn text into parallel
 * lists, and the writer turns editor rows back into the same text.
 */
#include "lists/ReceiverListFile.h"

#include "app/Numbers.h"
#include "storage/FileAccess.h"
#include "storage/TextLines.h"

#include <QDir>
#include <QFileInfo>

namespace vp {

void ReceiverList::append(const ReceiverListEntry& entry) {
    hosts.append(entry.host);
    ports.push_back(entry.port);
    names.append(entry.name);
}

std::optional<ReceiverListEntry> ParseReceiverListLine(QStringView line) {
    const qsizetype first = line.indexOf(u';');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = line.indexOf(u';', first + 1);
    // Example: "h;8073;n" gives three fields; "h;8073" and "a;b;c;d" give nothing.
    if (second < 0 || line.indexOf(u';', second + 1) >= 0)
        return std::nullopt;
    ReceiverListEntry entry;
    entry.host = line.first(first).toString();
    entry.port = leadingInteger(line.mid(first + 1, second - first - 1));
    entry.name = line.mid(second + 1).toString();
    return entry;
}

ReceiverList ParseReceiverListText(const QByteArray& bytes) {
    ReceiverList list;
    for (const QString& line : SplitTextLines(bytes))
        if (const auto entry = ParseReceiverListLine(line))
            list.append(*entry);
    return list;
}

ReceiverList ReadReceiverListFile(const QString& path, QString* problem) {
    if (problem)
        problem->clear();
    // A missing file gives no entries and no problem, unlike one that is there but cannot be read.
    if (!QFileInfo(path).exists())
        return {};
    const FileBytes file = ReadFileBytes(path, -1);
    if (!file.problem.isEmpty()) {
        if (problem)
            *problem = file.problem;
        return {};
    }
    return ParseReceiverListText(file.bytes);
}

QByteArray ReceiverListFileText(const QList<ReceiverListRow>& rows) {
    QByteArray out;
    for (const ReceiverListRow& row : rows)
        out += (row[0] + u';' + row[1] + u';' + row[2]).toUtf8() + '\n';
    return out;
}

bool WriteReceiverListFile(const QString& path, const QList<ReceiverListRow>& rows, QString* problem) {
    // A folder that cannot be made fails the write below, which says why.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString failure = SaveFileBytes(path, ReceiverListFileText(rows));
    if (problem)
        *problem = failure;
    return failure.isEmpty();
}

bool IsStorableListCell(QStringView text) {
    for (QChar c : text)
        if (c == u';' || c == u'\n' || c == u'\r')
            return false;
    return true;
}

} // namespace vp
