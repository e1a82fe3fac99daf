// When an entry's Date and Time texts hold a moment. 2024-05-06 is a Monday; every moment is
// UTC while the program runs at UTC+14.
#include "ScheduleTestSupport.h"

#include <gtest/gtest.h>

namespace vp::test {
namespace {

struct Case {
    const char* now;
    const char* date;
    const char* time; // "start-end", split at the one "-"
    bool checkingEnd;
    int expected;
};

int compare(const Case& c) {
    const QStringList parts = QString::fromLatin1(c.time).split(u'-');
    return DateTimeCompare(utcAt(c.now), QString::fromLatin1(c.date), parts.value(0), parts.value(1),
                           c.checkingEnd);
}

constexpr bool kStart = false;
constexpr bool kEnd = true;

const Case kCases[] = {
    // Every day, 10:00:00 to 11:00:00, both ends inside; a fraction of a second is dropped.
    {"2024-05-06 09:59:59", "", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-06 10:00:00", "", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-06 11:00:00", "", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-06 11:00:00.250", "", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-06 11:00:01", "", "10:00:00-11:00:00", kStart, 1},
    {"2024-05-06 23:59:59", "", "10:00:00-11:00:00", kStart, 1},
    {"2024-05-07 00:00:00", "", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-07 09:00:00", "", "10:00:00-11:00:00", kStart, -1},
    // One date: before it -1, on it as every day, after it 1 on every later day.
    {"2024-05-05 10:30:00", "2024-05-06", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-06 10:30:00", "2024-05-06", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-06 11:00:01", "2024-05-06", "10:00:00-11:00:00", kStart, 1},
    {"2024-05-09 10:30:00", "2024-05-06", "10:00:00-11:00:00", kStart, 1},
    {"2024-05-06 10:30:00", "2024-5-6", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-06 10:30:00", "2024-02-30", "10:00:00-11:00:00", kStart, -1}, // no such day
    // Weekday tokens: found anywhere, letter case as written, no word boundaries.
    {"2024-05-06 10:30:00", "M", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-07 10:30:00", "M", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-06 10:30:00", "Monday", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-06 10:30:00", "mon", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-09 10:30:00", "TH", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-09 10:30:00", "Th", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-06 10:30:00", "MTWTF", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-07 10:30:00", "MTWTF", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-08 10:30:00", "MTWTF", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-09 10:30:00", "MTWTF", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-10 10:30:00", "MTWTF", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-11 10:30:00", "Sa Su", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-05 10:30:00", "Sa Su", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-06 10:30:00", "weekdays", "10:00:00-11:00:00", kStart, -1},
    {"2024-05-06 10:30:00", "May", "10:00:00-11:00:00", kStart, 0},
    {"2024-05-07 10:30:00", "May", "10:00:00-11:00:00", kStart, -1},
    // Time texts: leading zeros optional, seconds required, hours 0 to 23, nothing empty.
    {"2024-05-06 10:30:00", "", "9:5:0-11:00:00", kStart, 0},
    {"2024-05-06 10:30:00", "", "10:00-11:00:00", kStart, -1},
    {"2024-05-06 10:30:00", "", "10:00:00-24:00:00", kStart, -1},
    {"2024-05-06 10:30:00", "", "-11:00:00", kStart, -1},
    {"2024-05-06 10:30:00", "", "010:00:00-11:00:00", kStart, -1},
    {"2024-05-06 10:30:00", "", "10:00:00x-11:00:00", kStart, -1},
    // Over midnight, start check: entered only between the start and midnight of its day.
    {"2024-05-06 22:59:59", "", "23:00:00-01:00:00", kStart, -1},
    {"2024-05-06 23:00:00", "", "23:00:00-01:00:00", kStart, 0},
    {"2024-05-06 23:59:59", "", "23:00:00-01:00:00", kStart, 0},
    {"2024-05-07 00:30:00", "", "23:00:00-01:00:00", kStart, -1},
    {"2024-05-06 23:30:00", "2024-05-06", "23:00:00-01:00:00", kStart, 0},
    {"2024-05-07 00:30:00", "2024-05-06", "23:00:00-01:00:00", kStart, 0},
    {"2024-05-07 01:00:00", "2024-05-06", "23:00:00-01:00:00", kStart, 0},
    {"2024-05-07 01:00:01", "2024-05-06", "23:00:00-01:00:00", kStart, 1},
    {"2024-05-06 23:30:00", "M", "23:00:00-01:00:00", kStart, 0},
    {"2024-05-07 00:30:00", "M", "23:00:00-01:00:00", kStart, -1},
    {"2024-05-07 00:30:00", "M Tu", "23:00:00-01:00:00", kStart, -1},
    // Over midnight, end check: the window began yesterday until 10 s after its end.
    {"2024-05-06 23:30:00", "", "23:00:00-01:00:00", kEnd, 0},
    {"2024-05-07 00:00:00", "", "23:00:00-01:00:00", kEnd, 0},
    {"2024-05-07 00:30:00", "", "23:00:00-01:00:00", kEnd, 0},
    {"2024-05-07 01:00:00", "", "23:00:00-01:00:00", kEnd, 0},
    {"2024-05-07 01:00:00.250", "", "23:00:00-01:00:00", kEnd, 0},
    {"2024-05-07 01:00:05", "", "23:00:00-01:00:00", kEnd, 1},
    {"2024-05-07 01:00:09", "", "23:00:00-01:00:00", kEnd, 1},
    {"2024-05-07 01:00:09.900", "", "23:00:00-01:00:00", kEnd, 1},
    {"2024-05-07 01:00:10", "", "23:00:00-01:00:00", kEnd, -1},
    {"2024-05-07 12:00:00", "", "23:00:00-01:00:00", kEnd, -1},
    {"2024-05-07 22:59:59", "", "23:00:00-01:00:00", kEnd, -1},
    {"2024-05-07 23:00:00", "", "23:00:00-01:00:00", kEnd, 0},
    {"2024-05-06 10:59:59", "", "10:00:00-11:00:00", kEnd, 0},
    {"2024-05-06 11:00:01", "", "10:00:00-11:00:00", kEnd, 1},
    {"2024-05-06 11:00:05", "", "10:00:00-11:00:00", kEnd, 1},
    {"2024-05-06 23:59:55", "", "23:59:55-00:00:10", kStart, 0},
    {"2024-05-07 00:00:05", "", "23:59:55-00:00:10", kEnd, 0},
    {"2024-05-07 00:00:11", "", "23:59:55-00:00:10", kEnd, 1},
    {"2024-05-07 00:00:20", "", "23:59:55-00:00:10", kEnd, -1},
    {"2024-05-07 00:00:05", "", "23:59:55-00:00:10", kStart, -1},
    {"2024-05-06 08:00:00", "", "09:00:00-00:00:00", kStart, -1},
    {"2024-05-06 23:59:59", "", "09:00:00-00:00:00", kStart, 0},
    {"2024-05-07 00:00:00", "", "09:00:00-00:00:00", kEnd, 0},
    {"2024-05-07 00:00:01", "", "09:00:00-00:00:00", kEnd, 1},
    {"2024-05-07 00:00:10", "", "09:00:00-00:00:00", kEnd, -1},
    // Ending in the last second of the day: the end is seen just after midnight.
    {"2024-05-06 23:59:59", "", "09:00:00-23:59:59", kEnd, 0},
    {"2024-05-07 00:00:00", "", "09:00:00-23:59:59", kEnd, 1},
    {"2024-05-07 00:00:08", "", "09:00:00-23:59:59", kEnd, 1},
    {"2024-05-07 00:00:09", "", "09:00:00-23:59:59", kEnd, -1},
    {"2024-05-07 00:00:00", "", "09:00:00-23:59:59", kStart, -1},
    {"2024-05-07 00:00:05", "", "23:59:58-23:59:59", kEnd, 1},
    // Equal start and end: no adjustment.
    {"2024-05-06 09:59:59", "", "10:00:00-10:00:00", kStart, -1},
    {"2024-05-06 10:00:00", "", "10:00:00-10:00:00", kStart, 0},
    {"2024-05-06 10:00:01", "", "10:00:00-10:00:00", kStart, 1},
    // The weekday is the UTC one: at 11:30 UTC on Monday it is already Tuesday at UTC+14, and
    // at 23:30 UTC on Sunday it is already Monday at UTC+5:30.
    {"2024-05-06 11:30:00", "M", "11:00:00-12:00:00", kStart, 0},
    {"2024-05-06 11:30:00", "Tu", "11:00:00-12:00:00", kStart, -1},
    {"2024-05-05 23:30:00", "M", "23:00:00-23:59:00", kStart, -1},
};

TEST(ScheduleTimeTest, EveryCaseOfTheTable) {
    for (const Case& c : kCases)
        EXPECT_EQ(compare(c), c.expected)
            << "now " << c.now << ", Date \"" << c.date << "\", Time " << c.time << (c.checkingEnd ? ", end" : ", start");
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
