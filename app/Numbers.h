#pragma once
// Numbers read from and written into texts, the same way everywhere in the program.

#include <QString>
#include <QStringView>
#include <cstdint>

namespace vp {

// The decimal number at the start of a text: blanks, an optional sign, digits, an optional
// "." with further digits (".5" reads 0.5, "5." reads 5), C locale, no exponent ("1e3"
// reads 1). What follows is ignored ("0.5 sec" reads 0.5, "8073/" reads 8073); a text that
// does not begin with a number reads 0. Values beyond the range of a double saturate.
double leadingNumber(QStringView text);
// Whether a text begins with such a number (after its blanks): "7200 kHz" and ".5" do, "",
// "kHz" and "-" do not.
bool startsWithNumber(QStringView text);

// A double cut toward zero into an Int64; NaN gives 0, values beyond the range saturate.
int64_t truncToInt64(double value);
// The leading number of a text cut toward zero.
inline int64_t leadingInteger(QStringView text) {
    return truncToInt64(leadingNumber(text));
}
// An Int64 held to the range of int (for widget values).
int clampToInt(int64_t value);

// Plain decimal text of a number: integers with a leading "-" when negative; doubles without
// a fractional part when whole and with the shortest exact fraction otherwise; never an
// exponent ("10000", "7198.5", "16773112").
QString numberText(int64_t value);
QString numberText(double value);
inline QString numberText(int value) {
    return numberText(static_cast<int64_t>(value));
}

// Fixed number of decimals, rounded ("#.0" is 1 decimal, "##.00" is 2).
QString fixedText(double value, int decimals);

// A duration as "hh:mm:ss", each part at least two digits; the hours go on counting past 24
// ("25:00:05", "100:00:00"). Below 0 reads "00:00:00".
QString elapsedTimeText(int64_t seconds);

} // namespace vp
