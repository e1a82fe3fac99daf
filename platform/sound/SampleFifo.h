#pragma once
// A bounded FIFO of float samples between one writer (the event-loop thread) and one reader
// (the sound device's callback thread), without locks or allocation after construction.
//
// Both positions count samples from the start and never wrap (64 bits last for ever); the
// storage index is the position masked by the power-of-two capacity. The reader owns the
// read position, but the writer may move it forward too (dropping the oldest samples when
// the bound is reached, or clearing the FIFO), so both sides advance it with a
// compare-and-swap: a reader whose copy overlapped a drop sees its swap fail and reads again.
// The slots are accessed as relaxed atomics so that such an overlapped (and then discarded)
// copy is no data race. Their storage comes from the system as untouched zero pages: a FIFO
// takes memory only as far as sound has passed through it, so a receiver that never plays
// costs none.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sys/mman.h>

namespace vp::sound {

class SampleFifo {
public:
    // bound: the most samples held; older ones are dropped beyond it. maxWrite: the largest
    // single write.
    SampleFifo(size_t bound, size_t maxWrite) : bound_(std::max<size_t>(bound, 1)) {
        size_t capacity = 1;
        while (capacity < bound_ + maxWrite)
            capacity <<= 1;
        mask_ = capacity - 1;
        bytes_ = capacity * sizeof(float);
        void* pages = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        slots_ = static_cast<float*>(pages);
    }
    ~SampleFifo() { ::munmap(slots_, bytes_); }
    SampleFifo(const SampleFifo&) = delete;
    SampleFifo& operator=(const SampleFifo&) = delete;

    size_t bound() const { return bound_; }

    // Samples waiting; either side may ask.
    size_t level() const {
        const uint64_t w = write_.load(std::memory_order_acquire);
        const uint64_t r = read_.load(std::memory_order_acquire);
        return w > r ? static_cast<size_t>(w - r) : 0;
    }

    // Writer: appends n samples (n <= maxWrite), first dropping the oldest ones beyond the
    // bound. Returns how many old samples were dropped.
    size_t write(const float* samples, size_t n) {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        size_t dropped = 0;
        uint64_t r = read_.load(std::memory_order_acquire);
        while (w + n - r > bound_) {
            const uint64_t target = std::min<uint64_t>(w + n - bound_, w);
            if (read_.compare_exchange_weak(r, target, std::memory_order_acq_rel)) {
                dropped = static_cast<size_t>(target - r);
                break;
            }
        }
        for (size_t i = 0; i < n; ++i)
            slot(w + i).store(samples[i], std::memory_order_relaxed);
        write_.store(w + n, std::memory_order_release);
        return dropped;
    }

    // Writer: empties the FIFO.
    void clear() {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        uint64_t r = read_.load(std::memory_order_acquire);
        while (r < w && !read_.compare_exchange_weak(r, w, std::memory_order_acq_rel)) {
        }
    }

    // Reader: drops up to `most` samples from the head as long as they are exactly zero;
    // returns how many.
    size_t dropLeadingZeros(size_t most) {
        uint64_t r = read_.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t w = write_.load(std::memory_order_acquire);
            const size_t available = static_cast<size_t>(std::min<uint64_t>(w > r ? w - r : 0, most));
            size_t zeros = 0;
            while (zeros < available && slot(r + zeros).load(std::memory_order_relaxed) == 0.0f)
                ++zeros;
            if (read_.compare_exchange_weak(r, r + zeros, std::memory_order_acq_rel))
                return zeros;
        }
    }

    // Reader: takes up to n samples into out; returns how many.
    size_t read(float* out, size_t n) {
        uint64_t r = read_.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t w = write_.load(std::memory_order_acquire);
            const size_t take = static_cast<size_t>(std::min<uint64_t>(w > r ? w - r : 0, n));
            for (size_t i = 0; i < take; ++i)
                out[i] = slot(r + i).load(std::memory_order_relaxed);
            if (read_.compare_exchange_weak(r, r + take, std::memory_order_acq_rel))
                return take;
            // The writer dropped or cleared meanwhile: r now holds the new position.
        }
    }

private:
    std::atomic_ref<float> slot(uint64_t position) const {
        return std::atomic_ref<float>(slots_[position & mask_]);
    }

    size_t bound_;
    size_t mask_ = 0;
    size_t bytes_ = 0;
    float* slots_ = nullptr;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

} // namespace vp::sound
