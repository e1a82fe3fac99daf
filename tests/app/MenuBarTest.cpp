/*
 * Tests the menu bar that each window gets from MainMenuBar::install or MainMenuBar::of, read back
 * from the widgets through shownTree and compared against the kExpected table of names, captions,
 * shortcuts and separators. A command goes first to a handler bound on the window's own bar with
 * bind, and on to the one bound for the whole application by bindAppMenuHandler when the window's
 * handler is missing or returns false. An item is enabled only while some handler would take it,
 * and refresh re-evaluates this as the menu opens. Further tests check that Ctrl+K and Ctrl+D beat
 * a line edit's own keys, that the Edit items follow the field in focus at that moment, and that
 * Quit writes the preferences.
 */
#include "AppFixture.h"
#include "PlainMenuWindow.h"
#include "app/MainMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace vp;
using namespace vp::test;

namespace {

// One row per menu and item, in bar order.
struct Row {
    // The name is the action's objectName (the menu's own for menu rows), the caption its text
    // with any & mnemonic, and the shortcut in portable text such as "Ctrl+W".
    const char* name;
    const char* caption;
    const char* shortcut;
    bool separator;
};

// Bar order matters: the test compares row by row. Separators keep their names and have empty
// captions and shortcuts.
const Row kExpected[] = {
    {"FileMenu", "&File", "", false},
    {"FileFavorites", "Favorites...", "", false},
    {"FileRolloverKiwiSDRs", "Rollover KiwiSDRs...", "", false},
    {"FileClose", "Close", "Ctrl+W", false},
    {"FileNewScheduleWindow", "New Schedule Window", "Ctrl+N", false},
    {"FileOpenSchedule", "Open Schedule...", "", false},
    {"FileSaveSchedule", "Save Schedule...", "", false},
    {"FileOpenDefinitions", "Open Definitions...", "Ctrl+O", false},
    {"FileSaveDefinitions", "Save Definitions...", "Ctrl+S", false},
    {"FileLoadCorvaneALEDefinitions", "Load Corvane ALE Definitions...", "", false},
    {"FileQuit", "&Quit", "Ctrl+Q", false},
    {"EditMenu", "&Edit", "", false},
    {"EditSetup", "Setup...", "", false},
    {"FileVisitWebsiteForInstructions", "Visit Website For Instructions", "", false},
    {"EditAboutVelmora", "About Velmora Pro", "", false},
    {"EditUndo", "&Undo", "Ctrl+Z", false},
    {"EditSeparator1", "", "", true},
    {"EditCut", "Cu&t", "Ctrl+X", false},
    {"EditCopy", "&Copy", "Ctrl+C", false},
    {"EditPaste", "&Paste", "Ctrl+V", false},
    {"EditClear", "&Delete", "", false},
    {"EditSeparator2", "", "", true},
    {"EditSelectAll", "Select &All", "Ctrl+A", false},
    {"UntitledSeparator", "", "", true},
    {"EditConnectToAllKiwiSDRs", "Connect To All KiwiSDRs", "Ctrl+K", false},
    {"EditDisconnectFromAllKiwiSDRs", "Disconnect From All KiwiSDRs", "Ctrl+D", false},
    {"EditDuplicateThisRxToOthers", "Duplicate This Rx To Others", "", false},
    {"EditCopyFromThisReceiver", "Copy From This Receiver", "", false},
    {"EditCopyToThisReceiver", "Copy To This Receiver", "", false},
};

// What a window's bar shows, read from the widgets: menus and their actions in order. A
// separator's own text counts too: a style draws it beside the line.
std::vector<Row> shownTree(const QMainWindow& window, std::vector<QByteArray>& storage) {
    // The rows hold char pointers into storage, so storage is cleared on each call and reserved so
    // it never reallocates; the 29 expected rows need 85 strings (2 menus with 2 each and 27 items
    // with 3 each), well below 200. Rows from an earlier call are no longer usable after the next
    // one.
    std::vector<Row> rows;
    storage.clear();
    storage.reserve(200);
    auto keep = [&](const QString& text) { return storage.emplace_back(text.toUtf8()).constData(); };
    for (QAction* menuAction : window.menuBar()->actions()) {
        // A menu row takes its name from the menu, not from the action that shows it in the bar,
        // and has no shortcut.
        rows.push_back({keep(menuAction->menu()->objectName()), keep(menuAction->text()), "", false});
        for (QAction* a : menuAction->menu()->actions())
            rows.push_back({keep(a->objectName()), keep(a->text()),
                            keep(a->shortcut().toString(QKeySequence::PortableText)), a->isSeparator()});
    }
    return rows;
}

// The plain fixture, named for the test group.
class MenuBar : public AppFixture {};

// Items with application-wide handlers, expected enabled in every window that has no own handler
// taking them away.
const char* const kAppNames[] = {"EditAboutVelmora",
                                 "FileFavorites",
                                 "FileVisitWebsiteForInstructions",
                                 "FileNewScheduleWindow",
                                 "FileOpenSchedule",
                                 "FileRolloverKiwiSDRs",
                                 "EditSetup",
                                 "FileOpenDefinitions",
                                 "FileSaveDefinitions"};
// Items only the main window handles; the enabled test expects all of them there except Copy To
// This Receiver.
const char* const kMainNames[] = {"EditConnectToAllKiwiSDRs",    "EditDisconnectFromAllKiwiSDRs",
                                  "EditDuplicateThisRxToOthers", "FileLoadCorvaneALEDefinitions",
                                  "EditCopyFromThisReceiver",    "EditCopyToThisReceiver"};

} // namespace

TEST_F(MenuBar, EveryWindowShowsTheSameTree) {
    start();
    PlainWindow plain;
    QWidget bare;
    // A widget that is not a QMainWindow gets its bar set as its layout's menu bar, above the line
    // edit.
    auto* layout = new QVBoxLayout(&bare);
    layout->addWidget(new QLineEdit(&bare));
    MainMenuBar* bareBar = MainMenuBar::install(&bare);
    EXPECT_EQ(layout->menuBar(), bareBar) << "a window without QMainWindow gets the bar above its layout";
    EXPECT_EQ(MainMenuBar::of(&bare), bareBar);

    std::vector<QByteArray> storage;
    // The casts give the initializer list a single element type.
    for (const QMainWindow* w :
         {static_cast<const QMainWindow*>(&window()), static_cast<const QMainWindow*>(&plain)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        const std::vector<Row> shown = shownTree(*w, storage);
        // Asserting the size first keeps the row loop from indexing past either array.
        ASSERT_EQ(shown.size(), std::size(kExpected));
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(kExpected[i].name);
            EXPECT_STREQ(shown[i].name, kExpected[i].name);
            EXPECT_STREQ(shown[i].caption, kExpected[i].caption);
            EXPECT_STREQ(shown[i].shortcut, kExpected[i].shortcut);
            EXPECT_EQ(shown[i].separator, kExpected[i].separator);
        }
    }
    // Each window has its own bar and actions, answering only while that window is in front.
    MainMenuBar* mainBar = MainMenuBar::of(&window());
    ASSERT_NE(mainBar, nullptr);
    EXPECT_NE(mainBar, MainMenuBar::of(&plain));
    // Separate action objects mean a handler bound in one window never runs from another.
    EXPECT_NE(mainBar->item("FileQuit"), MainMenuBar::of(&plain)->item("FileQuit"));
    // A window shortcut fires only while its own window is active, so Ctrl+K in one window never
    // reaches another's handler.
    EXPECT_EQ(mainBar->item("EditConnectToAllKiwiSDRs")->shortcutContext(), Qt::WindowShortcut);
    // Quit and About carry the roles Qt uses to place those items on platforms with an application
    // menu; Setup has no role, so it keeps its place in the Edit menu.
    EXPECT_EQ(mainBar->item("FileQuit")->menuRole(), QAction::QuitRole);
    EXPECT_EQ(mainBar->item("EditAboutVelmora")->menuRole(), QAction::AboutRole);
    EXPECT_EQ(mainBar->item("EditSetup")->menuRole(), QAction::NoRole);
}

TEST_F(MenuBar, CommandsGoToTheWindowFirstThenToTheApplication) {
    start();
    PlainWindow schedule; // stands in for a window with commands of its own
    MainMenuBar* own = MainMenuBar::of(&schedule);
    MainMenuBar* other = MainMenuBar::of(&window());
    QStringList ran;
    // Returning true marks the command as handled, so the application handler is not asked.
    own->bind("FileSaveSchedule", [&] {
        ran << "window save";
        return true;
    });
    bindAppMenuHandler("FileNewScheduleWindow", [&] {
        ran << "app new";
        return true;
    });
    bindAppMenuHandler("FileOpenSchedule", [&] {
        ran << "app open";
        return true;
    });
    // Returning false passes the command on to the application's handler.
    own->bind("FileOpenSchedule", [&] {
        ran << "window open";
        return false;
    }); // passes it on

    own->item("FileSaveSchedule")->trigger();
    own->item("FileNewScheduleWindow")->trigger();
    other->item("FileNewScheduleWindow")->trigger();
    own->item("FileOpenSchedule")->trigger();
    // Traced: save is handled by the window; New in either window has no window handler and goes
    // to the application; open runs the window's handler, which returns false, and then the
    // application's.
    EXPECT_EQ(ran, (QStringList{"window save", "app new", "app new", "window open", "app open"}));

    // Another window's own command is not reachable, and shows disabled there.
    ran.clear();
    // The other window has no handler for Save Schedule and no application handler exists, so it
    // is disabled and dispatch reports it unhandled.
    EXPECT_FALSE(other->item("FileSaveSchedule")->isEnabled());
    EXPECT_FALSE(other->dispatch("FileSaveSchedule"));
    EXPECT_TRUE(ran.isEmpty());

    // A binding made after the bar exists enables the item in every window; unbinding disables.
    bindAppMenuHandler("FileFavorites", {});
    EXPECT_FALSE(own->item("FileFavorites")->isEnabled());
    bindAppMenuHandler("FileFavorites", [] { return true; });
    EXPECT_TRUE(own->item("FileFavorites")->isEnabled());
    EXPECT_TRUE(other->item("FileFavorites")->isEnabled());
    bindAppMenuHandler("FileFavorites", {});
    EXPECT_FALSE(other->item("FileFavorites")->isEnabled());
}

TEST_F(MenuBar, EnabledItemsFollowTheFrontWindowsHandlers) {
    start();
    MainMenuBar* mainBar = MainMenuBar::of(&window());
    // The program's own windows, each made by its menu command.
    for (const char* command :
         {"FileFavorites", "FileRolloverKiwiSDRs", "FileNewScheduleWindow", "EditSetup"})
        ASSERT_TRUE(mainBar->dispatch(command)) << command;
    QList<QMainWindow*> schedules, editors, settings;
    // Windows are classified by class name; any other visible window with a bar counts as a list
    // editor, and the main window is left out.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!MainMenuBar::of(w) || w == &window() || !w->isVisible())
            continue;
        const QString kind = QString::fromLatin1(w->metaObject()->className());
        (kind == "vp::SkedWindow"       ? schedules
         : kind == "vp::WindowSettings" ? settings
                                        : editors)
            .append(static_cast<QMainWindow*>(w));
    }
    ASSERT_EQ(schedules.size(), 1);
    ASSERT_EQ(settings.size(), 1);
    ASSERT_EQ(editors.size(), 2);

    struct Case {
        const char* window;
        QMainWindow* w;
        std::vector<const char*> enabled;
    } cases[] = {
        {"main", &window(), {}},
        {"schedule", schedules[0], {"FileSaveSchedule", "FileClose"}},
        {"settings", settings[0], {}},
        {"favourites editor", editors[0], {}},
        {"rollover editor", editors[1], {}},
    };
    // Copy To This Receiver stays disabled until a Copy From has run.
    for (const char* name : kMainNames)
        if (std::string(name) != "EditCopyToThisReceiver") // disabled without a Copy From
            cases[0].enabled.push_back(name);
    for (Case& c : cases) {
        SCOPED_TRACE(c.window);
        MainMenuBar* bar = MainMenuBar::of(c.w);
        // refresh sets the enabled state as the menu would just before opening.
        bar->refresh(); // as before the menu opens
        c.enabled.insert(c.enabled.end(), std::begin(kAppNames), std::end(kAppNames));
        // Only the item rows are checked, so menus and separators are skipped.
        for (const MenuItemSpec& row : mainMenuItems()) {
            if (row.kind != MenuItemKind::Item && row.kind != MenuItemKind::AboutItem)
                continue;
            const bool expected = std::find_if(c.enabled.begin(), c.enabled.end(), [&](const char* n) {
                                      return std::string(n) == row.name;
                                  }) != c.enabled.end();
            EXPECT_EQ(bar->item(row.name)->isEnabled(), expected) << row.name;
        }
        // Quit is enabled in every window.
        EXPECT_TRUE(bar->item("FileQuit")->isEnabled());
    }

    // The application's "New Schedule Window" acts from the schedule and the settings window.
    MainMenuBar::of(schedules[0])->item("FileNewScheduleWindow")->trigger();
    MainMenuBar::of(settings[0])->item("FileNewScheduleWindow")->trigger();
    int scheduleWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        scheduleWindows += w->isVisible() && QString(w->metaObject()->className()) == "vp::SkedWindow";
    // Three: the one opened earlier by dispatch plus the two just triggered from the schedule and
    // settings windows.
    EXPECT_EQ(scheduleWindows, 3);
    quit(); // closes them all, as the quit path does
}

namespace {
// A line edit that claims every key offered to it before the shortcuts, as a line edit does with
// its editing keys (on X11 these may include Ctrl+K and Ctrl+D).
class GreedyLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Keys offered to the edit before any shortcut could run; Control alone is left out, since
    // pressing the modifier first sends its own override.
    QList<int> claimed;

protected:
    // Accepting a ShortcutOverride tells Qt the widget wants the key, so a matching shortcut would
    // not fire.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            if (const int key = static_cast<QKeyEvent*>(e)->key(); key != Qt::Key_Control)
                claimed << key;
            return true;
        }
        return QLineEdit::event(e);
    }
};
} // namespace

TEST_F(MenuBar, CtrlKAndCtrlDReachTheMenuWhileALineEditHasTheFocus) {
    start();
    int connects = 0, disconnects = 0;
    // Makes a handler that counts its runs by reference and returns the given result; the counters
    // outlive every binding.
    auto counting = [&](int& counter, bool result) {
        return [&counter, result] {
            ++counter;
            return result;
        };
    };

    // The main window, focus in a panel's address field.
    MainMenuBar* mainBar = MainMenuBar::of(&window());
    // The connect handler returns false, which would otherwise pass the command on; the count
    // checks that it still runs just once.
    mainBar->bind("EditConnectToAllKiwiSDRs", counting(connects, false));
    mainBar->bind("EditDisconnectFromAllKiwiSDRs", counting(disconnects, true));
    QLineEdit* address = panel(0).TextFieldAddress;
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    address->setFocus();
    address->setText("kiwi.example.net");
    // With the cursor after "kiwi", a line edit taking Ctrl+K as delete-to-end would leave "kiwi";
    // the text staying whole shows the menu took the key.
    address->setCursorPosition(4);
    QTest::keyClick(address, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(address, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(connects, 1) << "one run although the handler returns false";
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(address->text(), "kiwi.example.net") << "the typed text is kept";

    // A line edit that would take the keys itself is refused them while the items are enabled.
    PlainWindow editor;
    auto* greedy = new GreedyLineEdit(&editor);
    editor.setCentralWidget(greedy);
    MainMenuBar* bar = MainMenuBar::of(&editor);
    bar->bind("EditConnectToAllKiwiSDRs", counting(connects, false));
    bar->bind("EditDisconnectFromAllKiwiSDRs", counting(disconnects, true));
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    greedy->setFocus();
    // Ctrl+Z is not one of the refused keys, so it is the only one the greedy edit gets to claim.
    QTest::keyClick(greedy, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(greedy, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(greedy, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(disconnects, 2);
    EXPECT_EQ(greedy->claimed, QList<int>{Qt::Key_Z}) << "only Ctrl+K and Ctrl+D are refused";

    // Where nobody handles them the line edit keeps its own keys.
    bar->bind("EditConnectToAllKiwiSDRs", {});
    QTest::keyClick(greedy, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(greedy->claimed, (QList<int>{Qt::Key_Z, Qt::Key_K}));
}

TEST_F(MenuBar, EditItemsActOnTheFocusedField) {
    start();
    PlainWindow editor;
    editor.show();
    QLineEdit* field = editor.field();
    field->setFocus();
    field->setText("receiver");
    MainMenuBar* bar = MainMenuBar::of(&editor);
    bar->refresh();
    EXPECT_TRUE(bar->item("EditSelectAll")->isEnabled());
    // Cut needs a selection, while Select All only needs text.
    EXPECT_FALSE(bar->item("EditCut")->isEnabled()) << "nothing selected";
    bar->item("EditSelectAll")->trigger();
    EXPECT_EQ(field->selectedText(), "receiver");
    bar->refresh();
    EXPECT_TRUE(bar->item("EditClear")->isEnabled());
    // Delete empties the field, and Undo brings back "receiver", so both act on the field itself
    // and keep its undo history.
    bar->item("EditClear")->trigger();
    EXPECT_EQ(field->text(), "");
    bar->refresh();
    EXPECT_TRUE(bar->item("EditUndo")->isEnabled());
    bar->item("EditUndo")->trigger();
    EXPECT_EQ(field->text(), "receiver");

    // Without a text field in focus the items are disabled and do nothing.
    field->clearFocus();
    editor.centralWidget()->setFocusPolicy(Qt::NoFocus);
    QWidget other(&editor);
    other.setFocusPolicy(Qt::StrongFocus);
    other.setFocus();
    bar->refresh();
    EXPECT_FALSE(bar->item("EditPaste")->isEnabled());
    // Triggered while disabled, Select All does nothing and the field keeps its text.
    bar->item("EditSelectAll")->trigger();
    EXPECT_EQ(field->text(), "receiver");
}

// An Edit item enabled when the menu last opened does not take its keys once the focus has moved
// to a control it cannot act on: Ctrl+C in a table copies the current cell, Ctrl+C in a field
// whose text was selected after the menu opened copies that text.
TEST_F(MenuBar, EditKeysActOnTheFocusOfTheMoment) {
    start();
    QMainWindow editor;
    // The bar is installed on a bare QMainWindow, so only the Edit items and the focus decide what
    // happens.
    MainMenuBar* bar = MainMenuBar::install(&editor);
    auto* page = new QWidget(&editor);
    auto* field = new QLineEdit(page);
    auto* table = new QTableWidget(1, 2, page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(field);
    layout->addWidget(table);
    editor.setCentralWidget(page);
    table->setItem(0, 0, new QTableWidgetItem("127.0.0.1"));
    table->setItem(0, 1, new QTableWidgetItem("Beta Kiwi"));
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    QClipboard* clipboard = QGuiApplication::clipboard();

    field->setText("receiver");
    field->setFocus();
    field->selectAll();
    // The menu state is taken while the field has a selection, so Copy is enabled before the focus
    // moves.
    bar->refresh(); // the Edit menu opened while the field's text was selected
    ASSERT_TRUE(bar->item("EditCopy")->isEnabled());
    table->setFocus();
    table->setCurrentCell(0, 1);
    clipboard->setText("before");
    // The table's own Ctrl+C copies the current cell, "Beta Kiwi", and not the field's selection
    // that enabled Copy earlier.
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "Beta Kiwi");
    // Pressing the key re-evaluated the item for the table, where Copy cannot act.
    EXPECT_FALSE(bar->item("EditCopy")->isEnabled());

    field->setFocus();
    // Selecting 4 characters of "receiver" gives "rece", which Ctrl+C copies.
    field->setSelection(0, 4);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "rece");
    // Ctrl+X cuts the same "rece", leaving "iver", and the clipboard holds "rece" again.
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "iver");
    EXPECT_EQ(clipboard->text(), "rece");
}

TEST_F(MenuBar, QuitWritesThePreferences) {
    start();
    // The fixture starts without a preferences file, so its presence afterwards proves the quit
    // wrote it.
    ASSERT_FALSE(QFile::exists(prefsPath()));
    MainMenuBar::of(&window())->item("FileQuit")->trigger();
    EXPECT_TRUE(application->isQuitting());
    EXPECT_TRUE(QFile::exists(prefsPath()));
}
