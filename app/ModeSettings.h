#pragma once
// The settings of one receiver slot. The application holds 100 of them, index = receiver slot
// = kiwiNum of the panel that uses it. Plain data: the fields hold control positions and rows,
// the panel and the file readers keep them in range.

#include <QString>
#include <array>
#include <cstdint>

namespace vp {

inline constexpr int kModeEntries = 21;       // per-mode arrays: mode index 0..20
inline constexpr int kStoredModeEntries = 20; // entries 0..19 are stored and loaded
inline constexpr int kReceiverSlots = 100;

struct ModeSettingsClass {
    // Per mode (index = mode index).
    std::array<int64_t, kModeEntries> lowCut{};
    std::array<bool, kModeEntries> agc{};
    std::array<bool, kModeEntries> hang{};
    std::array<int64_t, kModeEntries> threshold{};
    std::array<int64_t, kModeEntries> decay{};
    std::array<int64_t, kModeEntries> manualGain{};
    std::array<double, kModeEntries> slope{};
    std::array<int64_t, kModeEntries> hiCut{};

    QString prefsLastURL;
    double prefsLastFreq = 0.0; // kHz
    int64_t prefsLastMode = 0;
    int64_t prefsLastPort = 0;
    int64_t prefsLastVolume = 0; // 0..1000
    QString defaultSoundOutputDevice;
    bool prefsUpdateWaterfall = false;
    bool prefsUseNetworking = false;
    QString prefsUserName;
    QString prefsUserQTH;
    int64_t prefsWaterfallGain = 0;   // 0..500
    int64_t prefsWaterfallOffset = 0; // 137..200, the min-dB slider
    bool prefsReconnect = false;
    int64_t prefsSquelch = 0;     // 0..40
    int64_t prefsSquelchTime = 0; // row 0..4
    bool prefsRollover = false;
    double prefsSquelchedDeadSpace = 0.0; // seconds
    int64_t prefsPlayThru = 0;            // 1 on, 0 off

    bool operator==(const ModeSettingsClass&) const = default;
};

} // namespace vp
