// The panel's WAV recording: the record button, the recording rule per sound block and the
// recording's part of the 100 ms status. The recording itself is AudioRecordingClass.
#include "app/App.h"
#include "app/Numbers.h"
#include "audio/AudioRecording.h"
#include "panel/KiwiContainerControl.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace vp {

namespace {

const QString kStartCaption = QStringLiteral("Start Recording");
const QString kStopCaption = QStringLiteral("Stop Recording");

// A recording that ended on its own (a failed write): the button offers a new start and the
// status says why.
void showRecordingEnded(KiwiContainerControl& panel) {
    panel.PushButtonRecord->setText(kStartCaption);
    panel.LabelRecordingStatus->setText("Recording stopped: " + panel.audioRecording->error());
}

} // namespace

void KiwiContainerControl::PushButtonRecord_Action() {
    if (IsRecording()) {
        AudioRecordingStop();
        PushButtonRecord->setText(kStartCaption);
        return;
    }
    AudioRecordingStart();
    // Only a recording that really runs is shown as one; a further push tries again.
    PushButtonRecord->setText(IsRecording() ? kStopCaption : kStartCaption);
}

void KiwiContainerControl::AudioRecordingStart() {
    auto recording = std::make_unique<AudioRecordingClass>();
    recording->sampleRate = truncToInt64(audioRate);
    recording->frequency = leadingNumber(TextFieldFreq->text());
    recording->mode = PopupMenuMode->currentText();
    recording->remoteAddress = TextFieldAddress->text();
    recording->remotePort = leadingInteger(TextFieldPort->text());
    audioRecording = std::move(recording); // the last one is dropped (finished if it still ran)
    if (audioRecording->Start(app().GetCurrentUtcDate(), recordingPlace))
        LabelRecordingStatus->setText(QString());
    else
        LabelRecordingStatus->setText("Recording not started: " + audioRecording->error());
}

void KiwiContainerControl::AudioRecordingStop() {
    if (!audioRecording)
        return;
    if (audioRecording->Stop())
        LabelRecordingStatus->setText(QString());
    else
        LabelRecordingStatus->setText("Recording stopped: " + audioRecording->error());
}

void KiwiContainerControl::AudioRecordingWriteHeader() {
    if (IsRecording() && !audioRecording->WriteHeader())
        showRecordingEnded(*this);
}

void KiwiContainerControl::AudioRecordingWriteSquelchDeadTime() {
    if (IsRecording() && !audioRecording->WriteSquelchDeadTime(record().prefsSquelchedDeadSpace))
        showRecordingEnded(*this);
}

bool KiwiContainerControl::QuietSoundData(QByteArrayView samples, int64_t count) {
    return quietSamples(samples, count);
}

QString KiwiContainerControl::SecondsToTimeString(int64_t seconds) {
    return elapsedTimeText(seconds);
}

void KiwiContainerControl::RecordSoundBlock(QByteArrayView samples) {
    if (!IsRecording())
        return;
    if (!audioRecording->RecordBlock(samples, SliderSquelch->value() >= 1, soundBlockSquelched,
                                     record().prefsSquelchedDeadSpace, isSquelched))
        showRecordingEnded(*this);
}

void KiwiContainerControl::ShowRecordingStatus() {
    if (!IsRecording())
        return;
    AudioRecordingClass& recording = *audioRecording;
    LabelRecordingStatus->setText(recording.sampleRate > 0 ? SecondsToTimeString(recording.ElapsedSeconds())
                                                           : QString());
    if (!recording.Tick()) {
        showRecordingEnded(*this);
        return;
    }
    // A full file is closed and a new one started, whatever the rate.
    if (recording.Full()) {
        PushButtonRecord_Action();
        PushButtonRecord_Action();
    }
}

bool KiwiContainerControl::IsRecording() const {
    return audioRecording && audioRecording->isRecording;
}

} // namespace vp
