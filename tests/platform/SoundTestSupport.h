#pragma once
// Helpers of the sound layer tests: a layer over the test backend, sample blocks and signal
// measures.

#include "platform/sound/SoundLayer.h"
#include "TestSoundBackend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vp::sound::testing {

using Device = TestSoundBackend::Device;

// The four-device example: 0 "Speakers" out 2, 1 "Microphone" in 1, 2 "Headset" in 1 out 2,
// 3 "Line Out" out 2.
inline std::vector<Device> fourDevices() {
    return {{"Speakers", 0, 2}, {"Microphone", 1, 0}, {"Headset", 1, 2}, {"Line Out", 0, 2}};
}

struct Rig {
    explicit Rig(std::vector<Device> devices, SoundLayerOptions options = {}) {
        auto owned = std::make_unique<TestSoundBackend>(std::move(devices));
        backend = owned.get();
        layer = std::make_unique<SoundLayer>(std::move(owned), options);
    }
    TestSoundBackend* backend;
    std::unique_ptr<SoundLayer> layer;
};

// Device samples a receiver was given and not yet played: in its FIFO, and still inside its
// resampler (which works in blocks).
inline double soundGiven(const ReceiverStatus& status) {
    return static_cast<double>(status.fifoLevel) + status.resamplerHeld;
}

// Little-endian bytes of 16-bit samples.
inline std::vector<uint8_t> littleEndian(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        const auto u = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

inline std::vector<int16_t> constant(size_t n, int16_t value) {
    return std::vector<int16_t>(n, value);
}

inline std::vector<int16_t> tone(size_t n, double frequency, double rate, double amplitude) {
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    return samples;
}

// Hands the samples over as the network would: blocks of `block` samples.
inline void feedBlocks(SoundLayer& layer, int64_t receiver, const std::vector<int16_t>& samples, int64_t rate,
                       size_t block = 512) {
    const std::vector<uint8_t> bytes = littleEndian(samples);
    for (size_t offset = 0; offset < samples.size(); offset += block) {
        const size_t n = std::min(block, samples.size() - offset);
        layer.OutputSoundBlockKiwiSdr(static_cast<int64_t>(n), bytes.data() + 2 * offset, rate, receiver);
    }
}

// One channel of interleaved frames.
inline std::vector<int16_t> channelOf(const std::vector<int16_t>& interleaved, int channels, int channel) {
    std::vector<int16_t> out;
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += static_cast<size_t>(channels))
        out.push_back(interleaved[i]);
    return out;
}

// Everything the layer logged so far (drained).
inline std::string drainLog(KiwiSupport& layer) {
    std::vector<uint8_t> buffer(kSyslogBufferSize);
    std::string text;
    for (;;) {
        const int64_t n = layer.get_syslog_text(buffer.data());
        if (n <= 0)
            return text;
        text.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    }
}

inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Frequency from the rising zero crossings of a stretch of samples.
inline double zeroCrossingFrequency(const std::vector<int16_t>& s, size_t from, size_t to, double rate) {
    long first = -1, last = -1, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * rate / static_cast<double>(last - first);
}

// Power of one frequency over a stretch (Hann window), for comparing levels in dB.
inline double tonePower(const std::vector<int16_t>& s, size_t from, size_t to, double frequency, double rate) {
    const double w = 2 * M_PI * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    const double n = static_cast<double>(to - from);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i - from) / (n - 1));
        const double s0 = window * s[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// First and one past the last sample whose magnitude reaches `threshold`.
inline std::pair<size_t, size_t> activeSpan(const std::vector<int16_t>& s, int threshold) {
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) >= threshold) {
            first = std::min(first, i);
            last = i + 1;
        }
    }
    return {first == s.size() ? 0 : first, last};
}

} // namespace vp::sound::testing
