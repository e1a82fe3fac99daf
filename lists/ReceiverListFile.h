#pragma once
// The receiver list files "favorite-kiwi.txt" and "rollover-kiwi.txt": UTF-8 text, one receiver
// per line as host;port;name. A line counts only with exactly two ";" (three fields, taken as
// they stand: no trimming, quoting or escaping); every other line, blank ones included, is
// skipped. The port is the leading number of its field, cut toward zero (0 when there is none).
// Readers accept LF, CRLF and a lone CR and drop a UTF-8 byte-order mark; the writer puts "\n".

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vp {

inline constexpr const char* kFavoritesFileName = "favorite-kiwi.txt";
inline constexpr const char* kRolloverFileName = "rollover-kiwi.txt";

// One accepted line.
struct ReceiverListEntry {
    QString host;
    int64_t port = 0;
    QString name;
    bool operator==(const ReceiverListEntry&) const = default;
};

// The accepted lines of a file, in file order, as three parallel lists.
struct ReceiverList {
    QStringList hosts;
    std::vector<int64_t> ports;
    QStringList names;

    qsizetype size() const { return hosts.size(); }
    bool isEmpty() const { return hosts.isEmpty(); }
    void append(const ReceiverListEntry& entry);
    ReceiverListEntry at(qsizetype i) const { return {hosts.at(i), ports.at(i), names.at(i)}; }
};

// One editor row, cells as the user left them.
using ReceiverListRow = std::array<QString, 3>;

// A line without its line end; nothing when it does not hold exactly two ";".
std::optional<ReceiverListEntry> ParseReceiverListLine(QStringView line);
// A whole file's bytes.
ReceiverList ParseReceiverListText(const QByteArray& bytes);
// The file at path; a missing or unreadable file gives no entries. `problem`, when given, is
// set to why a file that is there could not be read (a folder of that name, no permission, a
// read error), and left empty for a file read or a missing one.
ReceiverList ReadReceiverListFile(const QString& path, QString* problem = nullptr);

// The bytes the writer puts in a file: each row's cells joined by ";", each line ended by "\n".
QByteArray ReceiverListFileText(const QList<ReceiverListRow>& rows);
// Replaces the file with the rows at once (temporary file, then rename), making its folder when
// missing; on failure the old file stays as it was. False when the file could not be written;
// `problem`, when given, then says why.
bool WriteReceiverListFile(const QString& path, const QList<ReceiverListRow>& rows,
                           QString* problem = nullptr);

// A cell text the file can hold: no ";" and no line end (either would lose the entry or make
// another at the next read).
bool IsStorableListCell(QStringView text);

} // namespace vp
