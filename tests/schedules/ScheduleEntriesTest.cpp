// The entries the context menu's add commands make, and the menu itself.
#include "ScheduleTestSupport.h"
#include "schedules/ScheduleEntries.h"
#include "schedules/ScheduleTime.h"

#include <QDateTime>
#include <QTimeZone>

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace vp::test {
namespace {

// The panel texts most tests here start from; the expected cells below show entryFromPanel joining
// the first two with ":" into the URL cell and the last two with "," into the IF filter cell.
const PanelTexts kPanel{"192.0.2.10", "8073", "9410", "usb", "300", "2700"};

// The Time cell starts at now plus 5 seconds and ends 15 seconds after that. A fraction of a
// second is dropped first, so 12:00:00.900 still gives 12:00:05. At 23:59:50 the window wraps past
// midnight to 00:00:10, and at 23:59:40 its end lands exactly on midnight, written 00:00:00.
TEST(ScheduleEntriesTest, AddEntryOpensFiveSecondsLaterForFifteenSeconds) {
    // now is a UTC moment text for utcAt, and time is the Time cell it must produce.
    struct Case {
        const char* now;
        const char* time;
    } cases[] = {
        {"2024-05-06 12:00:00", "12:00:05-12:00:20"},
        {"2024-05-06 12:00:00.900", "12:00:05-12:00:20"},
        {"2024-05-06 23:59:50", "23:59:55-00:00:10"},
        {"2024-05-06 23:59:40", "23:59:45-00:00:00"},
    };
    for (const Case& c : cases) {
        const EntryCells cells = entryFromPanel(kPanel, utcAt(c.now));
        // The six cells in column order: URL, an empty Date, Time, Freq, Mode and the IF filter,
        // with the panel's freq and mode copied unchanged.
        EXPECT_EQ(cells, (EntryCells{"192.0.2.10:8073", "", c.time, "9410", "usb", "300,2700"})) << c.now;
    }
    // An empty address is not refused here; the URL cell is then just ":" and the port, and the
    // moment passed (0) plays no part in it.
    PanelTexts empty = kPanel;
    empty.address.clear();
    EXPECT_EQ(entryFromPanel(empty, 0)[kColumnUrl], ":8073");
}

// The text splits at tabs: the second field is Freq, kept with its blanks, and the third is the
// Time. The last two digits of a side are minutes and any digits before them are hours, wrapped
// past a day, so "9999" is 99 h 99 min = 6039 min = 100 h 39 min, giving 04:39. An empty or
// unreadable side gives 00:00. A time without exactly one "-" is refused, as is a text with fewer
// than three fields.
TEST(ScheduleEntriesTest, ClipboardTexts) {
    struct Case {
        const char* text;
        const char* freq;    // nullptr: no entry
        const char* time;    // or the message
    } cases[] = {
        {"X\t7200\t0930-1100", "7200", "09:30:00-11:00:00"},
        {"X\t7200\t930-1100", "7200", "09:30:00-11:00:00"},
        {"X\t7200\t9-10", "7200", "00:09:00-00:10:00"},
        {"X\t7200\t2330-0030", "7200", "23:30:00-00:30:00"},
        {"X\t7200\t-1000", "7200", "00:00:00-10:00:00"},
        {"X\t7200\t0900-", "7200", "09:00:00-00:00:00"},
        {"X\t7200\tab-cd", "7200", "00:00:00-00:00:00"},
        {"X\t7200\t0975-2430", "7200", "10:15:00-00:30:00"},
        {"X\t7200\t9999-0", "7200", "04:39:00-00:00:00"},
        {"X\t7200\t9.5-10", "7200", "00:09:00-00:10:00"},
        {"X\t7200 \t0930-1100", "7200 ", "09:30:00-11:00:00"},
        {"X\t7200\t0930-1100\tA\tB", "7200", "09:30:00-11:00:00"},
        {"X\t7200\t0930-1100\r\n", "7200", "09:30:00-11:00:00"},
        {"X\t7200\t0930-1100\nY\t9410\t1200-1300", "7200", "09:30:00-11:00:00"},
        {"X\t\t0930-1100", "", "09:30:00-11:00:00"},
        {"X\t7200\t99999999999999999999-123456789012345678901234567890", "7200", nullptr},
        {"X\t7200\t0930-1100\nVOA-2\t9410\t1200-1300", nullptr, "Incorrect time text in the clipboard"},
        {"X\t7200\t0900-1000-1100", nullptr, "Incorrect time text in the clipboard"},
        {"X\t7200\t0900 1000", nullptr, "Incorrect time text in the clipboard"},
        {"X\t7200", nullptr, "Incorrect text in the clipboard"},
        {"7200 0930-1100", nullptr, "Incorrect text in the clipboard"},
        {"", nullptr, "No text in the clipboard"},
    };
    for (const Case& c : cases) {
        // fromLatin1 keeps each escaped tab, carriage return and line feed as one character of the
        // text.
        const ClipboardEntry entry = entryFromClipboard(QString::fromLatin1(c.text), kPanel);
        // A refused text gives no cells, and its message comes back in the time field of the case.
        if (!c.freq) {
            EXPECT_FALSE(entry.cells) << c.text;
            EXPECT_EQ(entry.message, c.time) << c.text;
            continue;
        }
        // ASSERT ends this case before the cells are dereferenced if none came back.
        ASSERT_TRUE(entry.cells) << c.text;
        EXPECT_EQ((*entry.cells)[kColumnFreq], c.freq) << c.text;
        if (c.time) // huge numbers only need to give some time of day
            EXPECT_EQ((*entry.cells)[kColumnTime], c.time) << c.text;
        else
            EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:00-\\d\\d:\\d\\d:00$")
                            .match((*entry.cells)[kColumnTime])
                            .hasMatch());
        // Whatever the clipboard holds, the URL and IF filter come from the panel and the Date
        // stays empty.
        EXPECT_EQ((*entry.cells)[kColumnUrl], "192.0.2.10:8073");
        EXPECT_EQ((*entry.cells)[kColumnDate], "");
        EXPECT_EQ((*entry.cells)[kColumnIfFilter], "300,2700");
    }
}

// Only a panel mode of exactly "am" is kept; every other mode, "amn" included, makes the entry
// "amn".
TEST(ScheduleEntriesTest, ClipboardEntriesAreAmUnlessThePanelIsOnAm) {
    for (const char* mode : {"am", "amn", "usb", "cw"}) {
        PanelTexts panel = kPanel;
        panel.mode = mode;
        const auto entry = entryFromClipboard("X\t7200\t0930-1100", panel);
        EXPECT_EQ((*entry.cells)[kColumnMode], QString(mode) == "am" ? "am" : "amn") << mode;
    }
}

// The modes of a menu, as the panel's mode menu lists its rows.
constexpr const char* kModes[] = {"am", "usb", "cw"};

// modeRow ignores surrounding blanks and letter case but needs the whole trimmed text to match a
// listed mode. A blank inside, extra letters or a mode missing from the list gives -1; otherwise
// it gives the mode's index in the list passed in.
TEST(ScheduleEntriesTest, AModeCellNamesTheMenusModeWhateverItsLetterCase) {
    const struct {
        const char* cell;
        int row;
    } cases[] = {{"usb", 1}, {"USB", 1}, {" Am\t", 0}, {"cW", 2}, {"u sb", -1}, {"", -1}, {"usbx", -1}, {"lsb", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(modeRow(QString::fromLatin1(c.cell), kModes), c.row) << c.cell;
}

// Each cell an entry cannot run with, alone in an entry that otherwise runs: the problem told, or
// none when the cell is one the program reads.
TEST(ScheduleEntriesTest, WhyAnEntryCannotRun) {
    // The baseline entry has no problem at now, since 10:30 falls inside its 10:00 to 11:00
    // window.
    const EntryCells runs{"192.0.2.10:8073", "", "10:00:00-11:00:00", "7200", "usb", "300,2700"};
    const int64_t now = utcSeconds(QDateTime(QDate(2024, 5, 6), QTime(10, 30), QTimeZone::utc()));
    EXPECT_EQ(entryProblems(runs, kModes, now), QStringList());
    const struct {
        int column;
        const char* text;
        const char* problem; // "": the entry runs
    } cases[] = {
        {kColumnUrl, "[fd00::2]:8073", ""},
        {kColumnUrl, "192.0.2.10", "URL \"192.0.2.10\" is not host:port"},
        {kColumnUrl, "", "URL is empty"},
        {kColumnDate, "M W F", ""},
        {kColumnDate, "Monday", ""},
        {kColumnDate, "2024-5-6", ""},
        {kColumnDate, "weekdays", "Date \"weekdays\" names no weekday (Su M Tu W Th F Sa) and is no date (2024-05-06)"},
        {kColumnDate, "mon", "Date \"mon\" names no weekday (Su M Tu W Th F Sa) and is no date (2024-05-06)"},
        {kColumnDate, "2024-02-30", "Date \"2024-02-30\" names no weekday (Su M Tu W Th F Sa) and is no date (2024-05-06)"},
        {kColumnTime, "23:00:00-01:00:00", ""},
        {kColumnTime, "9:05:00 - 10:00:00", ""},
        {kColumnTime, "", "Time is empty"},
        {kColumnTime, "12:30-13:00", "Time \"12:30-13:00\" is not a UTC window HH:MM:SS-HH:MM:SS"},
        {kColumnTime, "24:00:00-01:00:00", "Time \"24:00:00-01:00:00\" is not a UTC window HH:MM:SS-HH:MM:SS"},
        {kColumnTime, "10:00:00", "Time \"10:00:00\" is not a UTC window HH:MM:SS-HH:MM:SS"},
        {kColumnTime, "10:00:00-11:00:00-12:00:00",
         "Time \"10:00:00-11:00:00-12:00:00\" is not a UTC window HH:MM:SS-HH:MM:SS"},
        {kColumnFreq, " 7200 kHz", ""},
        {kColumnFreq, ".5", ""},
        {kColumnFreq, "", "Freq is empty"},
        {kColumnFreq, "kHz", "Freq \"kHz\" is not a number of kHz"},
        {kColumnMode, "USB", ""},
        {kColumnMode, "lsb", "Mode \"lsb\" is not a mode (am, usb, cw)"},
        {kColumnMode, "", "Mode is empty (am, usb, cw)"},
        {kColumnIfFilter, "", ""},
        {kColumnIfFilter, "wide", ""},
    };
    // Each case changes one cell of the baseline, so any problem reported comes from that cell
    // alone. The accepted texts show that a bracketed IPv6 host, a weekday found inside "Monday",
    // blanks around the "-" of the Time, a unit after the Freq, and any IF filter text are all
    // read.
    for (const auto& c : cases) {
        EntryCells cells = runs;
        cells[static_cast<size_t>(c.column)] = QString::fromLatin1(c.text);
        // An empty problem text stands for an empty list, not a list holding one empty string.
        const QStringList expected = *c.problem ? QStringList{QString::fromLatin1(c.problem)} : QStringList();
        EXPECT_EQ(entryProblems(cells, kModes, now), expected) << c.column << " " << c.text;
        // The panel checks the cells it is loaded from.
        if (c.column == kColumnUrl || c.column == kColumnFreq || c.column == kColumnMode) {
            EXPECT_EQ(entryPanelProblems(cells[kColumnUrl], cells[kColumnFreq], cells[kColumnMode], kModes),
                      expected)
                << c.column << " " << c.text;
        }
    }
    // Every cell at fault, in column order; a cell's text one line, however it came.
    EXPECT_EQ(entryProblems({"a\nb", "x", "", "", "fm", ""}, kModes, now),
              (QStringList{"URL \"a?b\" is not host:port",
                           "Date \"x\" names no weekday (Su M Tu W Th F Sa) and is no date (2024-05-06)",
                           "Time is empty", "Freq is empty", "Mode \"fm\" is not a mode (am, usb, cw)"}));
}

// A Date that is a date: the entry cannot run once its window on that date has ended (a window
// over midnight ends the next morning); weekdays and every day never pass.
TEST(ScheduleEntriesTest, ADateWhoseWindowHasEndedCannotRun) {
    // At 10:30:00 UTC on 2024-05-06, a window on 2024-05-05 from 23:00:00 to 10:29:59 ended one
    // second ago and has passed. One ending at 10:30:00 on 2024-05-06 has not, since its end
    // second still counts.
    const int64_t now = utcSeconds(QDateTime(QDate(2024, 5, 6), QTime(10, 30), QTimeZone::utc()));
    const struct {
        const char* date;
        const char* time;
        bool passed;
    } cases[] = {
        {"2024-05-05", "10:00:00-11:00:00", true},  {"2024-05-05", "23:00:00-11:00:00", false},
        {"2024-05-05", "23:00:00-10:29:59", true},  {"2024-05-06", "09:00:00-10:30:00", false},
        {"2024-05-06", "09:00:00-10:29:59", true},  {"2024-05-07", "00:00:00-00:00:01", false},
        {"2023-12-31", "", false},                  {"M Tu W Th F Sa Su", "00:00:00-00:00:01", false},
        {"", "00:00:00-00:00:01", false},
    };
    // Only the presence of the "has passed" message is checked; other problems, such as the empty
    // Time of the 2023-12-31 case, are left out of the comparison.
    for (const auto& c : cases) {
        const EntryCells cells{"192.0.2.10:8073", c.date, c.time, "7200", "usb", ""};
        const QStringList problems = entryProblems(cells, kModes, now);
        EXPECT_EQ(problems.contains(QStringLiteral("Date \"%1\" has passed").arg(c.date)), c.passed)
            << c.date << " " << c.time << ": " << problems.join("; ").toStdString();
    }
}

TEST(ScheduleEntriesTest, MenuOffersDeleteOnlyForASelectedRow) {
    // Formats each item as caption, command and row, so the order and every field are compared at
    // once.
    const auto captions = [](const std::vector<ScheduleMenuItem>& items) {
        QStringList out;
        for (const auto& item : items)
            out << QStringLiteral("%1 %2 %3").arg(item.caption).arg(item.command).arg(item.row);
        return out;
    };
    // These four items come whether or not a row is selected, each carrying row -1.
    const QStringList always = {"Enable schedules 10 -1", "Disable schedules 11 -1", "Add entry 1 -1",
                                "Add entry from clipboard 3 -1"};
    EXPECT_EQ(captions(scheduleMenuItems(-1)), always);
    // With row 2 selected, Delete entry is appended last and carries that row.
    EXPECT_EQ(captions(scheduleMenuItems(2)), always + QStringList{"Delete entry 2 2"});
}

} // namespace
} // namespace vp::test
