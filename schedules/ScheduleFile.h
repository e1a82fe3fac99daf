#pragma once
// Schedule files: UTF-8 text, a count line, then one line per entry with its six cells joined
// by ";" (URL;Date;Time;Freq;Mode;IF Filter), every line ended by "\n". Example:
//
//   1
//   127.0.0.1:8073;;09:30:00-11:00:00;7200;amn;-2600,2600
//
// The reader takes the count from the leading number of the first line and reads at most that
// many lines; a line that does not split into exactly six fields is passed over and still
// counts. It accepts "\r\n" line ends and a byte-order mark before the count.

#include "schedules/ScheduleEntries.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

class QIODevice;

namespace vp {

// The line of one entry, without its line end. A line end inside a cell becomes a blank and a
// ";" a ",", so that every entry reads back as one entry of six fields.
QByteArray scheduleLine(const EntryCells& cells);

// Writes the whole file to `out`, checking every write. False when a write failed.
bool writeSchedule(QIODevice& out, const std::vector<EntryCells>& entries);

// What the reader found: the entries in file order, and whether reading failed part-way (the
// entries read before the failure are kept).
struct ScheduleFileContent {
    std::vector<EntryCells> entries;
    bool failed = false;
};
ScheduleFileContent readSchedule(QIODevice& in);

// Replaces the file at `path` with what `write` puts into it, through a temporary file that
// takes the old file's place only when every write and the final rename succeeded: after a
// failure the old file is still there, unchanged. False on any failure.
bool replaceFile(const QString& path, const std::function<bool(QIODevice&)>& write);

} // namespace vp
