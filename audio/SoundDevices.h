#pragma once
// The sound devices as the sound layer reports them, and the sorted lists every panel's
// sound output menu is built from.

#include <QString>
#include <cstdint>
#include <vector>

namespace vp {

class KiwiSupport;

struct SoundDeviceClass {
    int64_t id = 0;
    int64_t inputID = 0;
    int64_t outputID = 0;
    int64_t numInputChannels = 0;
    int64_t numOutputChannels = 0;
    QString name;
    int64_t variableGain = 0;
};

struct SoundDeviceLists {
    std::vector<SoundDeviceClass> soundDevices;
    std::vector<int64_t> soundInputDeviceIDs;  // indexes into soundDevices, sorted by name
    std::vector<int64_t> soundInputDevSorted;  // position among the input devices, library order
    std::vector<int64_t> soundOutputDeviceIDs; // row k of every sound output menu
    std::vector<int64_t> soundOutputDevSorted; // device number given to the output's start
};

// Asks the sound layer once for its devices and builds the lists.
SoundDeviceLists BuildSoundDeviceLists(KiwiSupport& layer);

// What a panel says of its sound device, empty when all is well: `missing` is the saved device
// that was not there at start (empty when none), `playing` the device the panel plays on (empty
// when there is none at all), `problem` the sound library's reason why it cannot play (empty
// while it plays).
QString soundDeviceNotice(const QString& missing, const QString& playing, const QString& problem);

} // namespace vp
