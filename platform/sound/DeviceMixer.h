#pragma once
// The mixing side of one output device: the receivers' output channels attached to it, and
// the render callback that pulls from each channel's FIFO, sums sample times gain, saturates
// to 16 bits and copies the mono mix to every device channel.
//
// The event-loop thread attaches and detaches channels (atomic slot pointers); the callback
// never locks or allocates. A detached channel may still be in use by a callback that began
// before the detach: its owner keeps it until retiredChannelFree() says the callback is done.

#include "platform/sound/SampleFifo.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vp::sound {

// One receiver's output on one device.
class OutputChannel {
public:
    // bound: FIFO bound in device samples; maxWrite: largest single FIFO write; startLevel:
    // samples that must wait before playing starts (again) after the FIFO ran dry or was reset
    // (the FIFO's target level). When playing starts, silence (zero samples) at the head of the
    // FIFO beyond that level is skipped: the silence a connection primes the output with does
    // not add to the delay.
    OutputChannel(size_t bound, size_t maxWrite, size_t startLevel);

    SampleFifo fifo;
    std::atomic<float> gain{1.0f};
    // Bumped by the writer when it resets the channel, so the reader waits for the start level.
    std::atomic<uint32_t> generation{0};
    // Counted by the callback.
    std::atomic<uint64_t> underruns{0};       // times the FIFO ran dry while playing
    std::atomic<uint64_t> underrunSamples{0}; // silence given for them
    // Set by the callback: whether the channel is playing (false while it waits for the
    // start level).
    std::atomic<bool> playing{false};

    // Writer side: empties the FIFO; playing starts again once it holds the start level.
    void reset();
    // Callback side: takes up to n samples into out; returns how many are real (the rest is
    // not written and counts as silence).
    size_t pull(float* out, size_t n);

private:
    const size_t startLevel_;
    uint32_t seenGeneration_ = 0; // callback only
    bool playing_ = false;        // callback only
};

class DeviceMixer {
public:
    static constexpr size_t kMaxChannels = 64;
    static constexpr size_t kChunk = 4096; // frames mixed per pass

    explicit DeviceMixer(int channels);

    // Event-loop thread. attach fails when all slots are taken.
    bool attach(OutputChannel* channel);
    // Returns the callback sequence at the moment of detaching (see retiredChannelFree).
    uint64_t detach(OutputChannel* channel);
    size_t attachedCount() const { return attached_; }
    // Whether a channel detached at `stamp` can no longer be touched by a callback.
    bool retiredChannelFree(uint64_t stamp) const;

    // The render callback (RenderCallback signature with this mixer as context). False once
    // no attached channel has held or played a sample for the rest length: the stream may rest.
    static bool renderCallback(void* mixer, int16_t* interleaved, size_t frames);
    bool render(int16_t* interleaved, size_t frames);
    // Frames with nothing to play after which the stream may rest (0: never). Set while no
    // callback runs.
    void setRestAfter(size_t frames) { restAfter_.store(frames, std::memory_order_relaxed); }
    // The stream starts again: the quiet so far no longer counts. Call while no callback runs.
    void wake() { quietFrames_.store(0, std::memory_order_relaxed); }

    int channels() const { return channels_; }
    // Samples that hit the 16-bit limits so far.
    uint64_t clippedSamples() const { return clipped_.load(std::memory_order_relaxed); }

private:
    const int channels_;
    std::array<std::atomic<OutputChannel*>, kMaxChannels> slots_{};
    std::atomic<size_t> used_{0};       // slots [0, used_) may be non-null
    std::atomic<uint64_t> sequence_{0}; // odd while a callback runs
    std::atomic<uint64_t> clipped_{0};
    std::atomic<size_t> restAfter_{0};
    std::atomic<size_t> quietFrames_{0}; // written by the callback, and by wake() between streams
    size_t attached_ = 0;                // event-loop thread only
    std::vector<float> mix_;             // callback only
    std::vector<float> take_;            // callback only
};

} // namespace vp::sound
