// The panel's WAV recording and play-through stream. They arrive with their own change; until
// then nothing records and nothing plays through.
#include "panel/KiwiContainerControl.h"

namespace vp {

void KiwiContainerControl::OpenPortAudio(bool) {}
void KiwiContainerControl::FeedPlayThrough(QByteArrayView) {}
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
void KiwiContainerControl::RecordSoundBlock(QByteArrayView) {}
void KiwiContainerControl::ShowRecordingStatus() {}
bool KiwiContainerControl::IsRecording() const {
    return false;
}

} // namespace vp
