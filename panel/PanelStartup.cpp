// Bringing a panel into line with its settings record: init once at start, UpdateFields after
// a reload of the records. Every load is an assignment to a control, whose handler stores the
// value back and, once connected, sends it to the receiver.
#include "app/App.h"
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace vp {

namespace {

// A stored mode the menu has no row for (files can hold any number) reads as "am", in the
// record too, so that the menu, the record and the per-mode memory agree.
int64_t usableMode(ModeSettingsClass& r, int64_t mode) {
    if (r.prefsLastMode < 0 || r.prefsLastMode >= kModeRows)
        r.prefsLastMode = 0;
    return (mode >= 0 && mode < kModeRows) ? mode : 0;
}

} // namespace

void KiwiContainerControl::init(int64_t mode) {
    PopupMenuMode->setCurrentIndex(static_cast<int>(usableMode(record(), mode)));

    ChangeSettingsForMode(record().prefsLastMode);
    okToSave = true;

    QPalette palette = LabelStreaming->palette();
    palette.setColor(QPalette::WindowText, QColor(150, 150, 150));
    LabelStreaming->setPalette(palette);

    if (record().prefsUseNetworking) {
        InitNetworking();
        CheckBoxNetwork->setChecked(true);
    }
    loadSharedFields();
    TextFieldSquelchedDeadSpace->setText(fixedText(record().prefsSquelchedDeadSpace, 1));

    // The silence never changes: every panel shares one copy of it.
    static const QByteArray silence(500000, '\0');
    kiwiSoundSamplesMB = silence;
    InitSoundStuff();
    CheckBoxUpdateWaterfall->setChecked(record().prefsUpdateWaterfall);
    LFCR = QStringLiteral("\r\n");
}

void KiwiContainerControl::UpdateFields() {
    PopupMenuMode->setCurrentIndex(static_cast<int>(usableMode(record(), record().prefsLastMode)));
    ChangeSettingsForMode(record().prefsLastMode);
    if (record().prefsUseNetworking) {
        // A running link is left as it is; one not running starts as a tick starts it.
        InitNetworking();
        CheckBoxNetwork->setChecked(true);
    } else {
        // A reload whose record has the link off ends the link, as the user's clearing of the
        // box does, so box, link and record agree.
        CheckBoxNetwork->setChecked(false);
    }
    loadSharedFields();
    CheckBoxUpdateWaterfall->setChecked(record().prefsUpdateWaterfall);
    TextFieldSquelchedDeadSpace->setText(fixedText(record().prefsSquelchedDeadSpace, 1));
}

void KiwiContainerControl::loadSharedFields() {
    // Each step reads the record afresh: the handlers of earlier steps may have changed it.
    CheckBoxReconnect->setChecked(record().prefsReconnect);
    CheckBoxRollover->setChecked(record().prefsRollover);
    CheckBoxPlayThru->setChecked(record().prefsPlayThru > 0);
    TextFieldAddress->setText(record().prefsLastURL);
    TextFieldPort->setText(numberText(record().prefsLastPort));
    TextFieldIdentity->setText(record().prefsUserName);
    TextFieldGeoLocation->setText(record().prefsUserQTH);
    TextFieldFreq->setText(numberText(record().prefsLastFreq));
    SliderWaterfallGain->setValue(clampToInt(record().prefsWaterfallGain));
    SliderWaterfallMinDb->setValue(clampToInt(record().prefsWaterfallOffset));

    // The waterfall follows its sliders even when a slider kept its value and ran no handler.
    waterfallGain = SliderWaterfallGain->value() / 100.0;
    waterfallOffsetDb = 200 - SliderWaterfallMinDb->value();
    LabelWaterfallGain->setText("Waterfall Gain: " + fixedText(waterfallGain, 2));
    LabelWaterfallMinDb->setText("Waterfall min " + numberText(waterfallOffsetDb - 120) + " db");

    OutputVolumeSlider->setValue(clampToInt(record().prefsLastVolume));
    const int64_t squelchTime = record().prefsSquelchTime;
    PopupMenuSquelchTime->setCurrentIndex(
        squelchTime >= 0 && squelchTime < PopupMenuSquelchTime->count() ? static_cast<int>(squelchTime) : 0);
    SliderSquelch->setValue(clampToInt(record().prefsSquelch));
    LabelSquelch->setText("Squelch " + numberText(SliderSquelch->value()) + " dB");
}

} // namespace vp
