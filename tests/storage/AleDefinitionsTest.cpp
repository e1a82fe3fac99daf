/*
 * Tests the line splitter and the parser for ALE definitions text, which is a count line followed
 * by pairs of a frequency line and a device line. Each test feeds raw bytes and compares the
 * resulting QStringList or AleEntry vector with literals. The entry tests repeat one worked
 * example with CR, CRLF, a leading byte order mark and no final line end, and expect the same
 * entries each time.
 */
#include "storage/AleDefinitions.h"
#include "storage/TextLines.h"

#include <gtest/gtest.h>

using namespace vp;

namespace {

// A count of 4, then four frequency/device pairs; the third frequency line has no mode word.
const QByteArray kWorkedExample = "4\n712.5 USB\nSpeakers\n596.0 LSB\nHeadphones\n537.5\nSpeakers\n"
                                  "906.0 USB\nSpeakers\n";

// Builds the expected entry from UTF-8 literals in the field order frequency text, mode row,
// device.
AleEntry entry(const char* freq, std::optional<int> mode, const char* device) {
    return {QString::fromUtf8(freq), mode, QString::fromUtf8(device)};
}

} // namespace

// LF, CR and CRLF each end one line, and a final line end adds no empty line. A lone "\n" still
// gives one empty line, and two ends in a row give an empty line between them.
TEST(TextLines, EveryLineEndAndTheByteOrderMark) {
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\r\n\nb", {"a", "", "b"}},
        {"\xEF\xBB\xBF" "a\nb", {"a", "b"}},
        {"a\n\xEF\xBB\xBF" "b", {"a", QChar(0xFEFF) + QString("b")}}, // only at the start
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", {QChar(0xFEFF) + QString("a")}},  // and only one
        {"x\ty  z", {"x\ty  z"}},
        {"Lautsprecher \xC3\xA4\n", {QString::fromUtf8("Lautsprecher \u00e4")}},
    };
    // Prints the input bytes when a case fails, since the loop gives no other case name.
    for (const auto& c : cases)
        EXPECT_EQ(SplitTextLines(c.bytes), c.lines) << c.bytes.toStdString();
}

// The result is the longest prefix of the first `bound` bytes that ends at a line end. Text that
// fits whole is kept even without a final line end.
TEST(TextLines, ABoundKeepsWholeLinesOnly) {
    EXPECT_EQ(WholeLinesWithin("ab\ncd\nef", 100), "ab\ncd\nef");
    EXPECT_EQ(WholeLinesWithin("ab\ncd\nef", 7), "ab\ncd\n");
    // The first 6 bytes "ab\ncd\n" end exactly at a line end, so they are all kept.
    EXPECT_EQ(WholeLinesWithin("ab\ncd\nef", 6), "ab\ncd\n");
    EXPECT_EQ(WholeLinesWithin("ab\ncd\nef", 5), "ab\n");
    // A CR on its own counts as a line end, so the bound may split a CRLF pair after its CR.
    EXPECT_EQ(WholeLinesWithin("ab\r\ncd", 3), "ab\r");
    // With no line end inside the bound, nothing is kept.
    EXPECT_EQ(WholeLinesWithin("abcdef", 3), "");
}

// The line is cut at single blanks. Only a line of exactly two words whose second word is "USB"
// (row 3) or "LSB" (row 2) gets a mode, and its first word is the frequency. Any other two-word
// line keeps just its first word, and every other line is kept whole.
TEST(AleDefinitions, FrequencyLineWords) {
    const struct {
        const char* line;
        const char* freq;
        std::optional<int> mode;
    } cases[] = {
        {"712.5 USB", "712.5", 3},
        {"596.0 LSB", "596.0", 2},
        {"712.5", "712.5", std::nullopt},
        {"712.5  USB", "712.5  USB", std::nullopt}, // two blanks: three words
        {"712.5 ", "712.5", std::nullopt},          // the second word is empty
        {" USB", "", 3},
        {"712.5 AM", "712.5", std::nullopt},
        {"712.5 usb", "712.5", std::nullopt}, // words are compared case-sensitively
        {"712.5 USB x", "712.5 USB x", std::nullopt},
        {"712.5\tUSB", "712.5\tUSB", std::nullopt}, // a tab does not cut
        {"7000 x=1 y", "7000 x=1 y", std::nullopt},
        {"", "", std::nullopt},
    };
    // Prints the line on failure because several cases share a frequency text.
    for (const auto& c : cases) {
        const AleEntry e = ParseAleFrequencyLine(QString::fromUtf8(c.line));
        EXPECT_EQ(e.freqText, QString::fromUtf8(c.freq)) << c.line;
        EXPECT_EQ(e.modeRow, c.mode) << c.line;
    }
}

// A count below 1 (0, -2, 0.9) or no number gives no entries. Any count of at least 1 reads pairs
// until the text ends, so 1.9 yields three entries and 9 yields two.
TEST(AleDefinitions, EntriesRunToTheEndOfTheTextWhateverTheCount) {
    const std::vector<AleEntry> example = {entry("712.5", 3, "Speakers"), entry("596.0", 2, "Headphones"),
                                           entry("537.5", std::nullopt, "Speakers"),
                                           entry("906.0", 3, "Speakers")};
    EXPECT_EQ(ParseAleDefinitions(kWorkedExample), example);

    // Copies of the example with CRLF and with bare CR line ends must parse to the same four
    // entries.
    QByteArray crlf = kWorkedExample;
    crlf.replace("\n", "\r\n");
    QByteArray cr = kWorkedExample;
    cr.replace("\n", "\r");
    EXPECT_EQ(ParseAleDefinitions("\xEF\xBB\xBF" + crlf), example);
    EXPECT_EQ(ParseAleDefinitions(cr), example);
    EXPECT_EQ(ParseAleDefinitions(QByteArray(kWorkedExample).chopped(1)), example) << "no final line end";

    const struct {
        const char* what;
        QByteArray bytes;
        size_t entries;
    } counts[] = {
        {"count 0", "0\n712.5 USB\nSpeakers\n", 0},
        {"negative count", "-2\n712.5 USB\nSpeakers\n", 0},
        {"count 0.9", "0.9\n712.5 USB\nSpeakers\n", 0},
        {"no number", "USB\n712.5 USB\nSpeakers\n", 0},
        {"empty text", "", 0},
        {"count 1.9, three entries", "1.9\n1\nA\n2\nB\n3\nC\n", 3},
        {"count 9, two entries", "9\n1\nA\n2\nB\n", 2},
        {"only the count", "3\n", 0},
    };
    // Only the number of entries is checked here; the worked example covers their contents.
    for (const auto& c : counts)
        EXPECT_EQ(ParseAleDefinitions(c.bytes).size(), c.entries) << c.what;
}

// A frequency line with no device line after it still makes an entry, with an empty device.
TEST(AleDefinitions, ALastEntryWithoutItsDeviceLineNamesNoDevice) {
    EXPECT_EQ(ParseAleDefinitions("1\n7000 LSB\nSpeakers\n14100 USB\n"),
              (std::vector<AleEntry>{entry("7000", 2, "Speakers"), entry("14100", 3, "")}));
    // A blank line is a line: here an empty frequency and the device line that follows it.
    EXPECT_EQ(ParseAleDefinitions("1\n\nSpeakers\n"), (std::vector<AleEntry>{entry("", std::nullopt, "Speakers")}));
}
