// What a panel keeps running between frames: its 100 ms status only while it is on screen and
// connected (or recording), its keep-alives only while their connection lasts.
#include "ConnectionSupport.h"
#include "protocol/WebsocketsClass.h"

#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <thread>

using namespace vp;
using namespace vp::test;

namespace {

class IdleCost : public PanelFixture {};

bool keepAliveRuns(const WebsocketsClass* connection) {
    const QList<QTimer*> timers = connection->findChildren<QTimer*>();
    return std::any_of(timers.begin(), timers.end(), [](const QTimer* t) { return t->isActive(); });
}

QString expectedSmeter(const KiwiContainerControl& panel) {
    return QStringLiteral("-73 dBm 0 %1").arg(panel.kiwiAudioSequence);
}

} // namespace

TEST_F(IdleCost, TheStatusRunsOnlyOnScreenWhileConnectedAndIsCurrentWhenShown) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(3, "127.0.0.1", fake.port());

    // Never connected: one refresh, then nothing wakes up.
    EXPECT_TRUE(waitFor([&] { return !panel->Timer3->isActive(); }, 2000));
    EXPECT_EQ(panel->LabelSmeter->text(), "0 dBm 0 0");

    panel->show();
    panel->DoConnect();
    EXPECT_TRUE(panel->Timer3->isActive()) << "connecting on screen";
    ASSERT_TRUE(waitFor([&] { return panel->isConnected && panel->kiwiAudioSequence > 3; }, 5000));
    EXPECT_TRUE(waitFor([&] { return panel->LabelSmeter->text() == expectedSmeter(*panel); }, 2000));
    EXPECT_TRUE(panel->PushButtonRecord->isEnabled());

    // Hidden (another tab in front): the frames go on, the status waits.
    panel->hide();
    EXPECT_FALSE(panel->Timer3->isActive());
    const QString hiddenText = panel->LabelSmeter->text();
    const int64_t hiddenSequence = panel->kiwiAudioSequence;
    ASSERT_TRUE(waitFor([&] { return panel->kiwiAudioSequence > hiddenSequence + 3; }, 3000));
    EXPECT_EQ(panel->LabelSmeter->text(), hiddenText);

    // Shown again: current at once, and running.
    panel->show();
    EXPECT_EQ(panel->LabelSmeter->text(), expectedSmeter(*panel));
    EXPECT_TRUE(panel->Timer3->isActive());

    // Disconnected: the record button follows at the next refresh, then the status stops.
    panel->PushButtonDisconnect_Action();
    EXPECT_TRUE(waitFor([&] { return !panel->Timer3->isActive(); }, 2000));
    EXPECT_FALSE(panel->PushButtonRecord->isEnabled());

    // A disconnect while hidden shows when the panel is shown again.
    panel->DoConnect();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
    EXPECT_TRUE(waitFor([&] { return panel->PushButtonRecord->isEnabled(); }, 2000));
    panel->hide();
    panel->PushButtonDisconnect_Action();
    runFor(300);
    EXPECT_FALSE(panel->Timer3->isActive());
    panel->show();
    EXPECT_FALSE(panel->PushButtonRecord->isEnabled());
    EXPECT_TRUE(waitFor([&] { return !panel->Timer3->isActive(); }, 2000));
}

TEST_F(IdleCost, AWaterfallRowOnScreenTakesTheStatusRefreshThatIsDueSoon) {
    // The row repaints the panel anyway: a refresh due within 50 ms joins that paint pass
    // instead of waking the loop for a second one; one due later waits for its time.
    auto panel = makePanel(5, "127.0.0.1", 1);
    panel->show();
    panel->isConnected = true;
    panel->Timer3_Action();
    ASSERT_TRUE(panel->Timer3->isActive());
    const QByteArray row(1100, '\x60');

    panel->Timer3->start(10000); // the next refresh is far away
    panel->sMeter = -50.0;
    panel->ParseWaterfallData(row);
    EXPECT_EQ(panel->LabelSmeter->text(), "0 dBm 0 0") << "not due yet";

    panel->Timer3->start(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(70)); // due within 30 ms now
    const int due = panel->Timer3->remainingTime();
    ASSERT_LE(due, 50);
    panel->ParseWaterfallData(row);
    EXPECT_EQ(panel->LabelSmeter->text(), "-50 dBm 0 0");
    EXPECT_GT(panel->Timer3->remainingTime(), due) << "the next one is a new period away";
    EXPECT_EQ(panel->Timer3->interval(), 100);

    // Hidden: no status runs, and a row changes nothing.
    panel->hide();
    ASSERT_FALSE(panel->Timer3->isActive());
    panel->sMeter = -60.0;
    panel->ParseWaterfallData(row);
    EXPECT_EQ(panel->LabelSmeter->text(), "-50 dBm 0 0");
    panel->isConnected = false;
}

TEST_F(IdleCost, KeepAlivesStopWhenTheirConnectionEnds) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(4, "127.0.0.1", fake.port());
    panel->DoConnect();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
    WebsocketsClass* audio = panel->audioWebsocket;
    WebsocketsClass* waterfall = panel->waterfallWebsocket;
    EXPECT_TRUE(keepAliveRuns(audio));
    EXPECT_TRUE(keepAliveRuns(waterfall));

    panel->PushButtonDisconnect_Action();
    EXPECT_TRUE(waitFor([&] { return !keepAliveRuns(audio) && !keepAliveRuns(waterfall); }, 2500));
    const qsizetype commands = events(fake, "CMD").size();
    runFor(1200);
    EXPECT_EQ(events(fake, "CMD").size(), commands);

    // A connect that never comes up keeps nothing alive either.
    panel->TextFieldPort->setText("1"); // nothing listens there
    panel->DoConnect();
    EXPECT_TRUE(waitFor(
        [&] { return !keepAliveRuns(panel->audioWebsocket) && !keepAliveRuns(panel->waterfallWebsocket); },
        3000));
}
