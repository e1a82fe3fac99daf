// The play-through's output over PortAudio: the default output device, a bounded queue of
// samples between the event-loop thread and the device callback.
#include "platform/sound/KiwiSupport.h"
#include "platform/sound/PlayThroughOutput.h"
#include "platform/sound/SampleFifo.h"
#include "platform/sound/SoundBackend.h"
#include "platform/sound/SoundLayer.h"

#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace vp::sound {
namespace {

constexpr double kMinLatency = 0.2;      // seconds of device buffering, at least
constexpr double kCushionSeconds = 0.5;  // queued before playing starts (again)
constexpr size_t kRenderChunk = 1024;    // frames taken from the queue at a time
constexpr int kMaxChannels = 2;

std::string rateText(double rate) {
    return std::to_string(static_cast<long long>(std::llround(rate)));
}

int16_t toSample(float value) {
    return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

class PortAudioPlayThrough final : public PlayThroughOutput {
public:
    explicit PortAudioPlayThrough(SoundLog log) : log_(std::move(log)) {}
    ~PortAudioPlayThrough() override { close(); }

    int openDefault(int channels, double sampleRate) override {
        close();
        if (!(sampleRate >= SoundLayer::kMinRate && sampleRate <= SoundLayer::kMaxRate)) {
            log_("play-through: no stream at " + rateText(sampleRate) + "/s");
            return paInvalidSampleRate;
        }
        // PortAudio runs once the sound layer has found devices (it keeps PortAudio away from
        // an ALSA configuration it cannot list); the stream holds a reference of its own.
        if (kiwiSupport().BuildSoundDeviceList() <= 0) {
            log_("play-through: no sound devices; the stream is not open");
            return paInvalidDevice;
        }
        PaError error = Pa_Initialize();
        if (error != paNoError) {
            log_(std::string("play-through: PortAudio did not start: ") + Pa_GetErrorText(error));
            return error;
        }
        initialised_ = true;

        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (!info || info->maxOutputChannels < 1) {
            log_("play-through: no default output device; the stream is not open");
            release();
            return paInvalidDevice;
        }
        const std::string name = info->name ? info->name : "";
        PaStreamParameters parameters{};
        parameters.device = device;
        parameters.channelCount = std::clamp(channels, 1, std::min(kMaxChannels, info->maxOutputChannels));
        parameters.sampleFormat = paInt16;
        parameters.suggestedLatency = std::max(kMinLatency, info->defaultHighOutputLatency);

        // The asked rate, else the device's own (the sound is then interpolated to it).
        double deviceRate = sampleRate;
        error = Pa_OpenStream(&stream_, nullptr, &parameters, deviceRate,
                              framesPerCallback(deviceRate, parameters.suggestedLatency),
                              paClipOff | paDitherOff, &PortAudioPlayThrough::callback, this);
        if (error == paInvalidSampleRate && std::isfinite(info->defaultSampleRate) &&
            info->defaultSampleRate >= SoundLayer::kMinRate && info->defaultSampleRate != sampleRate) {
            log_("play-through: \"" + name + "\" refuses " + rateText(sampleRate) + "/s; trying " +
                 rateText(info->defaultSampleRate) + "/s");
            deviceRate = info->defaultSampleRate;
            error = Pa_OpenStream(&stream_, nullptr, &parameters, deviceRate,
                                  framesPerCallback(deviceRate, parameters.suggestedLatency),
                                  paClipOff | paDitherOff, &PortAudioPlayThrough::callback, this);
        }
        if (error != paNoError) {
            stream_ = nullptr;
            log_("play-through: cannot open \"" + name + "\": " + Pa_GetErrorText(error));
            release();
            return error;
        }

        queue_ = std::make_unique<PlayThroughQueue>(sampleRate, log_);
        cushion_ = static_cast<size_t>(sampleRate * kCushionSeconds);
        channels_ = parameters.channelCount;
        step_ = sampleRate / deviceRate;
        phase_ = 1.0;
        last_ = next_ = 0.0f;
        waiting_ = true;
        startFailed_ = false;
        log_("play-through: \"" + name + "\" open, " + rateText(deviceRate) + "/s, " + std::to_string(channels_) +
             (channels_ == 1 ? " channel" : " channels"));
        return paNoError;
    }

    bool addAudio(const uint8_t* samples, size_t count) override {
        return stream_ && queue_->add(samples, count);
    }

    int isActive() override { return stream_ ? Pa_IsStreamActive(stream_) : paBadStreamPtr; }

    int start() override {
        if (!stream_)
            return paBadStreamPtr;
        waiting_ = true; // the callback does not run while the stream is stopped
        const PaError error = Pa_StartStream(stream_);
        if (error != paNoError && !startFailed_)
            log_(std::string("play-through: cannot start: ") + Pa_GetErrorText(error));
        startFailed_ = error != paNoError;
        return error;
    }

    int stop() override {
        if (!stream_)
            return paNoError;
        PaError error = Pa_AbortStream(stream_);
        if (error == paStreamIsStopped)
            error = paNoError;
        queue_->clear();
        return error;
    }

    int close() override {
        PaError error = paNoError;
        if (stream_) {
            Pa_AbortStream(stream_);
            error = Pa_CloseStream(stream_);
            stream_ = nullptr;
            log_("play-through: closed");
        }
        release();
        return error;
    }

private:
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        static_cast<PortAudioPlayThrough*>(self)->render(static_cast<int16_t*>(output), frames);
        return paContinue; // silence while there is nothing: the stream stays active
    }

    // Callback thread: no lock, no allocation, no log.
    void render(int16_t* out, size_t frames) {
        size_t done = 0;
        bool waiting = waiting_.load(std::memory_order_relaxed);
        if (waiting && queue_->level() >= cushion_)
            waiting = false;
        while (!waiting && done < frames) {
            const size_t n = std::min(frames - done, kRenderChunk);
            const size_t made = step_ == 1.0 ? copy(out + done * channels_, n) : interpolate(out + done * channels_, n);
            done += made;
            if (made < n)
                waiting = true; // ran dry: wait for the cushion again
        }
        waiting_.store(waiting, std::memory_order_relaxed);
        std::fill(out + done * channels_, out + frames * channels_, int16_t{0});
    }

    size_t copy(int16_t* out, size_t n) {
        const size_t got = queue_->read(chunk_.data(), n);
        for (size_t i = 0; i < got; ++i)
            put(out, i, toSample(chunk_[i]));
        return got;
    }

    // Linear interpolation from the queue's rate to the device's.
    size_t interpolate(int16_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            while (phase_ >= 1.0) {
                float sample;
                if (queue_->read(&sample, 1) == 0)
                    return i;
                last_ = next_;
                next_ = sample;
                phase_ -= 1.0;
            }
            put(out, i, toSample(last_ + (next_ - last_) * static_cast<float>(phase_)));
            phase_ += step_;
        }
        return n;
    }

    void put(int16_t* out, size_t frame, int16_t value) const {
        for (int c = 0; c < channels_; ++c)
            out[frame * channels_ + c] = value;
    }

    void release() {
        if (initialised_)
            Pa_Terminate();
        initialised_ = false;
    }

    SoundLog log_;
    PaStream* stream_ = nullptr;
    bool initialised_ = false;
    std::unique_ptr<PlayThroughQueue> queue_;
    bool startFailed_ = false;

    // Set before the stream starts; then the callback's own.
    size_t cushion_ = 0;
    int channels_ = 1;
    double step_ = 1.0; // queue samples per device frame
    double phase_ = 1.0;
    float last_ = 0.0f;
    float next_ = 0.0f;
    std::atomic<bool> waiting_{true};
    std::array<float, kRenderChunk> chunk_{};
};

PlayThroughFactory& factorySlot() {
    static PlayThroughFactory factory;
    return factory;
}

} // namespace

PlayThroughQueue::PlayThroughQueue(double sampleRate, SoundLog log) : log_(std::move(log)) {
    const auto bound = static_cast<size_t>(std::max(sampleRate * kPlayThroughQueueSeconds, 1.0));
    fifo_ = std::make_unique<SampleFifo>(bound, bound);
}

PlayThroughQueue::~PlayThroughQueue() = default;

bool PlayThroughQueue::add(const uint8_t* samples, size_t count) {
    const size_t waiting = std::min(fifo_->level(), fifo_->bound());
    if (count > fifo_->bound() - waiting) {
        if (!refusing_ && log_)
            log_("play-through: more than " + rateText(kPlayThroughQueueSeconds) +
                 " s of sound waiting; blocks are refused");
        refusing_ = true;
        return false;
    }
    // The episode is over once the queue has drained below half; a block that fits in a
    // queue still near full only means the surplus goes on.
    if (waiting < fifo_->bound() / 2)
        refusing_ = false;
    scratch_.resize(count);
    for (size_t i = 0; i < count; ++i)
        scratch_[i] = static_cast<int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
    fifo_->write(scratch_.data(), count);
    return true;
}

void PlayThroughQueue::clear() {
    fifo_->clear();
}

size_t PlayThroughQueue::bound() const {
    return fifo_->bound();
}

size_t PlayThroughQueue::level() const {
    return fifo_->level();
}

size_t PlayThroughQueue::read(float* out, size_t n) {
    return fifo_->read(out, n);
}

std::unique_ptr<PlayThroughOutput> makePortAudioPlayThrough(SoundLog log) {
    return std::make_unique<PortAudioPlayThrough>(std::move(log));
}

void logToSoundLayer(std::string_view line) {
    if (auto* layer = dynamic_cast<SoundLayer*>(&kiwiSupport()))
        layer->log(line);
}

std::unique_ptr<PlayThroughOutput> makePlayThroughOutput() {
    if (factorySlot())
        return factorySlot()();
    return makePortAudioPlayThrough(&logToSoundLayer);
}

PlayThroughFactory installPlayThroughFactory(PlayThroughFactory factory) {
    std::swap(factorySlot(), factory);
    return factory;
}

} // namespace vp::sound
