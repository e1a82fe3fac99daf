#pragma once
// Reads the receivers' sockets in batches. Each receiver sends a frame every 30 ms or so; with
// 24 of them a loop that woke for every frame would wake about a thousand times a second and
// spend more on waking (polling every descriptor, the kernel's scheduling) than on the frames.
//
// A paced reader that has just been read stops listening to its descriptor and waits for the
// next beat (one every interval for all of them), where every waiting reader is read in one
// pass. A reader that finds nothing at a beat listens again, so a quiet connection's next frame
// (a reply, a lone message) is read as soon as it comes. Only these reads wait: the loop itself
// never sleeps, so input, accessibility, timers and everything else are served at once.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vp {

class PacedReader {
public:
    // Reads what has arrived. False when nothing came (the reader then listens again on its own
    // and is no longer held); true while it stays held for the next beat.
    virtual bool readAtBeat() = 0;

protected:
    ~PacedReader() = default;
};

class ReadPacing final : public QObject {
    Q_OBJECT
public:
    // The environment variable that sets the interval for a run (milliseconds, 0 to 200).
    static constexpr const char* kIntervalVariable = "VELMORA_READ_PACING_MS";
    static constexpr int kLongestIntervalMs = 200;

    // The pacing of the program's thread: off until an interval is set, or as the environment
    // variable says.
    static ReadPacing& instance();

    // 0 switches pacing off: readers then listen all the time (held ones at the next beat).
    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const { return interval_; }
    bool active() const { return interval_.count() > 0; }

    // A reader that has just been read waits for the next beat (held once only).
    void hold(PacedReader* reader);
    // A reader that ends (closed, destroyed) is no longer held.
    void release(PacedReader* reader);
    bool holds(const PacedReader* reader) const;
    size_t held() const { return held_.size(); }
    // Beats since the program started (for tests and benchmarks).
    int64_t beats() const { return beats_; }

private:
    explicit ReadPacing(QObject* parent = nullptr);
    void beat();

    std::chrono::milliseconds interval_{0};
    QTimer timer_;
    std::vector<PacedReader*> held_;
    // The readers of each beat under way (a handler may open a nested event loop, and a beat
    // run there): a released reader is struck from them.
    std::vector<std::vector<PacedReader*>*> beating_;
    int64_t beats_ = 0;
};

} // namespace vp
