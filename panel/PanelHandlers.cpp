// Handlers of the panel's tuning, receiver-setting, connection, output and link controls.
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"

namespace vp {

void KiwiContainerControl::CheckBoxAgc_Action() {}
void KiwiContainerControl::CheckBoxHang_Action() {}
void KiwiContainerControl::CheckBoxNetwork_Action() {}
void KiwiContainerControl::CheckBoxReconnect_Action() {}
void KiwiContainerControl::CheckBoxUpdateWaterfall_Action() {}
void KiwiContainerControl::OutputVolumeSlider_ValueChanged() {}
bool KiwiContainerControl::OutputVolumeSlider_MouseWheel(int, int, int, int) {
    return false;
}
void KiwiContainerControl::OutputVolumeSlider_MouseEnter() {}
void KiwiContainerControl::OutputVolumeSlider_MouseExit() {}
void KiwiContainerControl::PopupMenuDeEmphasis_Change() {}
void KiwiContainerControl::PopupMenuSquelchTime_Change() {}
void KiwiContainerControl::PushButtonConnect_Action() {}
void KiwiContainerControl::PushButtonDisconnect_Action() {}
void KiwiContainerControl::SliderAgcDecay_ValueChanged() {}
void KiwiContainerControl::SliderAgcManualGain_ValueChanged() {}
void KiwiContainerControl::SliderAgcSlope_ValueChanged() {}
void KiwiContainerControl::SliderAgcThreshold_ValueChanged() {}
void KiwiContainerControl::SliderSquelch_ValueChanged() {}
void KiwiContainerControl::SliderWaterfallGain_ValueChanged() {}
void KiwiContainerControl::SliderWaterfallMinDb_ValueChanged() {}
void KiwiContainerControl::SoundOutputPopupMenu_Change() {
    SetSoundOutputDevice();
}
void KiwiContainerControl::SoundOutputPopupMenu_MouseEnter() {}
void KiwiContainerControl::SoundOutputPopupMenu_MouseExit() {}
void KiwiContainerControl::TextFieldAddress_TextChange() {}
void KiwiContainerControl::TextFieldFreq_TextChange() {}
bool KiwiContainerControl::TextFieldFreq_MouseWheel(int, int, int, int) {
    return false;
}
void KiwiContainerControl::TextFieldGeoLocation_TextChange() {}
void KiwiContainerControl::TextFieldHighCut_TextChange() {}
bool KiwiContainerControl::TextFieldHighCut_MouseWheel(int, int, int, int) {
    return false;
}
void KiwiContainerControl::TextFieldIdentity_TextChange() {}
void KiwiContainerControl::TextFieldLowCut_TextChange() {}
bool KiwiContainerControl::TextFieldLowCut_MouseWheel(int, int, int, int) {
    return false;
}
void KiwiContainerControl::TextFieldPort_TextChange() {}
bool KiwiContainerControl::WaterfallCanvas_MouseDown(int, int) {
    return false;
}
void KiwiContainerControl::WaterfallCanvas_Open() {
    WaterfallCanvas->TheParent = this;
}
void KiwiContainerControl::CheckBoxRollover_Action() {}
void KiwiContainerControl::TextFieldSquelchedDeadSpace_TextChange() {}
void KiwiContainerControl::CheckBoxPlayThru_Action() {}
void KiwiContainerControl::TextFieldDelaySamples_TextChange() {}

} // namespace vp
