// A panel's receiver menu: the random preselection among the fixed rows, a mouse pick filling
// host then port, keyboard and code changes filling nothing, a stale mouse-down, a pick reading
// the row shown; and the fixed rows and favourites offered before, without or while waiting for
// the directory page.
#include "ListsSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QTest>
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

const QStringList kFavouriteNames = {"Fav one", "Fav two"};
const QByteArray kFavourites = "fav1.example;8090;Fav one\nfav2.example;8091;Fav two\n";

} // namespace

TEST_F(ReceiverMenu, PreselectionDrawsEachOfTheSixFixedRowsAndFillsNothing) {
    KiwiContainerControl& p = panel(2);
    p.TextFieldAddress->setText("mine.example");
    p.TextFieldPort->setText("8090");
    std::set<int> drawn;
    for (int i = 0; i < 300; ++i) {
        p.KiwiListReceived();
        const int row = p.PopupMenuKiwiList->currentIndex();
        ASSERT_GE(row, 0);
        ASSERT_LT(row, 6);
        drawn.insert(row);
    }
    EXPECT_EQ(drawn.size(), 6u);
    EXPECT_EQ(p.TextFieldAddress->text(), "mine.example");
    EXPECT_EQ(p.TextFieldPort->text(), "8090");
    EXPECT_EQ(record(2).prefsLastURL, "mine.example");
}

TEST_F(ReceiverMenu, AMousePickFillsHostThenPortAndConnectsNothing) {
    KiwiContainerControl& p = panel(0);
    QStringList order;
    QObject::connect(p.TextFieldAddress, &QLineEdit::textChanged, &p, [&](const QString& t) { order << "host " + t; });
    QObject::connect(p.TextFieldPort, &QLineEdit::textChanged, &p, [&](const QString& t) { order << "port " + t; });

    pickWithMouse(p, 6); // "Zero port"
    EXPECT_EQ(order, (QStringList{"host zero.example", "port 0"}));
    EXPECT_EQ(record(0).prefsLastURL, "zero.example");
    EXPECT_EQ(record(0).prefsLastPort, 0);
    EXPECT_FALSE(p.gotKiwiPopupMouseDown);

    pickWithMouse(p, 2); // a fixed receiver
    EXPECT_EQ(p.TextFieldAddress->text(), QString::fromUtf8(kFixedReceiverHost));
    EXPECT_EQ(p.TextFieldPort->text(), QString::number(kFixedReceivers[2].port));
    EXPECT_FALSE(p.pendingConnectTimer && p.pendingConnectTimer->isActive());
    EXPECT_FALSE(p.isConnected);
}

TEST_F(ReceiverMenu, KeyboardAndCodeChangesFillNothingButAStandingMouseDownCounts) {
    KiwiContainerControl& p = panel(1);
    const QString address = p.TextFieldAddress->text();
    const QString port = p.TextFieldPort->text();

    p.PopupMenuKiwiList->setFocus();
    QTest::keyClick(p.PopupMenuKiwiList, Qt::Key_End); // the last row, from the keyboard
    EXPECT_EQ(p.PopupMenuKiwiList->currentIndex(), p.PopupMenuKiwiList->count() - 1);
    p.PopupMenuKiwiList->setCurrentIndex(6);
    EXPECT_EQ(p.TextFieldAddress->text(), address);
    EXPECT_EQ(p.TextFieldPort->text(), port);

    // A mouse-down whose menu closed without a choice: the next change counts as a pick.
    QTest::mousePress(p.PopupMenuKiwiList, Qt::LeftButton);
    p.PopupMenuKiwiList->hidePopup();
    EXPECT_TRUE(p.gotKiwiPopupMouseDown);
    p.PopupMenuKiwiList->setCurrentIndex(7);
    EXPECT_EQ(p.TextFieldAddress->text(), "127.0.0.1");
    EXPECT_EQ(p.TextFieldPort->text(), "8074");

    // A refill clears a standing mouse-down without filling anything.
    QTest::mousePress(p.PopupMenuKiwiList, Qt::LeftButton);
    p.PopupMenuKiwiList->hidePopup();
    p.TextFieldAddress->setText("kept.example");
    p.KiwiListReceived();
    EXPECT_FALSE(p.gotKiwiPopupMouseDown);
    EXPECT_EQ(p.TextFieldAddress->text(), "kept.example");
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
    EXPECT_TRUE(waitFor([&] { return receiver.connections >= 2; }, 5000)) << "audio and waterfall";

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
        restart();
        start();
        ASSERT_TRUE(downloadSettled());
        const QStringList favourites = c.beside ? QStringList{"Beside"} : kFavouriteNames;
        EXPECT_TRUE(menusShow(fixedNames() + favourites)) << menuRows(panel(1)).join(" | ").toStdString();
        for (KiwiContainerControl* p : window().kiwis) {
            EXPECT_GE(p->PopupMenuKiwiList->currentIndex(), 0);
            EXPECT_LT(p->PopupMenuKiwiList->currentIndex(), 6);
        }
        KiwiContainerControl& p = panel(1);
        pickWithMouse(p, 6 + int(favourites.size()) - 1);
        EXPECT_EQ(p.TextFieldAddress->text(), c.beside ? "beside.example" : "fav2.example");
        EXPECT_EQ(p.TextFieldPort->text(), c.beside ? "8099" : "8091");
    }
}

TEST_F(MenuWithoutPage, AFavouriteCanBePickedWhileThePageComesAndThePageRowsFollowTheFavourites) {
    writeFile(dataPath(kFavoritesFileName), kFavourites);
    directory.answers.push_back(
        {DirectoryServer::page(directoryEntry("Page one", "p1.example:8073") + directoryEntry("Page two", "p2.example:8074")),
         true});
    start();
    ASSERT_TRUE(waitFor([&] { return directory.requests.size() == 1; }, 5000));
    EXPECT_EQ(application->theKiwiList->download(), KiwiListClass::Download::Running);
    EXPECT_TRUE(menusShow(fixedNames() + kFavouriteNames));
    pickWithMouse(panel(0), 7);
    EXPECT_EQ(panel(0).TextFieldAddress->text(), "fav2.example");
    EXPECT_EQ(panel(0).TextFieldPort->text(), "8091");

    directory.release();
    ASSERT_TRUE(menusFilled());
    EXPECT_EQ(menuRows(panel(2)), fixedNames() + kFavouriteNames + QStringList({"Page one", "Page two"}));
    EXPECT_EQ(panel(0).TextFieldAddress->text(), "fav2.example") << "a refill fills nothing";
    pickWithMouse(panel(2), 9);
    EXPECT_EQ(panel(2).TextFieldAddress->text(), "p2.example");
    EXPECT_EQ(panel(2).TextFieldPort->text(), "8074");
}
