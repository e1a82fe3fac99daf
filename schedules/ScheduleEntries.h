#pragma once
// The commands of a schedule list's context menu, as data, and the entries the two add
// commands make: from the panel's texts with a window opening 5 s later, or from a clipboard
// text "name<TAB>freq<TAB>hhmm-hhmm".

#include "schedules/ScheduleEngine.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vp {

// The cells of an entry that are kept: URL, Date, Time, Freq, Mode, IF Filter.
using EntryCells = std::array<QString, 6>;

enum ScheduleCommand : int {
    kCommandAddEntry = 1,
    kCommandDeleteEntry = 2,
    kCommandAddFromClipboard = 3,
    kCommandEnable = 10,
    kCommandDisable = 11,
};

struct ScheduleMenuItem {
    QString caption;
    int command;
    int row; // the row "Delete entry" removes; -1 for the others
};

// The context menu: enable, disable, add, add from clipboard, and "Delete entry" for the row
// selected when the menu is built (none when no row is selected).
std::vector<ScheduleMenuItem> scheduleMenuItems(int selectedRow);

// The receiver of an entry's URL cell, as the panel's address and port fields take it: "host:port"
// split at its one ":", or a bracketed IPv6 host the panel connects to ("[fe80::1%eth0]:8073")
// split at the ":" after its "]". Either text may still be one the connect refuses (an empty
// host, a port that is no number). Nothing for any other text.
struct EntryReceiver {
    QString host, port;
};
std::optional<EntryReceiver> entryReceiver(const QString& url);

// The row of the mode a Mode cell names among `modes` (the rows of the panel's mode menu),
// letter case and blanks around it aside: "USB" and "usb " name "usb". -1 when it names none.
int modeRow(QStringView modeCell, std::span<const char* const> modes);

// Why an entry cannot run: one text per cell at fault, in column order; none when it can.
// entryPanelProblems: what the panel checks before the entry may take it over: a receiver the
// connect takes (as entryReceiver splits it: a host name or address, a port of 1 to 65535), a
// Freq cell that begins with a number, a Mode cell that names a mode of `modes`.
// entryProblems: the whole entry as its window shows it: also a Date cell that names a day and a
// Time cell that holds a window, and a date whose window ended before `now` (UTC seconds).
QStringList entryPanelProblems(const QString& url, const QString& freq, const QString& mode,
                               std::span<const char* const> modes);
QStringList entryProblems(const EntryCells& cells, std::span<const char* const> modes, int64_t now);

// "Add entry": the panel's receiver, frequency, mode and passband, every day, from 5 s to 20 s
// after `now` (whole UTC seconds since 1970).
EntryCells entryFromPanel(const PanelTexts& panel, int64_t now);

// A clipboard time part "hhmm" (its leading number, hours x 100 + minutes; minutes of 60 and
// more carry into the hours, hours wrap past midnight): seconds since midnight.
int64_t clipboardTimeOfDay(QStringView part);

// "Add entry from clipboard": the entry, or the message that explains why there is none.
struct ClipboardEntry {
    std::optional<EntryCells> cells;
    QString message;
};
ClipboardEntry entryFromClipboard(const QString& clipboardText, const PanelTexts& panel);

} // namespace vp
