#pragma once
// The play-through's output: a buffered stream on the default output device that takes blocks
// of 16-bit mono samples at the source's rate. Results are PortAudio's: 0 when done, a negative
// error code otherwise. Called from the event-loop thread only; the sound plays on PortAudio's
// callback thread.
//
// - The stream opens at the rate asked for, or at the device's own where it refuses that one.
//   Each block is converted once from its rate to the device's (SoundFeed, as a receiver's own
//   output is: band-limited, with the slow trim that holds the queue at its cushion), so the
//   sound keeps its pitch at any source rate, and a source whose clock is not the device's
//   neither fills nor drains the queue over hours.
// - The queue is bounded (kPlayThroughQueueSeconds): a block that does not fit is refused
//   whole, nothing queued is dropped (PlayThroughQueue below).
// - While the queue is empty the stream plays silence and stays active (no underflow); after
//   running dry it waits for a short cushion before it plays again, so sound arriving in
//   bursts of blocks is not chopped.
// - A stream that is to start again (it stopped by itself, its device or sound server gone, or
//   its start failed) is opened afresh first, at most once a second: PortAudio's start of the
//   old one can hang the caller for good.
// - What fails goes to the sound layer's log text, once per episode: a failed open until an
//   open succeeds or fails otherwise, a failed start until a start succeeds again, refused blocks until the queue has drained
//   below half its bound. problem() says, for the user, what keeps it from playing now.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vp::sound {

inline constexpr double kPlayThroughQueueSeconds = 2.0;

class PlayThroughOutput {
public:
    virtual ~PlayThroughOutput() = default;
    // Opens the default output device with `channels` channels (the mono sound goes to each)
    // at `sampleRate` samples per second, or at the device's own rate where it refuses that
    // one. Not started.
    virtual int openDefault(int channels, double sampleRate) = 0;
    // Queues `count` 16-bit little-endian samples of sound at `rate` samples per second (0 or
    // below: the last rate given, 12000 before any). False when the stream is not open, the
    // block does not fit, or its rate cannot be played (outside 1000 to 400000).
    virtual bool addAudio(const uint8_t* samples, size_t count, double rate) = 0;
    // 1 while the stream runs, 0 when it does not, a negative code when it is not open.
    virtual int isActive() = 0;
    virtual int start() = 0;
    // Stops at once (queued sound is dropped). Stopping a stopped stream is no error.
    virtual int stop() = 0;
    // Stops and closes; nothing plays any more. Harmless when not open.
    virtual int close() = 0;
    // What keeps the stream from playing now, naming the device and in the sound library's
    // words: its open failed, its last start failed, or it refuses blocks. Empty while none of
    // these holds.
    virtual std::string problem() const = 0;
};

// A line for the sound layer's log text.
using SoundLog = std::function<void(std::string_view)>;

class OutputChannel;
class SoundFeed;

// The play-through's bounded queue, between the event-loop thread (add, clear) and the device
// callback (its channel, as a DeviceMixer pulls it): the sound converted to the device's rate,
// played once it holds a cushion (and again after running dry). A block that does not fit is
// refused whole.
//
// Refusals come in episodes, logged once each. An episode begins with the first refused block
// and ends only when a block is taken while less than half the bound is waiting: a steady
// surplus of sound keeps the queue near full, so that blocks fit and are refused by turns;
// ending the episode at each block that fits would log the surplus several times a second.
class PlayThroughQueue {
public:
    static constexpr double kCushionSeconds = 0.5; // queued before playing starts (again)

    // Holds up to kPlayThroughQueueSeconds of sound at the device's `deviceRate`.
    PlayThroughQueue(double deviceRate, SoundLog log);
    ~PlayThroughQueue();
    PlayThroughQueue(const PlayThroughQueue&) = delete;
    PlayThroughQueue& operator=(const PlayThroughQueue&) = delete;

    // Event-loop thread: converts `count` 16-bit little-endian samples at `rate` (0 or below:
    // the last rate, 12000 before any) and queues them, or refuses them all (false) when they
    // do not fit or their rate cannot be played.
    bool add(const uint8_t* samples, size_t count, double rate);
    // Event-loop thread: drops what is waiting; playing starts again from the cushion.
    void clear();
    // Event-loop thread: within an episode of refused blocks, and why they are refused.
    bool refusing() const { return refusing_; }
    const std::string& refusal() const { return refusal_; }

    size_t bound() const; // device samples
    // Device samples waiting in the queue; either side may ask.
    size_t level() const;
    // Event-loop thread: device samples given and not yet queued (inside the converter).
    double held() const;
    double trim() const;
    // The callback's side.
    OutputChannel& channel() { return *channel_; }

private:
    void refuse(const std::string& why);

    const double deviceRate_;
    std::unique_ptr<OutputChannel> channel_;
    std::unique_ptr<SoundFeed> feed_;
    SoundLog log_;
    double lastRate_ = 0;
    bool refusing_ = false;
    std::string refusal_;
};

// The program's output over PortAudio; it logs through `log`.
std::unique_ptr<PlayThroughOutput> makePortAudioPlayThrough(SoundLog log);
// Writes a line to the log text of the installed sound layer (when it keeps one).
void logToSoundLayer(std::string_view line);

// A new output: the PortAudio one logging to the sound layer, unless a test installed another
// factory.
using PlayThroughFactory = std::function<std::unique_ptr<PlayThroughOutput>()>;
std::unique_ptr<PlayThroughOutput> makePlayThroughOutput();
// Replaces the factory (an empty one restores PortAudio); returns the previous one.
PlayThroughFactory installPlayThroughFactory(PlayThroughFactory factory);

} // namespace vp::sound
