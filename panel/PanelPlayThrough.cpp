// The panel's play-through stream: its Play-thru box opens and closes it, and every sound
// block goes to it while it is on. Its failures go to the log window.
#include "app/SyslogWindow.h"
#include "audio/PlayThroughStream.h"
#include "panel/KiwiContainerControl.h"

namespace vp {

void KiwiContainerControl::OpenPortAudio(bool on) {
    if (on) {
        // The stream in place stops and closes before a new one takes the device.
        thePortAudioStream.reset();
        thePortAudioStream =
            std::make_unique<PlayThroughStream>([](const QString& text) { SyslogWindow::instance()->AddString(text); });
        echoToPortAudio = true;
        return;
    }
    if (thePortAudioStream) {
        thePortAudioStream->Stop();
        thePortAudioStream->Close();
    }
    echoToPortAudio = false;
}

void KiwiContainerControl::FeedPlayThrough(QByteArrayView samples) {
    if (thePortAudioStream)
        thePortAudioStream->Feed(samples);
}

} // namespace vp
