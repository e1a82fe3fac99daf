// A panel's sound output: its device menu, the output's start on the chosen device, what the
// notice line says of that device, its volume, and the silence that primes the output when a
// connection reports its rate.
#include "app/App.h"
#include "app/Numbers.h"
#include "audio/SoundDevices.h"
#include "panel/KiwiContainerControl.h"
#include "platform/sound/KiwiSupport.h"
#include "platform/sound/SoundText.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

namespace vp {

void KiwiContainerControl::InitSoundStuff() {
    const App& a = app();
    const QString saved = record().defaultSoundOutputDevice;
    int target = -1;
    {
        // Filling the menu selects rows on its own; none of that is a choice of device, and
        // the saved name must still be there when the rows are compared with it.
        const QSignalBlocker blocker(SoundOutputPopupMenu);
        SoundOutputPopupMenu->clear();
        for (size_t k = 0; k < a.soundOutputDeviceIDs.size(); ++k) {
            const QString name = a.soundDevices[a.soundOutputDeviceIDs[k]].name;
            SoundOutputPopupMenu->addItem(name);
            if (name == saved)
                target = static_cast<int>(k);
        }
        SoundOutputPopupMenu->setCurrentIndex(-1);
    }
    // A saved device that is not there (a sound card unplugged) keeps its name for the next
    // start: the first row plays in its place for this run, and the panel says so. With no
    // device at all nothing plays, and the saved name is kept as well.
    missingSoundDevice = target < 0 ? saved : QString();
    if (SoundOutputPopupMenu->count() == 0) {
        ShowSoundDeviceNotice();
    } else if (!missingSoundDevice.isEmpty()) {
        {
            const QSignalBlocker blocker(SoundOutputPopupMenu);
            SoundOutputPopupMenu->setCurrentIndex(0);
        }
        StartSoundOutput();
    } else {
        // Selecting the row runs the change handler once, which starts the output.
        SoundOutputPopupMenu->setCurrentIndex(std::max(target, 0));
    }
}

void KiwiContainerControl::SetSoundOutputDevice() {
    // The row chosen is the panel's device from now on, a saved one that was missing or not.
    missingSoundDevice.clear();
    StartSoundOutput();
    record().defaultSoundOutputDevice = SoundOutputPopupMenu->currentText();
}

void KiwiContainerControl::SoundOutputPopupMenu_Activated(int row) {
    if (!missingSoundDevice.isEmpty() && row >= 0 && row == SoundOutputPopupMenu->currentIndex())
        SetSoundOutputDevice();
}

void KiwiContainerControl::ChooseSoundOutputRow(int row) {
    SoundOutputPopupMenu->setCurrentIndex(row); // a change of row sets the device
    SoundOutputPopupMenu_Activated(row);        // the row already shown confirms it
}

void KiwiContainerControl::StartSoundOutput() {
    KiwiSupport& layer = kiwiSupport();
    layer.StopSoundOutputKiwiSdr(kiwiNum);
    const int row = SoundOutputPopupMenu->currentIndex();
    const auto& ordinals = app().soundOutputDevSorted;
    if (row >= 0 && static_cast<size_t>(row) < ordinals.size())
        layer.StartSoundOutputKiwiSdr(ordinals[row], kiwiNum, OutputVolumeSlider->value() / 1000.0);
    ShowSoundDeviceNotice();
    // A device that did not open is tried again by a later block: that block, played, clears the
    // notice.
    soundOutputCannotPlay = !layer.SoundOutputProblem(kiwiNum).empty();
}

void KiwiContainerControl::ShowSoundDeviceNotice() {
    const QString problem = QString::fromStdString(kiwiSupport().SoundOutputProblem(kiwiNum));
    ShowNotice(PanelNotice::SoundDevice,
               soundDeviceNotice(missingSoundDevice, SoundOutputPopupMenu->currentText(), problem));
}

void KiwiContainerControl::ShowSoundRateNotice() {
    // The sound layer drops every block at such a rate: nothing plays on the panel's device.
    QString why = QString::fromStdString(sound::unplayableRateText(static_cast<double>(truncToInt64(audioRate))));
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    ShowNotice(PanelNotice::SoundRate, why);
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
