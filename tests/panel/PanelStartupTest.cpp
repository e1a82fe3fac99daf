/*
 * Checks how a panel built for settings record k fills its controls, and which stored values it
 * shows, corrects or ignores. SetUp builds the records with makeRecords before each test, so a
 * test can change record(k) before the panel is made. Constructing a panel fills the mode menu but
 * applies no stored mode; init does that, with the mode passed to it choosing which per-mode
 * entries load. Later menu changes, ChangeSettingsForMode and SaveSettingsForMode move values
 * between the controls and the record, and okToSave gates the store.
 */
#include "AppFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

using namespace vp;
using namespace vp::test;

namespace {

class PanelStartup : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        makeRecords();
    }
};

} // namespace

TEST_F(PanelStartup, DefaultsFillEveryControl) {
    KiwiContainerControl panel(1);
    panel.init(record(1).prefsLastMode);

    EXPECT_EQ(panel.PopupMenuMode->currentText(), "am");
    EXPECT_EQ(panel.TextFieldLowCut->text(), "-5000");
    EXPECT_EQ(panel.TextFieldHighCut->text(), "5000");
    EXPECT_TRUE(panel.CheckBoxAgc->isChecked());
    EXPECT_FALSE(panel.CheckBoxHang->isChecked());
    EXPECT_EQ(panel.SliderAgcThreshold->value(), -130);
    EXPECT_EQ(panel.LabelAgcThreshold->text(), "Threshold -130 dB");
    EXPECT_EQ(panel.LabelAgcSlope->text(), "Slope 6 dB");
    EXPECT_EQ(panel.LabelAgcDecay->text(), "Decay 1000 ms");
    EXPECT_EQ(panel.LabelAgcManualGain->text(), "Manual Gain 50 dB");
    EXPECT_EQ(panel.TextFieldFreq->text(), "10000");
    EXPECT_EQ(panel.TextFieldPort->text(), "8073");
    EXPECT_EQ(panel.OutputVolumeSlider->value(), 1000);
    EXPECT_EQ(panel.waterfallGain, 1.0);
    EXPECT_EQ(panel.waterfallOffsetDb, 0);
    EXPECT_EQ(panel.LabelWaterfallGain->text(), "Waterfall Gain: 1.00");
    EXPECT_EQ(panel.LabelWaterfallMinDb->text(), "Waterfall min -120 db");
    EXPECT_EQ(panel.LabelSquelch->text(), "Squelch 0 dB");
    EXPECT_EQ(panel.TextFieldSquelchedDeadSpace->text(), "0.0");
    EXPECT_TRUE(panel.CheckBoxUpdateWaterfall->isChecked());
    for (QCheckBox* box :
         {panel.CheckBoxNetwork, panel.CheckBoxReconnect, panel.CheckBoxRollover, panel.CheckBoxPlayThru})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(panel.okToSave);
    EXPECT_EQ(panel.LFCR, "\r\n");
    EXPECT_EQ(panel.kiwiSoundSamplesMB.size(), 500000);
    EXPECT_EQ(panel.soundDelayLine.delay(), 0);
    EXPECT_EQ(panel.LabelStreaming->palette().color(QPalette::WindowText), QColor(150, 150, 150));
    EXPECT_EQ(panel.audioWebsocket, nullptr) << "starting a panel connects nothing";
}

TEST_F(PanelStartup, LabelsFollowSlidersThatKeptTheirLayoutValues) {
    // 222, 21 and 200 are the sliders' own layout values: their handlers do not run, the
    // labels and the waterfall mapping must follow anyway.
    record(1).prefsWaterfallGain = 222;
    record(1).prefsSquelch = 21;
    KiwiContainerControl panel(1);
    panel.init(0);
    // waterfallGain is the gain slider's value over 100, so 222 gives 2.22, which the label shows
    // with two decimals.
    EXPECT_DOUBLE_EQ(panel.waterfallGain, 2.22);
    EXPECT_EQ(panel.LabelWaterfallGain->text(), "Waterfall Gain: 2.22");
    EXPECT_EQ(panel.LabelSquelch->text(), "Squelch 21 dB");

    record(2).prefsWaterfallOffset = 137;
    KiwiContainerControl other(2);
    other.init(0);
    // The offset slider counts down from 200: 137 gives 200 − 137 = 63, and the label shows -120 +
    // 63 = -57.
    EXPECT_EQ(other.waterfallOffsetDb, 63);
    EXPECT_EQ(other.LabelWaterfallMinDb->text(), "Waterfall min -57 db");
}

TEST_F(PanelStartup, StoredModeAndItsOwnValuesAreShown) {
    ModeSettingsClass& r = record(3);
    r.prefsLastMode = 3;
    r.lowCut[3] = 300;
    r.hiCut[3] = 2700;
    r.agc[3] = false;
    r.hang[3] = true;
    r.threshold[3] = -90;
    r.slope[3] = 6.9;
    r.decay[3] = 250;
    r.manualGain[3] = 80;
    r.prefsSquelchedDeadSpace = 1.25;
    KiwiContainerControl panel(3);
    // init receives the record's mode, 3, so the per-mode arrays are read at index 3 and the menu
    // shows that row.
    panel.init(r.prefsLastMode);
    EXPECT_EQ(panel.PopupMenuMode->currentText(), "usb");
    EXPECT_EQ(panel.TextFieldLowCut->text(), "300");
    EXPECT_EQ(panel.TextFieldHighCut->text(), "2700");
    EXPECT_FALSE(panel.CheckBoxAgc->isChecked());
    EXPECT_TRUE(panel.CheckBoxHang->isChecked());
    EXPECT_EQ(panel.SliderAgcThreshold->value(), -90);
    EXPECT_EQ(panel.SliderAgcSlope->value(), 6) << "a stored slope is cut toward zero";
    EXPECT_EQ(panel.LabelAgcSlope->text(), "Slope 6 dB");
    EXPECT_EQ(panel.SliderAgcDecay->value(), 250);
    EXPECT_EQ(panel.SliderAgcManualGain->value(), 80);
    EXPECT_EQ(r.prefsLastMode, 3);
    // The stored 1.25 is shown with one decimal, so its text reads back as 1.3, not 1.25.
    EXPECT_EQ(panel.TextFieldSquelchedDeadSpace->text().toDouble(), 1.3);
}

// Each stored value outside its control's range lands on a valid row or slider end instead of
// leaving a menu with no selection: mode 15 and squelch time 9 fall to row 0, gain 600 stops at
// the slider's 500, volume -7 at 0, and threshold -200 shows -130.
TEST_F(PanelStartup, OutOfRangeStoredValuesNeverSelectNoRow) {
    ModeSettingsClass& r = record(4);
    r.prefsLastMode = 15;
    r.prefsSquelchTime = 9;
    r.prefsWaterfallGain = 600;
    r.prefsLastVolume = -7;
    r.threshold[0] = -200;
    r.prefsUpdateWaterfall = false;
    KiwiContainerControl panel(4);
    panel.init(r.prefsLastMode);
    EXPECT_EQ(panel.PopupMenuMode->currentIndex(), 0);
    EXPECT_EQ(r.prefsLastMode, 0) << "menu, record and per-mode memory agree on the mode";
    EXPECT_EQ(panel.PopupMenuSquelchTime->currentIndex(), 0);
    EXPECT_EQ(panel.SliderWaterfallGain->value(), 500);
    EXPECT_EQ(panel.LabelWaterfallGain->text(), "Waterfall Gain: 5.00");
    EXPECT_EQ(panel.OutputVolumeSlider->value(), 0);
    EXPECT_EQ(panel.SliderAgcThreshold->value(), -130);
    // The steps after the odd values still ran.
    EXPECT_FALSE(panel.CheckBoxUpdateWaterfall->isChecked());
    EXPECT_EQ(panel.LFCR, "\r\n");

    // Mode -1, mode 12 (one past the last of the menu's 12 rows) and 4294967295 all fall to row 0.
    for (int64_t mode : {int64_t{-1}, int64_t{12}, int64_t{4294967295}}) {
        record(5).prefsLastMode = mode;
        KiwiContainerControl another(5);
        another.init(mode);
        EXPECT_EQ(another.PopupMenuMode->currentIndex(), 0) << mode;
    }
}

// ChangeSettingsForMode ignores 20 and -1, even though the record holds an entry at index 20: the
// low cut keeps its default and okToSave is left true.
TEST_F(PanelStartup, ModeMemoryLoadsAndStoresOnlyRealModes) {
    KiwiContainerControl panel(6);
    panel.init(0);
    record(6).lowCut[20] = 111;
    panel.ChangeSettingsForMode(20);
    panel.ChangeSettingsForMode(-1);
    EXPECT_EQ(panel.TextFieldLowCut->text(), "-5000");
    EXPECT_TRUE(panel.okToSave);

    // Entries 12..19 load, but the store follows the menu's row.
    record(6).lowCut[13] = -4321;
    panel.ChangeSettingsForMode(13);
    EXPECT_EQ(panel.TextFieldLowCut->text(), "-4321");
    panel.TextFieldHighCut->setText("2700.9");
    // The store goes to the menu's row, still 0, not to the 13 that was loaded; the text "2700.9"
    // is stored cut to 2700.
    panel.SaveSettingsForMode();
    EXPECT_EQ(record(6).lowCut[0], -4321);
    EXPECT_EQ(record(6).hiCut[0], 2700);
    EXPECT_EQ(record(6).lowCut[13], -4321);

    // With okToSave false SaveSettingsForMode stores nothing, so "-2700.9" never reaches hiCut[0].
    panel.okToSave = false;
    panel.TextFieldHighCut->setText("-2700.9");
    panel.SaveSettingsForMode();
    EXPECT_EQ(record(6).hiCut[0], 2700) << "nothing is stored while a mode loads";
}

TEST_F(PanelStartup, ModeMenuOpeningIsNotASwitch) {
    record(7).prefsLastMode = 3;
    KiwiContainerControl panel(7);
    // Building the panel fills the 12-row menu on row 0 without touching the stored mode 3, so
    // filling the menu does not count as a user switch.
    EXPECT_EQ(panel.PopupMenuMode->count(), 12);
    EXPECT_EQ(panel.PopupMenuMode->currentIndex(), 0);
    EXPECT_EQ(record(7).prefsLastMode, 3);
    // A switch after opening loads the new mode's values and records it.
    panel.init(3);
    panel.PopupMenuMode->setCurrentIndex(2);
    EXPECT_EQ(record(7).prefsLastMode, 2);
    EXPECT_EQ(panel.TextFieldLowCut->text(), "-2700");
    EXPECT_EQ(panel.TextFieldHighCut->text(), "-100");
}
