#pragma once
// The sound layer: KiwiSupport over a sound backend (PortAudio in the program; tests bring
// their own).
//
// - The sound system starts at the first call that needs it (the device list is asked for
//   before InitKiwiSdrSoundOutput) and the device list is a snapshot taken then: the device
//   numbers stay stable for the whole run.
// - One output stream per device in use, opened when the first receiver starts on it and
//   closed when the last one stops. The receivers on a device are mixed (sample times gain,
//   summed, saturated to 16 bits); the mono mix goes to every channel (at most 2).
// - Each receiver's blocks are resampled continuously and band-limited (SoundFeed, libsoxr)
//   from the block's rate to the device rate into a bounded FIFO (about 4 s; the oldest samples
//   go beyond it). Output streams ask for at least 0.2 s of device latency, so a callback thread
//   held up for a moment (a busy machine, a stolen CPU) finds the device still playing.
// - Sound takes about 1 s from a block to the speaker: the FIFO's target level is that second
//   less what the device holds. After a start, a reset or an underrun the channel plays once
//   the FIFO holds its target again (silence the connection primed it with beyond that is
//   skipped), and SoundFeed's slow trim of the ratio (at most 0.1 %, moving over tens of
//   seconds) holds the FIFO there, so a receiver's true rate (about 11999.03/s, not 12000)
//   neither drains nor fills it, and a tone keeps its pitch within 0.1 %. While a channel plays
//   from a well-filled FIFO, a receiver's blocks are resampled together (SoundFeed says why).
// - The device callback never locks, allocates or logs; it counts underruns in atomics,
//   which the event-loop side puts into the log.
// - Nothing here blocks on sound output: blocks only go into the FIFO. Streams are opened and
//   closed on the calling thread at start and stop.
// - A device whose receivers have had nothing to play for a few seconds (none connected, or
//   all gone quiet) rests: its stream stops calling back, so an idle program wakes nothing up.
//   The next block for one of its receivers plays it again, on a stream opened afresh (a
//   resting stream is not started again: with the sound server gone meanwhile, PortAudio's
//   start can hang the caller for good). So does a stream the sound system ended by itself.
// - A device that cannot play (its stream did not open, or did not open again after resting)
//   is not forgotten: its receivers wait for it, with the sound library's reason
//   (SoundOutputProblem), and their next blocks open it again, at most once a second each,
//   until it plays. Meanwhile their blocks are dropped.

#include "platform/sound/KiwiSupport.h"
#include "platform/sound/SoundBackend.h"
#include "platform/sound/SoundFeed.h"
#include "platform/sound/SoundText.h"
#include "platform/sound/SyslogBuffer.h"
#include "platform/sound/UdpSender.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vp::sound {

class DeviceMixer;
class OutputChannel;

struct SoundLayerOptions : SoundFeedOptions {
    size_t logLimit = SyslogBuffer::kDefaultLimit;
    double fifoSeconds = 4.0;      // the FIFO bound
    double delaySeconds = 1.0;     // from a block to the speaker: FIFO target + device latency
    double minTargetSeconds = 0.1; // the FIFO target never goes below this
    double minLatency = 0.2;       // device latency asked for at least (more where it says so)
    bool realtime = true;          // ask for a real-time callback thread where allowed
    double restSeconds = 3.0;      // a device with nothing to play this long rests (0: never)
    double retrySeconds = 1.0;     // a device that cannot play is tried again at most this often
    // The layer's clock for the retries (steady_clock when empty; tests bring their own).
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// What a receiver's output is doing, for tests and diagnostics.
struct ReceiverStatus {
    bool started = false;
    int deviceIndex = -1; // index in the device list
    std::string deviceName;
    double gain = 1.0;           // 0..1
    int inputRate = 0;           // the last good block rate, 0 when none came
    double outputRate = 0;       // device rate
    int channels = 0;            // device channels
    size_t fifoLevel = 0;        // device samples waiting
    double resamplerHeld = 0;    // device samples still inside the resampler (and waiting for it)
    size_t batched = 0;          // input samples waiting to be resampled together
    size_t fifoBound = 0;        // device samples
    size_t fifoTarget = 0;       // device samples: the level played from and held
    double deviceLatency = 0;    // seconds the device holds
    uint64_t droppedSamples = 0; // dropped at the FIFO bound since the start
    uint64_t overflows = 0;      // episodes of that
    uint64_t underruns = 0;      // times the FIFO ran dry while playing
    double trim = 0;             // current ratio trim (fraction)
    bool waitingForDevice = false; // its device cannot play; its blocks try it again
};

class SoundLayer final : public KiwiSupport {
public:
    static constexpr int kDefaultRate = 12000;
    static constexpr int kMaxChannels = 2;

    explicit SoundLayer(std::unique_ptr<SoundBackend> backend, SoundLayerOptions options = {});
    ~SoundLayer() override;
    SoundLayer(const SoundLayer&) = delete;
    SoundLayer& operator=(const SoundLayer&) = delete;

    int64_t InitKiwiSdrSoundOutput() override;
    int64_t BuildSoundDeviceList() override;
    int64_t GetSoundDeviceInfo(int64_t index, uint8_t* info, uint8_t* name) override;
    int64_t StopSoundOutputKiwiSdr(int64_t receiver) override;
    int64_t StartSoundOutputKiwiSdr(int64_t device, int64_t receiver, double volume) override;
    int64_t SetSoundOutputVolumeKiwiSdr(int64_t receiver, double volume) override;
    int64_t OutputSoundBlockKiwiSdr(int64_t count, const uint8_t* samples, int64_t rate,
                                    int64_t receiver) override;
    int64_t SendUdpCommand(const uint8_t* payload, int64_t length, int64_t port) override;
    int64_t get_syslog_text(uint8_t* buffer) override;
    void SetUdpPeer(uint32_t ipv4) override;
    void Shutdown() override;
    std::string SoundOutputProblem(int64_t receiver) override;

    // Beyond the interface.
    ReceiverStatus status(int64_t receiver) const;
    // Device names as listed (unique), in index order.
    std::vector<std::string> deviceNames() const;
    // Writes a line to the log text (the layer's own lines go through here too).
    void log(std::string_view line);
    // Puts changed underrun counts into the log now (also done on every block and log read).
    void reportCounters();

private:
    struct Receiver;
    struct DeviceOutput;
    struct Retired {
        std::unique_ptr<OutputChannel> channel;
        DeviceOutput* device;
        uint64_t stamp;
    };

    void ensureStarted();
    Receiver& receiver(int64_t key);
    int deviceIndexOfOrdinal(int64_t ordinal) const;
    DeviceOutput* openDevice(int index, bool logFailures, std::string& error);
    void closeDevice(DeviceOutput* device);
    bool startOn(int64_t key, Receiver& r, int index, int64_t ordinal, bool retry);
    void retryDevice(int64_t key, Receiver& r);
    void detachReceiver(int64_t key, Receiver& r, const char* why);
    void stopReceiver(int64_t key, Receiver& r, const char* why);
    void failDevice(DeviceOutput* device, const std::string& error);
    void resetReceiver(Receiver& r);
    bool feed(int64_t key, Receiver& r, const uint8_t* samples, int64_t count, int rate);
    void reportReceiver(int64_t key, Receiver& r, bool force);
    void reportDevice(DeviceOutput& device);
    bool wakeDevice(DeviceOutput& device, std::string& error);
    std::chrono::steady_clock::time_point now() const;
    void sweepRetired();
    bool acceptRate(int64_t key, Receiver& r, int64_t rate, int& effective);

    std::unique_ptr<SoundBackend> backend_;
    const SoundLayerOptions options_;
    SyslogBuffer log_;
    UdpSender udp_;

    bool started_ = false; // the backend was asked to start (once)
    bool backendUp_ = false;
    bool shutDown_ = false;
    std::vector<SoundDeviceDesc> devices_; // the snapshot, names made unique

    std::map<int64_t, std::unique_ptr<Receiver>> receivers_;
    std::map<int, std::unique_ptr<DeviceOutput>> outputs_;
    std::map<int, std::chrono::steady_clock::time_point> lastDeviceTry_; // by device index
    std::vector<Retired> retired_;
};

// The layer the program uses: SoundLayer over PortAudio.
std::unique_ptr<KiwiSupport> makePortAudioKiwiSupport();

} // namespace vp::sound
