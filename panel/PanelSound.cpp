// A panel's sound output: its device menu, the output's start on the chosen device, its
// volume, and the silence that primes the output when a connection reports its rate.
#include "app/App.h"
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "platform/sound/KiwiSupport.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

namespace vp {

void KiwiContainerControl::InitSoundStuff() {
    const App& a = app();
    int target = 0;
    {
        // Filling the menu selects rows on its own; none of that is a choice of device, and
        // the saved name must still be there when the rows are compared with it.
        const QSignalBlocker blocker(SoundOutputPopupMenu);
        SoundOutputPopupMenu->clear();
        const QString saved = record().defaultSoundOutputDevice;
        for (size_t k = 0; k < a.soundOutputDeviceIDs.size(); ++k) {
            const QString name = a.soundDevices[a.soundOutputDeviceIDs[k]].name;
            SoundOutputPopupMenu->addItem(name);
            if (name == saved)
                target = static_cast<int>(k);
        }
        SoundOutputPopupMenu->setCurrentIndex(-1);
    }
    // Selecting the row runs the change handler once, which starts the output. With no device
    // at all nothing is selected and the saved name is kept for a later start.
    if (SoundOutputPopupMenu->count() > 0)
        SoundOutputPopupMenu->setCurrentIndex(target);
}

void KiwiContainerControl::SetSoundOutputDevice() {
    KiwiSupport& layer = kiwiSupport();
    layer.StopSoundOutputKiwiSdr(kiwiNum);
    const int row = SoundOutputPopupMenu->currentIndex();
    const auto& ordinals = app().soundOutputDevSorted;
    if (row >= 0 && static_cast<size_t>(row) < ordinals.size())
        layer.StartSoundOutputKiwiSdr(ordinals[row], kiwiNum, OutputVolumeSlider->value() / 1000.0);
    record().defaultSoundOutputDevice = SoundOutputPopupMenu->currentText();
}

void KiwiContainerControl::SetOutputVolume(double volume) {
    kiwiSupport().SetSoundOutputVolumeKiwiSdr(kiwiNum, 4.0 * volume);
    record().prefsLastVolume = truncToInt64(volume * 1000.0);
}

void KiwiContainerControl::PrimeSoundOutputBuffer() {
    KiwiSupport& layer = kiwiSupport();
    const int64_t rate = truncToInt64(audioRate);
    const auto* silence = reinterpret_cast<const uint8_t*>(kiwiSoundSamplesMB.constData());
    const int64_t silenceSamples = kiwiSoundSamplesMB.size() / 2;
    layer.OutputSoundBlockKiwiSdr(kSoundBlockReset, silence, rate, kiwiNum);
    // One second of silence at the reported rate, in blocks no longer than the silence held;
    // the sound layer refuses rates beyond 400,000 anyway.
    int64_t remaining = std::clamp<int64_t>(rate, 0, 400000);
    while (remaining > 0 && silenceSamples > 0) {
        const int64_t count = std::min(remaining, silenceSamples);
        layer.OutputSoundBlockKiwiSdr(count, silence, rate, kiwiNum);
        remaining -= count;
    }
}

} // namespace vp
