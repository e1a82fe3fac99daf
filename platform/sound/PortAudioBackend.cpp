// The sound layer's backend for the program: PortAudio (ALSA host API on Linux).
#include "platform/sound/SoundBackend.h"

#include <alsa/asoundlib.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vp::sound {
namespace {

// PortAudio's ALSA device listing aborts the whole process when the ALSA configuration names
// neither a "default" nor a "dmix" PCM (for example an empty or broken ~/.asoundrc on a machine
// without sound cards). Such a system has no usable device anyway, so the program then runs
// without sound instead of dying.
bool alsaListingIsSafe(std::string& why) {
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) != 0 || !hints) {
        why = "the ALSA configuration lists no PCM devices";
        return false;
    }
    bool found = false;
    for (void** hint = hints; *hint && !found; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        found = name && (std::strcmp(name, "default") == 0 || std::strcmp(name, "dmix") == 0);
        std::free(name);
    }
    snd_device_name_free_hint(hints);
    if (!found)
        why = "the ALSA configuration has no \"default\" device";
    return found;
}

// Opening a stream may start helper threads that carry its sound as much as the callback does:
// behind ALSA's "pulse" device, the PulseAudio client's own thread moves every block to the
// sound server, and a busy machine that holds it up for a fifth of a second cuts the sound as
// surely as a late callback. New threads take the scheduling of the thread that starts them, so
// the stream is opened with the calling thread at real-time priority where that is allowed; the
// thread then goes back to its own.
class RealtimeWhileOpening {
public:
    explicit RealtimeWhileOpening(bool wanted) {
        if (!wanted || pthread_getschedparam(pthread_self(), &policy_, &param_) != 0)
            return;
        sched_param realtime{};
        realtime.sched_priority = sched_get_priority_min(SCHED_FIFO);
        raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0;
    }
    ~RealtimeWhileOpening() {
        if (raised_)
            pthread_setschedparam(pthread_self(), policy_, &param_);
    }
    RealtimeWhileOpening(const RealtimeWhileOpening&) = delete;
    RealtimeWhileOpening& operator=(const RealtimeWhileOpening&) = delete;

private:
    int policy_ = SCHED_OTHER;
    sched_param param_{};
    bool raised_ = false;
};

} // namespace

std::string portAudioErrorText(int error) {
    std::string text = Pa_GetErrorText(error);
    // The generic text says nothing of its own: the host API's words do (ALSA's, or its
    // plug-in's, such as a sound server's "No such entity").
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host && host->errorText && *host->errorText)
            text += std::string(" (") + host->errorText + ")";
    }
    return text;
}

namespace {

class PortAudioStream final : public BackendStream {
public:
    PortAudioStream(RenderCallback render, void* context) : render_(render), context_(context) {}
    ~PortAudioStream() override { stopAndClose(); }

    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* self) {
        auto* stream = static_cast<PortAudioStream*>(self);
        if (stream->realtime_.load(std::memory_order_relaxed) < 0) {
            const int policy = sched_getscheduler(0);
            stream->realtime_.store(policy == SCHED_FIFO || policy == SCHED_RR ? 1 : 0,
                                    std::memory_order_relaxed);
        }
        if (flags & paOutputUnderflow)
            stream->late_.fetch_add(1, std::memory_order_relaxed);
        if (!stream->render_(stream->context_, static_cast<int16_t*>(output), frames)) {
            // Nothing to play: the stream finishes what it holds and its thread ends, so a
            // device with no receiver sounding wakes nothing up.
            stream->resting_.store(true, std::memory_order_release);
            return paComplete;
        }
        return paContinue;
    }

    PaError open(const OutputStreamConfig& config) {
        PaStreamParameters parameters{};
        parameters.device = config.device;
        parameters.channelCount = config.channels;
        parameters.sampleFormat = paInt16;
        parameters.suggestedLatency = config.latency;
        const RealtimeWhileOpening realtime(config.realtime);
        const PaError result =
            Pa_OpenStream(&stream_, nullptr, &parameters, config.sampleRate,
                          framesPerCallback(config.sampleRate, config.latency),
                          paClipOff | paDitherOff, &PortAudioStream::callback, this);
        if (result != paNoError) {
            stream_ = nullptr;
            return result;
        }
        // ALSA's callback thread may run at real-time priority where the system allows it
        // (a privilege or an RLIMIT_RTPRIO); elsewhere it stays at normal priority.
        const PaDeviceInfo* device = Pa_GetDeviceInfo(config.device);
        const PaHostApiInfo* api = device ? Pa_GetHostApiInfo(device->hostApi) : nullptr;
        if (config.realtime && api && api->type == paALSA)
            PaAlsa_EnableRealtimeScheduling(stream_, 1);
        return paNoError;
    }

    PaError start() { return Pa_StartStream(stream_); }

    std::string stopAndClose() override {
        if (stream_ == nullptr)
            return {};
        std::string error;
        PaError result = Pa_AbortStream(stream_);
        if (result != paNoError && result != paStreamIsStopped)
            error = std::string("stop: ") + portAudioErrorText(result);
        result = Pa_CloseStream(stream_);
        if (result != paNoError)
            error += std::string(error.empty() ? "" : "; ") + "close: " + portAudioErrorText(result);
        stream_ = nullptr;
        return error;
    }

    uint64_t lateCallbacks() const override { return late_.load(std::memory_order_relaxed); }

    bool resting() const override { return resting_.load(std::memory_order_acquire); }

    bool ended() const override {
        // A stream that rests has set resting_ before PortAudio marks it inactive.
        return stream_ != nullptr && !resting() && Pa_IsStreamActive(stream_) == 0;
    }

    double outputLatency() const override {
        const PaStreamInfo* info = stream_ ? Pa_GetStreamInfo(stream_) : nullptr;
        return info ? info->outputLatency : 0;
    }

    std::optional<bool> realtime() const override {
        const int state = realtime_.load(std::memory_order_relaxed);
        if (state < 0)
            return std::nullopt;
        return state == 1;
    }

private:
    PaStream* stream_ = nullptr;
    RenderCallback render_;
    void* context_;
    std::atomic<uint64_t> late_{0};
    std::atomic<int> realtime_{-1};    // set by the first callback
    std::atomic<bool> resting_{false}; // set by the callback that lets the stream rest
};

class PortAudioBackend final : public SoundBackend {
public:
    ~PortAudioBackend() override { terminate(); }

    std::string description() const override { return Pa_GetVersionText(); }

    bool initialise(std::string& error) override {
        // Listing the JACK host API must not launch a JACK server as a side effect.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        if (!alsaListingIsSafe(error))
            return false;
        const PaError result = Pa_Initialize();
        if (result != paNoError) {
            error = portAudioErrorText(result);
            return false;
        }
        initialised_ = true;
        // ALSA's open of a device another program holds is tried again by PortAudio itself, 100
        // times 10 ms apart, on the calling thread: a second's freeze of the window at each of
        // the program's own tries (once a second while the device stays busy). Two quick ones
        // remain for a device that is let go a moment late; the program's tries do the rest.
        PaAlsa_SetRetriesBusy(2);
        return true;
    }

    std::vector<SoundDeviceDesc> devices() override {
        std::vector<SoundDeviceDesc> list;
        if (!initialised_)
            return list;
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            SoundDeviceDesc desc;
            if (const PaDeviceInfo* info = Pa_GetDeviceInfo(i)) {
                desc.name = info->name ? info->name : "";
                if (const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi))
                    desc.hostApi = api->name ? api->name : "";
                desc.maxInputChannels = info->maxInputChannels;
                desc.maxOutputChannels = info->maxOutputChannels;
                desc.defaultSampleRate = info->defaultSampleRate;
                desc.defaultHighOutputLatency = info->defaultHighOutputLatency;
            }
            list.push_back(std::move(desc));
        }
        return list;
    }

    OpenResult openOutput(const OutputStreamConfig& config, RenderCallback render, void* context) override {
        OpenResult result;
        if (!initialised_) {
            result.error = "PortAudio is not running";
            return result;
        }
        auto stream = std::make_unique<PortAudioStream>(render, context);
        PaError error = stream->open(config);
        if (error != paNoError) {
            result.error = portAudioErrorText(error);
            result.rateRejected = error == paInvalidSampleRate;
            return result;
        }
        error = stream->start();
        if (error != paNoError && config.realtime) {
            // Should the real-time thread itself be refused, the stream plays at normal priority.
            stream->stopAndClose();
            OutputStreamConfig plain = config;
            plain.realtime = false;
            error = stream->open(plain);
            if (error == paNoError)
                error = stream->start();
        }
        if (error != paNoError) {
            result.error = std::string("start: ") + portAudioErrorText(error);
            stream->stopAndClose();
            return result;
        }
        result.stream = std::move(stream);
        return result;
    }

    void terminate() override {
        if (initialised_)
            Pa_Terminate();
        initialised_ = false;
    }

private:
    bool initialised_ = false;
};

} // namespace

std::unique_ptr<SoundBackend> makePortAudioBackend() {
    return std::make_unique<PortAudioBackend>();
}

} // namespace vp::sound
