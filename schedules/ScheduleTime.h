#pragma once
// When a schedule entry applies: its Date and Time texts judged against a moment in UTC.
// Moments are whole seconds since 1970-01-01 00:00:00 UTC; a fraction of a second is dropped
// before anything is compared, so 11:00:00.250 still counts as 11:00:00.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace vp {

inline constexpr int64_t kSecondsPerDay = 86400;
// For this long after the end of a window over midnight, the end check still sees the window
// that began the evening before, so a tick that comes a little late still ends the recording.
inline constexpr int64_t kEndMarginSeconds = 10;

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

// Where `now` lies against the entry's window: -1 before its start, or when the entry does not
// apply (another day, a Date or time text that does not parse); 0 inside, both ends included;
// 1 past its end.
//
// The window is placed on a reference day: today (the UTC day of `now`) when the Date text is
// empty or names today's weekday, else the date it holds. A window whose start is later than
// its end runs over midnight: the start check puts its end on the next day; the end check puts
// its start on the day before while the time of day is within the end margin after the end.
int DateTimeCompare(int64_t now, QStringView dateText, QStringView startText, QStringView endText,
                    bool checkingEnd);

// "hh:mm:ss" of a time of day given in seconds (taken modulo one day).
QString timeOfDayText(int64_t secondsOfDay);

} // namespace vp
