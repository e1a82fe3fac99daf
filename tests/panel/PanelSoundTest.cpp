#include "AppFixture.h"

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

    sound.fake.calls.clear();
    application->settings(3).defaultSoundOutputDevice = "Gone";
    KiwiContainerControl missing(3);
    missing.init(0);
    EXPECT_EQ(missing.SoundOutputPopupMenu->currentIndex(), 0);
    EXPECT_EQ(application->settings(3).defaultSoundOutputDevice, "Built-in");
}

TEST_F(PanelSound, NoDeviceAtAllStartsNothingAndKeepsTheSavedName) {
    devices({{"Microphone", 1, 0}});
    application->settings(1).defaultSoundOutputDevice = "Unplugged Headset";
    KiwiContainerControl panel(1);
    panel.init(0);
    EXPECT_EQ(panel.SoundOutputPopupMenu->count(), 0);
    EXPECT_TRUE(sound.fake.callsStartingWith("Start").isEmpty());
    EXPECT_EQ(application->settings(1).defaultSoundOutputDevice, "Unplugged Headset");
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
