#include "schedules/ScheduleFile.h"

#include "app/Numbers.h"
#include "storage/FileAccess.h"
#include "storage/TextLines.h"

#include <QBuffer>
#include <QIODevice>

namespace vp {

namespace {

QByteArray cellText(const QString& cell) {
    QString text = cell;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    return text.toUtf8();
}

bool writeAll(QIODevice& out, const QByteArray& bytes) {
    return out.write(bytes) == bytes.size();
}

// The next line without its line end ("\n" or "\r\n"); nullopt at the end of the file or when
// the read fails (`failed` set).
std::optional<QByteArray> nextLine(QIODevice& in, bool& failed) {
    if (in.atEnd())
        return std::nullopt;
    QByteArray line = in.readLine();
    if (line.isEmpty()) { // not at the end, yet nothing came: the read failed
        failed = true;
        return std::nullopt;
    }
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

QByteArray scheduleLine(const EntryCells& cells) {
    QByteArray line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line.append(';');
        line.append(cellText(cells[i]));
    }
    return line;
}

bool writeSchedule(QIODevice& out, const std::vector<EntryCells>& entries) {
    if (!writeAll(out, QByteArray::number(static_cast<qulonglong>(entries.size())) + '\n'))
        return false;
    for (const EntryCells& cells : entries)
        if (!writeAll(out, scheduleLine(cells) + '\n'))
            return false;
    return true;
}

ScheduleFileContent readSchedule(QIODevice& in) {
    ScheduleFileContent content;
    auto first = nextLine(in, content.failed);
    if (!first)
        return content;
    if (first->startsWith("\xEF\xBB\xBF"))
        first->remove(0, 3); // an editor's byte-order mark
    // A count beyond any real file is cut to the largest whole number: the end of the file
    // stops the reading first.
    const int64_t count = leadingInteger(QString::fromUtf8(*first));
    for (int64_t n = 0; n < count; ++n) {
        const auto line = nextLine(in, content.failed);
        if (!line)
            break;
        const QList<QByteArray> fields = line->split(';');
        if (fields.size() != 6)
            continue; // passed over; it still counts as one of the entries
        EntryCells cells;
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = Utf8Text(fields[static_cast<qsizetype>(i)]); // a mark starting a cell stays
        content.entries.push_back(cells);
    }
    return content;
}

bool replaceFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    if (!write(content))
        return false; // the old file is not touched
    return SaveFileBytes(path, content.data()).isEmpty();
}

} // namespace vp
