#pragma once
// One source's sound on its way to an output channel: its blocks are resampled continuously and
// band-limited (libsoxr) from their rate to the device's into the channel's FIFO, and a slow trim
// of the ratio holds the FIFO near its target level, so that a source whose clock is not the
// device's (a receiver's 12001.135/s against a device's 12000/s) neither drains nor fills it,
// and a tone keeps its pitch within the largest trim. A receiver's own output and its
// play-through both convert their sound here, once.
//
// - The trim follows the level (the FIFO, and what waits in and for the resampler) averaged
//   over a few seconds of sound, moves over tens of seconds, and is never more than maxTrim.
//   While the channel waits for its target level (after a start, a reset or an underrun) the
//   level says nothing about the rates, and averaging starts again once it plays.
// - While the channel plays from a well-filled FIFO, blocks wait and are resampled together,
//   about 0.16 s at a time: the resampler costs about three times as much per sample when it is
//   called for every small block. A FIFO running low, a channel waiting for its target level,
//   or a new rate resamples what waits at once.
//
// Event-loop thread only; the device callback only reads the channel.

#include "platform/sound/Resampler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vp::sound {

class OutputChannel;

struct SoundFeedOptions {
    double levelSmoothing = 5.0;    // seconds of sound the FIFO level is averaged over
    double trimPerSecond = 0.01;    // ratio trim per second of average level below the target
    double maxTrim = 0.001;         // the largest ratio trim, as a fraction
    double trimSlew = 0.00005;      // the largest trim change per second of sound
    double batchSeconds = 0.16;     // blocks wait until this much is there (0: never wait)...
    double batchFloorSeconds = 0.3; // ...while the FIFO holds at least this much and plays
};

class SoundFeed {
public:
    explicit SoundFeed(const SoundFeedOptions& options) : options_(options) {}
    SoundFeed(const SoundFeed&) = delete;
    SoundFeed& operator=(const SoundFeed&) = delete;

    // Converts `count` 16-bit little-endian samples at `rate` per second (a rate the resampler
    // takes: 1000 to 400000) to `deviceRate` into the channel's FIFO, and trims the ratio
    // toward a level of `targetSeconds`. A new rate takes effect at once: what waits at the old
    // one goes first. Adds to `dropped` the old samples the FIFO's bound let go. False, with
    // the reason in `error`, when the sound cannot be converted (what waits is then gone).
    bool feed(OutputChannel& channel, double deviceRate, double targetSeconds, const uint8_t* samples,
              size_t count, double rate, uint64_t& dropped, std::string& error);
    // A fresh signal: what waits is dropped and the trim starts again from 0.
    void reset();

    // Device samples given and not yet in the FIFO: inside the resampler and waiting for it.
    double held() const;
    // Input samples waiting to be resampled together.
    size_t batched() const { return batch_.size(); }
    double trim() const { return trim_; }

private:
    bool resampleBatch(OutputChannel& channel, uint64_t& dropped, std::string& error);
    void adjustTrim(const OutputChannel& channel, double levelSeconds, double targetSeconds, double blockSeconds);

    const SoundFeedOptions options_;
    Resampler resampler_;
    std::vector<float> batch_; // input samples waiting for the resampler, at its input rate
    double levelAverage_ = 0;  // seconds, while the channel plays
    bool levelValid_ = false;
    double trim_ = 0;
};

} // namespace vp::sound
