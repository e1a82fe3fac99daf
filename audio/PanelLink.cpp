// The panel's UDP link, play-through stream and WAV recording. They arrive with their own
// changes; until then the link stays unbound, nothing plays through and nothing records.
#include "panel/KiwiContainerControl.h"

namespace vp {

void KiwiContainerControl::InitNetworking() {}
void KiwiContainerControl::SendFrequency(double) {}
void KiwiContainerControl::WriteDatagram(const QByteArray&) {}
void KiwiContainerControl::StreamSoundBlock(int64_t, QByteArrayView) {}
void KiwiContainerControl::Timer4_Action() {}
void KiwiContainerControl::RxUDPSocket_DataAvailable() {}
void KiwiContainerControl::OpenPortAudio(bool) {}
void KiwiContainerControl::PushButtonRecord_Action() {}
void KiwiContainerControl::AudioRecordingStart() {}
void KiwiContainerControl::AudioRecordingStop() {}
void KiwiContainerControl::AudioRecordingWriteHeader() {}
void KiwiContainerControl::AudioRecordingWriteSquelchDeadTime() {}
bool KiwiContainerControl::QuietSoundData(QByteArrayView, int64_t) {
    return false;
}
QString KiwiContainerControl::SecondsToTimeString(int64_t) {
    return QString();
}
void KiwiContainerControl::FeedPlayThrough(QByteArrayView) {}
void KiwiContainerControl::RecordSoundBlock(QByteArrayView) {}
void KiwiContainerControl::ShowRecordingStatus() {}
bool KiwiContainerControl::IsRecording() const {
    return false;
}

} // namespace vp
