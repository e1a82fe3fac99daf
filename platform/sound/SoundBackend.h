#pragma once
// What the sound layer needs of a sound system: a device list and callback-driven output
// streams of interleaved 16-bit samples. PortAudioBackend serves the program; tests and
// benchmarks bring a backend of their own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vp::sound {

struct SoundDeviceDesc {
    std::string name;    // as the sound system reports it (made unique by the layer)
    std::string hostApi; // its host API's name
    int maxInputChannels = 0;
    int maxOutputChannels = 0;
    double defaultSampleRate = 0;
    double defaultHighOutputLatency = 0; // seconds
};

// Frames per callback for a stream holding `latency` seconds: a quarter of it. Asking for it
// rather than leaving it to the sound system matters on ALSA: left open, the device's period
// is smaller than the callback's block and both the callback thread and a sound server's
// client thread wake about twice as often for the same sound.
inline unsigned long framesPerCallback(double sampleRate, double latency) {
    const double frames = sampleRate * latency / 4;
    if (!(frames >= 64))
        return 64;
    return frames > 16384 ? 16384 : static_cast<unsigned long>(frames);
}

struct OutputStreamConfig {
    int device = -1;       // index in the device list
    int channels = 1;      // interleaved
    double sampleRate = 0; // frames per second
    double latency = 0;    // suggested, seconds
    bool realtime = false; // ask for real-time scheduling of the callback thread where allowed
};

// Fills `frames` interleaved frames. Called on the sound system's own thread; must not
// block, allocate or log. Returns false when the stream may rest: the sound system then stops
// calling it (what it was given still plays).
using RenderCallback = bool (*)(void* context, int16_t* interleaved, size_t frames);

class BackendStream {
public:
    virtual ~BackendStream() = default;
    // Stops the stream at once (queued sound is dropped) and closes it; once this returns
    // the render callback never runs again. Returns an error text, empty on success.
    virtual std::string stopAndClose() = 0;
    // Callbacks the sound system reported as late (output underflow), counted so far.
    virtual uint64_t lateCallbacks() const { return 0; }
    // Seconds of sound the device holds between the callback and the speaker, as the sound
    // system reports it for the open stream (0 when it does not say).
    virtual double outputLatency() const { return 0; }
    // Whether the callback thread runs at real-time priority; empty until the first callback
    // (or when the sound system does not say).
    virtual std::optional<bool> realtime() const { return std::nullopt; }
    // Whether the stream rests: its render callback returned false and is not called any more.
    // A resting stream is not started again: its owner closes it and opens a new one (with the
    // sound server gone meanwhile, PortAudio's start of the old one can hang the caller).
    virtual bool resting() const { return false; }
    // Whether the sound system ended the stream by itself (a device unplugged, a sound server
    // gone): it plays no more, and its owner closes it.
    virtual bool ended() const { return false; }
};

struct OpenResult {
    std::unique_ptr<BackendStream> stream; // null on failure
    std::string error;
    bool rateRejected = false; // the failure was the sample rate: another rate may work
};

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // For the log: the sound system and its version.
    virtual std::string description() const = 0;
    virtual bool initialise(std::string& error) = 0;
    // The devices, in index order; asked once after a successful initialise.
    virtual std::vector<SoundDeviceDesc> devices() = 0;
    // Opens and starts an output stream that calls render(context, ...) for its samples.
    virtual OpenResult openOutput(const OutputStreamConfig& config, RenderCallback render, void* context) = 0;
    // Releases the sound system; no stream is open any more.
    virtual void terminate() = 0;
};

std::unique_ptr<SoundBackend> makePortAudioBackend();
// PortAudio's text for one of its error codes; for an unanticipated host error, with the host
// API's own words.
std::string portAudioErrorText(int error);

} // namespace vp::sound
