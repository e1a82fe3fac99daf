#pragma once
// The play-through's output: a buffered stream on the default output device that takes blocks
// of 16-bit mono samples. Results are PortAudio's: 0 when done, a negative error code
// otherwise. Called from the event-loop thread only; the sound plays on PortAudio's callback
// thread.
//
// - The queue is bounded (kPlayThroughQueueSeconds): a block that does not fit is refused
//   whole, nothing queued is dropped (PlayThroughQueue below).
// - While the queue is empty the stream plays silence and stays active (no underflow); after
//   running dry it waits for a short cushion before it plays again, so sound arriving in
//   bursts of blocks is not chopped.
// - A device that refuses the asked rate is opened at its own rate and the sound is
//   interpolated to it.
// - What fails goes to the sound layer's log text, once per episode: a failed open each time,
//   a failed start until a start succeeds again, refused blocks until the queue has drained
//   below half its bound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vp::sound {

inline constexpr double kPlayThroughQueueSeconds = 2.0;

class PlayThroughOutput {
public:
    virtual ~PlayThroughOutput() = default;
    // Opens the default output device with `channels` channels (the mono sound goes to each)
    // at `sampleRate` samples per second. Not started.
    virtual int openDefault(int channels, double sampleRate) = 0;
    // Queues `count` 16-bit little-endian samples. False when the stream is not open or the
    // block does not fit.
    virtual bool addAudio(const uint8_t* samples, size_t count) = 0;
    // 1 while the stream runs, 0 when it does not, a negative code when it is not open.
    virtual int isActive() = 0;
    virtual int start() = 0;
    // Stops at once (queued sound is dropped). Stopping a stopped stream is no error.
    virtual int stop() = 0;
    // Stops and closes; nothing plays any more. Harmless when not open.
    virtual int close() = 0;
};

// A line for the sound layer's log text.
using SoundLog = std::function<void(std::string_view)>;

class SampleFifo;

// The play-through's bounded queue of 16-bit mono samples, between the event-loop thread (add,
// clear) and the device callback (read). A block that does not fit is refused whole.
//
// Refusals come in episodes, logged once each. An episode begins with the first refused block
// and ends only when a block is taken while less than half the bound is waiting: a steady
// surplus of sound keeps the queue near full, so that blocks fit and are refused by turns;
// ending the episode at each block that fits would log the surplus several times a second.
class PlayThroughQueue {
public:
    // Holds up to kPlayThroughQueueSeconds of sound at `sampleRate`.
    PlayThroughQueue(double sampleRate, SoundLog log);
    ~PlayThroughQueue();
    PlayThroughQueue(const PlayThroughQueue&) = delete;
    PlayThroughQueue& operator=(const PlayThroughQueue&) = delete;

    // Event-loop thread: queues `count` 16-bit little-endian samples, or refuses them all
    // when they do not fit (false).
    bool add(const uint8_t* samples, size_t count);
    // Event-loop thread: drops what is waiting.
    void clear();
    // Event-loop thread: within an episode of refused blocks.
    bool refusing() const { return refusing_; }

    size_t bound() const;
    // Samples waiting; either side may ask.
    size_t level() const;
    // Callback thread (no lock, no allocation): takes up to n samples; returns how many.
    size_t read(float* out, size_t n);

private:
    std::unique_ptr<SampleFifo> fifo_;
    SoundLog log_;
    std::vector<float> scratch_;
    bool refusing_ = false;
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
