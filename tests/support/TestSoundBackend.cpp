/*
 * Provides a fake sound backend: a fixed device list, scripted failures on initialise and open,
 * and output streams whose render callbacks are driven either on demand through pull or by a
 * background clock thread. openOutput checks the device index, a scripted open error, refused
 * rates, the channel count and whether the device is already open. On success it records the
 * callback and config in open_ and returns a Stream handle that closes the device when stopped or
 * destroyed. Every piece of state, including open_, the counters and the captured samples, is
 * guarded by mutex_, and render callbacks run while it is held.
 */
#include "TestSoundBackend.h"

#include <algorithm>
#include <chrono>

namespace vp::sound {

class TestSoundBackend::Stream final : public BackendStream {
public:
    Stream(TestSoundBackend& backend, int device, double latency)
        : backend_(backend), device_(device), latency_(latency) {}
    ~Stream() override { stopAndClose(); }
    // The open_ flag makes this idempotent, so an explicit stop followed by the destructor closes
    // the device only once.
    std::string stopAndClose() override {
        if (open_)
            backend_.close(device_);
        open_ = false;
        return {};
    }
    double outputLatency() const override { return latency_; }
    // Once the stream is closed these report false even if the backend were to keep state for the
    // device number.
    bool resting() const override { return open_ && backend_.resting(device_); }
    bool ended() const override { return open_ && backend_.ended(device_); }

private:
    TestSoundBackend& backend_;
    int device_;
    double latency_;
    bool open_ = true;
};

TestSoundBackend::TestSoundBackend(std::vector<Device> devices) : devices_(std::move(devices)) {}

// The clock thread must be joined before the maps it walks are destroyed.
TestSoundBackend::~TestSoundBackend() {
    stopClock();
}

void TestSoundBackend::failInitialise(std::string error) {
    std::lock_guard lock(mutex_);
    initialiseError_ = std::move(error);
}

int TestSoundBackend::initialiseCalls() const {
    std::lock_guard lock(mutex_);
    return initialiseCalls_;
}

int TestSoundBackend::terminateCalls() const {
    std::lock_guard lock(mutex_);
    return terminateCalls_;
}

bool TestSoundBackend::isOpen(int device) const {
    std::lock_guard lock(mutex_);
    return open_.count(device) != 0;
}

int TestSoundBackend::openTries(int device) const {
    std::lock_guard lock(mutex_);
    const auto it = openTries_.find(device);
    return it == openTries_.end() ? 0 : it->second;
}

int TestSoundBackend::openCount(int device) const {
    std::lock_guard lock(mutex_);
    const auto it = openCount_.find(device);
    return it == openCount_.end() ? 0 : it->second;
}

OutputStreamConfig TestSoundBackend::lastConfig(int device) const {
    std::lock_guard lock(mutex_);
    const auto it = lastConfig_.find(device);
    return it == lastConfig_.end() ? OutputStreamConfig{} : it->second;
}

bool TestSoundBackend::resting(int device) const {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(device);
    return it != open_.end() && it->second.resting;
}

bool TestSoundBackend::ended(int device) const {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(device);
    return it != open_.end() && it->second.ended;
}

void TestSoundBackend::endStream(int device) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(device);
    if (it != open_.end())
        it->second.ended = true;
}

void TestSoundBackend::failOpen(int device, std::string error) {
    std::lock_guard lock(mutex_);
    // at() throws on a device number outside the list instead of extending it.
    devices_.at(static_cast<size_t>(device)).openError = std::move(error);
}

int TestSoundBackend::openStreams() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(open_.size());
}

size_t TestSoundBackend::pull(int device, size_t frames, bool keep) {
    std::lock_guard lock(mutex_);
    return renderLocked(device, frames, keep);
}

// Callers must already hold mutex_. The method returns 0 if the device is not open or no frames
// are asked for; otherwise it returns frames, even when silence was produced. scratch_ only grows
// and is reused between calls. Once render returns false the stream rests and gets zeros from then
// on, but the block from that call is still captured.
size_t TestSoundBackend::renderLocked(int device, size_t frames, bool keep) {
    const auto it = open_.find(device);
    if (it == open_.end() || frames == 0)
        return 0;
    Open& open = it->second;
    const size_t samples = frames * static_cast<size_t>(open.config.channels);
    if (scratch_.size() < samples)
        scratch_.resize(samples);
    if (open.resting || open.ended)
        std::fill_n(scratch_.begin(), samples, int16_t{0});
    else if (!open.render(open.context, scratch_.data(), frames))
        open.resting = true;
    if (keep) {
        auto& store = captured_[device];
        store.insert(store.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(samples));
    }
    return frames;
}

std::vector<int16_t> TestSoundBackend::captured(int device) const {
    std::lock_guard lock(mutex_);
    const auto it = captured_.find(device);
    return it == captured_.end() ? std::vector<int16_t>{} : it->second;
}

void TestSoundBackend::clearCaptured(int device) {
    std::lock_guard lock(mutex_);
    captured_.erase(device);
}

void TestSoundBackend::startClock(int tickMs) {
    stopClock();
    {
        std::lock_guard lock(mutex_);
        clockStop_ = false;
        // Clears fractions left from an earlier run so the new clock starts from whole frames.
        for (auto& [device, open] : open_)
            open.clockFrames = 0;
    }
    clock_ = std::thread([this, tickMs] { clockLoop(tickMs); });
}

void TestSoundBackend::stopClock() {
    if (!clock_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the lock and then notifying ensures the loop sees it whether it
        // is waiting or mid-tick.
        clockStop_ = true;
    }
    clockWake_.notify_all();
    clock_.join();
}

void TestSoundBackend::clockLoop(int tickMs) {
    std::unique_lock lock(mutex_);
    auto last = std::chrono::steady_clock::now();
    while (!clockStop_) {
        // The wait may end early on a notify, so frames are derived from the measured elapsed
        // time, not from tickMs.
        clockWake_.wait_for(lock, std::chrono::milliseconds(tickMs));
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        for (auto& [device, open] : open_) {
            open.clockFrames += elapsed * open.config.sampleRate;
            // The fractional remainder carries to the next tick. For example, 0.0101 s at 44100 Hz
            // gives 445.41, so 445 frames are rendered and 0.41 is kept.
            const auto frames = static_cast<size_t>(open.clockFrames);
            open.clockFrames -= static_cast<double>(frames);
            renderLocked(device, frames, true);
        }
    }
}

bool TestSoundBackend::initialise(std::string& error) {
    std::lock_guard lock(mutex_);
    // Failed calls are counted too. A scripted error repeats on every later call because it is
    // copied, not consumed.
    ++initialiseCalls_;
    if (!initialiseError_.empty()) {
        error = initialiseError_;
        return false;
    }
    return true;
}

std::vector<SoundDeviceDesc> TestSoundBackend::devices() {
    std::lock_guard lock(mutex_);
    std::vector<SoundDeviceDesc> list;
    for (const Device& device : devices_)
        list.push_back(SoundDeviceDesc{device.name, device.hostApi, device.inputs, device.outputs,
                                       device.defaultRate, device.highLatency});
    return list;
}

OpenResult TestSoundBackend::openOutput(const OutputStreamConfig& config, RenderCallback render,
                                        void* context) {
    std::lock_guard lock(mutex_);
    OpenResult result;
    if (config.device < 0 || config.device >= static_cast<int>(devices_.size())) {
        result.error = "no such device";
        return result;
    }
    // Counted only after the index check and before the other refusals, so it includes failed
    // opens. openCount counts successes only.
    ++openTries_[config.device];
    const Device& device = devices_[static_cast<size_t>(config.device)];
    if (!device.openError.empty()) {
        result.error = device.openError;
        return result;
    }
    if (std::find(device.refusedRates.begin(), device.refusedRates.end(), config.sampleRate) !=
        device.refusedRates.end()) {
        result.error = "Invalid sample rate";
        result.rateRejected = true;
        return result;
    }
    // A device already open is refused, so each device has at most one stream at a time.
    if (config.channels < 1 || config.channels > device.outputs || open_.count(config.device)) {
        result.error = "Device unavailable";
        return result;
    }
    open_[config.device] = Open{render, context, config, 0};
    ++openCount_[config.device];
    lastConfig_[config.device] = config;
    result.stream = std::make_unique<Stream>(*this, config.device,
                                             device.givenLatency < 0 ? config.latency : device.givenLatency);
    return result;
}

void TestSoundBackend::close(int device) {
    std::lock_guard lock(mutex_);
    open_.erase(device);
}

void TestSoundBackend::terminate() {
    std::lock_guard lock(mutex_);
    // Only counted: streams still open stay in open_.
    ++terminateCalls_;
}

} // namespace vp::sound
