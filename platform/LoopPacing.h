#pragma once
// Paces the event loop of a busy program: with 24 receivers a frame arrives every millisecond or
// so, and a loop that wakes for each one spends more on waking (polling every socket, the
// kernel's scheduling) than on the frames. Paced, the loop starts a new pass at most once per
// interval: when it keeps being woken within half of that, it sleeps out the rest of the interval
// before it waits again, so that the next pass finds everything that arrived meanwhile ready at
// once. A loop woken early only now and then, or after waiting longer than the interval, goes on
// at once, so a lone event (a click, a key, one frame) is never delayed. Events posted by the
// program itself (deferred calls, repaints) do not wait: the loop only says it is about to wait
// when none is pending, and only with Qt's own dispatcher (QT_NO_GLIB); with another
// dispatcher pacing does nothing. Given the descriptor the user's input comes on (the display
// connection), a sleep ends as soon as input arrives, so pacing can be coarse without making a
// click or a key wait for it.

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <cstdint>

namespace vp {

// How long to sleep before waiting, given the time since the current pass started.
std::chrono::nanoseconds paceSleep(std::chrono::nanoseconds sincePassStart, std::chrono::nanoseconds interval);

class LoopPacing final : public QObject {
    Q_OBJECT
public:
    // Paces the calling thread's event loop; nothing when its dispatcher is not Qt's own.
    explicit LoopPacing(std::chrono::milliseconds interval, QObject* parent = nullptr);

    bool active() const { return active_; }
    // Ends each sleep as soon as `fd` has something to read (-1: sleeps run their full time).
    // The descriptor stays the caller's; pacing only polls it.
    void wakeOnInput(int fd) { inputFd_ = fd; }
    // How often the loop slept before waiting (for tests and benchmarks).
    int64_t sleeps() const { return sleeps_; }

    // The dispatcher to ask for when the application is made (before it): Qt's own, whose
    // "about to wait" means that nothing the program posted is pending. Leaves the process
    // environment as it was for the programs this one starts.
    class OwnDispatcher {
    public:
        OwnDispatcher();
        ~OwnDispatcher();
        OwnDispatcher(const OwnDispatcher&) = delete;
        OwnDispatcher& operator=(const OwnDispatcher&) = delete;

    private:
        bool wasSet_;
        QByteArray previous_;
    };

private:
    void aboutToWait();
    void sleep(std::chrono::nanoseconds duration) const;

    // A loop woken early now and then (a click, a frame that came soon after another) is not
    // busy: sleeping there adds wake-ups instead of saving them. A steady stream of frames keeps
    // it woken early (within half an interval) time after time.
    static constexpr int kEarlyPassesBeforePacing = 8;

    std::chrono::nanoseconds interval_;
    int earlyPasses_ = 0; // passes in a row that started within half the interval
    std::chrono::steady_clock::time_point passStart_{};
    bool active_ = false;
    int64_t sleeps_ = 0;
    int inputFd_ = -1;
};

} // namespace vp
