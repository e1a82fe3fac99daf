/*
 * Plays receivers' sound blocks on the sound system's output devices and collects a timestamped
 * log for the caller. The backend starts on the first call that needs it, and receivers are
 * created per key on first use. A receiver's start opens its device, or shares one already open,
 * and attaches an output channel to that device's mixer. Each block then goes through the
 * receiver's SoundFeed into that channel's FIFO. A device closes with its last receiver, and a
 * detached channel is kept in retired_ until its mixer frees it. A device that fails leaves its
 * receivers waiting and retrying, and every public entry point turns an exception into -1.
 */
#include "platform/sound/SoundLayer.h"

#include "platform/sound/DeviceMixer.h"
#include "platform/sound/SoundText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

namespace vp::sound {
namespace {

// A device's default rate above this is not tried.
constexpr double kMaxDeviceRate = 768000;
// Tried first on every device, before its default rate and 44100/s.
constexpr double kPreferredDeviceRate = 48000;
// Unless forced, one receiver's underrun lines come at least this far apart.
constexpr auto kUnderrunLogInterval = std::chrono::seconds(10);

// Little-endian, low byte first: 0x01020304 at offset 4 fills bytes 4..7 with 04 03 02 01.
void put32(uint8_t* block, int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// snprintf cuts anything past 63 characters, so a huge value cannot overrun the buffer.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// How the log names a receiver.
std::string receiverText(int64_t key) {
    return "receiver " + std::to_string(key);
}

// A volume on a 0..scale scale as a gain 0..1; false for NaN (the gain then stays).
bool gainFromVolume(double volume, double scale, double& gain) {
    // std::clamp would let NaN through unchanged, so it is refused here and the old gain stays.
    if (std::isnan(volume))
        return false;
    // With scale 4: a volume of 2 gives 0.5, a volume of 6 gives 1, and -1 gives 0.
    gain = std::clamp(volume / scale, 0.0, 1.0);
    return true;
}

// The body returns the entry point's result; any exception becomes -1, so none leaves the layer.
template <class F> int64_t guarded(F&& body) {
    try {
        return body();
    } catch (...) {
        return -1;
    }
}

} // namespace

// One open output device, shared by all receivers on it and kept in outputs_ under its index.
struct SoundLayer::DeviceOutput {
    int index = -1;
    std::string name;
    int channels = 1;
    double rate = 0;
    double latency = 0;      // seconds the device holds
    // Set at open, from the wanted delay less the device's latency.
    double targetSeconds = 0; // the FIFO level played from and held
    bool priorityLogged = false;
    // Receivers attached; the last detach closes the device.
    int users = 0;
    // Declared before stream, so the stream, whose callback gets the mixer as context, is
    // destroyed first.
    std::unique_ptr<DeviceMixer> mixer; // outlives the stream
    std::unique_ptr<BackendStream> stream;
    // wakeDevice opens the replacement stream with exactly these settings.
    OutputStreamConfig config; // the stream's, for a new one after a rest
};

// Per-key state, made by receiver() on first use; nothing in this file erases it.
struct SoundLayer::Receiver {
    explicit Receiver(const SoundFeedOptions& options) : feed(options) {}

    double gain = 1.0;
    // 0 until a playable rate arrives; kDefaultRate stands in until then.
    int lastGoodRate = 0;
    // A refused rate is logged once, until a good rate clears this.
    bool rateRefusalLogged = false;

    DeviceOutput* device = nullptr;
    std::unique_ptr<OutputChannel> channel;

    SoundFeed feed;
    // Only the first conversion error is logged.
    bool feedErrorLogged = false;

    // Why it does not play, empty while it plays; the device it waits for (index in the list,
    // -1 when none), which its blocks open again now and then; the output position of the
    // device it was last started on.
    std::string problem;
    int waitingDevice = -1;
    int64_t ordinal = -1;

    // True from a dropping write until the FIFO falls below three quarters of its bound; counts
    // one overflow per episode.
    bool overflowEpisode = false;
    uint64_t droppedSamples = 0;
    uint64_t overflows = 0;

    // The channel's underrun count as last logged; a different count triggers a log line.
    uint64_t reportedUnderruns = 0;
    bool underrunLogged = false;
    std::chrono::steady_clock::time_point lastUnderrunLog{};
};

// The backend is not started here; ensureStarted does that later. udp_ logs through log(), so its
// lines get the same timestamp.
SoundLayer::SoundLayer(std::unique_ptr<SoundBackend> backend, SoundLayerOptions options)
    : backend_(std::move(backend)), options_(options), log_(options.logLimit),
      udp_([this](std::string_view line) { log(line); }) {}

// Shutdown returns at once when it has already run, so an explicit call before destruction is
// harmless.
SoundLayer::~SoundLayer() {
    Shutdown();
}

// Prefixes the line with UTC time of day as HH:MM:SS.mmm. The milliseconds are epoch milliseconds
// modulo 1000.
void SoundLayer::log(std::string_view line) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    std::string text = stamp;
    text += line;
    log_.addLine(text);
}

// Runs at most once: a failed initialise still sets started_, so it is not retried and devices_
// stays empty. After Shutdown it never starts anything.
void SoundLayer::ensureStarted() {
    if (started_ || shutDown_)
        return;
    started_ = true;
    std::string error;
    if (!backend_->initialise(error)) {
        log("sound: " + backend_->description() + " did not start (" + error + "); no sound devices");
        return;
    }
    backendUp_ = true;
    devices_ = backend_->devices();
    std::vector<DeviceNameSource> sources;
    for (const auto& device : devices_)
        sources.push_back({device.name, device.hostApi});
    // The names come back in source order and are cut so that each fits a name block with a
    // terminating zero.
    const std::vector<std::string> names = uniqueDeviceNames(sources, kSoundDeviceBlockSize - 1);
    for (size_t i = 0; i < devices_.size(); ++i) {
        devices_[i].name = names[i];
        devices_[i].hostApi = utf8Sanitized(devices_[i].hostApi);
        // Negative counts become 0, so the unsigned casts in GetSoundDeviceInfo never turn them
        // into huge numbers.
        devices_[i].maxInputChannels = std::max(0, devices_[i].maxInputChannels);
        devices_[i].maxOutputChannels = std::max(0, devices_[i].maxOutputChannels);
    }
    log("sound: " + backend_->description() + ", " + std::to_string(devices_.size()) + " devices");
    for (size_t i = 0; i < devices_.size(); ++i) {
        const auto& d = devices_[i];
        log("device " + std::to_string(i) + ": " + quoted(d.name) + ", in " +
            std::to_string(d.maxInputChannels) + ", out " + std::to_string(d.maxOutputChannels) + ", " +
            rateText(d.defaultSampleRate) + "/s, " + d.hostApi);
    }
}

// operator[] makes an empty slot for a new key, so even a volume call creates the receiver.
SoundLayer::Receiver& SoundLayer::receiver(int64_t key) {
    auto& slot = receivers_[key];
    if (!slot)
        slot = std::make_unique<Receiver>(options_);
    return *slot;
}

// Ordinals count only devices with output channels. For devices [input-only, A, input-only, B],
// ordinal 0 is index 1, ordinal 1 is index 3, and ordinal 2 is -1.
int SoundLayer::deviceIndexOfOrdinal(int64_t ordinal) const {
    if (ordinal < 0)
        return -1;
    int64_t position = 0;
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].maxOutputChannels <= 0)
            continue;
        if (position == ordinal)
            return static_cast<int>(i);
        ++position;
    }
    return -1;
}

// Returns 0 even when the backend failed to start.
int64_t SoundLayer::InitKiwiSdrSoundOutput() {
    return guarded([&] {
        ensureStarted();
        return int64_t{0};
    });
}

// Counts every device, input-only ones included, so indexes here are not ordinals.
int64_t SoundLayer::BuildSoundDeviceList() {
    return guarded([&] {
        ensureStarted();
        return static_cast<int64_t>(devices_.size());
    });
}

// Both blocks are zeroed before the index check, so a caller gets zeros with -1. info holds six
// little-endian 32-bit words: index, inputs, outputs, index, index, 0.
int64_t SoundLayer::GetSoundDeviceInfo(int64_t index, uint8_t* info, uint8_t* name) {
    return guarded([&]() -> int64_t {
        ensureStarted();
        if (info)
            std::memset(info, 0, kSoundDeviceBlockSize);
        if (name)
            std::memset(name, 0, kSoundDeviceBlockSize);
        if (index < 0 || index >= static_cast<int64_t>(devices_.size()))
            return -1;
        const SoundDeviceDesc& device = devices_[static_cast<size_t>(index)];
        if (info) {
            const auto id = static_cast<uint32_t>(index);
            put32(info, 0, id);
            put32(info, 4, static_cast<uint32_t>(device.maxInputChannels));
            put32(info, 8, static_cast<uint32_t>(device.maxOutputChannels));
            put32(info, 12, id);
            put32(info, 16, id);
            put32(info, 20, 0);
        }
        if (name) // already cut to kSoundDeviceBlockSize - 1 bytes
            std::memcpy(name, device.name.data(), device.name.size());
        return 0;
    });
}

// Returns the output already open for this index without touching error. Otherwise it tries rates
// in order and returns null on failure, with the last reason in error. index must be valid in
// devices_.
SoundLayer::DeviceOutput* SoundLayer::openDevice(int index, bool logFailures, std::string& error) {
    if (auto it = outputs_.find(index); it != outputs_.end())
        return it->second.get();
    const SoundDeviceDesc& desc = devices_[static_cast<size_t>(index)];

    auto output = std::make_unique<DeviceOutput>();
    output->index = index;
    output->name = desc.name;
    // At least one channel, even for a device reporting none; at most kMaxChannels.
    output->channels = std::clamp(desc.maxOutputChannels, 1, kMaxChannels);
    output->mixer = std::make_unique<DeviceMixer>(output->channels);

    // 48000/s where the device takes it: four times the receivers' 12000/s, which resamples at
    // about half the cost of 44100/s, and the rate desktop sound servers mix at (the default a
    // sound server's ALSA device reports is the plug-in's own, not the server's). Else the
    // device's default rate, else 44100/s.
    std::vector<double> rates;
    // Keeps the order and drops repeats. A device defaulting to 48000 gives [48000, 44100]; one
    // defaulting to 96000 gives [48000, 96000, 44100].
    const auto tryRate = [&rates](double rate) {
        if (std::find(rates.begin(), rates.end(), rate) == rates.end())
            rates.push_back(rate);
    };
    tryRate(kPreferredDeviceRate);
    if (std::isfinite(desc.defaultSampleRate) && desc.defaultSampleRate >= kMinPlayableRate &&
        desc.defaultSampleRate <= kMaxDeviceRate)
        tryRate(desc.defaultSampleRate);
    tryRate(44100.0);
    // A non-finite high latency counts as 0, and the result is never below minLatency.
    const double high = std::isfinite(desc.defaultHighOutputLatency) ? desc.defaultHighOutputLatency : 0;
    const double latency = std::max(high, options_.minLatency);

    for (double rate : rates) {
        OutputStreamConfig config{index, output->channels, rate, latency, options_.realtime};
        // Set per rate tried, because the count of samples follows the rate; a negative
        // restSeconds counts as 0.
        output->mixer->setRestAfter(static_cast<size_t>(std::max(0.0, options_.restSeconds) * rate));
        OpenResult opened = backend_->openOutput(config, &DeviceMixer::renderCallback, output->mixer.get());
        if (opened.stream) {
            output->stream = std::move(opened.stream);
            output->rate = rate;
            output->config = config;
            break;
        }
        error = opened.error.empty() ? std::string("no reason given") : utf8Sanitized(opened.error);
        if (logFailures)
            log("device " + quoted(desc.name) + ": cannot open output at " + rateText(rate) + "/s: " + error);
        // Only a rejected rate moves on to the next rate; any other failure ends the attempts.
        if (!opened.rateRejected)
            break;
    }
    if (!output->stream)
        return nullptr;
    // The FIFO makes up the rest of the delay from a block to the speaker.
    const double reported = output->stream->outputLatency();
    // The stream's own figure wins when it is finite and positive; otherwise the requested latency
    // is used.
    output->latency = std::isfinite(reported) && reported > 0 ? reported : latency;
    // With delaySeconds 0.5 and a latency of 0.2 s the target is 0.3 s; with a latency of 0.6 s it
    // is minTargetSeconds.
    output->targetSeconds = std::max(options_.minTargetSeconds, options_.delaySeconds - output->latency);
    log("device " + quoted(desc.name) + ": output open, " + rateText(output->rate) + "/s, " +
        std::to_string(output->channels) + " channels, latency " + fixed(latency, 3) + " s asked, " +
        fixed(output->latency, 3) + " s given, FIFO target " + fixed(output->targetSeconds, 3) + " s");
    DeviceOutput* raw = output.get();
    outputs_[index] = std::move(output);
    return raw;
}

// Stops the stream first, so the callback is done before the retired channels and the mixer are
// freed. The erase at the end destroys *device, so the caller must not use it afterwards.
void SoundLayer::closeDevice(DeviceOutput* device) {
    const std::string error = device->stream ? device->stream->stopAndClose() : std::string();
    std::string line = "device " + quoted(device->name) + ": output closed";
    if (device->stream && device->stream->lateCallbacks())
        line += ", " + std::to_string(device->stream->lateCallbacks()) + " late callbacks";
    if (device->mixer->clippedSamples())
        line += ", " + std::to_string(device->mixer->clippedSamples()) + " samples clipped";
    if (!error.empty())
        line += ", PortAudio: " + error;
    log(line);
    // The callback has stopped: every channel it had can go.
    std::erase_if(retired_, [device](const Retired& r) { return r.device == device; });
    outputs_.erase(device->index);
}

// Frees each retired channel once its mixer reports that channel's detach stamp as free. The
// block, start and stop entry points call this first.
void SoundLayer::sweepRetired() {
    std::erase_if(retired_, [](const Retired& r) { return r.device->mixer->retiredChannelFree(r.stamp); });
}

// Empties the FIFO and the feed and starts a new overflow episode; the counters stay.
void SoundLayer::resetReceiver(Receiver& r) {
    if (r.channel)
        r.channel->reset();
    r.feed.reset();
    r.overflowEpisode = false;
}

// Logs only a changed underrun count. The first change is logged at once; later ones wait
// kUnderrunLogInterval unless force is set.
void SoundLayer::reportReceiver(int64_t key, Receiver& r, bool force) {
    if (!r.channel)
        return;
    const uint64_t underruns = r.channel->underruns.load(std::memory_order_relaxed);
    if (underruns == r.reportedUnderruns)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && r.underrunLogged && now - r.lastUnderrunLog < kUnderrunLogInterval)
        return;
    log(receiverText(key) + ": " + std::to_string(underruns) + " underruns on " +
        quoted(r.device->name) + " so far (" +
        std::to_string(r.channel->underrunSamples.load(std::memory_order_relaxed)) + " samples of silence)");
    r.reportedUnderruns = underruns;
    r.underrunLogged = true;
    r.lastUnderrunLog = now;
}

// Logs the callback thread's priority once, as soon as the stream can tell.
void SoundLayer::reportDevice(DeviceOutput& device) {
    if (device.priorityLogged || !device.stream)
        return;
    const std::optional<bool> realtime = device.stream->realtime();
    if (!realtime)
        return;
    device.priorityLogged = true;
    log("device " + quoted(device.name) + ": sound thread at " +
        (*realtime ? std::string("real-time priority")
                   : std::string("normal priority (real-time scheduling is not allowed here)")));
}

// A device whose stream rests, or was ended by the sound system, plays again from here on a
// stream opened afresh at its rate. False, with the reason, when that stream does not open.
bool SoundLayer::wakeDevice(DeviceOutput& device, std::string& error) {
    // A stream that neither rests nor has ended is left alone.
    if (!device.stream || (!device.stream->resting() && !device.stream->ended()))
        return true;
    device.stream->stopAndClose(); // the callback has stopped, and will not run again
    device.stream.reset();
    // Runs only after stopAndClose, when the old callback can no longer run, and before the new
    // stream gets the mixer.
    device.mixer->wake();
    OpenResult opened = backend_->openOutput(device.config, &DeviceMixer::renderCallback, device.mixer.get());
    if (!opened.stream) {
        error = opened.error.empty() ? std::string("no reason given") : utf8Sanitized(opened.error);
        return false;
    }
    device.stream = std::move(opened.stream);
    return true;
}

// Run before the log is handed out, so pending device and underrun lines are in it.
void SoundLayer::reportCounters() {
    for (auto& [index, device] : outputs_)
        reportDevice(*device);
    for (auto& [key, r] : receivers_)
        reportReceiver(key, *r, false);
}

// options_.clock, when set, replaces steady_clock for every retry interval here.
std::chrono::steady_clock::time_point SoundLayer::now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

// Takes the receiver's channel off its device (which closes with its last receiver).
void SoundLayer::detachReceiver(int64_t key, Receiver& r, const char* why) {
    // Does nothing for a receiver without a channel, so a stop that was never started logs
    // nothing.
    if (!r.channel)
        return;
    DeviceOutput* device = r.device;
    std::string line = receiverText(key) + ": stop on " + quoted(device->name) + " (" + why +
                       "), in " + rateText(r.lastGoodRate ? r.lastGoodRate : kDefaultRate) + "/s, out " +
                       rateText(device->rate) + "/s, " + std::to_string(device->channels) + " channels";
    const uint64_t underruns = r.channel->underruns.load(std::memory_order_relaxed);
    if (underruns)
        line += ", " + std::to_string(underruns) + " underruns";
    if (r.overflows)
        line += ", " + std::to_string(r.droppedSamples) + " samples dropped in " +
                std::to_string(r.overflows) + " overflows";
    log(line);

    // The mixer's callback may still read the channel, so it is handed to retired_ with the detach
    // stamp rather than freed.
    r.feed.reset();
    const uint64_t stamp = device->mixer->detach(r.channel.get());
    retired_.push_back({std::move(r.channel), device, stamp});
    // Cleared before closeDevice, which can destroy the device.
    r.device = nullptr;
    if (--device->users == 0)
        closeDevice(device);
}

// Unlike detachReceiver, this also ends any waiting, so no block retries the device.
void SoundLayer::stopReceiver(int64_t key, Receiver& r, const char* why) {
    detachReceiver(key, r, why);
    r.problem.clear();
    r.waitingDevice = -1;
}

// A device that stopped playing: every receiver on it waits for it, and the stream closes, to
// be opened afresh by their next blocks.
void SoundLayer::failDevice(DeviceOutput* device, const std::string& error) {
    // Saved now, because the last detach below destroys the device.
    const int index = device->index;
    log("device " + quoted(device->name) + ": output did not start again: " + error);
    std::vector<std::pair<int64_t, Receiver*>> on;
    for (auto& [key, r] : receivers_)
        if (r->device == device)
            on.emplace_back(key, r.get());
    for (auto& [key, r] : on) {
        detachReceiver(key, *r, "the device failed"); // the last one closes the device
        r->problem = error;
        r->waitingDevice = index;
    }
    // Stamped so that waiting receivers retry only after the retry interval.
    lastDeviceTry_[index] = now();
}

// Uses find rather than receiver(), so stopping an unknown key creates nothing.
int64_t SoundLayer::StopSoundOutputKiwiSdr(int64_t key) {
    return guarded([&] {
        sweepRetired();
        auto it = receivers_.find(key);
        if (it != receivers_.end())
            stopReceiver(key, *it->second, "stop");
        return int64_t{0};
    });
}

// Starts the receiver on device `index` (output `ordinal`). A device that does not open leaves
// the receiver waiting for it, with the reason; a retry logs only a reason that changed.
bool SoundLayer::startOn(int64_t key, Receiver& r, int index, int64_t ordinal, bool retry) {
    const std::string who = receiverText(key);
    r.waitingDevice = index;
    r.ordinal = ordinal;
    // Every path that sets waitingDevice stamps this first, so retryDevice always finds an entry.
    lastDeviceTry_[index] = now();
    std::string error;
    DeviceOutput* device = openDevice(index, !retry, error);
    if (!device) {
        if (!retry)
            log(who + ": not started");
        else if (error != r.problem)
            log(who + ": " + quoted(devices_[static_cast<size_t>(index)].name) + " still cannot play: " + error);
        r.problem = error;
        return false;
    }
    // Bound and target in device samples; for example, 2 s at 48000/s gives a bound of 96000.
    const auto bound = static_cast<size_t>(std::lround(options_.fifoSeconds * device->rate));
    const auto target = static_cast<size_t>(std::lround(device->targetSeconds * device->rate));
    auto channel = std::make_unique<OutputChannel>(bound, Resampler::maxOutputChunk(), target);
    channel->gain.store(static_cast<float>(r.gain), std::memory_order_relaxed);
    if (!device->mixer->attach(channel.get())) {
        log(who + ": not started, too many receivers on " + quoted(device->name));
        // The device may have been opened just for this receiver; with no user it closes again.
        if (device->users == 0)
            closeDevice(device);
        r.problem = "too many receivers on the device";
        r.waitingDevice = -1;
        return false;
    }
    // Counted only after a successful attach, so a refused receiver never keeps the device open.
    ++device->users;
    r.channel = std::move(channel);
    r.device = device;
    r.problem.clear();
    r.waitingDevice = -1;
    // Runs after the channel and device are set, so the new channel is emptied too; the counters
    // start again for this run.
    resetReceiver(r);
    r.droppedSamples = 0;
    r.overflows = 0;
    r.reportedUnderruns = 0;
    r.underrunLogged = false;
    log(who + ": start on " + quoted(device->name) + " (device " + std::to_string(index) + ", output " +
        std::to_string(ordinal) + "), in " + rateText(r.lastGoodRate ? r.lastGoodRate : kDefaultRate) +
        "/s, out " + rateText(device->rate) + "/s, " + std::to_string(device->channels) + " channels, gain " +
        fixed(r.gain, 3));
    return true;
}

// A receiver whose device cannot play tries it again: at once when another receiver has opened
// it meanwhile, else once the retry interval has passed since the device's last try, whichever
// receiver made it (a busy device holds up the program's thread a moment at each try).
void SoundLayer::retryDevice(int64_t key, Receiver& r) {
    // Nothing to do for a receiver that waits for no device, or after shutdown.
    if (r.waitingDevice < 0 || shutDown_)
        return;
    const bool open = outputs_.count(r.waitingDevice) != 0;
    const auto interval = std::chrono::duration<double>(options_.retrySeconds);
    // While another receiver has the device open, the retry happens at once; the next block
    // attaches to it.
    if (!open && now() - lastDeviceTry_[r.waitingDevice] < interval)
        return;
    startOn(key, r, r.waitingDevice, r.ordinal, true);
}

// Stops any earlier run first; "restart" appears in the log only if a channel was attached.
// Returns 0 when playing and -1 otherwise, with the reason in problem.
int64_t SoundLayer::StartSoundOutputKiwiSdr(int64_t ordinal, int64_t key, double volume) {
    return guarded([&]() -> int64_t {
        sweepRetired();
        ensureStarted();
        Receiver& r = receiver(key);
        stopReceiver(key, r, "restart");
        gainFromVolume(volume, 1.0, r.gain);
        const std::string who = receiverText(key);
        if (shutDown_) {
            log(who + ": not started, sound is shut down");
            r.problem = "sound is shut down";
            return -1;
        }
        const int index = deviceIndexOfOrdinal(ordinal);
        if (index < 0) {
            log(who + ": no output device number " + std::to_string(ordinal) + "; not started");
            r.problem = "no output device number " + std::to_string(ordinal);
            return -1;
        }
        return startOn(key, r, index, ordinal, false) ? 0 : -1;
    });
}

// The gain is kept even without a channel and is used at the next start.
int64_t SoundLayer::SetSoundOutputVolumeKiwiSdr(int64_t key, double volume) {
    return guarded([&] {
        Receiver& r = receiver(key);
        // The slider passes four times the scale of the start: both end as slider / 1000.
        if (gainFromVolume(volume, 4.0, r.gain) && r.channel)
            r.channel->gain.store(static_cast<float>(r.gain), std::memory_order_relaxed);
        return int64_t{0};
    });
}

bool SoundLayer::acceptRate(int64_t key, Receiver& r, int64_t rate, int& effective) {
    // A rate of 0 or less means no new rate: the last good one, else kDefaultRate.
    if (rate <= 0) {
        effective = r.lastGoodRate ? r.lastGoodRate : kDefaultRate;
        return true;
    }
    // An unplayable rate refuses the block; the last good rate stays.
    if (const std::string why = unplayableRateText(static_cast<double>(rate)); !why.empty()) {
        if (!r.rateRefusalLogged)
            log(receiverText(key) + ": " + why);
        r.rateRefusalLogged = true;
        return false;
    }
    r.lastGoodRate = static_cast<int>(rate);
    r.rateRefusalLogged = false;
    effective = r.lastGoodRate;
    return true;
}

int64_t SoundLayer::OutputSoundBlockKiwiSdr(int64_t count, const uint8_t* samples, int64_t rate,
                                            int64_t key) {
    return guarded([&]() -> int64_t {
        sweepRetired();
        // kSoundBlockReset is a count value that marks a reset, so samples may be null here.
        if (count == kSoundBlockReset) {
            // A new connection: forget what is buffered and take its rate. No sample is read.
            Receiver& r = receiver(key);
            int effective = 0;
            // A refused rate is logged but does not stop the reset.
            if (rate > 0)
                acceptRate(key, r, rate, effective);
            resetReceiver(r);
            return 0;
        }
        if (count <= 0)
            return 0;
        if (samples == nullptr)
            return -1;
        Receiver& r = receiver(key);
        int effective = 0;
        if (!acceptRate(key, r, rate, effective))
            return -1;
        // A receiver waiting for a device retries it here, at most once per block.
        if (!r.channel)
            retryDevice(key, r);
        // A false feed means failDevice has run and r.device is null, so no report is made.
        if (r.channel && feed(key, r, samples, count, effective)) {
            reportReceiver(key, r, false);
            reportDevice(*r.device);
        }
        // Tells the caller that the receiver waits for a device; a receiver that was never started
        // gets 0.
        return r.waitingDevice >= 0 ? kSoundOutputCannotPlay : 0;
    });
}

// The block into the receiver's FIFO, its device woken when it rests. False when the device
// failed to start again (the receiver then waits for it).
bool SoundLayer::feed(int64_t key, Receiver& r, const uint8_t* samples, int64_t count, int rate) {
    DeviceOutput& device = *r.device;
    OutputChannel& channel = *r.channel;
    uint64_t dropped = 0;
    std::string error;
    if (!r.feed.feed(channel, device.rate, device.targetSeconds, samples, static_cast<size_t>(count), rate,
                     dropped, error)) {
        if (!r.feedErrorLogged)
            log(receiverText(key) + ": " + error);
        r.feedErrorLogged = true;
        return true;
    }

    if (!wakeDevice(device, error)) {
        failDevice(&device, error);
        return false;
    }
    // Dropped samples are counted in full, but only the first dropping write of an episode logs
    // and counts an overflow.
    if (dropped) {
        r.droppedSamples += dropped;
        if (!r.overflowEpisode) {
            ++r.overflows;
            log(receiverText(key) + ": more than " + fixed(options_.fifoSeconds, 1) +
                " s of sound waiting for " + quoted(device.name) + "; dropping the oldest (overflow " +
                std::to_string(r.overflows) + ")");
        }
        r.overflowEpisode = true;
    } else if (r.overflowEpisode && channel.fifo.level() < channel.fifo.bound() * 3 / 4) {
        r.overflowEpisode = false;
    }
    return true;
}

// Returns the send's own result, or -1 on an exception.
int64_t SoundLayer::SendUdpCommand(const uint8_t* payload, int64_t length, int64_t port) {
    return guarded([&] { return udp_.send(payload, length, port); });
}

void SoundLayer::SetUdpPeer(uint32_t ipv4) {
    guarded([&] {
        udp_.setPeer(ipv4);
        return int64_t{0};
    });
}

// Returns the number of bytes log_.take placed in the buffer, which holds up to kSyslogBufferSize
// bytes.
int64_t SoundLayer::get_syslog_text(uint8_t* buffer) {
    return guarded([&]() -> int64_t {
        if (buffer == nullptr)
            return -1;
        reportCounters();
        return static_cast<int64_t>(log_.take(buffer, kSyslogBufferSize));
    });
}

// Runs once: receivers are stopped, which closes their devices, and then any output still open is
// closed. Only then is the sound system terminated. started_ is set so that ensureStarted never
// initialises again.
void SoundLayer::Shutdown() {
    guarded([&] {
        if (shutDown_)
            return int64_t{0};
        for (auto& [key, r] : receivers_)
            stopReceiver(key, *r, "shutdown");
        while (!outputs_.empty())
            closeDevice(outputs_.begin()->second.get());
        retired_.clear();
        if (backendUp_)
            backend_->terminate();
        if (started_)
            log("sound: shut down");
        backendUp_ = false;
        started_ = true;
        shutDown_ = true;
        return int64_t{0};
    });
}

// An unknown key gives a default ReceiverStatus; the device fields are filled only while a channel
// is attached.
ReceiverStatus SoundLayer::status(int64_t key) const {
    ReceiverStatus s;
    const auto it = receivers_.find(key);
    if (it == receivers_.end())
        return s;
    const Receiver& r = *it->second;
    s.gain = r.gain;
    s.inputRate = r.lastGoodRate;
    s.trim = r.feed.trim();
    s.resamplerHeld = r.feed.held();
    s.batched = r.feed.batched();
    s.waitingForDevice = r.waitingDevice >= 0;
    s.droppedSamples = r.droppedSamples;
    s.overflows = r.overflows;
    if (r.channel) {
        s.started = true;
        s.deviceIndex = r.device->index;
        s.deviceName = r.device->name;
        s.outputRate = r.device->rate;
        s.channels = r.device->channels;
        s.fifoLevel = r.channel->fifo.level();
        s.fifoBound = r.channel->fifo.bound();
        // Computed the same way as the target in startOn.
        s.fifoTarget = static_cast<size_t>(std::lround(r.device->targetSeconds * r.device->rate));
        s.deviceLatency = r.device->latency;
        s.underruns = r.channel->underruns.load(std::memory_order_relaxed);
    }
    return s;
}

// Empty for an unknown key and for a playing receiver.
std::string SoundLayer::SoundOutputProblem(int64_t key) {
    const auto it = receivers_.find(key);
    return it == receivers_.end() ? std::string() : it->second->problem;
}

// The unique, sanitised names; the list is empty until the backend has started.
std::vector<std::string> SoundLayer::deviceNames() const {
    std::vector<std::string> names;
    for (const auto& device : devices_)
        names.push_back(device.name);
    return names;
}

std::unique_ptr<KiwiSupport> makePortAudioKiwiSupport() {
    return std::make_unique<SoundLayer>(makePortAudioBackend());
}

} // namespace vp::sound
