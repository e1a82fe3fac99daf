// The main window's commands on the receiver set: connect-all one panel per tick through its
// Connect button, disconnect-all, duplicate after a confirmation, copy from one receiver to
// another through the panels' own controls.
#include "AppFixture.h"
#include "RecordSet.h"
#include "app/MainMenuBar.h"
#include "storage/PrefsImage.h"
#include "tests/panel/ReceiverWire.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

using namespace vp;
using namespace vp::test;

namespace {

// Drives the main window's menu commands against panels built from a written prefs image.
class ReceiverSet : public AppFixture {
protected:
    // Starts with `count` panels; panel k gets the address and port given for it.
    void startWith(int count, const std::vector<std::pair<QByteArray, int>>& receivers = {}) {
        // Only the first receivers.size() records get an address and port; the remaining panels
        // keep the record defaults.
        RecordSet records;
        for (size_t k = 0; k < receivers.size(); ++k) {
            records[static_cast<int>(k)].prefsLastURL = QString::fromLatin1(receivers[k].first);
            records[static_cast<int>(k)].prefsLastPort = receivers[k].second;
        }
        writeAll(prefsPath(), WritePrefsImage(count, records.span(), {}));
        start();
        // An ASSERT inside a helper only leaves the helper, so the calling test carries on after a
        // failure here.
        ASSERT_EQ(window().numberKiwis, count);
    }
    MainMenuBar& bar() { return *MainMenuBar::of(&window()); }
    // A deferred connect is pending while the panel's timer exists and is active. The Connect
    // button starts it with a 1000 ms interval.
    bool connectPending(int k) {
        QTimer* pending = panel(k).pendingConnectTimer;
        return pending && pending->isActive();
    }
    QString status() { return window().LabelStatus->text(); }
    // Calls the timer's handler directly, so a test steps through the run one tick at a time
    // instead of waiting 2000 ms per tick.
    void tick() { window().TimerConnectToAll_Action(); }
};

} // namespace

// Panel 1 loses its port so that its tick is skipped. Tab 1 is selected so the first tick can be
// seen moving the selection to tab 0.
TEST_F(ReceiverSet, ConnectAllPushesOnePanelPerTickAndSkipsPanelsWithoutAddressOrPort) {
    startWith(3, {{"kiwi-one.example", 8073}, {"kiwi-two.example", 8073}, {"kiwi-three.example", 8074}});
    panel(1).TextFieldPort->setText("");
    window().TabPanel1->setCurrentIndex(1);

    // dispatch passes on the handler's own result, which is false for this command.
    EXPECT_FALSE(bar().dispatch("EditConnectToAllKiwiSDRs")) << "the handler reports false";
    EXPECT_TRUE(window().TimerConnectToAll->isActive());
    EXPECT_EQ(window().TimerConnectToAll->interval(), 2000);
    EXPECT_FALSE(window().TimerConnectToAll->isSingleShot());
    EXPECT_FALSE(connectPending(0)) << "nothing is pushed before the first tick";

    // The tick selects the panel's tab, presses its Connect button and sets the window status to
    // that panel's target.
    tick(); // +2000 ms
    EXPECT_EQ(window().TabPanel1->currentIndex(), 0);
    EXPECT_TRUE(connectPending(0));
    EXPECT_EQ(panel(0).pendingConnectTimer->interval(), 1000) << "the Connect button's own deferred connect";
    EXPECT_EQ(status(), "Connecting to kiwi-one.example:8073 on Kiwi 1");

    // A skipped panel changes neither the selected tab nor the status, and the timer keeps
    // running.
    tick(); // +4000 ms: no port, skipped
    EXPECT_EQ(window().TabPanel1->currentIndex(), 0);
    EXPECT_FALSE(connectPending(1));
    EXPECT_EQ(status(), "Connecting to kiwi-one.example:8073 on Kiwi 1");
    EXPECT_TRUE(window().TimerConnectToAll->isActive());

    // No run is left after the last panel, so the timer stops and the status is cleared in that
    // same tick.
    tick(); // +6000 ms: the last panel ends the run in its own tick
    EXPECT_EQ(window().TabPanel1->currentIndex(), 2);
    EXPECT_TRUE(connectPending(2));
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(window().TimerConnectToAll->isActive());
    EXPECT_TRUE(services.dialogs.messages.isEmpty());

    // Started again mid-run, the run begins again with the first panel.
    bar().dispatch("EditConnectToAllKiwiSDRs");
    // After one tick connectToAllIndex is 1, the next panel to visit. Restarting the run must put
    // it back to panel 0.
    tick();
    ASSERT_EQ(window().connectToAllIndex, 1);
    panel(0).PushButtonDisconnect_Action();
    bar().dispatch("EditConnectToAllKiwiSDRs");
    tick();
    EXPECT_TRUE(connectPending(0));
    EXPECT_EQ(window().connectToAllIndex, 1);
}

// "abc" is refused as an address, and the refusal shows a message box during that panel's tick.
TEST_F(ReceiverSet, ARefusedAddressShowsItsBoxOnceAndTheRunGoesOn) {
    startWith(3, {{"kiwi-one.example", 8073}, {"abc", 8073}, {"kiwi-three.example", 8073}});
    bar().dispatch("EditConnectToAllKiwiSDRs");
    tick();
    ASSERT_TRUE(connectPending(0));

    // The box runs its own event loop, in which the timer keeps firing: those ticks do nothing.
    QStringList statusWhileOpen;
    // whileOpen stands for the box's nested event loop, where the repeating timer can still fire.
    // The two ticks inside it must neither push a connect nor move the run on.
    services.dialogs.whileOpen = [&] {
        statusWhileOpen << status();
        tick();
        tick();
    };
    tick();
    services.dialogs.whileOpen = nullptr;
    EXPECT_EQ(services.dialogs.messages,
              QStringList{"Please enter a valid URL for the KiwiSDR you wish to connect to"});
    EXPECT_EQ(statusWhileOpen, QStringList{"Connecting to kiwi-one.example:8073 on Kiwi 1"});
    // The status is set after the box returns, so while the box was open it still showed panel 1's
    // target.
    EXPECT_EQ(status(), "Connecting to abc:8073 on Kiwi 2") << "set after the box, refused or not";
    EXPECT_EQ(window().TabPanel1->currentIndex(), 1);
    EXPECT_FALSE(connectPending(1));
    EXPECT_FALSE(connectPending(2)) << "the ticks inside the box were dropped";
    EXPECT_EQ(window().connectToAllIndex, 2);

    // The tick after the box pushes panel 2, which is the last panel and ends the run.
    tick();
    EXPECT_TRUE(connectPending(2));
    EXPECT_FALSE(window().TimerConnectToAll->isActive());
}

// Four panels with only two ticks leaves panels 2 and 3 unreached when Disconnect All runs.
TEST_F(ReceiverSet, DisconnectAllPushesEveryDisconnectAndEndsARunUnderWay) {
    startWith(4, {{"kiwi-one.example", 8073},
                  {"kiwi-two.example", 8073},
                  {"kiwi-three.example", 8073},
                  {"kiwi-four.example", 8073}});
    bar().dispatch("EditConnectToAllKiwiSDRs");
    tick();
    tick();
    ASSERT_TRUE(connectPending(0));
    ASSERT_TRUE(connectPending(1));
    // Tab 3 is selected so the test can check that Disconnect All leaves the tab selection alone.
    window().TabPanel1->setCurrentIndex(3);

    EXPECT_TRUE(window()._EditDisconnectFromAllKiwiSDRs_Action());
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(panel(k).didManuallyDisconnect) << k;
        EXPECT_FALSE(connectPending(k)) << k;
        EXPECT_EQ(panel(k).LabelStatus->text(), "Disconnected") << k << ": every panel is left idle and says so";
    }
    EXPECT_EQ(window().TabPanel1->currentIndex(), 3) << "no tab is selected";
    EXPECT_FALSE(window().TimerConnectToAll->isActive()) << "the panels not reached yet stay disconnected";
    EXPECT_EQ(status(), "") << "the run's message goes with it";

    // Without a run, it stops nothing and a later run starts from the first panel.
    EXPECT_TRUE(window()._EditDisconnectFromAllKiwiSDRs_Action());
    bar().dispatch("EditConnectToAllKiwiSDRs");
    tick();
    EXPECT_TRUE(connectPending(0));
    EXPECT_TRUE(window().TimerConnectToAll->isActive());
}

// Disconnect All is run from inside panel 1's refusal box, that is, in the middle of a tick.
TEST_F(ReceiverSet, DisconnectAllWhileAPanelsBoxIsOpenEndsTheRunWithoutItsMessage) {
    startWith(3, {{"kiwi-one.example", 8073}, {"abc", 8073}, {"kiwi-three.example", 8073}});
    bar().dispatch("EditConnectToAllKiwiSDRs");
    tick();
    ASSERT_TRUE(connectPending(0));
    services.dialogs.whileOpen = [&] { window()._EditDisconnectFromAllKiwiSDRs_Action(); };
    tick(); // the second panel's address is refused in a box
    services.dialogs.whileOpen = nullptr;
    ASSERT_EQ(services.dialogs.messages.size(), 1);
    EXPECT_FALSE(window().TimerConnectToAll->isActive());
    // The status the tick would have set after the box is not written once the run has ended.
    EXPECT_EQ(status(), "") << "no message of a run that has ended";
    EXPECT_FALSE(connectPending(0));
    EXPECT_FALSE(connectPending(2));
}

// Copy To is enabled only when a source has been remembered and the current tab is a different
// panel.
TEST_F(ReceiverSet, CopyToIsOfferedOnlyForAnotherTabThanTheRememberedOne) {
    startWith(4);
    QAction* copyTo = bar().item("EditCopyToThisReceiver");
    struct Step {
        const char* what;
        std::function<void()> act;
        bool enabled;
    } steps[] = {
        {"before any Copy From, tab 0", [] {}, false},
        {"before any Copy From, tab 3", [&] { window().TabPanel1->setCurrentIndex(3); }, false},
        {"Copy From on tab 2",
         [&] {
             window().TabPanel1->setCurrentIndex(2);
             bar().dispatch("EditCopyFromThisReceiver");
         },
         false},
        {"tab 0 selected", [&] { window().TabPanel1->setCurrentIndex(0); }, true},
        {"after Copy To", [&] { bar().dispatch("EditCopyToThisReceiver"); }, true},
        {"back on tab 2", [&] { window().TabPanel1->setCurrentIndex(2); }, false},
    };
    // Each step acts first and then checks the item. The later steps rely on the state the earlier
    // ones left.
    for (Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(copyTo->isEnabled(), step.enabled);
    }
    EXPECT_EQ(window().rxCopyFrom, 2) << "Copy To keeps the source";
    EXPECT_TRUE(bar().item("EditCopyFromThisReceiver")->isEnabled());
}

// Only panels 0 and 1 get addresses. Panel 1 is the source and panel 2 the target.
TEST_F(ReceiverSet, CopyToGivesTheTargetTheSourcesValuesAsTheyStandNow) {
    startWith(3, {{"kiwi-one.example", 8073}, {"kiwi-two.example", 8074}});
    KiwiContainerControl& source = panel(1);
    KiwiContainerControl& target = panel(2);
    // The target's own stored values of the mode it will be given, and of another mode.
    record(2).lowCut[3] = 300;
    const auto targetLsb = std::make_tuple(record(2).lowCut[2], record(2).hiCut[2], record(2).threshold[2]);
    // Mute is set on the target to show the copy leaves it alone.
    target.CheckBoxMute->setChecked(true);

    window().TabPanel1->setCurrentIndex(1);
    // Copy From only remembers which panel is the source. Its values are read at Copy To, which is
    // why the changes below are copied.
    bar().dispatch("EditCopyFromThisReceiver");
    // Changes after Copy From are copied too.
    source.PopupMenuDeEmphasis->setCurrentIndex(1);
    source.PopupMenuMode->setCurrentIndex(3); // usb
    source.TextFieldFreq->setText("7074");
    source.PopupMenuSquelchTime->setCurrentIndex(2);
    source.OutputVolumeSlider->setValue(640);
    source.SliderAgcThreshold->setValue(-95);
    source.SliderAgcDecay->setValue(400);
    source.SliderSquelch->setValue(12);
    source.SliderAgcSlope->setValue(4);
    source.SliderAgcManualGain->setValue(70);
    // Waterfall gain and floor are moved relative to their current values. The test then compares
    // them with the source record instead of with fixed numbers.
    source.SliderWaterfallGain->setValue(source.SliderWaterfallGain->value() + 3);
    source.SliderWaterfallMinDb->setValue(source.SliderWaterfallMinDb->value() - 4);
    source.CheckBoxReconnect->setChecked(true);
    source.CheckBoxRollover->setChecked(true);
    source.CheckBoxAgc->setChecked(false);
    source.CheckBoxHang->setChecked(true);
    source.CheckBoxUpdateWaterfall->setChecked(!source.CheckBoxUpdateWaterfall->isChecked());
    source.TextFieldIdentity->setText("listener");
    source.TextFieldGeoLocation->setText("JO62");
    source.TextFieldLowCut->setText("250");
    source.TextFieldHighCut->setText("2900");
    source.TextFieldSquelchedDeadSpace->setText("1.5");
    source.TextFieldDelaySamples->setText("480");
    // These snapshots are taken after the source's controls have changed, so they hold what the
    // source shows now and what the untouched panel 0 holds.
    const ModeSettingsClass sourceRecord = record(1);
    const ModeSettingsClass otherRecord = record(0);

    window().TabPanel1->setCurrentIndex(2);
    ASSERT_TRUE(bar().item("EditCopyToThisReceiver")->isEnabled());
    EXPECT_TRUE(bar().dispatch("EditCopyToThisReceiver"));

    // The mode, frequency, address and port all come from the source. Mode 3 is usb and the port
    // is 8074, kiwi-two's.
    const ModeSettingsClass& t = record(2);
    EXPECT_EQ(t.prefsLastMode, 3);
    EXPECT_EQ(t.prefsLastFreq, 7074.0);
    EXPECT_EQ(t.prefsSquelchTime, 2);
    EXPECT_EQ(t.prefsSquelch, 12);
    EXPECT_EQ(t.prefsLastVolume, 640);
    EXPECT_EQ(t.prefsWaterfallGain, sourceRecord.prefsWaterfallGain);
    EXPECT_EQ(t.prefsWaterfallOffset, sourceRecord.prefsWaterfallOffset);
    EXPECT_TRUE(t.prefsReconnect);
    EXPECT_TRUE(t.prefsRollover);
    EXPECT_EQ(t.prefsUpdateWaterfall, sourceRecord.prefsUpdateWaterfall);
    EXPECT_EQ(t.prefsUserName, "listener");
    EXPECT_EQ(t.prefsUserQTH, "JO62");
    EXPECT_EQ(t.prefsLastURL, "kiwi-two.example");
    EXPECT_EQ(t.prefsLastPort, 8074);
    EXPECT_EQ(t.prefsSquelchedDeadSpace, 1.5);
    // The copied mode's stored values are the source's shown ones; the other modes are the target's.
    EXPECT_EQ(t.lowCut[3], 250);
    EXPECT_EQ(t.hiCut[3], 2900);
    EXPECT_EQ(t.threshold[3], -95);
    EXPECT_EQ(t.decay[3], 400);
    EXPECT_EQ(t.slope[3], 4.0);
    EXPECT_EQ(t.manualGain[3], 70);
    EXPECT_FALSE(t.agc[3]);
    EXPECT_TRUE(t.hang[3]);
    // The lsb slot (2) is still the target's own, because only the copied mode's slot is
    // overwritten.
    EXPECT_EQ(std::make_tuple(t.lowCut[2], t.hiCut[2], t.threshold[2]), targetLsb);
    // Panel-only values reach the panel; Mute is not copied.
    EXPECT_EQ(target.PopupMenuDeEmphasis->currentIndex(), 1);
    EXPECT_EQ(target.TextFieldDelaySamples->text(), "480");
    EXPECT_TRUE(target.CheckBoxMute->isChecked());
    EXPECT_FALSE(connectPending(2)) << "a copy connects nothing";
    // The source and the others are untouched.
    EXPECT_EQ(record(1).prefsLastFreq, sourceRecord.prefsLastFreq);
    EXPECT_EQ(record(1).lowCut, sourceRecord.lowCut);
    EXPECT_EQ(record(0).prefsLastURL, otherRecord.prefsLastURL);
    EXPECT_EQ(window().rxCopyFrom, 1);
}

// The wire gives the target a live audio connection. The old pointer is kept to show that the copy
// does not replace it.
TEST_F(ReceiverSet, CopyToAConnectedTargetSendsItsCommandsInTheOrderOfTheList) {
    startWith(2, {{"kiwi-one.example", 8073}, {"kiwi-two.example", 8073}});
    KiwiContainerControl& source = panel(0);
    KiwiContainerControl& target = panel(1);
    ReceiverWire wire;
    wire.attach(target);
    WebsocketsClass* connection = target.audioWebsocket;
    source.PopupMenuDeEmphasis->setCurrentIndex(2);
    source.PopupMenuMode->setCurrentIndex(2); // lsb
    source.PopupMenuSquelchTime->setCurrentIndex(1);
    source.SliderSquelch->setValue(20);
    source.TextFieldLowCut->setText("-2600");
    source.TextFieldHighCut->setText("-200");
    source.TextFieldAddress->setText("kiwi-three.example");
    // Setting the target's squelch to 5 before the copy makes the old and new levels tell apart in
    // the frames. Resetting the wire drops the frames sent so far.
    target.SliderSquelch->setValue(5);
    wire.reset(target);

    window().CopyReceiverAToB(0, 1);

    const QStringList sent = wire.audioFrames(target);
    ASSERT_GE(sent.size(), 6);
    EXPECT_EQ(sent.first(), "SET de_emp=2");
    auto at = [&](const QString& text) { return sent.indexOf(text); };
    // The squelch time goes out with the target's old level, later the copied level.
    const qsizetype oldLevel = at(sent.filter("SET squelch=5 ").value(0));
    const qsizetype newLevel = at(sent.filter("SET squelch=20 ").value(0));
    EXPECT_GT(oldLevel, 0);
    EXPECT_GT(newLevel, oldLevel);
    // The last two: the copied low cut with the loaded high cut, then both copied.
    EXPECT_EQ(sent[sent.size() - 2], "SET mod=lsb low_cut=-2600 high_cut=-100 freq=10000");
    EXPECT_EQ(sent.last(), "SET mod=lsb low_cut=-2600 high_cut=-200 freq=10000");
    // Still joined to its old receiver: the new address waits for the next Connect.
    EXPECT_EQ(target.audioWebsocket, connection);
    EXPECT_EQ(target.TextFieldAddress->text(), "kiwi-three.example");
    EXPECT_FALSE(connectPending(1));
}

// Tab 2 is the source. Each panel's textChanged adds its index to order, which records the order
// in which the copy reaches the others.
TEST_F(ReceiverSet, DuplicateAsksThenCopiesToEveryOtherPanelInTabOrder) {
    startWith(4);
    window().TabPanel1->setCurrentIndex(2);
    panel(2).TextFieldFreq->setText("14070");
    QList<int64_t> order;
    for (int k = 0; k < 4; ++k)
        QObject::connect(panel(k).TextFieldFreq, &QLineEdit::textChanged, [&order, k] { order << k; });

    // Cancelled: nothing anywhere.
    services.dialogs.confirmAnswers = {false};
    EXPECT_TRUE(bar().dispatch("EditDuplicateThisRxToOthers"));
    ASSERT_EQ(services.dialogs.confirmations.size(), 1);
    const ScriptedDialogs::Confirmation& asked = services.dialogs.confirmations[0];
    EXPECT_EQ(asked.title, "Duplicate Receiver");
    EXPECT_EQ(asked.text, "Duplicate this receiver to all others.");
    EXPECT_EQ(asked.explanation, "This cannot be un-done!");
    EXPECT_EQ(asked.actionCaption, "OK");
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(record(0).prefsLastFreq, 10000.0);

    services.dialogs.confirmAnswers = {true};
    EXPECT_TRUE(bar().dispatch("EditDuplicateThisRxToOthers"));
    // The source (2) is skipped and the others follow in tab order.
    EXPECT_EQ(order, (QList<int64_t>{0, 1, 3}));
    for (int k : {0, 1, 3})
        EXPECT_EQ(record(k).prefsLastFreq, 14070.0) << k;
}

// With one panel there is no other panel, but the confirmation is still shown.
TEST_F(ReceiverSet, DuplicateWithOnePanelStillAsksAndCopiesNothing) {
    startWith(1);
    services.dialogs.confirmAnswers = {true};
    const ModeSettingsClass before = record(0);
    EXPECT_TRUE(window()._EditDuplicateThisRxToOthers_Action());
    EXPECT_EQ(services.dialogs.confirmations.size(), 1);
    EXPECT_EQ(record(0).prefsLastFreq, before.prefsLastFreq);
    // Without a remembered source, or onto itself, a copy does nothing (the item is disabled).
    window().rxCopyFrom = -1;
    EXPECT_TRUE(window()._EditCopyToThisReceiver_Action());
    window().CopyReceiverAToB(0, 0);
    window().CopyReceiverAToB(5, 0);
    EXPECT_EQ(record(0).prefsLastFreq, before.prefsLastFreq);
}
