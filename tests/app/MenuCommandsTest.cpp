// The application's own menu commands: the about box, the instructions link, the settings
// window; and the tooltips the panels show.
#include "AppFixture.h"
#include "PlainMenuWindow.h"
#include "RecordSet.h"
#include "app/MainMenuBar.h"
#include "app/WindowSettings.h"
#include "platform/ToolTips.h"
#include "storage/PrefsImage.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QToolTip>
#include <QtEndian>
#include <functional>

using namespace vp;
using namespace vp::test;

namespace {

// TearDown deletes any settings window a test left behind, before the base fixture tears down, so
// each test starts with none; deleting a null pointer does nothing when no window exists.
class MenuCommands : public AppFixture {
protected:
    void TearDown() override {
        delete WindowSettings::existing();
        AppFixture::TearDown();
    }
    // The main window's bar, dereferenced without a check.
    MainMenuBar& bar() { return *MainMenuBar::of(&window()); }
    // Item texts in popup order, so a whole popup can be compared with one list.
    static QStringList rows(const QComboBox* popup) {
        QStringList texts;
        for (int i = 0; i < popup->count(); ++i)
            texts << popup->itemText(i);
        return texts;
    }
    // The panel count stored in a preferences file.
    int32_t storedCount() {
        // The count is a 4-byte little-endian integer at offset 4006, so a file shorter than 4010
        // bytes cannot hold it and the result is -1.
        const QByteArray bytes = readAll(prefsPath());
        return bytes.size() < 4010 ? -1 : qFromLittleEndian<int32_t>(bytes.constData() + 4006);
    }
};

// The page that both the about box and the instructions item are expected to open.
const QUrl kProductPage("https://www.velmora.example/pro/");

} // namespace

TEST_F(MenuCommands, AboutBoxAndInstructionsOpenTheProductPage) {
    start();
    // Scripted answers are used one per question, in order: the first about box gets OK and the
    // second gets Visit Website.
    services.dialogs.askAnswers = {Answer::Action, Answer::Alternate};
    EXPECT_TRUE(bar().dispatch("EditAboutVelmora")); // "OK"
    EXPECT_TRUE(services.webBrowser.opened.isEmpty());
    EXPECT_TRUE(bar().dispatch("EditAboutVelmora")); // "Visit Website"
    EXPECT_EQ(services.webBrowser.opened, QList<QUrl>{kProductPage});

    // Two dispatches give two recorded questions, so each command builds its own box.
    ASSERT_EQ(services.dialogs.questions.size(), 2) << "a new box every time";
    const Question& about = services.dialogs.questions[0];
    EXPECT_TRUE(about.text.startsWith("Velmora Pro 1.3.0b3\n")) << about.text.toStdString();
    EXPECT_EQ(about.text.count('\n'), 1) << "two lines";
    EXPECT_EQ(about.actionCaption, "OK");
    EXPECT_EQ(about.alternateCaption, "Visit Website");
    EXPECT_TRUE(about.cancelCaption.isEmpty()) << "no cancel button";
    EXPECT_TRUE(about.title.isEmpty());

    // Esc (the scripted default) means OK.
    EXPECT_TRUE(bar().dispatch("EditAboutVelmora"));
    // The scripted answers are used up, so the third box opens nothing and the list still holds
    // only the page from the second box.
    EXPECT_EQ(services.webBrowser.opened.size(), 1);

    // The instructions item, from another window too, opens the same page.
    PlainWindow editor;
    // The plain window binds no commands, so the bar's dispatch handles the instructions item by
    // itself.
    EXPECT_TRUE(MainMenuBar::of(&editor)->dispatch("FileVisitWebsiteForInstructions"));
    EXPECT_EQ(services.webBrowser.opened, (QList<QUrl>{kProductPage, kProductPage}));
    EXPECT_EQ(services.dialogs.messages, QStringList{}) << "a page that opened needs no word";
}

TEST_F(MenuCommands, APageNoProgramCanBeStartedForIsNamedOnScreen) {
    start();
    services.webBrowser.canOpen = false; // no program to open web pages can be started
    const QStringList told{"Could not open \"https://www.velmora.example/pro/\" in a web browser."};
    PlainWindow editor;
    // Each way is a callable run in the loop below, so both routes to the page are checked against
    // the same expectations.
    const struct {
        const char* way;
        std::function<bool()> open;
    } ways[] = {
        {"the about box's Visit Website",
         [&] {
             // Set inside the callable so the about box finds its answer queued each time the
             // callable runs.
             services.dialogs.askAnswers = {Answer::Alternate};
             return bar().dispatch("EditAboutVelmora");
         }},
        {"Visit Website For Instructions",
         [&] { return MainMenuBar::of(&editor)->dispatch("FileVisitWebsiteForInstructions"); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Cleared before each way so that what is checked comes from that way alone.
        services.webBrowser.opened.clear();
        services.dialogs.messages.clear();
        EXPECT_TRUE(way.open());
        // The open is still attempted and recorded, and the failure is then reported once, with
        // the page named in the text.
        EXPECT_EQ(services.webBrowser.opened, QList<QUrl>{kProductPage}) << "tried";
        EXPECT_EQ(services.dialogs.messages, told);
    }
}

TEST_F(MenuCommands, SettingsWindowIsOneWindowAndStoresItsChoiceWhenItCloses) {
    start();
    // The stored count the settings window should start from.
    application->prefsNumKiwis = 4;
    EXPECT_EQ(WindowSettings::existing(), nullptr);
    PlainWindow editor; // "Setup..." acts from any window with the bar
    EXPECT_TRUE(MainMenuBar::of(&editor)->dispatch("EditSetup"));
    WindowSettings* first = WindowSettings::existing();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Settings");
    EXPECT_EQ(first->size(), QSize(600, 400));
    EXPECT_EQ(first->minimumSize(), QSize(64, 64));
    EXPECT_EQ(first->Label1->text(), "Number of KiwiSDRs:");
    EXPECT_EQ(first->Label2->text(), "(Restart required on change)");
    EXPECT_EQ(first->PopupMenuNumKiwi->geometry(), QRect(175, 19, 80, 20));
    ASSERT_NE(MainMenuBar::of(first), nullptr) << "the window shows the bar";
    // One row for each count from 1 to 24, as text.
    QStringList expectedRows;
    for (int n = 1; n <= 24; ++n)
        expectedRows << QString::number(n);
    EXPECT_EQ(rows(first->PopupMenuNumKiwi), expectedRows);
    EXPECT_EQ(first->PopupMenuNumKiwi->currentText(), "4");

    // A second "Setup..." shows the same window, rows and selection as they are.
    first->PopupMenuNumKiwi->setCurrentIndex(11);
    // Index 11 is the row "12", since the rows start at 1; a second Setup leaves the row and the
    // selection as they are.
    EXPECT_TRUE(bar().dispatch("EditSetup"));
    EXPECT_EQ(WindowSettings::existing(), first);
    EXPECT_EQ(first->PopupMenuNumKiwi->count(), 24);
    EXPECT_EQ(first->PopupMenuNumKiwi->currentText(), "12");
    EXPECT_EQ(application->prefsNumKiwis, 4) << "choosing stores nothing yet";

    // Closing stores the choice, for the next start only.
    first->close();
    // Closing writes 12 to the stored preference, but the main window keeps its 4 panels and 4
    // tabs until the program starts again.
    EXPECT_EQ(application->prefsNumKiwis, 12);
    EXPECT_EQ(window().numberKiwis, 4);
    EXPECT_EQ(window().TabPanel1->count(), 4);

    // The next "Setup..." makes a new window showing the stored number.
    EXPECT_TRUE(bar().dispatch("EditSetup"));
    WindowSettings* second = WindowSettings::existing();
    ASSERT_NE(second, nullptr);
    // A closed window is not reused: existing() now returns a new object.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->PopupMenuNumKiwi->currentText(), "12");
    // Runs any pending deferred deletions, such as those deleteLater posts, so they happen here
    // rather than after TearDown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MenuCommands, NearestRowIsTheFirstOfTheEquallyNearOnes) {
    // Rows 1 to 24 as in the settings window; before each case the index is set to 7 (row "8"), so
    // a row that did not move would show up as "8".
    QComboBox popup;
    for (int n = 1; n <= 24; ++n)
        popup.addItem(QString::number(n));
    const struct {
        int64_t value;
        const char* row;
    } cases[] = {{-5, "1"},  {0, "1"},   {1, "1"},          {4, "4"},         {12, "12"},
                 {24, "24"}, {30, "24"}, {INT32_MAX, "24"}, {INT64_MIN, "1"}, {INT64_MAX, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        popup.setCurrentIndex(7);
        WindowSettings::SetPopupToNearestValue(&popup, c.value);
        // Beyond every row by more than 2^60 nothing is nearer than the start: the first row.
        EXPECT_EQ(popup.currentText(), c.row);
    }
    // Ties go to the earlier row in popup order, not to the smaller value: the rows "3" and "5"
    // give "3" in that order and "5" when reversed.
    const struct {
        QStringList rows;
        int64_t value;
        const char* row;
    } ties[] = {{{"3", "5"}, 4, "3"}, {{"1.5", "2"}, 2, "1.5"}, {{"5", "3"}, 4, "5"}};
    for (const auto& t : ties) {
        SCOPED_TRACE(t.rows.join(",").toStdString());
        QComboBox custom;
        custom.addItems(t.rows);
        WindowSettings::SetPopupToNearestValue(&custom, t.value);
        EXPECT_EQ(custom.currentText(), t.row);
    }
}

TEST_F(MenuCommands, QuitWithTheSettingsWindowOpenStoresItsChoiceFirst) {
    start();
    application->_EditSetup_Action();
    WindowSettings::existing()->PopupMenuNumKiwi->setCurrentIndex(6); // "7", window left open
    // Quitting closes the open window first, so its choice reaches the file the quit writes.
    quit();
    EXPECT_EQ(WindowSettings::existing(), nullptr);
    EXPECT_EQ(storedCount(), 7);
}

TEST_F(MenuCommands, ClosingTheMainWindowStoresTheSettingsChoiceToo) {
    RecordSet records;
    // The stored count of 30 is above the popup's top row of 24, yet the main window opens all 30
    // panels.
    writeAll(prefsPath(), WritePrefsImage(30, records.span(), {})); // more than the window offers
    start();
    EXPECT_EQ(window().numberKiwis, 30);
    application->_EditSetup_Action();
    // The popup shows its nearest row, and closing the main window stores that row's 24 even
    // though nothing was chosen.
    EXPECT_EQ(WindowSettings::existing()->PopupMenuNumKiwi->currentText(), "24");
    window().close();
    EXPECT_EQ(storedCount(), 24);
}

TEST_F(MenuCommands, PanelsShowTheirTooltips20PixelsBelowThePointer) {
    // The scripted tooltips record each tip shown with its text and point, count the hides, and
    // take the pointer to be at (300, 200).
    ScopedScriptedToolTips tooltips;
    tooltips.tips.pointerAt = QPoint(300, 200);
    start();
    KiwiContainerControl& p = panel(1);
    const QPointF inside(3, 3);
    // Each control gets an enter and then a leave, so two tips are shown and two are hidden.
    for (QWidget* control :
         {static_cast<QWidget*>(p.OutputVolumeSlider), static_cast<QWidget*>(p.SoundOutputPopupMenu)}) {
        QEnterEvent enter(inside, inside, inside);
        QCoreApplication::sendEvent(control, &enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(control, &leave);
    }
    ASSERT_EQ(tooltips.tips.shown.size(), 2);
    EXPECT_EQ(tooltips.tips.shown[0].text, "Output sound volume");
    // 20 pixels below the pointer's y of 200.
    EXPECT_EQ(tooltips.tips.shown[0].at, QPoint(300, 220));
    EXPECT_EQ(tooltips.tips.shown[1].text, "Output sound device to use");
    EXPECT_EQ(tooltips.tips.shown[1].at, QPoint(300, 220));
    EXPECT_EQ(tooltips.tips.hides, 2);
    // Both controls keep an empty toolTip property, so the toolkit never shows a tip of its own
    // next to the scripted one.
    EXPECT_TRUE(p.OutputVolumeSlider->toolTip().isEmpty()) << "no second, toolkit-made tooltip";
    EXPECT_TRUE(p.SoundOutputPopupMenu->toolTip().isEmpty());
}

// Qt's own tooltip window, read where it stands on the screen: Qt would put it another cursor
// height lower than the point it is given.
TEST_F(MenuCommands, TheTooltipWindowStands20PixelsBelowThePointer) {
    start();
    KiwiContainerControl& p = panel(1);
    // Sends an enter with no leave, so the tip stays up long enough to be found.
    const auto hover = [](QWidget* control) {
        const QPointF inside(3, 3);
        QEnterEvent enter(inside, inside, inside);
        QCoreApplication::sendEvent(control, &enter);
    };
    // Finds Qt's tooltip window among the top-level widgets by its internal class name QTipLabel,
    // and only when it is visible and shows the given text.
    const auto tipWindow = [](const QString& text) -> QWidget* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible() &&
                static_cast<QLabel*>(widget)->text() == text)
                return widget;
        return nullptr;
    };

    QCursor::setPos(300, 200);
    // The checks that follow depend on the real pointer position, so the test stops here if the
    // platform ignores setPos.
    ASSERT_EQ(QCursor::pos(), QPoint(300, 200)) << "the platform keeps the pointer where it was put";
    hover(p.OutputVolumeSlider);
    const QWidget* tip = tipWindow("Output sound volume");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->pos(), QPoint(300, 220)) << tip->x() << "," << tip->y();

    // Near the screen's bottom right corner it stays on the screen, above the pointer.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 5 pixels in from the bottom right corner, where a tip placed 20 pixels below the pointer
    // would run off the screen.
    const QPoint corner = screen.bottomRight() - QPoint(5, 5);
    QCursor::setPos(corner);
    hover(p.SoundOutputPopupMenu);
    tip = tipWindow("Output sound device to use");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(screen.contains(tip->frameGeometry())) << tip->x() << "," << tip->y();
    // The tip's whole frame lies on the screen and ends above the pointer.
    EXPECT_LT(tip->frameGeometry().bottom(), corner.y());
    // Hides the tip so that no visible tooltip window is left behind for the next test.
    QToolTip::hideText();
}
