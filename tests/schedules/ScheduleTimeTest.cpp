// When an entry's Date and Time texts hold a moment. 2024-05-06 is a Monday; every moment is
// UTC while the program runs at UTC+14.
#include "ScheduleTestSupport.h"

#include <gtest/gtest.h>

namespace vp::test {
namespace {

QStringList timeParts(const char* time) {
    return QString::fromLatin1(time).split(u'-'); // "start-end", split at the one "-"
}

// The start check.
struct Case {
    const char* now;
    const char* date;
    const char* time;
    int expected;
};

int compare(const Case& c) {
    const QStringList parts = timeParts(c.time);
    return DateTimeCompare(utcAt(c.now), QString::fromLatin1(c.date), parts.value(0), parts.value(1));
}

const Case kCases[] = {
    // Every day, 10:00:00 to 11:00:00, both ends inside; a fraction of a second is dropped.
    {"2024-05-06 09:59:59", "", "10:00:00-11:00:00", -1},
    {"2024-05-06 10:00:00", "", "10:00:00-11:00:00", 0},
    {"2024-05-06 11:00:00", "", "10:00:00-11:00:00", 0},
    {"2024-05-06 11:00:00.250", "", "10:00:00-11:00:00", 0},
    {"2024-05-06 11:00:01", "", "10:00:00-11:00:00", 1},
    {"2024-05-06 23:59:59", "", "10:00:00-11:00:00", 1},
    {"2024-05-07 00:00:00", "", "10:00:00-11:00:00", -1},
    {"2024-05-07 09:00:00", "", "10:00:00-11:00:00", -1},
    // One date: before it -1, on it as every day, after it 1 on every later day.
    {"2024-05-05 10:30:00", "2024-05-06", "10:00:00-11:00:00", -1},
    {"2024-05-06 10:30:00", "2024-05-06", "10:00:00-11:00:00", 0},
    {"2024-05-06 11:00:01", "2024-05-06", "10:00:00-11:00:00", 1},
    {"2024-05-09 10:30:00", "2024-05-06", "10:00:00-11:00:00", 1},
    {"2024-05-06 10:30:00", "2024-5-6", "10:00:00-11:00:00", 0},
    {"2024-05-06 10:30:00", "2024-02-30", "10:00:00-11:00:00", -1}, // no such day
    // Weekday tokens: found anywhere, letter case as written, no word boundaries.
    {"2024-05-06 10:30:00", "M", "10:00:00-11:00:00", 0},
    {"2024-05-07 10:30:00", "M", "10:00:00-11:00:00", -1},
    {"2024-05-06 10:30:00", "Monday", "10:00:00-11:00:00", 0},
    {"2024-05-06 10:30:00", "mon", "10:00:00-11:00:00", -1},
    {"2024-05-09 10:30:00", "TH", "10:00:00-11:00:00", -1},
    {"2024-05-09 10:30:00", "Th", "10:00:00-11:00:00", 0},
    {"2024-05-06 10:30:00", "MTWTF", "10:00:00-11:00:00", 0},
    {"2024-05-07 10:30:00", "MTWTF", "10:00:00-11:00:00", -1},
    {"2024-05-08 10:30:00", "MTWTF", "10:00:00-11:00:00", 0},
    {"2024-05-09 10:30:00", "MTWTF", "10:00:00-11:00:00", -1},
    {"2024-05-10 10:30:00", "MTWTF", "10:00:00-11:00:00", 0},
    {"2024-05-11 10:30:00", "Sa Su", "10:00:00-11:00:00", 0},
    {"2024-05-05 10:30:00", "Sa Su", "10:00:00-11:00:00", 0},
    {"2024-05-06 10:30:00", "weekdays", "10:00:00-11:00:00", -1},
    {"2024-05-06 10:30:00", "May", "10:00:00-11:00:00", 0},
    {"2024-05-07 10:30:00", "May", "10:00:00-11:00:00", -1},
    // Time texts: leading zeros optional, seconds required, hours 0 to 23, nothing empty.
    {"2024-05-06 10:30:00", "", "9:5:0-11:00:00", 0},
    {"2024-05-06 10:30:00", "", "10:00-11:00:00", -1},
    {"2024-05-06 10:30:00", "", "10:00:00-24:00:00", -1},
    {"2024-05-06 10:30:00", "", "-11:00:00", -1},
    {"2024-05-06 10:30:00", "", "010:00:00-11:00:00", -1},
    {"2024-05-06 10:30:00", "", "10:00:00x-11:00:00", -1},
    // Over midnight, start check: entered only between the start and midnight of its day.
    {"2024-05-06 22:59:59", "", "23:00:00-01:00:00", -1},
    {"2024-05-06 23:00:00", "", "23:00:00-01:00:00", 0},
    {"2024-05-06 23:59:59", "", "23:00:00-01:00:00", 0},
    {"2024-05-07 00:30:00", "", "23:00:00-01:00:00", -1},
    {"2024-05-06 23:30:00", "2024-05-06", "23:00:00-01:00:00", 0},
    {"2024-05-07 00:30:00", "2024-05-06", "23:00:00-01:00:00", 0},
    {"2024-05-07 01:00:00", "2024-05-06", "23:00:00-01:00:00", 0},
    {"2024-05-07 01:00:01", "2024-05-06", "23:00:00-01:00:00", 1},
    {"2024-05-06 23:30:00", "M", "23:00:00-01:00:00", 0},
    {"2024-05-07 00:30:00", "M", "23:00:00-01:00:00", -1},
    {"2024-05-07 00:30:00", "M Tu", "23:00:00-01:00:00", -1},
    {"2024-05-06 23:59:55", "", "23:59:55-00:00:10", 0},
    {"2024-05-07 00:00:05", "", "23:59:55-00:00:10", -1},
    {"2024-05-06 08:00:00", "", "09:00:00-00:00:00", -1},
    {"2024-05-06 23:59:59", "", "09:00:00-00:00:00", 0},
    {"2024-05-07 00:00:00", "", "09:00:00-23:59:59", -1},
    // All day, and over midnight leaving no second out: open at every second of its days.
    {"2024-05-06 00:00:00", "", "00:00:00-23:59:59", 0},
    {"2024-05-06 23:59:59", "", "00:00:00-23:59:59", 0},
    {"2024-05-12 00:00:00", "Sa Su", "00:00:00-23:59:59", 0},
    {"2024-05-13 00:00:00", "Sa Su", "00:00:00-23:59:59", -1},
    {"2024-05-06 00:00:00", "", "00:00:01-00:00:00", -1},
    {"2024-05-06 00:00:01", "", "00:00:01-00:00:00", 0},
    // Equal start and end: no adjustment.
    {"2024-05-06 09:59:59", "", "10:00:00-10:00:00", -1},
    {"2024-05-06 10:00:00", "", "10:00:00-10:00:00", 0},
    {"2024-05-06 10:00:01", "", "10:00:00-10:00:00", 1},
    // The weekday is the UTC one: at 11:30 UTC on Monday it is already Tuesday at UTC+14, and
    // at 23:30 UTC on Sunday it is already Monday at UTC+5:30.
    {"2024-05-06 11:30:00", "M", "11:00:00-12:00:00", 0},
    {"2024-05-06 11:30:00", "Tu", "11:00:00-12:00:00", -1},
    {"2024-05-05 23:30:00", "M", "23:00:00-23:59:00", -1},
};

TEST(ScheduleTimeTest, EveryCaseOfTheStartCheck) {
    for (const Case& c : kCases)
        EXPECT_EQ(compare(c), c.expected) << "now " << c.now << ", Date \"" << c.date << "\", Time " << c.time;
}

// The end check of an entry that started its window on one day.
struct RunningCase {
    const char* now;
    const char* startedOn; // the day of the window it runs in
    const char* date;
    const char* time;
    int expected;
    const char* runsOn; // the day of the window it runs in after the check
};

const RunningCase kRunningCases[] = {
    // Its window on the day it started decides while it lasts; then it has ended.
    {"2024-05-06 10:59:59", "2024-05-06", "", "10:00:00-11:00:00", 0, "2024-05-06"},
    {"2024-05-06 11:00:00.750", "2024-05-06", "", "10:00:00-11:00:00", 0, "2024-05-06"},
    {"2024-05-06 11:00:01", "2024-05-06", "", "10:00:00-11:00:00", 1, "2024-05-06"},
    {"2024-05-06 18:00:00", "2024-05-06", "", "10:00:00-11:00:00", 1, "2024-05-06"},
    // Unless its start check holds at that second: it carries on in the window found open.
    {"2024-05-07 10:30:00", "2024-05-06", "", "10:00:00-11:00:00", 0, "2024-05-07"},
    {"2024-05-07 09:00:00", "2024-05-06", "", "10:00:00-11:00:00", 1, "2024-05-06"},
    // All day: on across midnight for as long as its start check holds, Date cell included.
    {"2024-05-06 23:59:59", "2024-05-06", "", "00:00:00-23:59:59", 0, "2024-05-06"},
    {"2024-05-07 00:00:00", "2024-05-06", "", "00:00:00-23:59:59", 0, "2024-05-07"},
    {"2024-05-12 00:00:00", "2024-05-11", "Sa Su", "00:00:00-23:59:59", 0, "2024-05-12"},
    {"2024-05-13 00:00:00", "2024-05-12", "Sa Su", "00:00:00-23:59:59", 1, "2024-05-12"},
    {"2024-05-07 00:00:00", "2024-05-06", "M Tu", "00:00:00-23:59:59", 0, "2024-05-07"},
    {"2024-05-07 00:00:00", "2024-05-06", "2024-05-06", "00:00:00-23:59:59", 1, "2024-05-06"},
    {"2024-05-07 00:00:00", "2024-05-06", "", "09:00:00-23:59:59", 1, "2024-05-06"},
    {"2024-05-07 00:00:08", "2024-05-06", "", "09:00:00-23:59:59", 1, "2024-05-06"},
    // Over midnight: to its end the next morning, whatever the Date cell says of that day.
    {"2024-05-07 00:00:00", "2024-05-06", "", "23:00:00-01:00:00", 0, "2024-05-06"},
    {"2024-05-07 01:00:00", "2024-05-06", "M", "23:00:00-01:00:00", 0, "2024-05-06"},
    {"2024-05-07 01:00:01", "2024-05-06", "M", "23:00:00-01:00:00", 1, "2024-05-06"},
    {"2024-05-07 12:00:00", "2024-05-06", "", "23:00:00-01:00:00", 1, "2024-05-06"}, // a late tick
    {"2024-05-07 23:30:00", "2024-05-06", "", "23:00:00-01:00:00", 0, "2024-05-07"},
    {"2024-05-07 00:00:10", "2024-05-06", "", "23:59:55-00:00:10", 0, "2024-05-06"},
    {"2024-05-07 00:00:11", "2024-05-06", "", "23:59:55-00:00:10", 1, "2024-05-06"},
    {"2024-05-07 00:00:00", "2024-05-06", "", "00:00:01-00:00:00", 0, "2024-05-06"},
    {"2024-05-07 00:00:01", "2024-05-06", "", "00:00:01-00:00:00", 0, "2024-05-07"},
    // Edited while it runs: a start moved later waits (-1), an unreadable Time never ends it.
    {"2024-05-06 10:30:00", "2024-05-06", "", "12:00:00-13:00:00", -1, "2024-05-06"},
    {"2024-05-06 10:30:00", "2024-05-06", "", "08:00:00-09:00:00", 1, "2024-05-06"},
    {"2024-05-09 10:30:00", "2024-05-06", "", "10:00-11:00:00", -1, "2024-05-06"},
    {"2024-05-09 10:30:00", "2024-05-06", "weekdays", "10:00:00-11:00:00", 1, "2024-05-06"},
};

TEST(ScheduleTimeTest, ARunningEntryEndsAfterItsWindowUnlessItsStartCheckHolds) {
    for (const RunningCase& c : kRunningCases) {
        const QStringList parts = timeParts(c.time);
        const RunningCheck check = checkRunningEntry(utcAt(c.now), parseDate(QString::fromLatin1(c.startedOn)).value(),
                                                     QString::fromLatin1(c.date), parts.value(0), parts.value(1));
        const std::string what = std::string("now ") + c.now + ", started " + c.startedOn + ", Date \"" + c.date +
                                 "\", Time " + c.time;
        EXPECT_EQ(check.result, c.expected) << what;
        EXPECT_EQ(check.day, parseDate(QString::fromLatin1(c.runsOn)).value()) << what;
    }
}

TEST(ScheduleTimeTest, TextsOfTheParser) {
    EXPECT_EQ(parseTimeOfDay(u"23:59:59"), 86399);
    EXPECT_EQ(parseTimeOfDay(u"1:2:3"), 3723);
    EXPECT_EQ(parseTimeOfDay(u" 10:00:00 "), 36000); // blanks around a "-" of the Time cell
    for (const char16_t* bad : {u"", u"12:30", u"24:00:00", u"10:60:00", u"10:00:60", u"10:00:00:00", u"a:b:c"})
        EXPECT_FALSE(parseTimeOfDay(bad)) << QString::fromUtf16(bad).toStdString();
    EXPECT_EQ(parseDate(u"1970-01-02"), 1);
    EXPECT_EQ(parseDate(u"2024-2-29"), parseDate(u"2024-02-29"));
    for (const char16_t* bad : {u"", u"2023-02-29", u"2024-13-01", u"2024-05", u"2024/05/06", u"12024-05-06"})
        EXPECT_FALSE(parseDate(bad)) << QString::fromUtf16(bad).toStdString();
}

TEST(ScheduleTimeTest, WeekdayTokensRunSundayToSaturday) {
    const int64_t sunday = parseDate(u"2024-05-05").value();
    const QStringList tokens = {"Su", "M", "Tu", "W", "Th", "F", "Sa"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(weekdayToken(sunday + i).toString(), tokens[i]);
    EXPECT_EQ(weekdayToken(-1).toString(), "W"); // 1969-12-31
}

TEST(ScheduleTimeTest, WholeSecondsOfAMoment) {
    EXPECT_EQ(utcSeconds(utcMoment("1970-01-01 00:00:01.999")), 1);
    EXPECT_EQ(utcSeconds(utcMoment("1969-12-31 23:59:59.500")), -1);
    // The program runs far from UTC, and the same moment in that zone is the same second.
    EXPECT_EQ(utcMoment("2024-05-06 10:00:00").toLocalTime().offsetFromUtc(), 14 * 3600);
    EXPECT_EQ(utcSeconds(utcMoment("2024-05-06 10:00:00").toLocalTime()), utcAt("2024-05-06 10:00:00"));
}

} // namespace
} // namespace vp::test
