#include "AppFixture.h"
#include "RecordSet.h"
#include "storage/PrefsImage.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

using namespace vp;
using namespace vp::test;

namespace {

class MainWindow : public AppFixture {
protected:
    // Starts with saved geometry as the preferences reader would hand it over.
    Window2& openWith(int64_t x, int64_t y, int64_t w, int64_t h) {
        for (auto& slot : application->prefsModeSettings)
            if (!slot)
                slot = std::make_unique<ModeSettingsClass>();
        application->savedXPos = x;
        application->savedYPos = y;
        application->savedWidth = w;
        application->savedHeight = h;
        return Window2::instance();
    }
};

} // namespace

TEST_F(MainWindow, LayoutOfTheWindow) {
    Window2& w = openWith(0, 0, 0, 0);
    EXPECT_EQ(w.windowTitle(), "Velmora Pro");
    EXPECT_EQ(w.size(), QSize(1093, 448));
    EXPECT_EQ(w.minimumSize(), QSize(1093, 250));
    EXPECT_EQ(w.maximumSize(), QSize(2064, 32000));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.TabPanel1->count(), 1);
    EXPECT_EQ(w.TabPanel1->tabText(0), "1");
    EXPECT_EQ(w.theKiwiContainerControl->kiwiNum, 0);
    EXPECT_EQ(w.TimerConnectToAll->interval(), 2000);
    EXPECT_FALSE(w.TimerConnectToAll->isActive());
    EXPECT_EQ(w.LabelStatus->text(), "") << "cleared when the window opens";
    EXPECT_TRUE(w.kiwis.isEmpty());
    EXPECT_EQ(w.numberKiwis, 0);
    // The tab panel is anchored left, top and right: it keeps its distance to the right edge
    // and its height, however the window is sized.
    const QRect tabs = w.TabPanel1->geometry();
    for (const QSize size : {QSize(1400, 500), QSize(1400, 900), QSize(1200, 300)}) {
        w.resize(size);
        EXPECT_EQ(w.TabPanel1->geometry().right() + 1, w.centralWidget()->width() - 20);
        EXPECT_EQ(w.TabPanel1->geometry().topLeft(), tabs.topLeft());
        EXPECT_EQ(w.TabPanel1->height(), tabs.height());
    }
}

TEST_F(MainWindow, SavedGeometryIsCheckedAgainstTheScreens) {
    // The offscreen platform has one 800 x 800 screen at 0,0.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen, QRect(0, 0, 800, 800));
    // Where a window goes when nothing is restored.
    const QPoint defaultPlace = openWith(0, 0, 0, 0).pos();
    delete Window2::existing();
    struct Case {
        int64_t x, y, w, h;
        bool left, top, width, height;
    } cases[] = {
        {120, 150, 1200, 600, true, true, true, true},
        {700, 150, 1200, 600, true, true, true, true},      // x = maxRight - 100
        {701, 150, 1200, 600, false, false, false, false},  // off-screen: nothing restored
        {-101, 150, 1200, 600, false, false, false, false}, // off-screen
        {-100, 150, 1200, 600, false, true, true, true},    // on screen, but left below 0
        {120, 39, 1200, 600, true, false, true, true},
        {120, 40, 1200, 600, true, true, true, true},
        {120, 700, 1200, 600, true, true, true, true},
        {120, 701, 1200, 600, false, false, false, false},
        {120, 150, 100, 600, true, true, false, true},
        {120, 150, 1200, 100, true, true, true, false},
        {120, 150, 0, 600, false, false, false, false}, // a zero size restores nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        Window2& w = openWith(c.x, c.y, c.w, c.h);
        EXPECT_EQ(w.x(), c.left ? c.x : defaultPlace.x());
        EXPECT_EQ(w.y(), c.top ? c.y : defaultPlace.y());
        EXPECT_EQ(w.width(), c.width ? 1200 : 1093);
        EXPECT_EQ(w.height(), c.height ? 600 : 448);
        delete Window2::existing();
    }
}

TEST_F(MainWindow, ClosingTheWindowWritesThePreferencesWithItsGeometry) {
    start();
    window().move(60, 70);
    window().resize(1300, 500);
    window().close();
    EXPECT_TRUE(application->isQuitting());
    const QByteArray bytes = readAll(prefsPath());
    ASSERT_EQ(bytes.size(), 486031);
    const char* tail = bytes.constData() + bytes.size() - 21;
    EXPECT_EQ(qFromLittleEndian<qint32>(tail), 1300);
    EXPECT_EQ(qFromLittleEndian<qint32>(tail + 4), 500);
    EXPECT_EQ(qFromLittleEndian<qint32>(tail + 8), 60);
    EXPECT_EQ(qFromLittleEndian<qint32>(tail + 12), 70);
    // The quit path wrote once and left the one window in place.
    QFile::remove(prefsPath());
    application->requestQuit(0);
    EXPECT_FALSE(QFile::exists(prefsPath()));
    EXPECT_NE(Window2::existing(), nullptr);
}

TEST_F(MainWindow, ReloadRunsOverEveryPanelInOrder) {
    start();
    for (int k = 0; k < 4; ++k)
        application->settings(k).prefsLastFreq = 5000 + k;
    window().UpdateFieldsForKiwis();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(panel(k).TextFieldFreq->text(), QString::number(5000 + k));
    EXPECT_EQ(window().currentPanel(), &panel(0));
    window().TabPanel1->setCurrentIndex(2);
    EXPECT_EQ(window().currentPanel(), &panel(2));
}

TEST_F(MainWindow, TheLowestTickedTabOwnsTheUdpCommandPort) {
    // A port free a moment ago stands in for the fixed command port.
    quint16 port = 0;
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::AnyIPv4, 0));
        port = probe.localPort();
    }
    setUdpLinkPorts({.command = port});
    const struct {
        std::vector<int> ticked; // tabs (0-based) whose Network box is ticked at start-up
        int owner;               // -1: none
    } cases[] = {{{0, 1, 2}, 0}, {{1, 2}, 1}, {{0, 3}, 0}, {{2}, 2}, {{}, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "owner " << c.owner);
        RecordSet records;
        for (int k : c.ticked)
            records[k].prefsUseNetworking = true;
        writeAll(prefsPath(), WritePrefsImage(4, records.span(), {}));
        restart();
        start();
        for (int k = 0; k < 4; ++k) {
            const bool ticked = std::count(c.ticked.begin(), c.ticked.end(), k) > 0;
            ASSERT_EQ(panel(k).udpLink != nullptr, ticked) << k;
            if (!ticked)
                continue;
            EXPECT_TRUE(panel(k).udpLink->hasStarted()) << k;
            EXPECT_EQ(panel(k).udpLink->receivesCommands(), k == c.owner) << k;
        }
    }
    // Ticked later, the first box ticked takes the free port.
    panel(3).CheckBoxNetwork->setChecked(true);
    panel(1).CheckBoxNetwork->setChecked(true);
    EXPECT_TRUE(panel(3).udpLink->receivesCommands());
    EXPECT_FALSE(panel(1).udpLink->receivesCommands());
    EXPECT_EQ(panel(3).RxUDPSocket->localPort(), port);

    // A reload of the records that clears the holder's box (tabs reloaded in order, the first
    // ticked while tab 4 still holds the port) passes the port to the lowest tab left ticked.
    for (int k = 0; k < 4; ++k)
        record(k).prefsUseNetworking = k < 2;
    window().UpdateFieldsForKiwis();
    EXPECT_TRUE(panel(0).udpLink->receivesCommands());
    EXPECT_FALSE(panel(1).udpLink->receivesCommands());
    EXPECT_FALSE(panel(3).udpLink->hasStarted());
    EXPECT_EQ(panel(3).RxUDPSocket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(panel(0).RxUDPSocket->localPort(), port);
}
