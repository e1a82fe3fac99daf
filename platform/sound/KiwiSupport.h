#pragma once
// The native sound and datagram layer of the program: device list, per-receiver sound output
// (resampled, mixed per device), UDP datagrams and a log text. All calls come from the
// event-loop thread; sound is played by PortAudio's own callback threads behind it.
//
// Integers are 64-bit signed, volumes doubles; blocks are the caller's memory, read only
// during the call. "receiver" is the panel's kiwiNum. Results: 0 (or a count) when done, -1
// when the call was refused or failed (the reason goes to the log text); no call throws.
// The implementation is vp::sound::SoundLayer (platform/sound/SoundLayer.h).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace vp {

// Sizes of the blocks the callers pass.
inline constexpr int kSoundDeviceBlockSize = 1024;  // info block and name block
inline constexpr int kSyslogBufferSize = 1'100'000; // get_syslog_text's buffer, NUL included
inline constexpr int64_t kSoundBlockReset = -999;   // block count that resets a receiver
// OutputSoundBlockKiwiSdr's result when the receiver's device cannot play (SoundOutputProblem).
inline constexpr int64_t kSoundOutputCannotPlay = -2;

class KiwiSupport {
public:
    virtual ~KiwiSupport() = default;

    // Starts nothing; safe to call any number of times, before or after the device list.
    virtual int64_t InitKiwiSdrSoundOutput() = 0;
    // Number of devices, indexes 0..count-1. A snapshot taken at the first call.
    virtual int64_t BuildSoundDeviceList() = 0;
    // Fills the 1024-byte info block (six little-endian uint32: id, numInputChannels,
    // numOutputChannels, inputID, outputID, variableGain) and the 1024-byte name block
    // (UTF-8, NUL-terminated). An index out of range gives zeros and an empty name.
    virtual int64_t GetSoundDeviceInfo(int64_t index, uint8_t* info, uint8_t* name) = 0;
    // Harmless for a receiver that was never started. The device's stream closes with its
    // last receiver.
    virtual int64_t StopSoundOutputKiwiSdr(int64_t receiver) = 0;
    // device: the position among the output devices (maxOutputChannels > 0) in index order;
    // an unknown one is logged and leaves the receiver stopped. A started receiver is stopped
    // first. volume: 0..1, the gain (a NaN keeps the last gain, other values are clamped).
    // -1 when the receiver does not play (SoundOutputProblem says why); a device that did not
    // open is tried again by the receiver's blocks.
    virtual int64_t StartSoundOutputKiwiSdr(int64_t device, int64_t receiver, double volume) = 0;
    // volume: 0..4 (four times the 0..1 scale of the start); the gain is volume / 4, so both
    // calls give slider / 1000. Remembered while the receiver is not started.
    virtual int64_t SetSoundOutputVolumeKiwiSdr(int64_t receiver, double volume) = 0;
    // count 16-bit little-endian samples at `rate` per second; count -999 resets the receiver
    // (no sample is read) and adopts `rate`. A rate of 0 or below means the receiver's last
    // good rate (12000 when none); a rate outside 1000..400000 drops the block (logged once).
    // Other counts below 1 do nothing. Never blocks: the samples go into a bounded FIFO.
    // kSoundOutputCannotPlay when the receiver's device cannot play: the block is dropped, and
    // the device is opened again at one of the next blocks (at most once a second) until it
    // plays; then 0 again.
    virtual int64_t OutputSoundBlockKiwiSdr(int64_t count, const uint8_t* samples, int64_t rate,
                                            int64_t receiver) = 0;
    // One datagram of `length` bytes (0..65507) to `port` (1..65535) at the destinations that
    // SetUdpPeer chose; returns the number of destinations reached, -1 when none.
    virtual int64_t SendUdpCommand(const uint8_t* payload, int64_t length, int64_t port) = 0;
    // Writes the log text not returned before, NUL-terminated UTF-8, at most
    // kSyslogBufferSize bytes in all, never part of a character; returns its length.
    virtual int64_t get_syslog_text(uint8_t* buffer) = 0;

    // Beyond the nine operations: the UDP link names the last accepted command sender (IPv4,
    // host order; 0 = none: forgotten), and datagrams go where it is, once, as the host's
    // networks are now. None or loopback: 127.0.0.1. One of the host's own addresses: that
    // address instead of 127.0.0.1 (127.0.0.1 alone while the host no longer has it). Another
    // host: that host as well as 127.0.0.1 while it is inside one of the host's subnets.
    // Broadcast, multicast and reserved addresses are refused (127.0.0.1 alone). The rules in
    // full: UdpSender.h.
    virtual void SetUdpPeer(uint32_t ipv4) = 0;
    // Closes every stream and releases PortAudio; called once at quit. Later calls do no
    // harm (nothing starts again).
    virtual void Shutdown() = 0;
    // Why the receiver's output does not play, in the sound library's words ("Device
    // unavailable"); empty while it plays, and when it was stopped or never started.
    virtual std::string SoundOutputProblem(int64_t receiver) = 0;
};

// The process-wide layer. Made on first use (PortAudio backend) unless one was installed.
KiwiSupport& kiwiSupport();
// Replaces the process-wide layer (tests install fakes); returns the previous one.
std::unique_ptr<KiwiSupport> installKiwiSupport(std::unique_ptr<KiwiSupport> layer);

} // namespace vp
