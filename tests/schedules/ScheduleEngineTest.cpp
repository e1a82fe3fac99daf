// The schedule engine against a fake panel, ticked at chosen moments.
#include "ScheduleTestSupport.h"

#include <gtest/gtest.h>

namespace vp::test {
namespace {

class ScheduleEngineTest : public ::testing::Test {
protected:
    TextTable table;
    FakePanel panel;
    ScheduleEngine engine;

    void SetUp() override { engine.schedulesEnabled = true; }
    // One tick; the panel calls it made.
    QStringList tickAt(const char* moment) {
        engine.tick(utcAt(moment), table, panel);
        return panel.take();
    }
    static QString started(const char* url) {
        return QStringLiteral("ConnectAndRecord(%1|7200|usb|300,2700)").arg(QString::fromLatin1(url));
    }
};

const QStringList kNone;
const QStringList kEnd = {"End"};

TEST_F(ScheduleEngineTest, StartsTheFirstOpenEntryAndEndsItAfterItsWindow) {
    table.add("a:1", "", "10:00:00-11:00:00");
    table.add("b:2", "", "10:30:00-12:00:00");
    struct Step {
        const char* at;
        QStringList calls;
        int64_t state;
        QStringList tests;
    };
    const Step steps[] = {
        {"2024-05-06 09:59:59.750", kNone, 0, {"-1", "-1"}},
        {"2024-05-06 10:00:00", {started("a:1")}, 1, {"0", "-1"}},
        {"2024-05-06 10:30:00", kNone, 1, {"0", "-1"}},
        {"2024-05-06 11:00:00.250", kNone, 1, {"0", "-1"}}, // whole seconds: still 11:00:00
        {"2024-05-06 11:00:01", kEnd, 0, {"1", "-1"}},
        {"2024-05-06 11:00:01.250", {started("b:2")}, 1, {"1", "0"}},
        {"2024-05-06 12:00:00", kNone, 1, {"1", "0"}},
        {"2024-05-06 12:00:01", kEnd, 0, {"1", "1"}},
        {"2024-05-06 12:00:01.250", kNone, 0, {"1", "1"}},
        {"2024-05-06 18:00:00", kNone, 0, {"1", "1"}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(tickAt(step.at), step.calls) << step.at;
        EXPECT_EQ(engine.state, step.state) << step.at;
        EXPECT_EQ(table.tests(), step.tests) << step.at;
    }
}

TEST_F(ScheduleEngineTest, EntriesOpeningTogetherStartTheUpperOneOnly) {
    table.add("a:1", "", "10:00:00-10:10:00");
    table.add("b:2", "", "10:00:00-10:20:00");
    table.add("c:3", "", "10:00:00-10:05:00");
    EXPECT_EQ(tickAt("2024-05-06 10:00:00"), QStringList{started("a:1")});
    EXPECT_EQ(engine.recordingIndex, 0);
    EXPECT_EQ(table.tests(), (QStringList{"0", "", ""})); // rows below the match are not looked at
    EXPECT_EQ(tickAt("2024-05-06 10:10:01"), kEnd);
    // The lower one still open takes over on the next tick; the closed one below is skipped.
    EXPECT_EQ(tickAt("2024-05-06 10:10:01.250"), QStringList{started("b:2")});
    EXPECT_EQ(engine.recordingIndex, 1);
    EXPECT_EQ(table.tests(), (QStringList{"1", "0", ""}));
}

TEST_F(ScheduleEngineTest, DisabledFreezesEverythingAndReEnablingResumesTheEndCheck) {
    table.add("a:1", "", "10:00:00-11:00:00");
    tickAt("2024-05-06 10:00:00");
    engine.schedulesEnabled = false;
    table.rows[0][kColumnTest] = "x";
    EXPECT_EQ(tickAt("2024-05-06 11:30:00"), kNone);
    EXPECT_EQ(tickAt("2024-05-06 14:00:00"), kNone);
    EXPECT_EQ(engine.state, 1);
    EXPECT_EQ(engine.recordingIndex, 0);
    EXPECT_EQ(table.tests(), QStringList{"x"});
    engine.schedulesEnabled = true;
    EXPECT_EQ(tickAt("2024-05-06 14:00:00.250"), kEnd);
    EXPECT_EQ(engine.state, 0);
    // Over: the same day does not start it again.
    EXPECT_EQ(tickAt("2024-05-06 14:00:00.500"), kNone);
}

TEST_F(ScheduleEngineTest, WindowOverMidnight) {
    table.add("a:1", "", "23:00:00-01:00:00");
    EXPECT_EQ(tickAt("2024-05-06 22:00:00"), kNone);
    EXPECT_EQ(tickAt("2024-05-06 22:59:59.750"), kNone);
    EXPECT_EQ(tickAt("2024-05-06 23:00:00"), QStringList{started("a:1")});
    EXPECT_EQ(tickAt("2024-05-07 00:30:00"), kNone);
    EXPECT_EQ(tickAt("2024-05-07 01:00:00.750"), kNone);
    EXPECT_EQ(tickAt("2024-05-07 01:00:01"), kEnd);
    // Not started again: the start check places the window on the coming evening.
    EXPECT_EQ(tickAt("2024-05-07 01:00:01.250"), kNone);
    EXPECT_EQ(table.tests(), QStringList{"-1"});
    EXPECT_EQ(tickAt("2024-05-07 22:59:59"), kNone);
    EXPECT_EQ(tickAt("2024-05-07 23:00:00"), QStringList{started("a:1")});
}

TEST_F(ScheduleEngineTest, WindowOverMidnightEnabledAfterMidnightWaitsForTheEvening) {
    table.add("a:1", "", "23:00:00-01:00:00");
    EXPECT_EQ(tickAt("2024-05-07 00:30:00"), kNone);
    EXPECT_EQ(tickAt("2024-05-07 12:00:00"), kNone);
    EXPECT_EQ(tickAt("2024-05-07 23:00:00"), QStringList{started("a:1")});
}

// Re-enabled after the entry's window is over: it ends at once, unless a window of the same
// entry is open at that moment, which it then runs on in.
TEST_F(ScheduleEngineTest, ReEnabledLaterEndsTheEntryUnlessItsNextWindowIsOpen) {
    const struct {
        const char* time;
        const char* started;
        const char* reEnabled;
        QStringList calls;
        const char* lastEnd; // the end of the window it runs on in
    } cases[] = {
        {"23:00:00-01:00:00", "2024-05-06 23:00:00", "2024-05-07 01:05:00", kEnd, nullptr},
        {"23:00:00-01:00:00", "2024-05-06 23:00:00", "2024-05-07 23:30:00", kNone, "2024-05-08 01:00:00"},
        {"10:00:00-11:00:00", "2024-05-06 10:00:00", "2024-05-07 09:00:00", kEnd, nullptr},
        {"10:00:00-11:00:00", "2024-05-06 10:00:00", "2024-05-07 10:30:00", kNone, "2024-05-07 11:00:00"},
    };
    for (const auto& c : cases) {
        table.rows.clear();
        engine = ScheduleEngine{};
        engine.schedulesEnabled = true;
        table.add("a:1", "", c.time);
        ASSERT_EQ(tickAt(c.started), QStringList{started("a:1")});
        engine.schedulesEnabled = false;
        EXPECT_EQ(tickAt(c.reEnabled), kNone);
        engine.schedulesEnabled = true;
        EXPECT_EQ(tickAt(c.reEnabled), c.calls) << c.time << " at " << c.reEnabled;
        if (!c.lastEnd)
            continue;
        const int64_t end = utcAt(c.lastEnd);
        engine.tick(end, table, panel);
        EXPECT_EQ(panel.take(), kNone) << c.time;
        engine.tick(end + 1, table, panel);
        EXPECT_EQ(panel.take(), kEnd) << c.time;
    }
}

TEST_F(ScheduleEngineTest, TimeCellsThatCannotBeSplitAreSkippedAndNeverEndARecording) {
    table.add("a:1", "", "10:00:00");
    table.add("b:2", "", "10:00:00-10:30:00-11:00:00");
    table.add("c:3", "", "10:00:00-11:00:00");
    for (auto& row : table.rows)
        row[kColumnTest] = "old";
    EXPECT_EQ(tickAt("2024-05-06 10:00:00"), QStringList{started("c:3")});
    EXPECT_EQ(table.tests(), (QStringList{"old", "old", "0"}));
    // The recorded row's Time edited to one part: it runs on while so; a later end extends it.
    table.rows[2][kColumnTime] = "10:00:00";
    EXPECT_EQ(tickAt("2024-05-06 12:00:00"), kNone);
    EXPECT_EQ(engine.state, 1);
    table.rows[2][kColumnTime] = "10:00:00-13:00:00";
    EXPECT_EQ(tickAt("2024-05-06 12:59:59"), kNone);
    EXPECT_EQ(tickAt("2024-05-06 13:00:01"), kEnd);
}

TEST_F(ScheduleEngineTest, AnEntryThePanelCannotLoadStillCountsAsRecorded) {
    table.add("no port here", "", "10:00:00-10:00:30");
    EXPECT_EQ(tickAt("2024-05-06 10:00:00"), QStringList{"ConnectAndRecord(no port here|7200|usb|300,2700)"});
    EXPECT_EQ(engine.state, 1);
    EXPECT_EQ(tickAt("2024-05-06 10:00:31"), kEnd);
}

TEST_F(ScheduleEngineTest, AnEmptyListDoesNothing) {
    EXPECT_EQ(tickAt("2024-05-06 10:00:00"), kNone);
    EXPECT_EQ(engine.state, 0);
}

// Removing rows while an entry records: the engine keeps following the recorded entry.
TEST_F(ScheduleEngineTest, RemovedRowsKeepTheRecordedEntry) {
    table.add("a:1", "", "08:00:00-09:00:00");
    table.add("b:2", "", "10:00:00-11:00:00");
    table.add("c:3", "", "10:00:00-10:20:00");
    EXPECT_EQ(tickAt("2024-05-06 10:00:00"), QStringList{started("b:2")});
    // A row above goes: the entry moved up, and its own end still decides.
    table.rows.erase(table.rows.begin());
    engine.rowRemoved(0);
    EXPECT_EQ(engine.recordingIndex, 0);
    EXPECT_EQ(tickAt("2024-05-06 10:20:01"), kNone); // not c's end
    EXPECT_EQ(tickAt("2024-05-06 11:00:01"), kEnd);
}

TEST_F(ScheduleEngineTest, RemovingTheRecordedRowEndsItsRecordingAtTheNextTick) {
    for (const bool last : {true, false}) {
        table.rows.clear();
        engine.state = 0;
        table.add("a:1", "", "10:00:00-11:00:00");
        if (!last)
            table.add("b:2", "", "10:00:00-12:00:00");
        EXPECT_EQ(tickAt("2024-05-06 10:00:00"), QStringList{started("a:1")});
        table.rows.erase(table.rows.begin());
        engine.rowRemoved(0);
        EXPECT_EQ(tickAt("2024-05-06 10:00:00.250"), kEnd) << "last row: " << last;
        EXPECT_EQ(engine.state, 0);
        // A row below that is open starts on the next tick, as after any end.
        EXPECT_EQ(tickAt("2024-05-06 10:00:00.500"), last ? kNone : QStringList{started("b:2")});
    }
}

TEST_F(ScheduleEngineTest, RemovingARowBelowTheRecordedOneChangesNothing) {
    table.add("a:1", "", "10:00:00-11:00:00");
    table.add("b:2", "", "10:00:00-10:10:00");
    tickAt("2024-05-06 10:00:00");
    table.rows.pop_back();
    engine.rowRemoved(1);
    EXPECT_EQ(tickAt("2024-05-06 10:30:00"), kNone);
    EXPECT_EQ(tickAt("2024-05-06 11:00:01"), kEnd);
}

TEST(ScheduleTitleTest, ExactText) {
    const QDateTime at = utcMoment("2024-05-01 07:05:09");
    EXPECT_EQ(engineTitle(true, at, 1, 1), "Schedules  Enabled 2024-05-01 07:05:09 UTC  state: 1   KiwiSDR: 2");
    EXPECT_EQ(engineTitle(false, at.toLocalTime(), 0, 0),
              "Schedules  Disabled 2024-05-01 07:05:09 UTC  state: 0   KiwiSDR: 1");
    EXPECT_EQ(engineTitle(false, utcMoment("0987-12-31 23:59:59"), 0, 23),
              "Schedules  Disabled 0987-12-31 23:59:59 UTC  state: 0   KiwiSDR: 24");
}

} // namespace
} // namespace vp::test
