#include "platform/sound/SoundFeed.h"

#include "platform/sound/DeviceMixer.h"
#include "platform/sound/SoundText.h"

#include <algorithm>
#include <cmath>

namespace vp::sound {
namespace {

constexpr size_t kInputChunk = Resampler::kMaxInput; // input samples converted per pass

} // namespace

bool SoundFeed::feed(OutputChannel& channel, double deviceRate, double targetSeconds, const uint8_t* samples,
                     size_t count, double rate, uint64_t& dropped, std::string& error) {
    if (!resampler_.configured() || resampler_.inRate() != rate || resampler_.outRate() != deviceRate) {
        // A new block rate takes effect at once; what waits at the old one goes first.
        if (resampler_.configured() && resampler_.outRate() == deviceRate &&
            !resampleBatch(channel, dropped, error))
            return false;
        batch_.clear();
        if (!resampler_.configure(rate, deviceRate, error)) {
            error = "cannot resample " + rateText(rate) + "/s to " + rateText(deviceRate) + "/s: " + error;
            return false;
        }
        resampler_.setTrim(trim_);
    }

    // Whatever waits is resampled once a batch is full; a very long block goes through in parts.
    const auto batchLimit = static_cast<size_t>(std::ceil(options_.batchSeconds * rate));
    const size_t flushAt = std::max(batchLimit, kInputChunk);
    for (size_t offset = 0; offset < count;) {
        const size_t n = std::min(kInputChunk, count - offset);
        const uint8_t* bytes = samples + 2 * offset;
        const size_t at = batch_.size();
        batch_.resize(at + n);
        float* to = batch_.data() + at;
        for (size_t i = 0; i < n; ++i)
            to[i] = static_cast<float>(static_cast<int16_t>(
                static_cast<uint16_t>(bytes[2 * i] | (static_cast<uint16_t>(bytes[2 * i + 1]) << 8))));
        offset += n;
        if (batch_.size() >= flushAt && !resampleBatch(channel, dropped, error))
            return false;
    }
    // Blocks wait only while the channel plays from a FIFO that outlasts the wait by far.
    const auto floor = static_cast<size_t>(options_.batchFloorSeconds * deviceRate);
    const bool wait = batch_.size() < batchLimit && channel.playing.load(std::memory_order_acquire) &&
                      channel.fifo.level() >= floor;
    if (!wait && !resampleBatch(channel, dropped, error))
        return false;

    // What the resampler holds back, or has yet to take, is sound already here: counted with
    // the FIFO, the level does not jump with the resampler's blocks.
    adjustTrim(channel, (static_cast<double>(channel.fifo.level()) + held()) / deviceRate, targetSeconds,
               static_cast<double>(count) / rate);
    return true;
}

// Resamples what waits into the FIFO (counting what its bound drops). False, with what waits
// gone, on a resampler error.
bool SoundFeed::resampleBatch(OutputChannel& channel, uint64_t& dropped, std::string& error) {
    const float* in = batch_.data();
    size_t left = batch_.size();
    bool ok = true;
    while (left > 0) {
        size_t used = 0;
        size_t produced = 0;
        const float* out = nullptr;
        if (!resampler_.process(in, std::min(left, kInputChunk), used, out, produced, error)) {
            error = "resampling failed: " + error;
            ok = false;
            break;
        }
        if (produced > 0)
            dropped += channel.fifo.write(out, produced);
        in += used;
        left -= used;
        if (used == 0 && produced == 0)
            break;
    }
    batch_.clear();
    return ok;
}

void SoundFeed::adjustTrim(const OutputChannel& channel, double levelSeconds, double targetSeconds,
                           double blockSeconds) {
    if (!channel.playing.load(std::memory_order_acquire)) {
        levelValid_ = false;
        return;
    }
    if (!levelValid_) {
        levelAverage_ = levelSeconds;
        levelValid_ = true;
    } else {
        const double alpha = std::min(1.0, blockSeconds / options_.levelSmoothing);
        levelAverage_ += alpha * (levelSeconds - levelAverage_);
    }
    // The trim the average asks for, reached slowly: a tone glides by a small fraction of a
    // percent over tens of seconds, never jumps.
    const double wanted = std::clamp(options_.trimPerSecond * (targetSeconds - levelAverage_), -options_.maxTrim,
                                     options_.maxTrim);
    const double slew = options_.trimSlew * blockSeconds;
    trim_ += std::clamp(wanted - trim_, -slew, slew);
    resampler_.setTrim(trim_);
}

void SoundFeed::reset() {
    if (resampler_.configured()) {
        resampler_.clear();
        resampler_.setTrim(0);
    }
    batch_.clear();
    levelValid_ = false;
    trim_ = 0;
}

double SoundFeed::held() const {
    if (!resampler_.configured())
        return 0;
    double held = resampler_.held();
    if (!batch_.empty())
        held += static_cast<double>(batch_.size()) * resampler_.outRate() / resampler_.inRate();
    return held;
}

} // namespace vp::sound
