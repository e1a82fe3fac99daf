/*
 * Mixes receiver output channels for one device without locks. The event-loop thread attaches
 * channels into atomic slots and detaches them, receiving a sequence stamp. render, run by the
 * device callback, makes sequence_ odd on entry and even on exit. It pulls each attached channel
 * chunk by chunk, sums samples times gain, saturates to 16 bits and writes the mono mix to every
 * device channel. pull makes each channel wait for its start level after a reset or a run dry.
 */
#include "platform/sound/DeviceMixer.h"

#include <algorithm>
#include <cmath>

namespace vp::sound {

// The start level is clamped to 1..bound: 0 becomes 1, so playing never starts from an empty FIFO,
// and a level above the bound becomes the bound, which the FIFO can reach.
OutputChannel::OutputChannel(size_t bound, size_t maxWrite, size_t startLevel)
    : fifo(bound, maxWrite), startLevel_(std::max<size_t>(1, std::min(startLevel, bound))) {}

void OutputChannel::reset() {
    // The generation first: a callback that finds the FIFO emptied then also sees it and does
    // not count an underrun.
    generation.fetch_add(1, std::memory_order_seq_cst);
    fifo.clear();
    playing.store(false, std::memory_order_release);
}

size_t OutputChannel::pull(float* out, size_t n) {
    const uint32_t generationNow = generation.load(std::memory_order_acquire);
    // A reset by the writer bumps generation, so the callback drops back to waiting for the start
    // level even if it was playing.
    if (generationNow != seenGeneration_) {
        seenGeneration_ = generationNow;
        playing_ = false;
    }
    if (!playing_) {
        const size_t level = fifo.level();
        if (level < startLevel_) {
            playing.store(false, std::memory_order_release);
            return 0;
        }
        // For example, with 3000 samples waiting and a start level of 1000, at most 2000 leading
        // zero samples are skipped, so primed silence adds no delay.
        fifo.dropLeadingZeros(level - startLevel_);
        playing_ = true;
    }
    playing.store(true, std::memory_order_release);
    const size_t got = fifo.read(out, n);
    // On a short read the tail of out is left unwritten. render adds only the first got samples.
    // Playing stops, so the next pull waits for the start level again.
    if (got < n) {
        playing_ = false;
        playing.store(false, std::memory_order_release);
        underruns.fetch_add(1, std::memory_order_relaxed);
        underrunSamples.fetch_add(n - got, std::memory_order_relaxed);
    }
    return got;
}

DeviceMixer::DeviceMixer(int channels)
    : channels_(std::max(1, channels)), mix_(kChunk, 0.0f), take_(kChunk, 0.0f) {
    for (auto& slot : slots_)
        slot.store(nullptr, std::memory_order_relaxed);
}

bool DeviceMixer::attach(OutputChannel* channel) {
    for (size_t i = 0; i < kMaxChannels; ++i) {
        if (slots_[i].load(std::memory_order_relaxed) == nullptr) {
            // The slot is stored before used_ is raised, so a callback that sees the larger used_
            // also finds the pointer.
            slots_[i].store(channel, std::memory_order_seq_cst);
            if (i + 1 > used_.load(std::memory_order_relaxed))
                used_.store(i + 1, std::memory_order_seq_cst);
            ++attached_;
            return true;
        }
    }
    return false;
}

uint64_t DeviceMixer::detach(OutputChannel* channel) {
    for (auto& slot : slots_) {
        if (slot.load(std::memory_order_relaxed) == channel) {
            slot.store(nullptr, std::memory_order_seq_cst);
            --attached_;
            break;
        }
    }
    // The stamp is read after the slot is cleared; an odd value means a callback was running and
    // may still hold the channel.
    return sequence_.load(std::memory_order_seq_cst);
}

bool DeviceMixer::retiredChannelFree(uint64_t stamp) const {
    // An even stamp: no callback was running when the slot was cleared, and later ones
    // cannot see the channel. An odd one: the callback then running is done once the
    // sequence has moved on.
    return (stamp & 1) == 0 || sequence_.load(std::memory_order_seq_cst) != stamp;
}

bool DeviceMixer::renderCallback(void* mixer, int16_t* interleaved, size_t frames) {
    return static_cast<DeviceMixer*>(mixer)->render(interleaved, frames);
}

bool DeviceMixer::render(int16_t* interleaved, size_t frames) {
    // The sequence is odd from here until the closing increment.
    sequence_.fetch_add(1, std::memory_order_seq_cst);
    uint64_t clipped = 0;
    bool sounding = false; // a channel played, or holds sound it waits to play
    const size_t used = used_.load(std::memory_order_seq_cst);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunk, frames - done);
        std::fill(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        for (size_t i = 0; i < used; ++i) {
            OutputChannel* channel = slots_[i].load(std::memory_order_seq_cst);
            if (channel == nullptr)
                continue;
            const float gain = channel->gain.load(std::memory_order_relaxed);
            const size_t got = channel->pull(take_.data(), n);
            for (size_t k = 0; k < got; ++k)
                mix_[k] += gain * take_[k];
            // A channel that is still waiting for its start level with samples queued counts as
            // sounding, so the stream does not rest.
            sounding = sounding || got > 0 || channel->fifo.level() > 0;
        }
        int16_t* out = interleaved + done * static_cast<size_t>(channels_);
        for (size_t k = 0; k < n; ++k) {
            float v = mix_[k];
            int16_t sample;
            // Values in 32767..32767.5 saturate without counting as clipped, because rounding
            // would give 32767 anyway; 32768 counts.
            if (v >= 32767.0f) {
                sample = 32767;
                clipped += v > 32767.5f;
            } else if (v <= -32768.0f) {
                sample = -32768;
                clipped += v < -32768.5f;
            } else {
                sample = static_cast<int16_t>(std::lrintf(v));
            }
            for (int c = 0; c < channels_; ++c)
                *out++ = sample;
        }
        done += n;
    }
    if (clipped)
        clipped_.fetch_add(clipped, std::memory_order_relaxed);
    // For example, with restAfter 48000 and quiet callbacks of 512 frames, quiet reaches 48128 at
    // the 94th callback, which returns false.
    const size_t quiet = sounding ? 0 : quietFrames_.load(std::memory_order_relaxed) + frames;
    quietFrames_.store(quiet, std::memory_order_relaxed);
    const size_t restAfter = restAfter_.load(std::memory_order_relaxed);
    sequence_.fetch_add(1, std::memory_order_seq_cst);
    return restAfter == 0 || quiet < restAfter;
}

} // namespace vp::sound
