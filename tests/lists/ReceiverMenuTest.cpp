// A panel's receiver menu: the random preselection among the fixed rows, a mouse pick filling
// host then port, keyboard and code changes filling nothing, a stale mouse-down, and picks from
// rows of an older list.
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

    // A user's pick: a press on the menu opens it, a click on the row chooses it.
    static void pickWithMouse(KiwiContainerControl& panel, int row) {
        QComboBox& menu = *panel.PopupMenuKiwiList;
        QTest::mouseClick(&menu, Qt::LeftButton);
        QAbstractItemView* view = menu.view();
        ASSERT_TRUE(waitFor([&] { return view->isVisible(); }, 2000));
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        // The menu takes no release within a double-click time of its opening (the release of
        // the press that opened it).
        runFor(QApplication::doubleClickInterval() + 50);
        QTest::mouseMove(view->viewport(), at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        waitFor([&] { return !view->isVisible(); }, 2000);
        EXPECT_EQ(menu.currentIndex(), row) << "the row was not chosen";
    }
};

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

TEST_F(ReceiverMenu, PicksAmongRowsOfAnOlderListChangeNothing) {
    KiwiContainerControl& p = panel(0);
    p.TextFieldAddress->setText("mine.example");
    // A download running: the menu still shows the old rows, the current list is empty.
    directory.answers.push_back({DirectoryServer::page(""), true});
    application->GetKiwiList();
    pickWithMouse(p, 7);
    EXPECT_EQ(p.TextFieldAddress->text(), "mine.example");

    // It fails: the same.
    directory.answers.clear();
    directory.defaultResponse = std::nullopt;
    application->GetKiwiList();
    ASSERT_TRUE(waitFor([&] { return !services.dialogs.messages.isEmpty(); }, 5000));
    pickWithMouse(p, 3);
    EXPECT_EQ(p.TextFieldAddress->text(), "mine.example");
    EXPECT_EQ(p.TextFieldPort->text(), "8073");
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
