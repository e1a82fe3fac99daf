// The entries the context menu's add commands make, and the menu itself.
#include "ScheduleTestSupport.h"
#include "schedules/ScheduleEntries.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace vp::test {
namespace {

const PanelTexts kPanel{"192.0.2.10", "8073", "9410", "usb", "300", "2700"};

TEST(ScheduleEntriesTest, AddEntryOpensFiveSecondsLaterForFifteenSeconds) {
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
        EXPECT_EQ(cells, (EntryCells{"192.0.2.10:8073", "", c.time, "9410", "usb", "300,2700"})) << c.now;
    }
    PanelTexts empty = kPanel;
    empty.address.clear();
    EXPECT_EQ(entryFromPanel(empty, 0)[kColumnUrl], ":8073");
}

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
        const ClipboardEntry entry = entryFromClipboard(QString::fromLatin1(c.text), kPanel);
        if (!c.freq) {
            EXPECT_FALSE(entry.cells) << c.text;
            EXPECT_EQ(entry.message, c.time) << c.text;
            continue;
        }
        ASSERT_TRUE(entry.cells) << c.text;
        EXPECT_EQ((*entry.cells)[kColumnFreq], c.freq) << c.text;
        if (c.time) // huge numbers only need to give some time of day
            EXPECT_EQ((*entry.cells)[kColumnTime], c.time) << c.text;
        else
            EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:00-\\d\\d:\\d\\d:00$")
                            .match((*entry.cells)[kColumnTime])
                            .hasMatch());
        EXPECT_EQ((*entry.cells)[kColumnUrl], "192.0.2.10:8073");
        EXPECT_EQ((*entry.cells)[kColumnDate], "");
        EXPECT_EQ((*entry.cells)[kColumnIfFilter], "300,2700");
    }
}

TEST(ScheduleEntriesTest, ClipboardEntriesAreAmUnlessThePanelIsOnAm) {
    for (const char* mode : {"am", "amn", "usb", "cw"}) {
        PanelTexts panel = kPanel;
        panel.mode = mode;
        const auto entry = entryFromClipboard("X\t7200\t0930-1100", panel);
        EXPECT_EQ((*entry.cells)[kColumnMode], QString(mode) == "am" ? "am" : "amn") << mode;
    }
}

TEST(ScheduleEntriesTest, MenuOffersDeleteOnlyForASelectedRow) {
    const auto captions = [](const std::vector<ScheduleMenuItem>& items) {
        QStringList out;
        for (const auto& item : items)
            out << QStringLiteral("%1 %2 %3").arg(item.caption).arg(item.command).arg(item.row);
        return out;
    };
    const QStringList always = {"Enable schedules 10 -1", "Disable schedules 11 -1", "Add entry 1 -1",
                                "Add entry from clipboard 3 -1"};
    EXPECT_EQ(captions(scheduleMenuItems(-1)), always);
    EXPECT_EQ(captions(scheduleMenuItems(2)), always + QStringList{"Delete entry 2 2"});
}

} // namespace
} // namespace vp::test
