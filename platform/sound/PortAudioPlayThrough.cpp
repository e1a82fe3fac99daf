// The play-through's output over PortAudio: the default output device, a bounded queue of
// samples at the device's rate between the event-loop thread and the device callback.
#include "platform/sound/DeviceMixer.h"
#include "platform/sound/KiwiSupport.h"
#include "platform/sound/PlayThroughOutput.h"
#include "platform/sound/SoundBackend.h"
#include "platform/sound/SoundFeed.h"
#include "platform/sound/SoundLayer.h"
#include "platform/sound/SoundText.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace vp::sound {
namespace {

constexpr double kMinLatency = 0.2; // seconds of device buffering, at least
constexpr int kMaxChannels = 2;
// A stream started later than this after its open is opened afresh first.
constexpr auto kFreshOpen = std::chrono::milliseconds(500);

class PortAudioPlayThrough final : public PlayThroughOutput {
public:
    explicit PortAudioPlayThrough(SoundLog log) : log_(std::move(log)) {}
    ~PortAudioPlayThrough() override { close(); }

    int openDefault(int channels, double sampleRate) override {
        close();
        if (!(sampleRate >= kMinPlayableRate && sampleRate <= kMaxPlayableRate))
            return failOpen("no stream at " + rateText(sampleRate) + "/s", paInvalidSampleRate);
        // PortAudio runs once the sound layer has found devices (it keeps PortAudio away from
        // an ALSA configuration it cannot list); the stream holds a reference of its own.
        if (kiwiSupport().BuildSoundDeviceList() <= 0)
            return failOpen("no sound devices", paInvalidDevice);
        PaError error = Pa_Initialize();
        if (error != paNoError)
            return failOpen(std::string("PortAudio did not start: ") + portAudioErrorText(error), error);
        initialised_ = true;

        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (!info || info->maxOutputChannels < 1)
            return failOpen("no default output device", paInvalidDevice);
        name_ = info->name ? info->name : "";
        PaStreamParameters parameters{};
        parameters.device = device;
        parameters.channelCount = std::clamp(channels, 1, std::min(kMaxChannels, info->maxOutputChannels));
        parameters.sampleFormat = paInt16;
        parameters.suggestedLatency = std::max(kMinLatency, info->defaultHighOutputLatency);

        // The mixer the callback renders from is made before the stream can call it.
        mixer_ = std::make_unique<DeviceMixer>(parameters.channelCount);
        parameters_ = parameters;
        // The asked rate, else the device's own (the sound is converted to it either way).
        deviceRate_ = sampleRate;
        error = openStream();
        if (error == paInvalidSampleRate && std::isfinite(info->defaultSampleRate) &&
            info->defaultSampleRate >= kMinPlayableRate && info->defaultSampleRate != sampleRate) {
            log_("play-through: \"" + name_ + "\" refuses " + rateText(sampleRate) + "/s; trying " +
                 rateText(info->defaultSampleRate) + "/s");
            deviceRate_ = info->defaultSampleRate;
            error = openStream();
        }
        if (error != paNoError)
            return failOpen("cannot open \"" + name_ + "\": " + portAudioErrorText(error), error);

        loggedOpenFailure_.clear();
        queue_ = std::make_unique<PlayThroughQueue>(deviceRate_, log_);
        mixer_->attach(&queue_->channel());
        startProblem_.clear();
        started_ = false;
        log_("play-through: \"" + name_ + "\" open, " + rateText(deviceRate_) + "/s, " +
             std::to_string(parameters.channelCount) + (parameters.channelCount == 1 ? " channel" : " channels"));
        return paNoError;
    }

    bool addAudio(const uint8_t* samples, size_t count, double rate) override {
        return queue_ && queue_->add(samples, count, rate);
    }

    int isActive() override {
        if (!queue_)
            return paBadStreamPtr;
        return stream_ ? Pa_IsStreamActive(stream_) : 0;
    }

    int start() override {
        if (!queue_)
            return paBadStreamPtr;
        PaError error = paNoError;
        // A stream that was started before and is not running (its device or sound server went
        // away, or its start failed), or that was opened a while ago and never started (Play-thru
        // ticked long before the first sound), is opened afresh, at most once a second:
        // PortAudio's start of a stream whose sound server left meanwhile can hang the caller for
        // good.
        const auto now = std::chrono::steady_clock::now();
        if (started_ || !stream_ || now - openedAt_ >= kFreshOpen) {
            if (started_ && now - lastStart_ < std::chrono::seconds(1))
                return lastStartError_;
            closeStream();
            if (started_)
                queue_->clear(); // what waited while nothing played is stale: it starts afresh
            error = openStream();
        }
        started_ = true;
        lastStart_ = std::chrono::steady_clock::now();
        if (error == paNoError)
            error = Pa_StartStream(stream_);
        lastStartError_ = error;
        if (error != paNoError && startProblem_.empty()) {
            startProblem_ = "cannot start \"" + name_ + "\": " + portAudioErrorText(error);
            log_("play-through: " + startProblem_);
        }
        if (error == paNoError)
            startProblem_.clear();
        return error;
    }

    int stop() override {
        if (!queue_)
            return paNoError;
        PaError error = stream_ ? Pa_AbortStream(stream_) : paNoError;
        if (error == paStreamIsStopped)
            error = paNoError;
        queue_->clear();
        return error;
    }

    int close() override {
        const PaError error = closeStream();
        if (queue_)
            log_("play-through: closed");
        queue_.reset();
        mixer_.reset();
        openProblem_.clear();
        startProblem_.clear();
        started_ = false;
        release();
        return error;
    }

    std::string problem() const override {
        if (!openProblem_.empty())
            return openProblem_;
        if (!startProblem_.empty())
            return startProblem_;
        if (queue_ && queue_->refusing())
            return queue_->refusal() + " on \"" + name_ + "\"";
        return {};
    }

private:
    // The callback renders the mixer of the one queue: silence while there is nothing, and the
    // stream stays active (a mixer without a rest length never lets it rest).
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* mixer) {
        DeviceMixer::renderCallback(mixer, static_cast<int16_t*>(output), frames);
        return paContinue;
    }

    PaError openStream() {
        const PaError error =
            Pa_OpenStream(&stream_, nullptr, &parameters_, deviceRate_,
                          framesPerCallback(deviceRate_, parameters_.suggestedLatency), paClipOff | paDitherOff,
                          &PortAudioPlayThrough::callback, mixer_.get());
        if (error != paNoError)
            stream_ = nullptr;
        else
            openedAt_ = std::chrono::steady_clock::now();
        return error;
    }

    PaError closeStream() {
        if (!stream_)
            return paNoError;
        Pa_AbortStream(stream_);
        const PaError error = Pa_CloseStream(stream_);
        stream_ = nullptr;
        return error;
    }

    int failOpen(const std::string& why, int code) {
        openProblem_ = why;
        // Said once for a failure that goes on: the stream is opened again once a second.
        if (why != loggedOpenFailure_)
            log_("play-through: " + why + "; the stream is not open");
        loggedOpenFailure_ = why;
        mixer_.reset();
        release();
        return code;
    }

    void release() {
        if (initialised_)
            Pa_Terminate();
        initialised_ = false;
    }

    SoundLog log_;
    PaStream* stream_ = nullptr; // null while a new one did not open
    bool initialised_ = false;
    std::string name_;
    PaStreamParameters parameters_{};
    double deviceRate_ = 0;
    bool started_ = false; // a start was tried since the open
    std::chrono::steady_clock::time_point lastStart_{};
    std::chrono::steady_clock::time_point openedAt_{}; // of the stream in stream_
    PaError lastStartError_ = paNoError;
    std::unique_ptr<DeviceMixer> mixer_;
    std::unique_ptr<PlayThroughQueue> queue_;
    std::string openProblem_;
    std::string loggedOpenFailure_; // the last failed open logged; cleared by an open that works
    std::string startProblem_;
};

PlayThroughFactory& factorySlot() {
    static PlayThroughFactory factory;
    return factory;
}

} // namespace

PlayThroughQueue::PlayThroughQueue(double deviceRate, SoundLog log)
    : deviceRate_(deviceRate), log_(std::move(log)) {
    const auto bound = static_cast<size_t>(std::max(deviceRate * kPlayThroughQueueSeconds, 1.0));
    const auto cushion = static_cast<size_t>(deviceRate * kCushionSeconds);
    channel_ = std::make_unique<OutputChannel>(bound, Resampler::maxOutputChunk(), cushion);
    feed_ = std::make_unique<SoundFeed>(SoundFeedOptions{});
}

PlayThroughQueue::~PlayThroughQueue() = default;

void PlayThroughQueue::refuse(const std::string& why) {
    if ((!refusing_ || refusal_ != why) && log_)
        log_("play-through: " + why);
    refusing_ = true;
    refusal_ = why;
}

bool PlayThroughQueue::add(const uint8_t* samples, size_t count, double rate) {
    if (!(rate > 0))
        rate = lastRate_ > 0 ? lastRate_ : SoundLayer::kDefaultRate;
    if (const std::string why = unplayableRateText(rate); !why.empty()) {
        refuse(why);
        return false;
    }
    lastRate_ = rate;
    // What is queued, and what the converter holds, is measured against the bound before the
    // block is converted: a block that does not fit is left whole.
    const double waiting = static_cast<double>(level()) + held();
    const double bound = static_cast<double>(channel_->fifo.bound());
    if (waiting + static_cast<double>(count) * deviceRate_ / rate > bound) {
        refuse("more than " + rateText(kPlayThroughQueueSeconds) + " s of sound waiting; blocks are refused");
        return false;
    }
    // The episode is over once the queue has drained below half; a block that fits in a
    // queue still near full only means the surplus goes on.
    if (waiting < bound / 2)
        refusing_ = false;
    uint64_t dropped = 0;
    std::string error;
    if (!feed_->feed(*channel_, deviceRate_, kCushionSeconds, samples, count, rate, dropped, error)) {
        refuse(error);
        return false;
    }
    return true;
}

void PlayThroughQueue::clear() {
    channel_->reset();
    feed_->reset();
}

size_t PlayThroughQueue::bound() const {
    return channel_->fifo.bound();
}

size_t PlayThroughQueue::level() const {
    return channel_->fifo.level();
}

double PlayThroughQueue::held() const {
    return feed_->held();
}

double PlayThroughQueue::trim() const {
    return feed_->trim();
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
