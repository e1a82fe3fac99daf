// A schedule window with a fake panel: its list, its tick, the context menu's commands and its
// files. Time comes from the scripted clock.
#include "ScheduleTestSupport.h"
#include "WaitFor.h"
#include "platform/ScriptedServices.h"
#include "schedules/SkedWindow.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vp::test {
namespace {

// Each test gets a new window whose fake panel has number 2. The window's timer is stopped, and
// the scripted clock is set to 2024-05-06 12:00:00 UTC. The scripted services stand in for the
// clock, clipboard, message dialogs and file dialogs, so tests set their answers and read back
// what was asked.
class SkedWindowTest : public ::testing::Test {
protected:
    ScriptedServices services;
    QTemporaryDir dir;
    FakePanel* panel = nullptr; // owned by the window
    // The QPointer goes null once the window is deleted, which happens when a test closes it
    // (WA_DeleteOnClose). TearDown then deletes a null pointer, which does nothing.
    QPointer<SkedWindow> window;

    void SetUp() override {
        auto fake = std::make_unique<FakePanel>();
        panel = fake.get();
        panel->number = 2;
        // Ownership of the fake moves into the window, and panel keeps only a raw pointer to it. A
        // test that destroys the window must not touch panel afterwards.
        window = new SkedWindow(std::move(fake));
        window->Timer1->stop(); // ticks come from the test
        services.clock.moment = utcMoment("2024-05-06 12:00:00");
    }
    void TearDown() override { delete window.data(); }

    // Setting the clock first and then calling the tick handler directly makes each tick see
    // exactly the given moment, with no real time passing in between.
    void tickAt(const char* moment) {
        services.clock.moment = utcMoment(moment);
        window->Timer1_Action();
    }
    // The row names the list row a command acts on, and -1 means none. The delete test shows that
    // a row of -1, or one that no longer exists, is ignored without any message.
    bool run(int command, int row = -1) { return window->ListboxSkeds_ContextualMenuAction(command, row); }
    // This reads through window->cell, so it also reaches kColumnTest, which the accessibility
    // test shows is not one of the list's seven shown columns.
    QStringList column(int c) const {
        QStringList out;
        for (int row = 0; row < window->rowCount(); ++row)
            out << window->cell(row, c);
        return out;
    }
    // Returning "(none)" for a file that cannot be opened keeps a missing file apart from an empty
    // one in failure output.
    static QByteArray fileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
};

TEST_F(SkedWindowTest, NewWindowListAndTitle) {
    EXPECT_EQ(window->windowTitle(), "Schedules");
    EXPECT_EQ(window->size(), QSize(900, 400));
    EXPECT_EQ(window->minimumSize(), QSize(64, 64));
    EXPECT_EQ(window->maximumSize(), QSize(32000, 32000));
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    QTableWidget* list = window->ListboxSkeds;
    EXPECT_EQ(window->centralWidget(), list);
    ASSERT_EQ(list->columnCount(), 7);
    QStringList headings;
    for (int c = 0; c < 7; ++c)
        headings << list->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headings, (QStringList{"URL", "Date", "Time", "Freq", "Mode", "IF Filter", "Status"}));
    EXPECT_EQ(list->horizontalHeader()->sectionResizeMode(kColumnUrl), QHeaderView::Stretch);
    EXPECT_EQ(list->horizontalHeader()->sectionResizeMode(kListColumnStatus), QHeaderView::Stretch);
    for (int c = 1; c <= 5; ++c)
        EXPECT_EQ(list->horizontalHeader()->sectionResizeMode(c), QHeaderView::Fixed);
    EXPECT_EQ(list->columnWidth(kColumnTime), 140);
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(window->engine.state, 0);
    EXPECT_FALSE(window->engine.schedulesEnabled);

    // The title drops the milliseconds rather than rounding them: a tick at 23:59:59.900 is shown
    // as 23:59:59.
    tickAt("2024-05-06 23:59:59.900");
    EXPECT_EQ(window->windowTitle(), "Schedules  Disabled 2024-05-06 23:59:59 UTC  state: 0   KiwiSDR: 3");
}

// A screen reader finds the columns a user sees, and no others: the engine's check of each row,
// written at every tick, is no cell of the list.
TEST_F(SkedWindowTest, AScreenReaderFindsTheShownColumnsOnly) {
    run(kCommandAddEntry);
    run(kCommandEnable);
    // The tick writes the engine's check into kColumnTest. It is asserted to be "-1" first, so the
    // later check that "-1" appears in no accessible cell proves something.
    tickAt("2024-05-06 11:00:00");
    ASSERT_EQ(column(kColumnTest), QStringList{"-1"});
    window->show();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window->ListboxSkeds);
    ASSERT_TRUE(list && list->tableInterface());
    QAccessibleTableInterface* table = list->tableInterface();
    QStringList headings;
    for (int c = 0; c < table->columnCount(); ++c)
        headings << table->columnDescription(c);
    EXPECT_EQ(headings, (QStringList{"URL", "Date", "Time", "Freq", "Mode", "IF Filter", "Status"}));
    ASSERT_EQ(table->rowCount(), 1);
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) {
        QAccessibleInterface* cell = table->cellAt(0, c);
        ASSERT_TRUE(cell);
        cells << cell->text(QAccessible::Name);
        EXPECT_EQ(cell->text(QAccessible::Description), "Can run") << c;
    }
    // The last accessible column is Status, so its Name and its Description carry the same text.
    EXPECT_EQ(cells.last(), "Can run");
    EXPECT_FALSE(cells.contains("-1")) << cells.join('|').toStdString();
}

// This is the only test that lets the real 250 ms timer run. The clock stays at the SetUp moment,
// so the first real tick must print 12:00:00 in the title. Up to 10 s is allowed for that tick.
TEST_F(SkedWindowTest, TheTimerTicksEveryQuarterSecond) {
    EXPECT_EQ(window->Timer1->interval(), 250);
    window->Timer1->start();
    EXPECT_TRUE(waitFor([&] { return window->windowTitle() != "Schedules"; }, 10000));
    EXPECT_TRUE(window->windowTitle().startsWith("Schedules  Disabled 2024-05-06 12:00:00 UTC"));
}

// Columns up to kColumnIfFilter are editable. The engine's check column and Status cannot be
// edited, so the user can never type into them.
TEST_F(SkedWindowTest, CellsOfTheFirstSixColumnsAreEditableTheTestAndStatusColumnsAreNot) {
    run(kCommandAddEntry);
    ASSERT_EQ(window->rowCount(), 1);
    for (int c = 0; c < kListColumns; ++c)
        EXPECT_EQ(bool(window->ListboxSkeds->item(0, c)->flags() & Qt::ItemIsEditable), c <= kColumnIfFilter) << c;
}

// The new row's time window starts 5 s after the clock's whole second and lasts 15 s. At
// 23:59:50.500 the fraction is dropped, giving 23:59:55-00:00:10 across midnight with an empty
// date. URL, Freq, Mode and IF Filter are copied from the panel's shown values.
TEST_F(SkedWindowTest, AddEntryFromThePanelAtTheClocksTime) {
    services.clock.moment = utcMoment("2024-05-06 23:59:50.500");
    EXPECT_TRUE(run(kCommandAddEntry));
    panel->shown.mode = "cw";
    run(kCommandAddEntry);
    EXPECT_EQ(window->entries(),
              (std::vector<EntryCells>{{"192.0.2.10:8073", "", "23:59:55-00:00:10", "9410", "usb", "300,2700"},
                                       {"192.0.2.10:8073", "", "23:59:55-00:00:10", "9410", "cw", "300,2700"}}));
    // Adding an entry leaves the engine's check empty until a tick writes it.
    EXPECT_EQ(column(kColumnTest), (QStringList{"", ""}));
}

// A refused clipboard still makes the command return true. It only adds a message and no row.
TEST_F(SkedWindowTest, AddEntryFromClipboardOrSayWhyNot) {
    services.clipboard.content = "X\tnope";
    EXPECT_TRUE(run(kCommandAddFromClipboard));
    services.clipboard.content = "";
    run(kCommandAddFromClipboard);
    EXPECT_EQ(services.dialogs.messages, (QStringList{"Incorrect text in the clipboard", "No text in the clipboard"}));
    EXPECT_EQ(window->rowCount(), 0);

    // Worked example: the second field 7200 becomes Freq, and 2330-0030 becomes 23:30:00-00:30:00.
    // Mode is amn, and URL and IF Filter come from the panel. The first field X does not appear in
    // the row. The clipboard is read without being changed.
    services.clipboard.content = "X\t7200\t2330-0030";
    run(kCommandAddFromClipboard);
    EXPECT_EQ(window->entries(),
              (std::vector<EntryCells>{{"192.0.2.10:8073", "", "23:30:00-00:30:00", "7200", "amn", "300,2700"}}));
    EXPECT_EQ(services.clipboard.content, "X\t7200\t2330-0030");
}

TEST_F(SkedWindowTest, DeleteEntryRemovesTheRowCarriedByTheMenu) {
    for (const char* freq : {"1", "2", "3"}) {
        panel->shown.freq = freq;
        run(kCommandAddEntry);
    }
    // With no row selected, the menu has four items. Selecting a row adds a fifth, Delete entry,
    // which carries that row.
    EXPECT_EQ(window->ListboxSkeds_ConstructContextualMenu().size(), 4u);
    window->ListboxSkeds->selectRow(1);
    const auto items = window->ListboxSkeds_ConstructContextualMenu();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items.back().caption, "Delete entry");
    EXPECT_EQ(items.back().row, 1);
    // The selection moves before the item is chosen: the row of the menu still goes.
    window->ListboxSkeds->selectRow(2);
    EXPECT_TRUE(run(items.back().command, items.back().row));
    EXPECT_EQ(column(kColumnFreq), (QStringList{"1", "3"}));
    // Row 2 and row -1 both match nothing among the two remaining rows, so neither deletes
    // anything or shows a message.
    run(kCommandDeleteEntry, 2); // no longer there
    run(kCommandDeleteEntry, -1);
    EXPECT_EQ(column(kColumnFreq), (QStringList{"1", "3"}));
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
}

// The added entry runs from 12:00:05 to 12:00:20. Enabling or disabling twice acts as once. Each
// panel->take() returns the calls made since the previous take, so an empty result means no call
// in between.
TEST_F(SkedWindowTest, EnableAndDisableSwitchTheEngineFromTheNextTick) {
    services.clock.moment = utcMoment("2024-05-06 12:00:00");
    run(kCommandAddEntry); // 12:00:05-12:00:20
    run(kCommandEnable);
    run(kCommandEnable);
    tickAt("2024-05-06 12:00:04");
    EXPECT_TRUE(panel->take().isEmpty());
    tickAt("2024-05-06 12:00:05");
    EXPECT_EQ(panel->take(), QStringList{"ConnectAndRecord(192.0.2.10:8073|9410|usb|300,2700)"});
    EXPECT_EQ(window->windowTitle(), "Schedules  Enabled 2024-05-06 12:00:05 UTC  state: 1   KiwiSDR: 3");
    run(kCommandDisable);
    run(kCommandDisable);
    // While disabled, the tick after the window's end sends no End, and the state stays 1. The End
    // is sent only at the first tick after re-enabling, which returns the state to 0.
    tickAt("2024-05-06 12:00:30");
    EXPECT_TRUE(panel->take().isEmpty());
    EXPECT_EQ(window->windowTitle(), "Schedules  Disabled 2024-05-06 12:00:30 UTC  state: 1   KiwiSDR: 3");
    run(kCommandEnable);
    tickAt("2024-05-06 12:00:31");
    EXPECT_EQ(panel->take(), QStringList{"End"});
    EXPECT_EQ(window->windowTitle(), "Schedules  Enabled 2024-05-06 12:00:31 UTC  state: 0   KiwiSDR: 3");
}

// The engine's starts and ends at the change of day, the window's own tick reading the scripted
// clock: every 250 ms through each span, every ten minutes between spans (what happens there is
// of no interest). 2024-05-06 is a Monday, 2024-05-11 a Saturday.
TEST_F(SkedWindowTest, StartsAndEndsAtTheChangeOfDay) {
    using Span = std::pair<const char*, const char*>;
    // Each case's transitions are the panel calls seen during its spans, each stamped with the
    // tick's moment. The 23:00:00-01:00:00 case shows that the end second is inside the window:
    // End comes at 01:00:01.000, the first tick after the whole of 01:00:00. The 00:00:01-00:00:00
    // case never ends, because the next day's window begins as the previous one closes.
    const struct {
        const char* date;
        const char* time;
        std::vector<Span> spans; // the first tick is the one that enables the schedules
        QStringList transitions;
    } cases[] = {
        // Enabled in the middle of its window: starts at the next tick, runs through midnights.
        {"", "00:00:00-23:59:59",
         {{"2024-05-06 12:00:00", "2024-05-06 12:00:01"},
          {"2024-05-06 23:59:55", "2024-05-07 00:00:05"},
          {"2024-05-07 23:59:55", "2024-05-08 00:00:05"}},
         {"Start 2024-05-06 12:00:00.000"}},
        // Saturday on into Sunday, and ended as Monday begins.
        {"Sa Su", "00:00:00-23:59:59",
         {{"2024-05-10 23:59:55", "2024-05-11 00:00:05"},
          {"2024-05-11 23:59:55", "2024-05-12 00:00:05"},
          {"2024-05-12 23:59:55", "2024-05-13 00:00:05"}},
         {"Start 2024-05-11 00:00:00.000", "End 2024-05-13 00:00:00.000"}},
        {"", "09:00:00-23:59:59",
         {{"2024-05-06 08:59:55", "2024-05-06 09:00:05"},
          {"2024-05-06 23:59:55", "2024-05-07 00:00:05"},
          {"2024-05-07 08:59:55", "2024-05-07 09:00:05"}},
         {"Start 2024-05-06 09:00:00.000", "End 2024-05-07 00:00:00.000", "Start 2024-05-07 09:00:00.000"}},
        {"", "23:00:00-01:00:00",
         {{"2024-05-06 22:59:55", "2024-05-06 23:00:05"},
          {"2024-05-06 23:59:55", "2024-05-07 00:00:05"},
          {"2024-05-07 00:59:55", "2024-05-07 01:00:05"}},
         {"Start 2024-05-06 23:00:00.000", "End 2024-05-07 01:00:01.000"}},
        // Over midnight with no second left out: one window follows the other.
        {"", "00:00:01-00:00:00",
         {{"2024-05-06 00:00:00", "2024-05-06 00:00:05"},
          {"2024-05-06 23:59:55", "2024-05-07 00:00:05"},
          {"2024-05-07 23:59:55", "2024-05-08 00:00:05"}},
         {"Start 2024-05-06 00:00:01.000"}},
        // One date, all day: ended as the next day begins.
        {"2024-05-06", "00:00:00-23:59:59",
         {{"2024-05-05 23:59:55", "2024-05-06 00:00:05"}, {"2024-05-06 23:59:55", "2024-05-07 00:00:05"}},
         {"Start 2024-05-06 00:00:00.000", "End 2024-05-07 00:00:00.000"}},
    };
    // The rows are cleared and the engine is replaced by a fresh ScheduleEngine, so nothing
    // recorded or started by one case carries into the next.
    for (const auto& c : cases) {
        window->ListboxSkeds->setRowCount(0);
        window->engine = ScheduleEngine{};
        window->appendEntry({"192.0.2.10:8073", c.date, c.time, "9410", "usb", "300,2700"});
        run(kCommandEnable);
        QStringList transitions;
        // Every call the panel received at a tick is written as End or Start with that tick's
        // time, including the milliseconds.
        const auto tick = [&](const QDateTime& at) {
            services.clock.moment = at;
            window->Timer1_Action();
            for (const QString& call : panel->take())
                transitions << (call == "End" ? "End " : "Start ") + at.toString("yyyy-MM-dd HH:mm:ss.zzz");
        };
        QDateTime at = utcMoment(c.spans.front().first);
        for (const auto& [from, to] : c.spans) {
            // Between spans the time moves in 10-minute steps from where the last span left off,
            // until it reaches the next span's start. Then it is reset to exactly that start.
            for (const QDateTime start = utcMoment(from); at < start; at = at.addSecs(600))
                tick(at);
            // The 250 ms steps include the span's last moment, since the condition is <=.
            for (at = utcMoment(from); at <= utcMoment(to); at = at.addMSecs(250))
                tick(at);
        }
        EXPECT_EQ(transitions.join("; ").toStdString(), c.transitions.join("; ").toStdString())
            << "Date \"" << c.date << "\", Time " << c.time;
    }
}

// The rows are freq 1 (08:00-09:00), freq 2 (10:00-11:00) and freq 3 (10:00-10:10). At 10:00 both
// freq 2 and freq 3 are due, and the upper row, freq 2, is recorded.
TEST_F(SkedWindowTest, DeletingRowsWhileRecordingFollowsTheRecordedEntry) {
    services.clipboard.content = "X\t1\t0800-0900";
    run(kCommandAddFromClipboard);
    services.clipboard.content = "X\t2\t1000-1100";
    run(kCommandAddFromClipboard);
    services.clipboard.content = "X\t3\t1000-1010";
    run(kCommandAddFromClipboard);
    run(kCommandEnable);
    tickAt("2024-05-06 10:00:00");
    EXPECT_EQ(panel->take(), QStringList{"ConnectAndRecord(192.0.2.10:8073|2|amn|300,2700)"});
    // Deleting row 0 moves freq 2 to row 0 and freq 3 to row 1. At 10:10:01 freq 3's window has
    // ended, yet nothing ends, because the recording follows the freq 2 entry and not a row index.
    run(kCommandDeleteEntry, 0);
    tickAt("2024-05-06 10:10:01");
    EXPECT_TRUE(panel->take().isEmpty()); // the entry below did not end it
    run(kCommandDeleteEntry, 0);          // the recorded entry itself
    tickAt("2024-05-06 10:10:01.250");
    // Once the recorded entry itself is deleted, the very next tick sends End and the state
    // returns to 0.
    EXPECT_EQ(panel->take(), QStringList{"End"});
    EXPECT_EQ(window->engine.state, 0);
}

TEST_F(SkedWindowTest, SaveWritesTheEntriesAndReportsFailures) {
    services.clipboard.content = "X\t7200\t0930-1100";
    run(kCommandAddFromClipboard);
    window->setCell(0, kColumnUrl, "127.0.0.1:8073");
    window->setCell(0, kColumnIfFilter, "-2600,2600");
    window->setCell(0, kColumnTest, "0");
    const QString path = dir.filePath("schedule.txt");
    // The answers are taken in order: a good path, a cancel (empty), a path in a missing folder,
    // and a folder.
    services.fileDialogs.answers = {path, "", dir.filePath("missing/schedule.txt"), dir.path()};

    EXPECT_TRUE(window->_FileSaveSchedule_Action());
    // The format is a count line followed by one line per entry: URL;Date;Time;Freq;Mode;IF
    // Filter. The check value "0" put in kColumnTest is not written.
    EXPECT_EQ(fileBytes(path), "1\n127.0.0.1:8073;;09:30:00-11:00:00;7200;amn;-2600,2600\n");
    ASSERT_FALSE(services.fileDialogs.requests.isEmpty());
    EXPECT_TRUE(services.fileDialogs.requests[0].save);
    EXPECT_EQ(services.fileDialogs.requests[0].filterOrDefaultName, "schedule.txt");

    // A cancel writes nothing and shows no message. Each of the next two failures shows "Error
    // saving file" once, and no save touches the rows.
    EXPECT_TRUE(window->_FileSaveSchedule_Action()); // cancelled
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
    EXPECT_TRUE(window->_FileSaveSchedule_Action());
    EXPECT_TRUE(window->_FileSaveSchedule_Action());
    EXPECT_EQ(services.dialogs.messages, (QStringList{"Error saving file", "Error saving file"}));
    EXPECT_EQ(window->rowCount(), 1);
}

TEST_F(SkedWindowTest, SaveTakesACellEditInProgress) {
    run(kCommandAddEntry);
    window->show();
    window->ListboxSkeds->editItem(window->ListboxSkeds->item(0, kColumnFreq));
    // The editor is opened and typed into but not committed, so the only way 15770 can reach the
    // cell and the file is for saving to commit the open edit first.
    auto* editor = qobject_cast<QLineEdit*>(window->ListboxSkeds->indexWidget(window->ListboxSkeds->model()->index(0, kColumnFreq)));
    ASSERT_TRUE(editor);
    editor->setText("15770");
    const QString path = dir.filePath("edited.txt");
    services.fileDialogs.answers = {path};
    window->_FileSaveSchedule_Action();
    EXPECT_EQ(window->cell(0, kColumnFreq), "15770");
    EXPECT_TRUE(fileBytes(path).contains(";15770;"));
}

TEST_F(SkedWindowTest, OpenFileAppendsItsEntries) {
    run(kCommandAddEntry);
    const QString path = dir.filePath("in.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first line gives the count, 2. A line of empty fields such as "b:2;;;;;" is still
        // loaded as a row.
        f.write("2\na:1;M;10:00:00-11:00:00;7200;usb;300,2700\nb:2;;;;;\n");
    }
    window->OpenFile(path);
    // Opened entries are appended after the rows already there. Their check column starts empty,
    // and opening a file leaves the schedules disabled.
    EXPECT_EQ(column(kColumnUrl), (QStringList{"192.0.2.10:8073", "a:1", "b:2"}));
    EXPECT_EQ(column(kColumnTest), (QStringList{"", "", ""}));
    EXPECT_FALSE(window->engine.schedulesEnabled);

    // An empty path and a file that does not exist are both skipped without a message.
    window->OpenFile(QString());
    window->OpenFile(dir.filePath("nothing.txt"));
    EXPECT_TRUE(services.dialogs.messages.isEmpty());

    // Things that exist but are no file to read: each is refused without being opened, so a FIFO
    // never holds the program waiting for a writer.
    const QString fifo = dir.filePath("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const struct {
        const char* what;
        QString path;
    } refused[] = {
        {"a folder", dir.path()},
        {"a FIFO", fifo},
        {"a device", "/dev/null"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        services.dialogs.messages.clear();
        // Should the FIFO be opened after all, a writer comes and goes at once, so the open
        // returns and the test fails instead of hanging.
        std::atomic<bool> done{false};
        // Only the FIFO case needs a writer. For the other cases the thread returns at once.
        std::thread writer([&] {
            if (c.path != fifo)
                return;
            const QByteArray name = QFile::encodeName(fifo);
            QElapsedTimer waited;
            waited.start();
            // Without a reader the open fails at once (ENXIO): tried again until one is there.
            while (!done && waited.elapsed() < 5000) {
                // O_NONBLOCK makes this open fail at once with ENXIO while there is no reader.
                // Once a reader has the FIFO, opening and then closing it lets the reader's
                // blocking open return and then see end of file.
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        window->OpenFile(c.path);
        // done stops the writer's retry loop when the FIFO was never opened. Joining before the
        // next case is needed because the thread holds c and done by reference.
        done = true;
        writer.join();
        // Each refused path gives exactly one "Error opening file" and leaves the three rows as
        // they were.
        EXPECT_EQ(services.dialogs.messages, QStringList{"Error opening file"});
        EXPECT_EQ(column(kColumnUrl), (QStringList{"192.0.2.10:8073", "a:1", "b:2"}));
    }
}

// Each row says whether its entry can run, and if not why: in its Status cell, and as the
// tooltip and the accessible description of its cells (what a screen reader reads with a cell);
// from the moment it is added or opened, and after each edit of one of its cells. The Status is
// not saved.
TEST_F(SkedWindowTest, EachRowSaysWhetherItsEntryCanRun) {
    run(kCommandAddEntry);
    const QString path = dir.filePath("in.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Row 1 shows that the upper-case mode "USB" is accepted. Row 2 shows that a time without
        // seconds is refused. Row 3 has two faults, and both are reported, joined by "; ".
        f.write("3\na:1;M;10:00:00-11:00:00;7200;USB;300,2700\na:1;;12:30-13:00;7200;usb;300,2700\n"
                "a:1;;10:00:00-11:00:00;;usbx;300,2700\n");
    }
    window->OpenFile(path);
    const QString mode = "Mode \"usbx\" is not a mode (am, amn, lsb, usb, cw, cwn, nbfm, lsn, usn, sam, sal, sau)";
    // Besides collecting the Status texts, this checks that every column's tooltip and accessible
    // description repeat the row's Status exactly.
    const auto statuses = [&] {
        QStringList out;
        for (int row = 0; row < window->rowCount(); ++row) {
            const QString status = window->cell(row, kColumnStatus);
            out << status;
            for (int c = 0; c < kListColumns; ++c) {
                const QTableWidgetItem* item = window->ListboxSkeds->item(row, c);
                EXPECT_EQ(item->toolTip(), status) << row << " " << c;
                EXPECT_EQ(item->data(Qt::AccessibleDescriptionRole).toString(), status) << row << " " << c;
            }
        }
        return out;
    };
    EXPECT_EQ(statuses(), (QStringList{"Can run", "Can run",
                                       "Cannot run: Time \"12:30-13:00\" is not a UTC window HH:MM:SS-HH:MM:SS",
                                       "Cannot run: Freq is empty; " + mode}));

    // Edits as the cell editor makes them.
    QAbstractItemModel* model = window->ListboxSkeds->model();
    // setData on the model stands in for a committed editor. Each edit recomputes only the status
    // of its own row, as the three unchanged rows below show.
    model->setData(model->index(3, kColumnFreq), "9410");
    model->setData(model->index(2, kColumnTime), "12:30:00-13:00:00");
    model->setData(model->index(0, kColumnDate), "weekdays");
    EXPECT_EQ(statuses(), (QStringList{"Cannot run: Date \"weekdays\" names no weekday (Su M Tu W Th F Sa) and is "
                                       "no date (2024-05-06)",
                                       "Can run", "Can run", "Cannot run: " + mode}));

    // As a screen reader finds it: the cell's name and description.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window->ListboxSkeds);
    ASSERT_TRUE(list && list->tableInterface());
    QAccessibleInterface* modeCell = list->tableInterface()->cellAt(3, kColumnMode);
    ASSERT_TRUE(modeCell);
    EXPECT_EQ(modeCell->text(QAccessible::Name), "usbx");
    EXPECT_EQ(modeCell->text(QAccessible::Description), "Cannot run: " + mode);

    // A date whose window ends while the window is open (the clock reads 2024-05-06 12:00:00):
    // said at the first tick past its end; a date already past, at once.
    model->setData(model->index(1, kColumnDate), "2024-05-06");
    model->setData(model->index(1, kColumnTime), "11:00:00-12:00:05");
    model->setData(model->index(2, kColumnDate), "2024-05-05");
    EXPECT_EQ(statuses().mid(1, 2), (QStringList{"Can run", "Cannot run: Date \"2024-05-05\" has passed"}));
    tickAt("2024-05-06 12:00:05");
    EXPECT_EQ(statuses().at(1), "Can run");
    tickAt("2024-05-06 12:00:06");
    EXPECT_EQ(statuses().at(1), "Cannot run: Date \"2024-05-06\" has passed");

    services.fileDialogs.answers = {dir.filePath("out.txt")};
    window->_FileSaveSchedule_Action();
    // The file is printed on failure so a leaked status text can be seen. "run" occurs in both
    // "Can run" and "Cannot run".
    EXPECT_FALSE(fileBytes(dir.filePath("out.txt")).contains("run")) << fileBytes(dir.filePath("out.txt")).constData();
}

TEST_F(SkedWindowTest, CloseDestroysTheWindowAndItsEngine) {
    run(kCommandAddEntry);
    run(kCommandEnable);
    window->Timer1->start();
    // Closing with the schedules enabled and the timer running stops the timer at once. The window
    // is deleted later, so the test waits up to 5 s for the QPointer to go null.
    EXPECT_TRUE(window->_FileClose_Action());
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_TRUE(panel->take().isEmpty()); // no disconnect, no question
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }, 5000));
}

TEST_F(SkedWindowTest, NoTickOnceThePanelIsGone) {
    run(kCommandAddEntry);
    run(kCommandEnable);
    // With the panel marked absent, a tick sends no calls and leaves the title at its bare
    // "Schedules".
    panel->present = false;
    window->Timer1->start();
    tickAt("2024-05-06 12:00:10");
    EXPECT_TRUE(panel->take().isEmpty());
    EXPECT_EQ(window->windowTitle(), "Schedules");
    // The timer was started before the tick, so this shows that the tick itself stops the timer
    // once the panel is gone.
    EXPECT_FALSE(window->Timer1->isActive());
}

} // namespace
} // namespace vp::test
