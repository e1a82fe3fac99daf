// The sound frame path: each "SND" frame's header becomes the panel's S-meter and frame
// fields, and its samples (little-endian from here on) are muted while Mute is ticked, pass the
// delay line, and go to the sound output, the play-through, the UDP audio stream and the
// recording, in that order.
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "platform/sound/KiwiSupport.h"
#include "protocol/SoundFrame.h"

#include <QCheckBox>
#include <QTimer>
#include <algorithm>

namespace vp {

void KiwiContainerControl::ParseSoundData(QByteArrayView body) {
    SoundFrameHeader header;
    // Header, and the samples turned into little-endian; a body shorter than its header is
    // dropped whole.
    if (!decodeSoundFrame(body, header, soundSamples))
        return;
    numSoundBytes += body.size();
    sMeter = header.sMeter();
    kiwiFlags = header.flags;
    kiwiAudioSequence = header.sequence;
    lastKiwiAudioSequence = kiwiAudioSequence;
    soundBlockSquelched = header.squelched();

    // The block holds whole samples only: a spare odd byte of the body is no sample.
    static int16_t noSamples[1] = {0};
    const int64_t count = static_cast<int64_t>(soundSamples.size());
    int16_t* samples = count > 0 ? soundSamples.data() : noSamples;

    if (CheckBoxMute->isChecked())
        std::fill_n(samples, count, int16_t{0});
    soundDelayLine.process(samples, count);

    const QByteArrayView block(reinterpret_cast<const char*>(samples), 2 * count);
    const int64_t played = kiwiSupport().OutputSoundBlockKiwiSdr(
        count, reinterpret_cast<const uint8_t*>(samples), truncToInt64(audioRate), kiwiNum);
    // A device that cannot play is told while it cannot (its reason may change as the layer
    // tries it again), and no longer once it plays.
    if (played == kSoundOutputCannotPlay || soundOutputCannotPlay) {
        soundOutputCannotPlay = played == kSoundOutputCannotPlay;
        ShowSoundDeviceNotice();
    }
    if (echoToPortAudio)
        FeedPlayThrough(block, audioRate);
    if (isStreaming)
        StreamSoundBlock(count, block);
    if (audioRecording) {
        RecordSoundBlock(block);
        if (!Timer3->isActive())
            KeepStatusTimer(); // a recording's status ticks also on a hidden panel
    }
}

} // namespace vp
