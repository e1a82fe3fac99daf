#pragma once
// Small text helpers of the sound layer: UTF-8 checks and cuts, and the device names that
// serve as stored keys.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vp::sound {

// The text with every byte that is not part of a well-formed UTF-8 character (and every
// NUL) replaced by '?'.
std::string utf8Sanitized(std::string_view text);

// A rate in samples per second for the log and the notices: "12000", "12001.135".
std::string rateText(double rate);

// The rates, in samples per second, that the sound layer and the play-through play.
inline constexpr int kMinPlayableRate = 1000;
inline constexpr int kMaxPlayableRate = 400000;

// Why sound at `rate` samples per second is not played: "sound at 500/s is not played (rates
// 1000 to 400000 are)". Empty for a rate that is played, and for 0 or less (which stands for
// the last rate played).
std::string unplayableRateText(double rate);

// The longest prefix of `text` (valid UTF-8) of at most maxBytes bytes that ends on a
// character boundary.
size_t utf8PrefixLength(std::string_view text, size_t maxBytes);

struct DeviceNameSource {
    std::string name;    // as the sound system reports it
    std::string hostApi; // "ALSA", "JACK Audio Connection Kit", ...
};

// The names shown and stored for the devices, in the same order: valid UTF-8, at most
// maxBytes bytes, and unique. A name that two devices share gets " [host API]" appended on
// each of them; when that still leaves two equal, the later ones also get " #2", " #3", ...
// (in index order), so a stored name always picks out one device.
std::vector<std::string> uniqueDeviceNames(const std::vector<DeviceNameSource>& devices, size_t maxBytes);

} // namespace vp::sound
