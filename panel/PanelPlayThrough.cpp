// The panel's play-through stream: its Play-thru box opens and closes it, and every sound
// block goes to it while it is on. Its failures go to the log window, and what keeps it from
// playing to the panel's notice line while it holds.
#include "app/SyslogWindow.h"
#include "audio/PlayThroughStream.h"
#include "panel/KiwiContainerControl.h"

namespace vp {

void KiwiContainerControl::OpenPortAudio(bool on) {
    // A new stream, or none, says its own problems from the start.
    ClearNotice(PanelNotice::PlayThrough);
    if (on) {
        // The stream in place stops and closes before a new one takes the device.
        thePortAudioStream.reset();
        thePortAudioStream = std::make_unique<PlayThroughStream>(
            [](const QString& text) { SyslogWindow::instance()->AddString(text); },
            [this](const QString& problem) {
                ShowNotice(PanelNotice::PlayThrough, problem.isEmpty() ? QString() : "Play-thru: " + problem);
            });
        echoToPortAudio = true;
        return;
    }
    if (thePortAudioStream) {
        thePortAudioStream->Stop();
        thePortAudioStream->Close();
    }
    echoToPortAudio = false;
}

void KiwiContainerControl::FeedPlayThrough(QByteArrayView samples, double rate) {
    if (thePortAudioStream)
        thePortAudioStream->Feed(samples, rate);
}

} // namespace vp
