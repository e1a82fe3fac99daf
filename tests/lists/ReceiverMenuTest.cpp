// A panel's receiver menu: the random preselection among the fixed rows, a mouse pick filling
// host then port, every user choice (mouse, keyboard, wheel, the shown row again, a click after a
// refill under the open popup) filling and code changes filling nothing, a pick reading the row
// shown; and the fixed rows and favourites offered before, without or while waiting for the
// directory page.
#include "ListsSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <set>

using namespace vp;
using namespace vp::test;

namespace {

class ReceiverMenu : public ListsFixture {
protected:
    void SetUp() override {
        ListsFixture::SetUp();
        directory.defaultResponse = DirectoryServer::page(directoryEntry("Zero port", "zero.example:0") +
                                                          directoryEntry("Loopback", "127.0.0.1:8074"));
        start();
        ASSERT_TRUE(menusFilled());
    }
};

// Menus before, without or while waiting for the directory page.
using MenuWithoutPage = ListsFixture;

// The favourites file gives the names Fav one and Fav two, which follow the fixed rows in the
// menus.
const QStringList kFavouriteNames = {"Fav one", "Fav two"};
const QByteArray kFavourites = "fav1.example;8090;Fav one\nfav2.example;8091;Fav two\n";

// A press and release on the closed menu: its popup opens.
void openWithMouse(QComboBox& menu) {
    QTest::mouseClick(&menu, Qt::LeftButton);
    // The popup opens asynchronously, so the check waits for the view to become visible.
    EXPECT_TRUE(waitFor([&] { return menu.view()->isVisible(); }, 2000)) << "the popup did not open";
}

// A real click on a row of the open popup (the pointer moves onto the row first, as a hand does).
void clickRow(QComboBox& menu, int row) {
    QAbstractItemView* view = menu.view();
    ASSERT_TRUE(view->isVisible());
    // The popup takes no release within a double-click time of its opening.
    runFor(QApplication::doubleClickInterval() + 50);
    const QModelIndex index = view->model()->index(row, 0);
    // Scrolling first makes the row visible, so its visualRect centre lies inside the viewport
    // even for rows below the fold.
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    // The move comes first so the popup highlights the row under the pointer before the click.
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    // The wait's result is not checked here; callers check afterwards that the popup closed and
    // what it chose.
    waitFor([&] { return !view->isVisible(); }, 2000);
}

// Wheel notches over the closed menu (positive: up).
void wheel(QComboBox& menu, int notches) {
    // One notch is an angle delta of 120, so notches = 1 sends 120 upward; the event goes straight
    // to the menu without passing through the window.
    QWheelEvent event(QPointF(5, 5), menu.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&menu, &event);
}

} // namespace

TEST_F(ReceiverMenu, PreselectionDrawsEachOfTheSixFixedRowsAndFillsNothing) {
    KiwiContainerControl& p = panel(2);
    // The fields hold the user's own receiver, and the preselection must leave them alone.
    p.TextFieldAddress->setText("mine.example");
    p.TextFieldPort->setText("8090");
    std::set<int> drawn;
    // With 300 draws among 6 rows, the chance that a given row never comes up is (5/6)^300, about
    // 2e-24.
    for (int i = 0; i < 300; ++i) {
        // Each call acts as a list arrival and draws a fixed row afresh.
        p.KiwiListReceived();
        const int row = p.PopupMenuKiwiList->currentIndex();
        ASSERT_GE(row, 0);
        ASSERT_LT(row, 6);
        drawn.insert(row);
    }
    EXPECT_EQ(drawn.size(), 6u);
    EXPECT_EQ(p.TextFieldAddress->text(), "mine.example");
    EXPECT_EQ(p.TextFieldPort->text(), "8090");
    // The saved last URL is untouched as well.
    EXPECT_EQ(record(2).prefsLastURL, "mine.example");
}

TEST_F(ReceiverMenu, AMousePickFillsHostThenPortAndConnectsNothing) {
    KiwiContainerControl& p = panel(0);
    QStringList order;
    // The change order is recorded to show that the host field is filled before the port field.
    QObject::connect(p.TextFieldAddress, &QLineEdit::textChanged, &p, [&](const QString& t) { order << "host " + t; });
    QObject::connect(p.TextFieldPort, &QLineEdit::textChanged, &p, [&](const QString& t) { order << "port " + t; });

    pickWithMouse(p, 6); // "Zero port"
    EXPECT_EQ(order, (QStringList{"host zero.example", "port 0"}));
    // Port 0 from the page is stored as given.
    EXPECT_EQ(record(0).prefsLastURL, "zero.example");
    EXPECT_EQ(record(0).prefsLastPort, 0);

    pickWithMouse(p, 2); // a fixed receiver
    EXPECT_EQ(p.TextFieldAddress->text(), QString::fromUtf8(kFixedReceiverHost));
    EXPECT_EQ(p.TextFieldPort->text(), QString::number(kFixedReceivers[2].port));
    // A pick neither schedules nor makes a connection; only Connect does that.
    EXPECT_FALSE(p.pendingConnectTimer && p.pendingConnectTimer->isActive());
    EXPECT_FALSE(p.isConnected);
}

TEST_F(ReceiverMenu, EveryUserChoiceFillsTheRowShownAndCodeChangesFillNothing) {
    KiwiContainerControl& p = panel(1);
    QComboBox& menu = *p.PopupMenuKiwiList;
    constexpr int kNothing = -1;
    struct Case {
        const char* what;
        std::function<void()> act;
        int filled; // the row whose receiver the fields then hold, or kNothing
    };
    const std::vector<Case> cases = {
        {"a click in the popup after the page refilled the rows under it",
         [&] {
             openWithMouse(menu);
             // Rows 6 and 7 change: the click must fill the row it lands on now.
             directory.defaultResponse = DirectoryServer::page(directoryEntry("Moved", "moved.example:8075") +
                                                               directoryEntry("Loopback", "127.0.0.1:8074"));
             // A new fetch while the popup is open replaces rows 6 and 7 underneath it.
             application->GetKiwiList();
             ASSERT_TRUE(menusFilled());
             ASSERT_EQ(menu.itemText(6), "Moved");
             // The refill must leave the popup open, or the click would not exercise this case.
             ASSERT_TRUE(menu.view()->isVisible()) << "the refill closed the popup";
             clickRow(menu, 6);
         },
         6},
        {"Alt+Down, Down, Return",
         [&] {
             // Setting the row by code fills nothing; Alt+Down then opens the popup on row 6, Down
             // moves to 7 and Return chooses it.
             menu.setCurrentIndex(6);
             QTest::keyClick(&menu, Qt::Key_Down, Qt::AltModifier);
             ASSERT_TRUE(waitFor([&] { return menu.view()->isVisible(); }, 2000));
             QTest::keyClick(menu.view(), Qt::Key_Down);
             QTest::keyClick(menu.view(), Qt::Key_Return);
         },
         7},
        {"arrow keys on the closed menu, each step",
         [&] {
             menu.setCurrentIndex(4);
             QTest::keyClick(&menu, Qt::Key_Down);
             // Each Down on the closed menu is a choice, so after the first one the port already
             // holds row 5's port.
             EXPECT_EQ(p.TextFieldPort->text(), QString::number(application->theKiwiList->ports.at(5)));
             QTest::keyClick(&menu, Qt::Key_Down);
         },
         6},
        {"the wheel on the closed menu",
         [&] {
             menu.setCurrentIndex(7);
             // One notch up from row 7 lands on row 6.
             wheel(menu, 1);
         },
         6},
        {"the row already shown, clicked again in the popup",
         [&] {
             menu.setCurrentIndex(7);
             openWithMouse(menu);
             // Clicking the row already shown still counts as a choice and fills the fields.
             clickRow(menu, 7);
         },
         7},
        {"the preselection of a refill, menu closed", [&] { p.KiwiListReceived(); }, kNothing},
        {"the preselection of a refill, menu open, closed without a choice",
         [&] {
             openWithMouse(menu);
             // The refill changes the current row by code while the popup is open, and hidePopup
             // closes it without a choice.
             p.KiwiListReceived();
             menu.hidePopup();
         },
         kNothing},
        {"a popup closed without a choice, then a change by code",
         [&] {
             openWithMouse(menu);
             menu.hidePopup();
             menu.setCurrentIndex(7);
         },
         kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields are reset before each case, so a fill is visible and a non-fill keeps these
        // values.
        p.TextFieldAddress->setText("kept.example");
        p.TextFieldPort->setText("1");
        c.act();
        EXPECT_FALSE(menu.view()->isVisible());
        const std::string address = p.TextFieldAddress->text().toStdString();
        const std::string port = p.TextFieldPort->text().toStdString();
        if (c.filled == kNothing) {
            EXPECT_EQ(address, "kept.example");
            EXPECT_EQ(port, "1");
            continue;
        }
        // Expected values come from the list in use, so the first case compares against
        // moved.example after its refill.
        const KiwiListClass& list = *application->theKiwiList;
        EXPECT_EQ(menu.currentIndex(), c.filled) << "the menu does not show the chosen row";
        EXPECT_EQ(address, list.urls.at(c.filled).toStdString());
        EXPECT_EQ(port, std::to_string(list.ports.at(c.filled)));
    }
}

TEST_F(ReceiverMenu, APickFillsTheRowShownWhateverTheCurrentListHolds) {
    KiwiContainerControl& p = panel(0);
    // A new list that has not been filled yet: the menus still show the rows of the last one.
    application->theKiwiList = std::make_shared<KiwiListClass>(KiwiListClass::Sources{});
    pickWithMouse(p, 7);
    EXPECT_EQ(p.TextFieldAddress->text(), "127.0.0.1");
    EXPECT_EQ(p.TextFieldPort->text(), "8074");
}

TEST_F(ReceiverMenu, APickedReceiverIsReachedByConnect) {
    // The pick fills the fields; Connect then reaches that receiver (checked like any host).
    BareListener receiver;
    directory.defaultResponse = DirectoryServer::page(
        directoryEntry("Here", "127.0.0.1:" + QByteArray::number(receiver.port())) +
        directoryEntry("Spaced host", "bad host:8073"));
    application->GetKiwiList();
    ASSERT_TRUE(menusFilled());
    KiwiContainerControl& p = panel(0);
    pickWithMouse(p, 6);
    p.PushButtonConnect_Action();
    // At least two connections are expected, one for audio and one for the waterfall.
    EXPECT_TRUE(waitFor([&] { return receiver.connections >= 2; }, 5000)) << "audio and waterfall";

    // Row 7 holds a host with a space; Connect refuses it and reports that in the status label.
    pickWithMouse(p, 7);
    p.PushButtonConnect_Action();
    EXPECT_TRUE(waitFor([&] { return p.LabelStatus->text().startsWith("Cannot connect"); }, 5000))
        << p.LabelStatus->text().toStdString();
}

TEST_F(MenuWithoutPage, FixedRowsAndFavouritesCanBePickedWhenTheDownloadIsOffOrFails) {
    writeFile(dataPath(kFavoritesFileName), kFavourites);
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1/public/").arg(closed.serverPort()));
    // The port was free a moment ago and now has no listener, so the page URL meets a refused
    // connection.
    closed.close();
    struct Case {
        const char* what;
        QUrl page;
        std::optional<QByteArray> answer;
        bool beside = false; // a favourites file beside the program as well
    };
    const std::vector<Case> cases = {
        {"switched off", QUrl(), std::nullopt},
        {"connection refused", nowhere, std::nullopt},
        {"closed without an answer", directory.url(), std::nullopt},
        {"an error page", directory.url(),
         DirectoryServer::page("<h1>Oops</h1>", "500 Internal Server Error")},
        {"switched off, favourites beside the program", QUrl(), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.beside)
            writeFile(besideProgram(kFavoritesFileName), "beside.example;8099;Beside\n");
        directory.defaultResponse = c.answer;
        useDirectory(c.page);
        // The program is run anew so it picks up the changed page URL and favourites.
        restart();
        start();
        // Waits until the download is no longer running, whether it was off or failed.
        ASSERT_TRUE(downloadSettled());
        const QStringList favourites = c.beside ? QStringList{"Beside"} : kFavouriteNames;
        EXPECT_TRUE(menusShow(fixedNames() + favourites)) << menuRows(panel(1)).join(" | ").toStdString();
        for (KiwiContainerControl* p : window().kiwis) {
            // Even without the page, the preselection lands on one of the six fixed rows.
            EXPECT_GE(p->PopupMenuKiwiList->currentIndex(), 0);
            EXPECT_LT(p->PopupMenuKiwiList->currentIndex(), 6);
        }
        KiwiContainerControl& p = panel(1);
        // This is the last favourite: row 6 plus the count minus 1, so row 7 with two favourites
        // and row 6 with Beside alone.
        pickWithMouse(p, 6 + int(favourites.size()) - 1);
        EXPECT_EQ(p.TextFieldAddress->text(), c.beside ? "beside.example" : "fav2.example");
        EXPECT_EQ(p.TextFieldPort->text(), c.beside ? "8099" : "8091");
    }
}

TEST_F(MenuWithoutPage, AFavouriteCanBePickedWhileThePageComesAndThePageRowsFollowTheFavourites) {
    writeFile(dataPath(kFavoritesFileName), kFavourites);
    // The page is held until release(), so the menus are checked while the download is still
    // running.
    directory.answers.push_back(
        {DirectoryServer::page(directoryEntry("Page one", "p1.example:8073") + directoryEntry("Page two", "p2.example:8074")),
         true});
    start();
    ASSERT_TRUE(waitFor([&] { return directory.requests.size() == 1; }, 5000));
    EXPECT_EQ(application->theKiwiList->download(), KiwiListClass::Download::Running);
    EXPECT_TRUE(menusShow(fixedNames() + kFavouriteNames));
    // Row 7 is Fav two, and picking it works during the download.
    pickWithMouse(panel(0), 7);
    EXPECT_EQ(panel(0).TextFieldAddress->text(), "fav2.example");
    EXPECT_EQ(panel(0).TextFieldPort->text(), "8091");

    directory.release();
    ASSERT_TRUE(menusFilled());
    // The page rows follow the favourites, taking rows 8 and 9.
    EXPECT_EQ(menuRows(panel(2)), fixedNames() + kFavouriteNames + QStringList({"Page one", "Page two"}));
    EXPECT_EQ(panel(0).TextFieldAddress->text(), "fav2.example") << "a refill fills nothing";
    // Row 9 is Page two.
    pickWithMouse(panel(2), 9);
    EXPECT_EQ(panel(2).TextFieldAddress->text(), "p2.example");
    EXPECT_EQ(panel(2).TextFieldPort->text(), "8074");
}
