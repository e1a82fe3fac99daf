// The mode menu and the passband and AGC values each mode keeps for itself.
#include "app/App.h"
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace vp {

// Refills the menu from kModeNames in order, so a row's index is the mode number that the settings
// record's per-mode arrays and ChangeSettingsForMode use; it then selects row 0, "am".
void KiwiContainerControl::PopupMenuMode_Open() {
    PopupMenuMode->clear();
    for (const char* name : kModeNames)
        PopupMenuMode->addItem(QString::fromLatin1(name));
    PopupMenuMode->setCurrentIndex(0);
}

void KiwiContainerControl::PopupMenuMode_Change() {
    if (!okForPopupsToRecordChanges)
        return;
    const int row = PopupMenuMode->currentIndex();
    // Clearing the menu runs this handler with row -1, so this check keeps a cleared menu from
    // loading or sending anything.
    if (row < 0)
        return; // only clearing the menu selects no row; it is not a mode
    // While okToSave is false, SaveSettingsForMode stores nothing, so the new mode's values are
    // not written into any record while the controls are being loaded.
    okToSave = false;
    ChangeSettingsForMode(row);
    SendSetModulation();
    record().prefsLastMode = PopupMenuMode->currentIndex();
}

// A mode outside 0 .. kStoredModeEntries-1 changes nothing.
void KiwiContainerControl::ChangeSettingsForMode(int64_t m) {
    if (m < 0 || m >= kStoredModeEntries)
        return;
    okToSave = false;
    const ModeSettingsClass& r = record();
    TextFieldLowCut->setText(numberText(r.lowCut[m]));
    TextFieldHighCut->setText(numberText(r.hiCut[m]));
    CheckBoxAgc->setChecked(r.agc[m]);
    CheckBoxHang->setChecked(r.hang[m]);
    SliderAgcThreshold->setValue(clampToInt(r.threshold[m]));
    // The stored slope is a double and is truncated toward zero before clamping: 2.7 becomes 2.
    SliderAgcSlope->setValue(clampToInt(truncToInt64(r.slope[m])));
    SliderAgcDecay->setValue(clampToInt(r.decay[m]));
    SliderAgcManualGain->setValue(clampToInt(r.manualGain[m]));

    // Each label reads its slider back, so it shows the value after the slider's own range has
    // limited it.
    LabelAgcThreshold->setText("Threshold " + numberText(SliderAgcThreshold->value()) + " dB");
    LabelAgcSlope->setText("Slope " + numberText(SliderAgcSlope->value()) + " dB");
    LabelAgcManualGain->setText("Manual Gain " + numberText(SliderAgcManualGain->value()) + " dB");
    LabelAgcDecay->setText("Decay " + numberText(SliderAgcDecay->value()) + " ms");
    LabelWaterfallGain->setText("Waterfall Gain: " + fixedText(waterfallGain, 2));
    // The offset is shown relative to -120 dB: an offset of 20 reads "Waterfall min -100 db".
    LabelWaterfallMinDb->setText("Waterfall min " + numberText(waterfallOffsetDb - 120) + " db");
    okToSave = true;
}

void KiwiContainerControl::SaveSettingsForMode() {
    const int m = PopupMenuMode->currentIndex();
    // Returns when no mode row is selected or while the controls are still being loaded.
    if (m < 0 || m >= kStoredModeEntries || !okToSave)
        return;
    ModeSettingsClass& r = record();
    r.lowCut[m] = leadingInteger(TextFieldLowCut->text());
    r.hiCut[m] = leadingInteger(TextFieldHighCut->text());
    r.agc[m] = CheckBoxAgc->isChecked();
    r.hang[m] = CheckBoxHang->isChecked();
    r.threshold[m] = SliderAgcThreshold->value();
    r.slope[m] = static_cast<double>(SliderAgcSlope->value());
    r.decay[m] = SliderAgcDecay->value();
    r.manualGain[m] = SliderAgcManualGain->value();
}

} // namespace vp
