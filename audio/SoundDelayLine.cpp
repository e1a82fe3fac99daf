#include "audio/SoundDelayLine.h"

#include <algorithm>

namespace vp {

namespace {

// Copies n samples into the ring at slot `at`, wrapping at its end; and back.
void intoRing(std::vector<int16_t>& ring, int64_t at, const int16_t* from, int64_t n) {
    const int64_t length = static_cast<int64_t>(ring.size());
    const int64_t first = std::min(n, length - at);
    std::copy_n(from, first, ring.begin() + at);
    std::copy_n(from + first, n - first, ring.begin());
}

void fromRing(const std::vector<int16_t>& ring, int64_t at, int16_t* to, int64_t n) {
    const int64_t length = static_cast<int64_t>(ring.size());
    const int64_t first = std::min(n, length - at);
    std::copy_n(ring.begin() + at, first, to);
    std::copy_n(ring.begin(), n - first, to + first);
}

} // namespace

void SoundDelayLine::setDelay(int64_t samples) {
    delay_ = std::min(samples, kLongestDelay);
}

void SoundDelayLine::process(int16_t* samples, int64_t count) {
    if (delay_ <= 0 || count <= 0)
        return;
    if (ring_.empty())
        ring_.assign(kLength, 0);
    // The whole block goes in before any of it comes out. A delay beyond what one pass gives
    // exactly (more than the ring minus the block) runs in shorter passes.
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(count - done, kLength - delay_);
        const int64_t read = (write_ - delay_ + kLength) % kLength;
        intoRing(ring_, write_, samples + done, n);
        write_ = (write_ + n) % kLength;
        fromRing(ring_, read, samples + done, n);
        done += n;
    }
}

} // namespace vp
