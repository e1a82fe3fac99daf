// Connect and Disconnect: the checks and their messages, the one pending connect, the return
// to the receiver used before a rollover, and the volume that Connect applies.
#include "AppFixture.h"
#include "storage/SettingsRecordImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

using namespace vp;
using namespace vp::test;

namespace {

const QString kUrlMessage = "Please enter a valid URL for the KiwiSDR you wish to connect to";
const QString kPortMessage = "Please enter a valid port number for the KiwiSDR you wish to connect to";

class PanelConnect : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        makeRecords();
    }

    static bool connectPending(const KiwiContainerControl& panel) {
        return panel.pendingConnectTimer && panel.pendingConnectTimer->isActive();
    }
};

} // namespace

TEST_F(PanelConnect, ChecksRefuseBadAddressesAndPortsWithTheirMessage) {
    struct Case {
        QString address, port;
        QString message; // "" when the checks pass
    };
    const std::vector<Case> cases = {
        {"abcd", "8073", kUrlMessage},
        {"abcde", "8073", ""},
        {"abcd", "0", kUrlMessage},
        {"kiwi.example", "0", kPortMessage},
        {"kiwi.example", "0.5", kPortMessage},
        {"kiwi.example", "", kPortMessage},
        {"kiwi.example", "abc", kPortMessage},
        {"kiwi.example", "-8073", kPortMessage},
        // A port beyond 65535 would wrap around to another port.
        {"kiwi.example", "65536", kPortMessage},
        {"kiwi.example", "70000", kPortMessage},
        {"kiwi.example", "1", ""},
        {"kiwi.example", "65535", ""},
        {"kiwi.example", "8073abc", ""},
    };
    int k = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.address + " / " + c.port).toStdString());
        KiwiContainerControl panel(k);
        panel.init(0);
        panel.TextFieldAddress->setText(c.address);
        panel.TextFieldPort->setText(c.port);
        panel.OutputVolumeSlider->setValue(350);
        panel.rolloverIndex = 4;
        panel.didManuallyDisconnect = true;
        services.dialogs.messages.clear();
        sound.fake.calls.clear();

        panel.PushButtonConnect_Action();

        if (c.message.isEmpty()) {
            EXPECT_TRUE(services.dialogs.messages.isEmpty());
            EXPECT_TRUE(connectPending(panel));
            EXPECT_EQ(panel.pendingConnectTimer->interval(), 1000);
            EXPECT_TRUE(panel.pendingConnectTimer->isSingleShot());
            EXPECT_EQ(panel.rolloverIndex, 0);
            EXPECT_FALSE(panel.didManuallyDisconnect);
            // The volume as the slider's own handler sets it: 4 x 0.35 for this receiver.
            EXPECT_EQ(sound.fake.callsStartingWith("Volume"), QStringList{QString("Volume(%1,1.4)").arg(k)});
            EXPECT_EQ(record(k).prefsLastVolume, 350);
        } else {
            EXPECT_EQ(services.dialogs.messages, QStringList{c.message});
            EXPECT_FALSE(connectPending(panel));
            EXPECT_EQ(panel.rolloverIndex, 4) << "a refused Connect changes nothing";
            EXPECT_TRUE(panel.didManuallyDisconnect);
            EXPECT_TRUE(sound.fake.callsStartingWith("Volume").isEmpty());
        }
        ++k;
    }
}

TEST_F(PanelConnect, DisconnectCancelsThePendingConnectAndConnectRestartsIt) {
    KiwiContainerControl panel(2);
    panel.init(0);
    panel.TextFieldAddress->setText("kiwi.example");

    panel.PushButtonConnect_Action();
    ASSERT_TRUE(connectPending(panel));
    QTimer* const pending = panel.pendingConnectTimer;

    panel.PushButtonDisconnect_Action();
    EXPECT_FALSE(connectPending(panel));
    EXPECT_TRUE(panel.didManuallyDisconnect);

    // Pushed from code (as connect-all's counterpart and the schedules do) it cancels too.
    panel.PushButtonConnect_Action();
    panel.PushDisconnectButton();
    EXPECT_FALSE(connectPending(panel));

    // Two Connects make one pending connect; Connect's own disconnect does not cancel it.
    panel.PushButtonConnect_Action();
    panel.PushButtonConnect_Action();
    EXPECT_TRUE(connectPending(panel));
    EXPECT_EQ(panel.pendingConnectTimer, pending) << "one pending-connect timer per panel";

    // Other requesters go through the same timer with their own delay.
    panel.RequestConnect(60000 + 3000 * 2);
    EXPECT_EQ(panel.pendingConnectTimer->interval(), 66000);
    panel.PushButtonDisconnect_Action();
    EXPECT_FALSE(connectPending(panel)) << "a manual Disconnect ends the wait for a reconnect";
}

TEST_F(PanelConnect, DisconnectWithinTheSecondLeavesThePanelDisconnected) {
    // Real time: the pending connect fires after 1000 ms unless Disconnect comes first.
    KiwiContainerControl panel(3);
    panel.init(0);
    panel.TextFieldAddress->setText("kiwi.example");

    panel.PushButtonConnect_Action();
    QSignalSpy fired(panel.pendingConnectTimer, &QTimer::timeout);
    QTimer::singleShot(300, &panel, [&panel] { panel.PushButtonDisconnect_Action(); });
    EXPECT_FALSE(fired.wait(1400));
    EXPECT_EQ(fired.count(), 0);

    panel.PushButtonConnect_Action();
    EXPECT_TRUE(fired.wait(2000));
    EXPECT_EQ(fired.count(), 1);
    EXPECT_FALSE(connectPending(panel));
}

TEST_F(PanelConnect, ConnectReturnsToTheReceiverUsedBeforeARollover) {
    KiwiContainerControl panel(4);
    panel.init(0);
    panel.TextFieldAddress->setText("rollover.example");
    panel.TextFieldPort->setText("8075");
    panel.beforeRolloverUrl = "home.example";
    panel.beforeRolloverPort = "8074";

    // Rollover clear: fields and saved values stay.
    panel.PushButtonConnect_Action();
    EXPECT_EQ(panel.TextFieldAddress->text(), "rollover.example");
    EXPECT_EQ(panel.beforeRolloverUrl, "home.example");
    EXPECT_EQ(panel.beforeRolloverPort, "8074");

    // Rollover ticked: Connect's disconnect puts them back before the connect runs.
    panel.CheckBoxRollover->setChecked(true);
    panel.PushButtonConnect_Action();
    EXPECT_EQ(panel.TextFieldAddress->text(), "home.example");
    EXPECT_EQ(panel.TextFieldPort->text(), "8074");
    EXPECT_EQ(record(4).prefsLastURL, "home.example");
    EXPECT_EQ(record(4).prefsLastPort, 8074);
    EXPECT_TRUE(panel.beforeRolloverUrl.isEmpty());
    EXPECT_TRUE(panel.beforeRolloverPort.isEmpty());
    EXPECT_TRUE(connectPending(panel)) << "Connect's own disconnect comes before its request";
}

TEST_F(PanelConnect, VolumeDeviceAndTooltips) {
    sound.fake.devices = {{"Speakers", 0, 2}, {"Headset", 1, 2}};
    application->BuildSoundDevices();
    KiwiContainerControl panel(5);
    panel.init(0);
    sound.fake.calls.clear();

    panel.OutputVolumeSlider->setValue(250);
    EXPECT_EQ(sound.fake.calls, QStringList{"Volume(5,1)"});
    EXPECT_EQ(record(5).prefsLastVolume, 250);

    sound.fake.calls.clear();
    panel.SoundOutputPopupMenu->setCurrentIndex(1); // "Speakers" (rows are sorted by name)
    EXPECT_EQ(sound.fake.calls, (QStringList{"Stop(5)", "Start(0,5,0.25)"}));
    EXPECT_EQ(record(5).defaultSoundOutputDevice, "Speakers");

    // Entering and leaving the two controls shows and hides their tooltips without side effects.
    panel.OutputVolumeSlider_MouseEnter();
    panel.OutputVolumeSlider_MouseExit();
    panel.SoundOutputPopupMenu_MouseEnter();
    panel.SoundOutputPopupMenu_MouseExit();
    EXPECT_EQ(panel.OutputVolumeSlider->value(), 250);
}
