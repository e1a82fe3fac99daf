// Handlers of the panel's tuning, receiver-setting, connection, output, link and waterfall
// controls. Each runs when its control's value changes, by the user or from code, and does at
// most three things in this order: pass the value on to the receiver, rewrite the control's
// value label, store the value in the receiver's settings record.
#include "app/App.h"
#include "app/Numbers.h"
#include "audio/UdpLink.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"
#include "platform/Services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace vp {

namespace {

constexpr int kConnectDelayMilliseconds = 1000;
constexpr int kAddressPrefixLength = 7; // "http://"
constexpr int kAddressRestLength = 200;

QString agcLabel(const char* name, int value, const char* unit) {
    return QString::fromLatin1(name) + numberText(value) + QString::fromLatin1(unit);
}

// "http://host:port" in the address field: the host stays in the field, the port goes to the
// port field. Empty pieces do not count, so that "http://host:" keeps the text until a port
// follows. False when the text is no such address.
bool splitAddressIntoFields(KiwiContainerControl& panel) {
    const QString text = panel.TextFieldAddress->text();
    if (!text.startsWith(QLatin1String("http://")))
        return false;
    const QString rest = text.mid(kAddressPrefixLength, kAddressRestLength);
    const QStringList parts = rest.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return false;
    const QString host = parts[0];
    const QString port = numberText(leadingNumber(parts[1]));
    panel.TextFieldAddress->setText(host); // runs the field's handler, which stores the host
    panel.record().prefsLastURL = host;
    panel.TextFieldPort->setText(port); // its handler stores the port
    return true;
}

// How many characters an edit put into a text: what lies between the part it kept at the
// start and the part it kept at the end.
qsizetype insertedLength(const QString& before, const QString& after) {
    qsizetype head = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return after.size() - head - tail;
}

} // namespace

// ---- AGC family: all six AGC values go out together, then the label, then the mode's store.

void KiwiContainerControl::CheckBoxAgc_Action() {
    SendSetAGC();
    SaveSettingsForMode();
}

void KiwiContainerControl::CheckBoxHang_Action() {
    SendSetAGC();
    SaveSettingsForMode();
}

void KiwiContainerControl::SliderAgcThreshold_ValueChanged() {
    SendSetAGC();
    LabelAgcThreshold->setText(agcLabel("Threshold ", SliderAgcThreshold->value(), " dB"));
    SaveSettingsForMode();
}

void KiwiContainerControl::SliderAgcSlope_ValueChanged() {
    SendSetAGC();
    LabelAgcSlope->setText(agcLabel("Slope ", SliderAgcSlope->value(), " dB"));
    SaveSettingsForMode();
}

void KiwiContainerControl::SliderAgcDecay_ValueChanged() {
    SendSetAGC();
    LabelAgcDecay->setText(agcLabel("Decay ", SliderAgcDecay->value(), " ms"));
    SaveSettingsForMode();
}

void KiwiContainerControl::SliderAgcManualGain_ValueChanged() {
    SendSetAGC();
    LabelAgcManualGain->setText(agcLabel("Manual Gain ", SliderAgcManualGain->value(), " dB"));
    SaveSettingsForMode();
}

// ---- Passband and frequency.

void KiwiContainerControl::TextFieldLowCut_TextChange() {
    SendSetModulation();
    SaveSettingsForMode();
}

void KiwiContainerControl::TextFieldHighCut_TextChange() {
    SendSetModulation();
    SaveSettingsForMode();
}

void KiwiContainerControl::TextFieldFreq_TextChange() {
    SendSetModulation();
    SaveSettingsForMode();
    ModeSettingsClass& r = record();
    r.prefsLastFreq = leadingNumber(TextFieldFreq->text());
    if (CheckBoxNetwork->isChecked())
        SendFrequency(r.prefsLastFreq * 1000.0);
}

// The wheel steps a field's number: 1 kHz per notch for the frequency, 10 Hz for a cut. The
// new text runs the field's own handler; the event stays unconsumed.
bool KiwiContainerControl::TextFieldFreq_MouseWheel(int, int, int, int deltaY) {
    TextFieldFreq->setText(numberText(leadingNumber(TextFieldFreq->text()) + deltaY));
    return false;
}

bool KiwiContainerControl::TextFieldLowCut_MouseWheel(int, int, int, int deltaY) {
    const int64_t step = 10 * static_cast<int64_t>(deltaY);
    TextFieldLowCut->setText(numberText(leadingNumber(TextFieldLowCut->text()) + static_cast<double>(step)));
    return false;
}

bool KiwiContainerControl::TextFieldHighCut_MouseWheel(int, int, int, int deltaY) {
    const int64_t step = 10 * static_cast<int64_t>(deltaY);
    TextFieldHighCut->setText(
        numberText(leadingNumber(TextFieldHighCut->text()) + static_cast<double>(step)));
    return false;
}

// ---- Squelch and de-emphasis.

void KiwiContainerControl::SliderSquelch_ValueChanged() {
    SendSetSquelch();
    LabelSquelch->setText("Squelch " + numberText(SliderSquelch->value()) + " dB");
    record().prefsSquelch = SliderSquelch->value();
}

void KiwiContainerControl::PopupMenuSquelchTime_Change() {
    // The time is the number the row's text starts with ("0.2 sec" is 0.2 s); the row is stored.
    SendSetSquelch();
    record().prefsSquelchTime = PopupMenuSquelchTime->currentIndex();
}

void KiwiContainerControl::PopupMenuDeEmphasis_Change() {
    SetDeEmphasis(PopupMenuDeEmphasis->currentIndex());
}

// ---- Identity, location, address and port: stored only; they take effect at the next
// connection start.

void KiwiContainerControl::TextFieldIdentity_TextChange() {
    record().prefsUserName = TextFieldIdentity->text();
}

void KiwiContainerControl::TextFieldGeoLocation_TextChange() {
    record().prefsUserQTH = TextFieldGeoLocation->text();
}

void KiwiContainerControl::TextFieldPort_TextChange() {
    record().prefsLastPort = leadingInteger(TextFieldPort->text());
}

void KiwiContainerControl::TextFieldAddress_TextChange() {
    const QString text = TextFieldAddress->text();
    const QString before = TextFieldAddress->property("textBefore").toString();
    TextFieldAddress->setProperty("textBefore", text);
    // An address pasted or set by the program is split at once; one typed key by key only when
    // its editing ends: split at every key, "http://127.0.0.1:18073" would already be cut at
    // "http://127.0.0.1:1".
    const bool typed = TextFieldAddress->isModified() && insertedLength(before, text) <= 1;
    if (!typed && splitAddressIntoFields(*this))
        return;
    record().prefsLastURL = text;
}

void KiwiContainerControl::TextFieldAddress_EditingFinished() {
    splitAddressIntoFields(*this);
}

// ---- Connection buttons.

void KiwiContainerControl::RequestConnect(int milliseconds, PendingConnect kind) {
    if (!pendingConnectTimer) {
        pendingConnectTimer = new QTimer(this);
        pendingConnectTimer->setObjectName(QStringLiteral("pendingConnectTimer"));
        pendingConnectTimer->setSingleShot(true);
        // Qt's default timer may fire a long wait up to half a second early: a reconnect said to
        // come in 60 s comes no earlier.
        pendingConnectTimer->setTimerType(Qt::PreciseTimer);
        connect(pendingConnectTimer, &QTimer::timeout, this, [this] { DoConnect(); });
    }
    pendingConnect = kind;
    pendingConnectTimer->start(std::max(0, milliseconds)); // a request replaces the pending one
}

bool KiwiContainerControl::IsConnectPending(PendingConnect kind) const {
    return pendingConnectTimer && pendingConnectTimer->isActive() && pendingConnect == kind;
}

void KiwiContainerControl::StopPendingConnect() {
    if (pendingConnectTimer)
        pendingConnectTimer->stop();
}

void KiwiContainerControl::PushButtonConnect_Action() {
    splitAddressIntoFields(*this); // an address still being typed
    if (TextFieldAddress->text().size() < 5) {
        dialogs().message(QStringLiteral("Please enter a valid URL for the KiwiSDR you wish to connect to"));
        return;
    }
    // A port number must fit a TCP port: larger values would wrap around to another port.
    const double port = leadingNumber(TextFieldPort->text());
    if (port < 1.0 || port >= 65536.0) {
        dialogs().message(
            QStringLiteral("Please enter a valid port number for the KiwiSDR you wish to connect to"));
        return;
    }
    rolloverIndex = 0;
    PushDisconnectButton();
    didManuallyDisconnect = false;
    RequestConnect(kConnectDelayMilliseconds);
    const int volume = OutputVolumeSlider->value();
    SetOutputVolume(volume / 1000.0);
    record().prefsLastVolume = volume;
}

void KiwiContainerControl::PushButtonDisconnect_Action() {
    if (!beforeRolloverUrl.isEmpty() && !beforeRolloverPort.isEmpty() && CheckBoxRollover->isChecked()) {
        // Back to the receiver used before the rollover steps.
        TextFieldAddress->setText(beforeRolloverUrl);
        TextFieldPort->setText(beforeRolloverPort);
        beforeRolloverUrl.clear();
        beforeRolloverPort.clear();
    }
    didManuallyDisconnect = true;
    // A connect requested before this push (Connect, rollover, schedule, automatic reconnect)
    // would otherwise reconnect the panel the user has just disconnected. Whatever comes next
    // (nothing, Connect, a rollover step, an entry) is a new start: no try again, no recording
    // resumed from before.
    ForgetReconnect();
    connectionTrouble.clear();
    connectionTroubleDetail.clear();
    DoDisconnect();
}

void KiwiContainerControl::DisconnectByUser() {
    PushButtonDisconnect_Action();
    ShowConnectionStatus(QStringLiteral("Disconnected"));
}

// ---- Output volume and device.

void KiwiContainerControl::OutputVolumeSlider_ValueChanged() {
    const int volume = OutputVolumeSlider->value();
    SetOutputVolume(volume / 1000.0);
    record().prefsLastVolume = volume;
}

bool KiwiContainerControl::OutputVolumeSlider_MouseWheel(int, int, int, int deltaY) {
    // One thousandth of the full volume per notch; the slider keeps the value in 0..1000.
    const int64_t step = app().prefsInvertScrollWheelPolarity ? -static_cast<int64_t>(deltaY) : deltaY;
    OutputVolumeSlider->setValue(clampToInt(OutputVolumeSlider->value() + step));
    return false;
}

void KiwiContainerControl::OutputVolumeSlider_MouseEnter() {
    app().MyShowToolTip(QStringLiteral("Output sound volume"));
}

void KiwiContainerControl::OutputVolumeSlider_MouseExit() {
    app().HideTooltip();
}

void KiwiContainerControl::SoundOutputPopupMenu_Change() {
    SetSoundOutputDevice();
}

void KiwiContainerControl::SoundOutputPopupMenu_MouseEnter() {
    app().MyShowToolTip(QStringLiteral("Output sound device to use"));
}

void KiwiContainerControl::SoundOutputPopupMenu_MouseExit() {
    app().HideTooltip();
}

// ---- Link and switches.

void KiwiContainerControl::CheckBoxNetwork_Action() {
    const bool on = CheckBoxNetwork->isChecked();
    record().prefsUseNetworking = on;
    if (on) {
        Timer4->start();
        // A link that ended starts afresh: packets numbered from 0, the port taken or waited for.
        InitNetworking();
        udpLink->setAudioSending(true);
        return;
    }
    // Cleared: the link ends. The stream stops as "staud:0" stops it, the label shows that at
    // once, and the link empties its queue and lets the command port go (to the lowest-numbered
    // tab still ticked); no command, reply or report passes any more.
    Timer4->stop();
    isStreaming = false;
    Timer4_Action();
    if (udpLink)
        udpLink->stop();
}

void KiwiContainerControl::CheckBoxReconnect_Action() {
    record().prefsReconnect = CheckBoxReconnect->isChecked();
    if (CheckBoxReconnect->isChecked())
        return;
    // Unticked: nothing is tried again, a try again already waiting is withdrawn and the status
    // line no longer promises it; a recording left open by the lost connection stays open. An
    // attempt already under way goes on as it is.
    if (!IsConnectPending(PendingConnect::TryAgain))
        return;
    StopPendingConnect();
    recordOnReconnect = false;
    ShowConnectionStatus(connectionTrouble, connectionTroubleDetail);
}

void KiwiContainerControl::CheckBoxUpdateWaterfall_Action() {
    record().prefsUpdateWaterfall = CheckBoxUpdateWaterfall->isChecked();
    if (WaterfallCanvas)
        WaterfallCanvas->FollowUpdateSwitch(); // the canvas shows or hides its picture at once
}

void KiwiContainerControl::CheckBoxRollover_Action() {
    record().prefsRollover = CheckBoxRollover->isChecked();
}

void KiwiContainerControl::CheckBoxPlayThru_Action() {
    record().prefsPlayThru = CheckBoxPlayThru->isChecked() ? 1 : 0;
    OpenPortAudio(CheckBoxPlayThru->isChecked());
}

void KiwiContainerControl::TextFieldSquelchedDeadSpace_TextChange() {
    record().prefsSquelchedDeadSpace = leadingNumber(TextFieldSquelchedDeadSpace->text());
}

void KiwiContainerControl::TextFieldDelaySamples_TextChange() {
    // 0 or less means no delay; larger values are held to what the ring can delay.
    soundDelayLine.setDelay(leadingInteger(TextFieldDelaySamples->text()));
}

// ---- Waterfall.

void KiwiContainerControl::SliderWaterfallGain_ValueChanged() {
    waterfallGain = SliderWaterfallGain->value() / 100.0;
    record().prefsWaterfallGain = SliderWaterfallGain->value();
    LabelWaterfallGain->setText("Waterfall Gain: " + fixedText(waterfallGain, 2));
}

void KiwiContainerControl::SliderWaterfallMinDb_ValueChanged() {
    waterfallOffsetDb = 200 - SliderWaterfallMinDb->value();
    record().prefsWaterfallOffset = SliderWaterfallMinDb->value();
    LabelWaterfallMinDb->setText("Waterfall min " + numberText(waterfallOffsetDb - 120) + " db");
}

bool KiwiContainerControl::WaterfallCanvas_MouseDown(int x, int) {
    if (!CheckBoxUpdateWaterfall->isChecked())
        return true;
    // The clicked pixel's frequency, less the passband's centre offset, so that the passband
    // centres on the click after the retune.
    const double halfWidth = waterfallHalfWidthKHz(waterfallSpanHz);
    const double centreOffsetKHz = (static_cast<double>(lowCut) + static_cast<double>(hiCut)) / 2000.0;
    const double f = ((x * halfWidth) * 2) / 1024 + waterfallStartFreq - centreOffsetKHz;
    // To the hertz: a pixel is wider than that, and the field shows a short text.
    TextFieldFreq->setText(numberText(std::round(f * 1000.0) / 1000.0 + 0.0));
    return false;
}

void KiwiContainerControl::WaterfallCanvas_Open() {
    WaterfallCanvas->TheParent = this;
}

} // namespace vp
