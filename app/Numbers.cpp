/*
 * Reads the decimal number at the start of a text and writes numbers back as text.
 * leadingNumberText scans blanks, an optional sign, digits and an optional fraction into a plain
 * ASCII string, so leadingNumber and startsWithNumber always agree on what counts as a number, and
 * strtod only ever sees that string. The conversion helpers saturate at their type's limits
 * instead of overflowing, and the formatters spell out NaN and the infinities themselves.
 */
#include "app/Numbers.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace vp {

namespace {

// The characters of the number a text begins with (blanks skipped), ready for strtod; nothing
// when the text does not begin with one.
std::optional<std::string> leadingNumberText(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only space and tab count as blanks, so a text that begins with a line end reads as no
    // number.
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    std::string number;
    // At most one sign is taken; "-" alone or "+kHz" then fails the digits check below and reads
    // as no number.
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        number += static_cast<char>(text[i].unicode());
        ++i;
    }
    bool digits = false;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        number += static_cast<char>(text[i].unicode());
        digits = true;
        ++i;
    }
    // The dot is taken even with no digits around it; "." alone is then rejected by the digits
    // flag, while "5." keeps "5." and strtod reads 5.
    if (i < n && text[i] == u'.') {
        number += '.';
        ++i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            number += static_cast<char>(text[i].unicode());
            digits = true;
            ++i;
        }
    }
    if (!digits)
        return std::nullopt;
    return number;
}

} // namespace

double leadingNumber(QStringView text) {
    const std::optional<std::string> number = leadingNumberText(text);
    if (!number)
        return 0.0;
    // strtod reads only the validated digits; "C" locale is what it sees since the
    // program never calls setlocale for numbers.
    double value = std::strtod(number->c_str(), nullptr);
    // A long enough run of digits makes strtod return infinity; it is held to the largest finite
    // double with its sign.
    if (std::isinf(value))
        value = std::copysign(std::numeric_limits<double>::max(), value);
    return value;
}

bool startsWithNumber(QStringView text) {
    return leadingNumberText(text).has_value();
}

int64_t truncToInt64(double value) {
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<int64_t>::max();
    if (value <= -limit)
        return std::numeric_limits<int64_t>::min();
    // Values strictly inside the range are cut toward zero: -2.9 gives -2, 2.9 gives 2.
    return static_cast<int64_t>(value);
}

int clampToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

QString numberText(int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

QString numberText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0.0
    // FloatingPointShortest with 'f' gives the fewest digits that read back to the same double and
    // no exponent: 1e20 gives "100000000000000000000", 7198.5 gives "7198.5".
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString fixedText(double value, int decimals) {
    // Non-finite values go through numberText so they read "NaN", "Infinity" or "-Infinity" here
    // too.
    if (!std::isfinite(value))
        return numberText(value);
    return QString::number(value, 'f', decimals);
}

QString elapsedTimeText(int64_t seconds) {
    // Worked: 90005 seconds gives 90005/3600 = 25 hours, 1500 % 60 = 0 minutes and 5 seconds,
    // "25:00:05".
    const int64_t n = std::max<int64_t>(seconds, 0);
    return QString::asprintf("%02lld:%02d:%02d", static_cast<long long>(n / 3600), static_cast<int>((n / 60) % 60),
                             static_cast<int>(n % 60));
}

} // namespace vp
