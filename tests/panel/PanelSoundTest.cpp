#include "AppFixture.h"
#include "SoundBody.h"

#include <QComboBox>
#include <QSlider>

using namespace vp;
using namespace vp::test;

namespace {

class PanelSound : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        makeRecords();
    }
    void devices(std::vector<FakeKiwiSupport::Device> list) {
        sound.fake.devices = std::move(list);
        application->BuildSoundDevices();
        sound.fake.calls.clear();
    }
    QStringList rows(const KiwiContainerControl& panel) {
        QStringList names;
        for (int i = 0; i < panel.SoundOutputPopupMenu->count(); ++i)
            names << panel.SoundOutputPopupMenu->itemText(i);
        return names;
    }
};

const std::vector<FakeKiwiSupport::Device> kFourDevices = {
    {"Speakers", 0, 2}, {"Microphone", 1, 0}, {"Headset", 1, 2}, {"Line Out", 0, 2}};

} // namespace

TEST_F(PanelSound, DeviceListsAreSortedByNameWithLibraryOrdinals) {
    devices(kFourDevices);
    EXPECT_EQ(application->soundOutputDeviceIDs, (std::vector<int64_t>{2, 3, 0}));
    EXPECT_EQ(application->soundOutputDevSorted, (std::vector<int64_t>{1, 2, 0}));
    EXPECT_EQ(application->soundInputDeviceIDs, (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(application->soundInputDevSorted, (std::vector<int64_t>{1, 0}));

    application->settings(1).defaultSoundOutputDevice = "Line Out";
    application->settings(1).prefsLastVolume = 250;
    KiwiContainerControl panel(1);
    panel.init(0);
    EXPECT_EQ(rows(panel), (QStringList{"Headset", "Line Out", "Speakers"}));
    EXPECT_EQ(panel.SoundOutputPopupMenu->currentText(), "Line Out");
    // Started once, on the ordinal of "Line Out" among the output devices (2): neither its
    // index in the device list (3) nor its row (1). The saved name survived the menu fill.
    EXPECT_EQ(sound.fake.callsStartingWith("Start"), QStringList{"Start(2,1,0.25)"});
    EXPECT_EQ(application->settings(1).defaultSoundOutputDevice, "Line Out");

    sound.fake.calls.clear();
    panel.SoundOutputPopupMenu->setCurrentIndex(2);
    EXPECT_EQ(sound.fake.calls, (QStringList{"Stop(1)", "Start(0,1,0.25)"}));
    EXPECT_EQ(application->settings(1).defaultSoundOutputDevice, "Speakers");
}

TEST_F(PanelSound, SavedNameMatchingTwoRowsOrNone) {
    devices({{"USB Audio", 0, 2}, {"Built-in", 0, 2}, {"USB Audio", 0, 1}});
    application->settings(2).defaultSoundOutputDevice = "USB Audio";
    KiwiContainerControl twice(2);
    twice.init(0);
    EXPECT_EQ(twice.SoundOutputPopupMenu->currentIndex(), 2) << "the later of two equal rows wins";
    EXPECT_EQ(sound.fake.callsStartingWith("Start"), QStringList{"Start(2,2,1)"});

    EXPECT_EQ(twice.NoticeText(PanelNotice::SoundDevice), "");
}

TEST_F(PanelSound, ASavedDeviceMissingAtStartIsToldAndKeptUntilARowIsChosen) {
    devices({{"USB Audio", 0, 2}, {"Built-in", 0, 2}});
    application->settings(3).defaultSoundOutputDevice = "Gone";
    application->settings(4).defaultSoundOutputDevice = "Gone";
    KiwiContainerControl missing(3);
    missing.init(0);
    // The first row plays for this run; the saved name stays for the next start.
    EXPECT_EQ(missing.SoundOutputPopupMenu->currentIndex(), 0);
    EXPECT_EQ(sound.fake.callsStartingWith("Start"), QStringList{"Start(1,3,1)"});
    EXPECT_EQ(application->settings(3).defaultSoundOutputDevice, "Gone");
    EXPECT_EQ(missing.NoticeText(PanelNotice::SoundDevice), "Sound device \"Gone\" is missing; playing on \"Built-in\"");
    EXPECT_EQ(missing.LabelNotice->text(), missing.NoticeText(PanelNotice::SoundDevice));

    // A second panel says the same of its own. The user's choice of the row shown in its place
    // makes that row the panel's device, saved; a row changed by code confirms nothing.
    KiwiContainerControl other(4);
    other.init(0);
    EXPECT_EQ(other.NoticeText(PanelNotice::SoundDevice), missing.NoticeText(PanelNotice::SoundDevice));
    emit other.SoundOutputPopupMenu->activated(0); // as a click on the row shown
    EXPECT_EQ(application->settings(4).defaultSoundOutputDevice, "Built-in");
    EXPECT_EQ(other.NoticeText(PanelNotice::SoundDevice), "");
    // A row the user picks is saved as always, and the panel says no more of the missing one.
    missing.SoundOutputPopupMenu->setCurrentIndex(1);
    EXPECT_EQ(application->settings(3).defaultSoundOutputDevice, "USB Audio");
    EXPECT_EQ(missing.NoticeText(PanelNotice::SoundDevice), "");
    missing.SoundOutputPopupMenu->setCurrentIndex(0);
    EXPECT_EQ(application->settings(3).defaultSoundOutputDevice, "Built-in");
    const QStringList starts = sound.fake.callsStartingWith("Start");
    emit missing.SoundOutputPopupMenu->activated(0); // the row shown, with no device missing
    EXPECT_EQ(sound.fake.callsStartingWith("Start"), starts) << "nothing starts again";
}

TEST_F(PanelSound, NoDeviceAtAllStartsNothingKeepsTheSavedNameAndSaysSo) {
    devices({{"Microphone", 1, 0}});
    application->settings(1).defaultSoundOutputDevice = "Unplugged Headset";
    KiwiContainerControl panel(1);
    panel.init(0);
    EXPECT_EQ(panel.SoundOutputPopupMenu->count(), 0);
    EXPECT_TRUE(sound.fake.callsStartingWith("Start").isEmpty());
    EXPECT_EQ(application->settings(1).defaultSoundOutputDevice, "Unplugged Headset");
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundDevice),
              "Sound device \"Unplugged Headset\" is missing; no device to play on");

    KiwiContainerControl fresh(2);
    fresh.init(0);
    EXPECT_EQ(fresh.NoticeText(PanelNotice::SoundDevice), "No sound device to play on");
}

TEST_F(PanelSound, ADeviceThatCannotPlayIsToldWithItsReasonWhileItFails) {
    devices(kFourDevices); // rows Headset, Line Out, Speakers; "Headset" is output 1
    sound.fake.failingDevices[1] = "Device unavailable";
    application->settings(1).defaultSoundOutputDevice = "Headset";
    KiwiContainerControl panel(1);
    panel.init(0);
    const QString cannot = "Sound device \"Headset\" cannot play: Device unavailable";
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundDevice), cannot);
    EXPECT_EQ(application->settings(1).defaultSoundOutputDevice, "Headset");

    // Blocks go on coming (the layer tries the device again with them); the panel goes on
    // saying it, and says no more once a block plays.
    panel.audioRate = 12000;
    const auto frame = [&] { panel.ParseSoundData(soundBody(0x80, 1, 1000, std::vector<int16_t>(512, 7))); };
    frame();
    frame();
    EXPECT_EQ(sound.fake.blocks.size(), 2u) << "the blocks still go to the layer";
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundDevice), cannot);
    sound.fake.problems.erase(1); // the device came back
    frame();
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundDevice), "");

    // A device that fails when it wakes after a rest is told the same way, with its reason.
    sound.fake.problems[1] = "Unanticipated host error";
    frame();
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundDevice),
              "Sound device \"Headset\" cannot play: Unanticipated host error");

    // Another row: what that device does is told instead.
    panel.SoundOutputPopupMenu->setCurrentIndex(2);
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundDevice), "");
    panel.SoundOutputPopupMenu->setCurrentIndex(0);
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundDevice), cannot);
    // The device frees up before any block came: the first block opens and plays it.
    sound.fake.problems.erase(1);
    frame();
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundDevice), "");

    // Missing and the stand-in cannot play: both are said.
    application->settings(2).defaultSoundOutputDevice = "Gone";
    sound.fake.failingDevices[1] = "Device unavailable";
    KiwiContainerControl standIn(2);
    standIn.init(0);
    EXPECT_EQ(standIn.NoticeText(PanelNotice::SoundDevice),
              "Sound device \"Gone\" is missing; playing on \"Headset\"; " + cannot);
}

// A receiver that announces a rate the sound layer does not play is heard nowhere: the notice
// line says why, until a playable rate comes or the panel connects again.
TEST_F(PanelSound, SoundAtARateThatIsNotPlayedIsTold) {
    devices(kFourDevices);
    KiwiContainerControl panel(1);
    panel.init(0);
    const struct {
        const char* message;
        QString notice;
    } cases[] = {
        {"audio_rate=500", "Sound at 500/s is not played (rates 1000 to 400000 are)"},
        {"audio_rate=12000", ""},
        {"audio_rate=999.9", "Sound at 999/s is not played (rates 1000 to 400000 are)"}, // whole samples, as the layer takes them
        {"audio_rate=1000", ""},
    };
    for (const auto& c : cases) {
        panel.ParseMessage(c.message);
        EXPECT_EQ(panel.NoticeText(PanelNotice::SoundRate), c.notice) << c.message;
    }
    panel.ParseMessage("audio_rate=250");
    EXPECT_EQ(panel.LabelNotice->text(), "Sound at 250/s is not played (rates 1000 to 400000 are)");
    sound.fake.blocks.clear();
    panel.ParseSoundData(soundBody(0x80, 1, 1000, std::vector<int16_t>(512, 7)));
    ASSERT_EQ(sound.fake.blocks.size(), 1u);
    EXPECT_EQ(sound.fake.blocks[0].rate, 250) << "the block still goes to the layer, which drops it";
    panel.DoConnect(); // the address field holds no host: nothing connects, the notice goes
    EXPECT_EQ(panel.NoticeText(PanelNotice::SoundRate), "");
}

TEST_F(PanelSound, VolumeUsesOneScaleAndStoresTheSliderPosition) {
    devices(kFourDevices);
    KiwiContainerControl panel(1);
    panel.init(0);
    sound.fake.calls.clear();
    panel.SetOutputVolume(0.25);
    EXPECT_EQ(sound.fake.calls, QStringList{"Volume(1,1)"});
    EXPECT_EQ(application->settings(1).prefsLastVolume, 250);
    for (int slider = 0; slider <= 1000; ++slider) {
        panel.SetOutputVolume(slider / 1000.0);
        ASSERT_EQ(application->settings(1).prefsLastVolume, slider);
    }
}

TEST_F(PanelSound, PrimingNeverReadsPastTheSilence) {
    KiwiContainerControl panel(1);
    panel.init(0);
    struct Case {
        double rate;
        std::vector<int64_t> counts;
        int64_t passedRate;
    } cases[] = {
        {12000.0, {-999, 12000}, 12000},
        {12000.7, {-999, 12000}, 12000},
        {300000.0, {-999, 250000, 50000}, 300000},
        {1e15, {-999, 250000, 150000}, 1000000000000000},
        {-5.0, {-999}, -5},
        {0.0, {-999}, 0},
    };
    for (const Case& c : cases) {
        sound.fake.blocks.clear();
        panel.audioRate = c.rate;
        panel.PrimeSoundOutputBuffer();
        std::vector<int64_t> counts;
        for (const auto& block : sound.fake.blocks) {
            counts.push_back(block.count);
            EXPECT_EQ(block.rate, c.passedRate);
            EXPECT_EQ(block.receiver, 1);
            EXPECT_TRUE(block.samples.count('\0') == block.samples.size());
        }
        EXPECT_EQ(counts, c.counts) << c.rate;
    }
}
