/*
 * Checks the number helpers. leadingNumber reads a decimal from the start of a text and gives 0
 * when there is none, and startsWithNumber says whether one is there. leadingInteger, truncToInt64
 * and clampToInt cut values to integer ranges, saturating at the limits. numberText, fixedText and
 * elapsedTimeText turn values back into text.
 */
#include "app/Numbers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace vp;

// Leading blanks and one sign are accepted, and reading stops at the first character that cannot
// extend a plain decimal: an exponent ("1e3" gives 1), a hex prefix ("0x10" gives 0), a second
// point, or a doubled sign.
TEST(LeadingNumber, ReadsTheNumberAtTheStartOfTheText) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"8073", 8073}, {"0.5 sec", 0.5}, {"0.2 sec", 0.2},     {"8073/", 8073},
        {"abc", 0},     {"", 0},          {"-2500.9", -2500.9}, {".5", 0.5},
        {"5.", 5},      {"+5", 5},        {" 8073", 8073},      {"1e3", 1},
        {"-", 0},       {".", 0},         {"-.5", -0.5},        {"7150.5", 7150.5},
        {"12x34", 12},  {"--5", 0},       {"0x10", 0},          {"3.14.15", 3.14},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LeadingNumber, TellsWhetherATextBeginsWithANumber) {
    for (const char* text : {"7200", " 7200 kHz", ".5", "5.", "-0", "+5", "0x10", "\t12x34"})
        EXPECT_TRUE(startsWithNumber(QString::fromUtf8(text))) << text;
    for (const char* text : {"", " ", "kHz 7200", "-", ".", "+.", "--5", "e3"})
        EXPECT_FALSE(startsWithNumber(QString::fromUtf8(text))) << text;
}

TEST(LeadingNumber, HugeValuesSaturateAndCutSafelyToIntegers) {
    EXPECT_DOUBLE_EQ(leadingNumber(u"99999999999999999999999"), 1e23);
    // Four hundred digits overflow a double, yet the result is the largest finite double rather
    // than infinity, and the integer forms stop at the int64 limits.
    const QString endless(400, QLatin1Char('9'));
    EXPECT_EQ(leadingNumber(endless), std::numeric_limits<double>::max());
    EXPECT_EQ(leadingInteger(endless), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(leadingInteger(QStringLiteral("-") + endless), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(leadingInteger(u"-2500.9"), -2500);
    EXPECT_EQ(leadingInteger(u"8073.9"), 8073);
    // A NaN has no integer value and maps to 0.
    EXPECT_EQ(truncToInt64(std::nan("")), 0);
    EXPECT_EQ(clampToInt(int64_t{1} << 40), std::numeric_limits<int>::max());
    EXPECT_EQ(clampToInt(-(int64_t{1} << 40)), std::numeric_limits<int>::min());
}

// -0.0 prints as "0" with no sign, and 1e7 comes out with all its digits rather than in exponent
// form.
TEST(NumberText, PlainDecimalWithoutExponent) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {10000.0, "10000"},
        {7198.5, "7198.5"},
        {1e7, "10000000"},
        {16773112.0, "16773112"},
        {14074.123456789, "14074.123456789"},
        {-0.0, "0"},
        {-183.0, "-183"},
        {0.001, "0.001"},
        {3994750.0, "3994750"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberText(c.value), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(numberText(int64_t{-77}), "-77");
    EXPECT_EQ(numberText(int64_t{4294967295}), "4294967295");
}

// The text holds enough digits that reading it back yields exactly the same double, as
// 7192.603249999999 shows.
TEST(NumberText, RoundTripsThroughLeadingNumber) {
    for (double v : {7192.603249999999, 0.1, 1e-7, 123456789.125, -5000.0})
        EXPECT_EQ(leadingNumber(numberText(v)), v);
}

TEST(FixedText, RoundsToTheGivenDecimals) {
    // 1.25 is exact in binary, so this shows a half rounding up to 1.3 and not to the even 1.2.
    EXPECT_EQ(fixedText(1.25, 1).toDouble(), 1.3);
    EXPECT_EQ(fixedText(0, 1), "0.0");
    EXPECT_EQ(fixedText(2.22, 2), "2.22");
    EXPECT_EQ(fixedText(1, 2), "1.00");
}

// Worked example: 83333 s is 23 h (82800 s) plus 533 s, which is 8 min 53 s; the hours go past 24
// without wrapping, and a negative count shows as zero.
TEST(ElapsedTimeText, TheHoursGoOnCountingPastADay) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"},         {59, "00:00:59"},         {3725, "01:02:05"},
                 {83333, "23:08:53"},     {90000, "25:00:00"},      {90005, "25:00:05"},
                 {360000, "100:00:00"},   {-5, "00:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(elapsedTimeText(c.seconds), c.text) << c.seconds;
}
