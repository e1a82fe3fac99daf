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

// The header's sizes from the current count, and the file's data on their way to the disk in
// the background. A header that cannot be written ends the recording.
void KiwiContainerControl::AudioRecordingWriteHeader() {
    if (IsRecording() && !audioRecording->WriteHeader())
        showRecordingEnded(*this);
}

// The receiver's dead space, written at the start of a quiet stretch.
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

// The recording rule for one sound block. While the squelch is on, a block the receiver marked
// squelched, or whose samples are all 1, is quiet: it is left out, and each quiet stretch gets
// one dead space, written when it begins. isSquelched outlives a recording, so a stretch that
// runs into a new recording gets no dead space there.
void KiwiContainerControl::RecordSoundBlock(QByteArrayView samples) {
    if (!IsRecording())
        return;
    const bool quiet =
        SliderSquelch->value() >= 1 && (soundBlockSquelched || QuietSoundData(samples, samples.size() / 2));
    if (!quiet) {
        isSquelched = false;
        if (!audioRecording->WriteBlock(samples))
            showRecordingEnded(*this);
        return;
    }
    if (!isSquelched)
        AudioRecordingWriteSquelchDeadTime();
    isSquelched = true;
}

void KiwiContainerControl::ShowRecordingStatus() {
    if (!IsRecording())
        return;
    AudioRecordingClass& recording = *audioRecording;
    LabelRecordingStatus->setText(recording.sampleRate > 0 ? SecondsToTimeString(recording.ElapsedSeconds())
                                                           : QString());
    if (recording.HeaderDue()) {
        AudioRecordingWriteHeader();
        if (!IsRecording())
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
