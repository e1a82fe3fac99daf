#include "platform/sound/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vp::sound {

namespace {

// Working memory shared by every resampler and trim of a thread, sized on first use.
float* scratch(std::vector<float>& memory, size_t size) {
    if (memory.size() < size)
        memory.resize(size);
    return memory.data();
}

thread_local std::vector<float> trimWork;  // a trim's past samples, then its input
thread_local std::vector<float> converted; // libsoxr's output
thread_local std::vector<float> trimmed;   // the trim's output

} // namespace

RateTrim::RateTrim(size_t maxInput) : maxInput_(maxInput) {}

void RateTrim::setTrim(double trim) {
    if (!std::isfinite(trim))
        trim = 0;
    trim_ = std::clamp(trim, -kLargestTrim, kLargestTrim);
    step_ = 1.0 / (1.0 + trim_);
}

void RateTrim::clear() {
    history_.fill(0.0f);
    position_ = 1;
}

size_t RateTrim::process(const float* in, size_t n, float* out) {
    n = std::min(n, maxInput_);
    float* work = scratch(trimWork, kHistory + maxInput_);
    std::copy(history_.begin(), history_.end(), work);
    std::memcpy(work + kHistory, in, n * sizeof(float));
    const size_t length = kHistory + n;
    // The position of the next output as a whole sample and a fraction. Each output moves it
    // by 1 + d: the sample by one and the fraction by d, until the fraction leaves [0, 1) and
    // the sample is used twice (d < 0) or skipped (d > 0), every 1 / |d| outputs. The runs in
    // between have no carried state, so the compiler can vectorise them.
    auto i = static_cast<size_t>(position_);
    double fraction = position_ - static_cast<double>(i);
    const double d = step_ - 1.0;
    size_t produced = 0;
    while (i + 2 < length) {
        size_t count = length - 2 - i;
        if (d < 0)
            count = std::min(count, static_cast<size_t>(fraction / -d) + 1);
        else if (d > 0)
            count = std::min(count, static_cast<size_t>(std::ceil((1.0 - fraction) / d)));
        count = std::max<size_t>(count, 1);
        // Four-point, third-order Lagrange interpolation between x[m] and x[m + 1].
        const float* __restrict x = work + i - 1; // x[m + 1] is the sample of output m
        float* __restrict y = out + produced;
        const auto t0 = static_cast<float>(fraction);
        const auto dt = static_cast<float>(d);
        const auto runs = static_cast<int>(count); // int: its conversion to float vectorises
        for (int m = 0; m < runs; ++m) {
            const float t = t0 + dt * static_cast<float>(m);
            const float xm1 = x[m], x0 = x[m + 1], x1 = x[m + 2], x2 = x[m + 3];
            const float c1 = x1 - (1.0f / 3.0f) * xm1 - 0.5f * x0 - (1.0f / 6.0f) * x2;
            const float c2 = 0.5f * (xm1 + x1) - x0;
            const float c3 = (1.0f / 6.0f) * (x2 - xm1) + 0.5f * (x0 - x1);
            y[m] = ((c3 * t + c2) * t + c1) * t + x0;
        }
        produced += count;
        i += count;
        fraction += static_cast<double>(count) * d;
        while (fraction < 0) {
            fraction += 1;
            --i;
        }
        while (fraction >= 1) {
            fraction -= 1;
            ++i;
        }
    }
    position_ = static_cast<double>(i - n) + fraction;
    std::copy(work + n, work + n + kHistory, history_.begin());
    return produced;
}

void Resampler::Deleter::operator()(soxr* s) const {
    soxr_delete(s);
}

Resampler::Resampler() = default;

Resampler::~Resampler() = default;

bool Resampler::configure(double inRate, double outRate, std::string& error) {
    soxr_.reset();
    inRate_ = outRate_ = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    // Smaller transform blocks: at most about 35 ms of sound waits inside at 48000/s instead of
    // about 80 ms, for the same cost.
    runtime.log2_large_dft_size = 10;
    soxr_error_t failure = nullptr;
    soxr_t created = soxr_create(inRate, outRate, 1, &failure, &io, &quality, &runtime);
    if (failure || !created) {
        if (created)
            soxr_delete(created);
        error = failure ? failure : "libsoxr refused the rates";
        return false;
    }
    soxr_.reset(created);
    inRate_ = inRate;
    outRate_ = outRate;
    trim_.clear();
    return true;
}

double Resampler::held() const {
    return soxr_ ? soxr_delay(soxr_.get()) : 0;
}

void Resampler::clear() {
    if (soxr_)
        soxr_clear(soxr_.get());
    trim_.clear();
}

bool Resampler::process(const float* in, size_t n, size_t& used, const float*& out, size_t& produced,
                        std::string& error) {
    used = produced = 0;
    float* const into = scratch(converted, kSoxrChunk);
    float* const made = scratch(trimmed, maxOutputChunk());
    out = made;
    if (!soxr_) {
        error = "no resampler";
        return false;
    }
    size_t convertedCount = 0;
    const soxr_error_t failure =
        soxr_process(soxr_.get(), in, std::min(n, kMaxInput), &used, into, kSoxrChunk, &convertedCount);
    if (failure) {
        error = failure;
        clear();
        used = n;
        return false;
    }
    produced = trim_.process(into, convertedCount, made);
    return true;
}

} // namespace vp::sound
