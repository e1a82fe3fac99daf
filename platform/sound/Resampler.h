#pragma once
// One receiver's sound from its block rate to the device rate, in two stages:
//
// 1. libsoxr at a fixed ratio, high quality (20-bit, linear phase): band-limited, so a 12000/s
//    stream gains no images above 6 kHz. Its variable-rate mode would take the trim directly
//    but costs about ten times as much (sound_bench measures both).
// 2. RateTrim: a near-1:1 interpolation at the device rate that stretches the sound by the
//    small drift trim (well under 1 %). The signal is already at the device rate and holds
//    nothing above the receiver's half rate, so a four-point cubic is clean there (the error of
//    a 3 kHz tone at 48000/s is about -75 dB).
//
// Both run on the event-loop thread; nothing here is touched by the device callback.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct soxr;

namespace vp::sound {

// Stretches a stream by a factor (1 + trim): trim > 0 gives more samples (a lower pitch).
class RateTrim {
public:
    static constexpr double kLargestTrim = 0.01; // the trim is held within +-1 %

    explicit RateTrim(size_t maxInput);

    // Sets the trim from the next output sample on; values beyond +-1 % are clamped.
    void setTrim(double trim);
    double trim() const { return trim_; }
    // Forgets the past samples (silence before the next input) and the position.
    void clear();
    // Appends the stretched samples of in[0..n) (n <= maxInput) to out, which must hold
    // maxOutput(n); returns how many were written. Its working memory is shared by every trim
    // of the thread, so many receivers' sound passes through the same cached memory.
    size_t process(const float* in, size_t n, float* out);
    static size_t maxOutput(size_t n) { return n + n / 64 + 4; }

private:
    static constexpr size_t kHistory = 3;
    std::array<float, kHistory> history_{}; // the last input samples, before the next input
    size_t maxInput_;
    double position_ = 1;     // of the next output sample, counted from the oldest past sample
    double step_ = 1;         // input samples per output sample: 1 / (1 + trim)
    double trim_ = 0;
};

class Resampler {
public:
    // Input samples per process() call at most.
    static constexpr size_t kMaxInput = 4096;

    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Sets the rates; the state starts afresh. On failure returns false with a reason, and
    // the resampler stays unconfigured.
    bool configure(double inRate, double outRate, std::string& error);
    bool configured() const { return soxr_ != nullptr; }
    double inRate() const { return inRate_; }
    double outRate() const { return outRate_; }
    // A fresh signal at the same rates.
    void clear();
    // Output samples still inside libsoxr (it works in blocks: up to about 35 ms at 48000/s
    // from 12000/s, more at extreme ratios).
    double held() const;
    void setTrim(double trim) { trim_.setTrim(trim); }
    double trim() const { return trim_.trim(); }

    // Takes some of in[0..n) (n <= kMaxInput): sets used to how many and returns the output
    // made from it, `produced` samples long, at most maxOutputChunk(). The output stays valid
    // until the next call of any resampler on this thread: the memory is shared, so it stays
    // cached while receivers take turns. Call again with the rest until all is used. False on
    // a libsoxr error (the reason in error; the state is then cleared).
    bool process(const float* in, size_t n, size_t& used, const float*& out, size_t& produced,
                 std::string& error);
    static size_t maxOutputChunk() { return RateTrim::maxOutput(kSoxrChunk); }

private:
    static constexpr size_t kSoxrChunk = 16000;
    struct Deleter {
        void operator()(soxr* s) const;
    };
    std::unique_ptr<soxr, Deleter> soxr_;
    double inRate_ = 0;
    double outRate_ = 0;
    RateTrim trim_{kSoxrChunk};
};

} // namespace vp::sound
