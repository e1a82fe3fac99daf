// The commands a panel sends to its receiver. Each reads the panel's controls at the moment of
// the call and writes one frame per command text. Before the panel's first connect there is no
// connection object: the senders then send nothing and change no field. After a disconnect the
// old connection object stays and drops what is written to its closed socket.
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "protocol/ReceiverCommands.h"
#include "protocol/WebsocketsClass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

namespace vp {

void KiwiContainerControl::SendSetAudioOK() {
    if (!audioWebsocket)
        return;
    for (const QString& command : audioOkCommands())
        audioWebsocket->WebsocketWrite(command);
}

void KiwiContainerControl::SendSetModulation() {
    if (!audioWebsocket)
        return;
    // The mode word is the selected row's text ("" with no row selected).
    const Modulation m = modulationCommand(PopupMenuMode->currentText(), TextFieldLowCut->text(),
                                           TextFieldHighCut->text(), TextFieldFreq->text());
    lowCut = m.lowCut;
    hiCut = m.hiCut;
    tunedFreq = m.tunedFreq;
    audioWebsocket->WebsocketWrite(m.text);
    // Every modulation re-aims the waterfall on the frequency.
    SetWaterfall(3, 0, 11, m.tunedFreq, waterfallWebsocket);
}

void KiwiContainerControl::SendSetAGC() {
    if (!audioWebsocket)
        return;
    audioWebsocket->WebsocketWrite(agcCommand(CheckBoxAgc->isChecked(), CheckBoxHang->isChecked(),
                                              SliderAgcThreshold->value(), SliderAgcSlope->value(),
                                              SliderAgcDecay->value(), SliderAgcManualGain->value()));
}

void KiwiContainerControl::SendSetIdentity(const QString& name) {
    if (!audioWebsocket)
        return;
    audioWebsocket->WebsocketWrite(identityCommand(name));
}

void KiwiContainerControl::SendSetGeoLocation(const QString& location) {
    // The receiver does not understand an empty location: none is sent. (An empty user name
    // is sent: the receiver then names the listener by address.)
    if (!audioWebsocket || location.isEmpty())
        return;
    audioWebsocket->WebsocketWrite(geoLocationCommand(location));
}

void KiwiContainerControl::SendSetAuthorization(WebsocketsClass* connection) {
    if (!connection)
        return;
    connection->WebsocketWrite(authorisationCommand());
}

void KiwiContainerControl::SetWaterfall(int64_t speed, int64_t compression, int64_t zoom, double centreKHz,
                                        WebsocketsClass* connection) {
    if (!connection)
        return;
    // The left edge follows the receiver's span, as the start value the receiver is given.
    waterfallStartFreq = waterfallAim(centreKHz, waterfallSpanHz).startFreqKHz;
    for (const QString& command : waterfallCommands(speed, compression, zoom, centreKHz, waterfallSpanHz))
        connection->WebsocketWrite(command);
}

void KiwiContainerControl::SetDeEmphasis(int64_t row) {
    if (!audioWebsocket)
        return;
    audioWebsocket->WebsocketWrite(deEmphasisCommand(row));
}

void KiwiContainerControl::SetSquelch(int64_t level, double seconds) {
    if (!audioWebsocket)
        return;
    audioWebsocket->WebsocketWrite(squelchCommand(level, seconds));
}

void KiwiContainerControl::SendSetSquelch() {
    SetSquelch(SliderSquelch->value(), leadingNumber(PopupMenuSquelchTime->currentText()));
}

void KiwiContainerControl::SendSetBrowser() {
    if (!audioWebsocket)
        return;
    audioWebsocket->WebsocketWrite(browserCommand());
}

void KiwiContainerControl::SetMute(bool on) {
    if (!audioWebsocket)
        return;
    audioWebsocket->WebsocketWrite(muteCommand(on));
}

} // namespace vp
