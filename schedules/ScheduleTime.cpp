/*
 * Turns the Date and Time cells of schedule entries into day numbers and second counts since 1970
 * UTC, and judges a moment against the resulting windows. readNumbers does the strict digit
 * parsing behind parseTimeOfDay and parseDate. windowOnDay places a start/end pair on a day, and
 * compareWithWindow ranks a moment against it. The start check places the window on today or on
 * the cell's date. The running check first keeps the entry's own day, then falls back to the start
 * check so that back-to-back windows join.
 */
#include "schedules/ScheduleTime.h"

#include <QDate>
#include <QStringList>
#include <array>

namespace vp {

namespace {

// The Julian day number of 1970-01-01; subtracting it from QDate::toJulianDay gives days since
// 1970.
constexpr int64_t kJulianDayOf1970 = 2440588;

// Rounds toward negative infinity, where C++ division truncates: floorDiv(-1, 1000) gives q = 0, a
// nonzero remainder with differing signs, so -1.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The result takes the sign of b: floorMod(-1, 7) is 6, so day -1 (1969-12-31) maps to the
// Wednesday token.
int64_t floorMod(int64_t a, int64_t b) {
    return a - floorDiv(a, b) * b;
}

// Strips only spaces; a tab or other whitespace stays and makes the text unreadable.
QStringView trimmedBlanks(QStringView text) {
    while (!text.isEmpty() && text.front() == u' ')
        text = text.mid(1);
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

// Reads N numbers of one to maxDigits[i] digits each, separated by `separator`, and nothing
// else but blanks around the whole.
template <size_t N>
std::optional<std::array<int, N>> readNumbers(QStringView text, QChar separator,
                                              const std::array<int, N>& maxDigits) {
    text = trimmedBlanks(text);
    std::array<int, N> values{};
    qsizetype at = 0;
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != separator)
                return std::nullopt;
            ++at;
        }
        int digits = 0;
        int value = 0;
        // The digit cap ends a field early: "123:00:00" reads hour 12, then finds "3" where ":"
        // must be, and fails.
        while (at < text.size() && digits < maxDigits[i] && text[at] >= u'0' && text[at] <= u'9') {
            value = value * 10 + (text[at].unicode() - u'0');
            ++digits;
            ++at;
        }
        if (digits == 0)
            return std::nullopt;
        values[i] = value;
    }
    // Anything left after the last field, such as "09:00:00x", refuses the whole text.
    if (at != text.size())
        return std::nullopt;
    return values;
}

} // namespace

int64_t utcSeconds(const QDateTime& moment) {
    // Flooring keeps a moment before 1970 on the earlier second: -1 ms becomes -1, not 0.
    return floorDiv(moment.toMSecsSinceEpoch(), 1000);
}

std::optional<int64_t> parseTimeOfDay(QStringView text) {
    const auto parts = readNumbers<3>(text, u':', {2, 2, 2});
    if (!parts)
        return std::nullopt;
    const auto [hour, minute, second] = *parts;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // For example, "09:30:00" gives 9*3600 + 30*60 = 34200.
    return int64_t{hour} * 3600 + minute * 60 + second;
}

std::optional<int64_t> parseDate(QStringView text) {
    const auto parts = readNumbers<3>(text, u'-', {4, 2, 2});
    if (!parts)
        return std::nullopt;
    const QDate date((*parts)[0], (*parts)[1], (*parts)[2]);
    if (!date.isValid())
        return std::nullopt; // 2024-02-30 is refused, not carried into March
    // For example, "1970-01-02" gives 1 and "1969-12-31" gives -1.
    return date.toJulianDay() - kJulianDayOf1970;
}

QStringView weekdayToken(int64_t day) {
    // 1970-01-01 was a Thursday.
    static constexpr std::array<const char16_t*, 7> tokens = {u"Th", u"F", u"Sa", u"Su", u"M", u"Tu", u"W"};
    return QStringView(tokens[static_cast<size_t>(floorMod(day, 7))]);
}

bool DayIsToday(QStringView dateText, int64_t day) {
    return dateText.contains(weekdayToken(day), Qt::CaseSensitive);
}

bool dateNamesADay(QStringView dateText) {
    // An empty Date means every day. A readable date counts even when it has already passed.
    if (dateText.isEmpty() || parseDate(dateText))
        return true;
    for (int64_t day = 0; day < 7; ++day)
        if (DayIsToday(dateText, day))
            return true;
    return false;
}

std::optional<std::pair<QString, QString>> timeParts(const QString& timeCell) {
    // "09:00:00-" still splits into two parts, and its empty end fails later in parseTimeOfDay.
    // "a-b-c" gives three parts and is refused here.
    const QStringList parts = timeCell.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    return std::pair{parts[0], parts[1]};
}

bool timeHoldsAWindow(const QString& timeCell) {
    const auto times = timeParts(timeCell);
    return times && parseTimeOfDay(times->first) && parseTimeOfDay(times->second);
}

std::optional<ScheduleWindow> windowOnDay(int64_t day, QStringView startText, QStringView endText) {
    const auto startOfDay = parseTimeOfDay(startText);
    const auto endOfDay = parseTimeOfDay(endText);
    if (!startOfDay || !endOfDay)
        return std::nullopt;
    // For 23:00:00-01:00:00 on day d, start is d*86400+82800 and end is d*86400+3600. Equal start
    // and end give a one-second window.
    ScheduleWindow window{day, day * kSecondsPerDay + *startOfDay, day * kSecondsPerDay + *endOfDay};
    if (window.start > window.end)
        window.end += kSecondsPerDay; // over midnight: it ends the next morning
    return window;
}

bool dateHasPassed(int64_t now, QStringView dateText, const QString& timeCell) {
    const auto date = parseDate(dateText);
    const auto times = timeParts(timeCell);
    // A weekday Date never parses as a date, so it never counts as passed.
    return date && times && compareWithWindow(now, windowOnDay(*date, times->first, times->second)) == 1;
}

int compareWithWindow(int64_t now, const std::optional<ScheduleWindow>& window) {
    if (!window)
        return -1;
    // The end second itself is still inside, so now == end gives 0.
    if (now > window->end)
        return 1;
    return now >= window->start ? 0 : -1;
}

std::optional<ScheduleWindow> startCheckWindow(int64_t now, QStringView dateText, QStringView startText,
                                               QStringView endText) {
    // Today is the UTC day of `now` itself: one clock reading, so a midnight passing between
    // two readings cannot put the window on the wrong day.
    int64_t day = floorDiv(now, kSecondsPerDay);
    // A Date text that names another weekday fails parseDate here, so on other days it yields no
    // window.
    if (!dateText.isEmpty() && !DayIsToday(dateText, day)) {
        const auto date = parseDate(dateText);
        if (!date)
            return std::nullopt;
        day = *date;
    }
    return windowOnDay(day, startText, endText);
}

int DateTimeCompare(int64_t now, QStringView dateText, QStringView startText, QStringView endText) {
    return compareWithWindow(now, startCheckWindow(now, dateText, startText, endText));
}

RunningCheck checkRunningEntry(int64_t now, int64_t day, QStringView dateText, QStringView startText,
                               QStringView endText) {
    const auto window = windowOnDay(day, startText, endText);
    const int result = compareWithWindow(now, window);
    // The entry's own window still holds, or has not begun: it keeps its day.
    if (result != 1)
        return {result, day}; // an unreadable Time never ends the entry by time
    const auto next = startCheckWindow(now, dateText, startText, endText);
    // The entry carries on only if the start check puts `now` inside a window. A window still
    // ahead (-1) ends it.
    if (compareWithWindow(now, next) == 0)
        return {0, next->day};
    return {1, day};
}

QString timeOfDayText(int64_t secondsOfDay) {
    // Negative inputs wrap: -1 becomes 86399, which gives "23:59:59".
    const int64_t s = floorMod(secondsOfDay, kSecondsPerDay);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace vp
