#pragma once
// The delay line of a receiver's sound: each block goes whole into a ring of 512,000 samples
// and the samples D slots back come out in its place, so every sample handed on is the one
// that came in D samples before it (silence until the ring has been filled that far).
//
// The ring lives as long as its owner: connecting, disconnecting and changing the delay do not
// clear it, so a delay switched on later first plays what the ring was left with. While the
// delay is 0 the ring is neither written nor read and the write slot stands still. The ring's
// memory is taken when a delay is first used.

#include <cstdint>
#include <vector>

namespace vp {

class SoundDelayLine {
public:
    static constexpr int64_t kLength = 512000;
    // The longest delay the ring gives exactly.
    static constexpr int64_t kLongestDelay = kLength - 1;

    // 0 or less: no delay; beyond kLongestDelay: held to it. Takes effect with the next block.
    void setDelay(int64_t samples);
    int64_t delay() const { return delay_; }
    // The next ring slot to write, 0 .. kLength - 1.
    int64_t writeSlot() const { return write_; }

    // Delays the block in place.
    void process(int16_t* samples, int64_t count);

private:
    std::vector<int16_t> ring_;
    int64_t write_ = 0;
    int64_t delay_ = 0;
};

} // namespace vp
