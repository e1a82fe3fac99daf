#pragma once
// A sound backend for in-process tests and benchmarks (the vp_sound_test library, linked by
// tests and benchmarks only): the devices are what the test says, and what each device would
// play is captured in memory. Output is rendered when the test pulls it, or in real time by a
// clock thread. Tests build the layer over it and install that layer with installKiwiSupport.
//
//     auto backend = std::make_unique<vp::sound::TestSoundBackend>(devices);
//     auto* sound = backend.get();               // valid while the layer lives
//     vp::sound::SoundLayer layer(std::move(backend));
//     ... layer.StartSoundOutputKiwiSdr(...); sound->pull(deviceIndex, 4800);

#include "platform/sound/SoundBackend.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vp::sound {

class TestSoundBackend final : public SoundBackend {
public:
    struct Device {
        Device(std::string name_, int inputs_ = 0, int outputs_ = 2, double defaultRate_ = 48000,
               std::string hostApi_ = "ALSA")
            : name(std::move(name_)), inputs(inputs_), outputs(outputs_), defaultRate(defaultRate_),
              hostApi(std::move(hostApi_)) {}
        std::string name;
        int inputs = 0;
        int outputs = 2;
        double defaultRate = 48000;
        std::string hostApi = "ALSA";
        double highLatency = 0.04;
        double givenLatency = -1;         // the latency an open stream reports; below 0: as asked
        std::vector<double> refusedRates; // opening at one of these fails as a rate error
        std::string openError;            // when set, opening fails with this text
    };

    explicit TestSoundBackend(std::vector<Device> devices);
    ~TestSoundBackend() override;

    // Makes initialise() fail with this text.
    void failInitialise(std::string error);
    // From now on opening the device fails with this text (empty: it opens again), as when
    // another program holds it or it was unplugged.
    void failOpen(int device, std::string error);
    // The sound system ends the device's open stream by itself (a device unplugged while it
    // plays): it renders silence without calling back, and says it ended.
    void endStream(int device);

    // What the layer did.
    int initialiseCalls() const;
    int terminateCalls() const;
    bool isOpen(int device) const;
    int openCount(int device) const; // successful opens so far
    int openTries(int device) const; // opens asked for so far, failed ones too
    OutputStreamConfig lastConfig(int device) const;
    int openStreams() const;
    // Whether the device's stream rests (its callback let it; a resting stream renders
    // silence without calling back, until the layer closes it).
    bool resting(int device) const;
    bool ended(int device) const;

    // Renders `frames` frames of the device's open stream on the calling thread and keeps
    // them (unless keep is false). Returns the frames rendered: 0 when the device is not open.
    size_t pull(int device, size_t frames, bool keep = true);
    // Everything the device played so far, interleaved, and clearing it.
    std::vector<int16_t> captured(int device) const;
    void clearCaptured(int device);

    // A clock thread renders every open device in real time (in steps of `tickMs`) until
    // stopClock() or destruction.
    void startClock(int tickMs = 5);
    void stopClock();

    // SoundBackend
    std::string description() const override { return "test sound backend"; }
    bool initialise(std::string& error) override;
    std::vector<SoundDeviceDesc> devices() override;
    OpenResult openOutput(const OutputStreamConfig& config, RenderCallback render, void* context) override;
    void terminate() override;

private:
    class Stream;
    struct Open {
        RenderCallback render = nullptr;
        void* context = nullptr;
        OutputStreamConfig config;
        double clockFrames = 0; // clock mode: frames due so far
        bool resting = false;
        bool ended = false;
    };
    size_t renderLocked(int device, size_t frames, bool keep);
    void close(int device);
    void clockLoop(int tickMs);

    mutable std::mutex mutex_; // held while rendering, so a close waits for the render
    std::vector<Device> devices_;
    std::string initialiseError_;
    int initialiseCalls_ = 0;
    int terminateCalls_ = 0;
    std::map<int, Open> open_;
    std::map<int, int> openCount_;
    std::map<int, int> openTries_;
    std::map<int, OutputStreamConfig> lastConfig_;
    std::map<int, std::vector<int16_t>> captured_;
    std::vector<int16_t> scratch_;

    std::thread clock_;
    std::condition_variable clockWake_;
    bool clockStop_ = false;
};

} // namespace vp::sound
