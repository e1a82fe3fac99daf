// The panel's UDP link: tuning commands in, frequency reports and audio out. It arrives with its
// own change; until then the link stays unbound.
#include "panel/KiwiContainerControl.h"

namespace vp {

void KiwiContainerControl::InitNetworking() {}
void KiwiContainerControl::SendFrequency(double) {}
void KiwiContainerControl::WriteDatagram(const QByteArray&) {}
void KiwiContainerControl::StreamSoundBlock(int64_t, QByteArrayView) {}
void KiwiContainerControl::Timer4_Action() {}
void KiwiContainerControl::RxUDPSocket_DataAvailable() {}

} // namespace vp
