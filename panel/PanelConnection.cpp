// The panel's side of the receiver protocol: its two connections, the commands it sends and
// what it does with the receiver's frames.
#include "panel/KiwiContainerControl.h"

namespace vp {

void KiwiContainerControl::TCPSocketAudio_Connected() {}
void KiwiContainerControl::TCPSocketAudio_DataAvailable() {}
void KiwiContainerControl::TCPSocketAudio_Error(int64_t) {}
void KiwiContainerControl::Timer1_Action() {}
void KiwiContainerControl::Timer3_Action() {}
void KiwiContainerControl::TCPSocketWaterfall_Error(int64_t) {}
void KiwiContainerControl::TCPSocketWaterfall_Connected() {}
void KiwiContainerControl::TCPSocketWaterfall_DataAvailable() {}
void KiwiContainerControl::Event_Close() {
    DoDisconnect();
}
void KiwiContainerControl::DoConnect() {}
void KiwiContainerControl::DoDisconnect() {}
void KiwiContainerControl::ParseMessage(const QString&) {}
void KiwiContainerControl::ParseSoundData(QByteArrayView) {}
void KiwiContainerControl::ParseWaterfallData(QByteArrayView) {}
void KiwiContainerControl::PushDisconnectButton() {
    PushButtonDisconnect_Action(); // runs to its end before the push returns
}
void KiwiContainerControl::SendRequest(int64_t, WebsocketsClass*) {}
void KiwiContainerControl::SendString(const QString&, QTcpSocket*) {}

} // namespace vp
