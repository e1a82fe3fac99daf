#pragma once
// When a schedule entry applies: its Date and Time texts judged against a moment in UTC.
// Moments are whole seconds since 1970-01-01 00:00:00 UTC; a fraction of a second is dropped
// before anything is compared, so 11:00:00.250 still counts as 11:00:00.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <utility>

namespace vp {

inline constexpr int64_t kSecondsPerDay = 86400;

// The whole seconds since 1970 of a moment (its fraction dropped), whatever zone it is in.
int64_t utcSeconds(const QDateTime& moment);

// A time of day "H:M:S" (hour 0-23, minute and second 0-59, one or two digits each, every
// separator present; blanks around the whole are allowed): its seconds since midnight.
std::optional<int64_t> parseTimeOfDay(QStringView text);
// A date "Y-M-D" (year of one to four digits, month and day of one or two, a day that exists
// in its month; blanks around the whole are allowed): its days since 1970-01-01.
std::optional<int64_t> parseDate(QStringView text);

// The weekday token of a day counted from 1970-01-01: "Su", "M", "Tu", "W", "Th", "F", "Sa".
QStringView weekdayToken(int64_t day);

// Whether the Date text names the weekday of `day`: its token anywhere in the text, letter
// case as written, no word boundaries ("M" is found in "Mon", "May" and "MTWTF").
bool DayIsToday(QStringView dateText, int64_t day);

// Whether a Date text names any day at all: empty (every day), holding a weekday token, or a
// date. Any other text names none, so its entry never starts.
bool dateNamesADay(QStringView dateText);

// Whether an entry whose Date is a date will never start again: its window on that date (the
// Time cell's) ended before `now`. False for any other Date or an unreadable Time.
bool dateHasPassed(int64_t now, QStringView dateText, const QString& timeCell);

// The start and end texts of a Time cell, when it splits at "-" into exactly two parts.
std::optional<std::pair<QString, QString>> timeParts(const QString& timeCell);
// Whether a Time cell holds a window: two times of day joined by "-".
bool timeHoldsAWindow(const QString& timeCell);

// An entry's time window placed on a day: its first and its last second, both included.
struct ScheduleWindow {
    int64_t day = 0;   // the UTC day (counted from 1970-01-01) the window starts on
    int64_t start = 0; // on that day
    int64_t end = 0;   // on that day, or on the next for a window over midnight (start later than end)
};

// The window of the start and end texts that starts on `day`; none when a text does not parse.
std::optional<ScheduleWindow> windowOnDay(int64_t day, QStringView startText, QStringView endText);

// -1 before the window's start, or when there is no window; 0 inside; 1 past its end.
int compareWithWindow(int64_t now, const std::optional<ScheduleWindow>& window);

// The window the start check judges `now` against: placed on today (the UTC day of `now`) when
// the Date text is empty or names today's weekday, else on the date it holds; none when the
// Date or a time text does not parse. A window over midnight is thus entered only between its
// start and midnight, unless its Date text is the date it starts on.
std::optional<ScheduleWindow> startCheckWindow(int64_t now, QStringView dateText, QStringView startText,
                                               QStringView endText);

// The start check: where `now` lies against the window of startCheckWindow.
int DateTimeCompare(int64_t now, QStringView dateText, QStringView startText, QStringView endText);

// The end check of a running entry whose window started on `day`.
struct RunningCheck {
    int result = 0;  // 1: the entry has ended; 0: it runs on; -1: it runs on, its window (moved
                     // by an edit, or unreadable) not begun
    int64_t day = 0; // the day of the window it runs in from now on
};
// While the window on `day` lasts, the entry runs on (its texts read afresh, so an edit of the
// Time cell moves its end). Once that window has passed, the entry ends, unless its start check
// (Date cell included) holds at this second: then it carries on without a break in the window
// the start check found, so an all-day entry runs on across midnight for as long as its days
// follow one another.
RunningCheck checkRunningEntry(int64_t now, int64_t day, QStringView dateText, QStringView startText,
                               QStringView endText);

// "hh:mm:ss" of a time of day given in seconds (taken modulo one day).
QString timeOfDayText(int64_t secondsOfDay);

} // namespace vp
