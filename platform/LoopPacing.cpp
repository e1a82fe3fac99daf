#include "platform/LoopPacing.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QtGlobal>
#include <poll.h>
#include <thread>
#include <time.h>

namespace vp {

std::chrono::nanoseconds paceSleep(std::chrono::nanoseconds sincePassStart, std::chrono::nanoseconds interval) {
    if (sincePassStart < std::chrono::nanoseconds::zero() || sincePassStart >= interval)
        return std::chrono::nanoseconds::zero();
    return interval - sincePassStart;
}

LoopPacing::LoopPacing(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    // The glib dispatcher says it is about to wait while posted events are pending too; pacing it
    // would delay every deferred call and repaint.
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherUNIX") || interval_ <= std::chrono::nanoseconds::zero())
        return;
    active_ = true;
    passStart_ = std::chrono::steady_clock::now();
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &LoopPacing::aboutToWait,
            Qt::DirectConnection);
}

void LoopPacing::aboutToWait() {
    auto now = std::chrono::steady_clock::now();
    const auto since = now - passStart_;
    // A pass that came early now and then (a frame and the repaint it asked for) goes on: only
    // a loop woken within half an interval time after time sleeps, where sleeping saves more
    // wake-ups than it adds: a sleep that ends with nothing ready is one more wake-up. At 40 ms
    // one receiver (a frame every 27 ms or so) is not paced; at 100 ms it is, and each pass
    // then finds two or three frames waiting.
    earlyPasses_ = since < interval_ / 2 ? earlyPasses_ + 1 : 0;
    if (earlyPasses_ >= kEarlyPassesBeforePacing) {
        ++sleeps_;
        sleep(paceSleep(since, interval_));
        now = std::chrono::steady_clock::now();
    }
    // The wait that follows belongs to the next pass: a loop that waited a whole interval or
    // more finds its next pass free to start at once.
    passStart_ = now;
}

void LoopPacing::sleep(std::chrono::nanoseconds duration) const {
    if (inputFd_ < 0) {
        std::this_thread::sleep_for(duration);
        return;
    }
    // Input that comes while the loop sleeps ends the sleep: the display connection's own reader
    // takes it and posts it, and the wait that follows finds it at once. A signal ends it too.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
    pollfd input{inputFd_, POLLIN, 0};
    [[maybe_unused]] const int ready = ::ppoll(&input, 1, &timeout, nullptr);
}

namespace {
constexpr const char* kNoGlib = "QT_NO_GLIB";
}

LoopPacing::OwnDispatcher::OwnDispatcher() : wasSet_(qEnvironmentVariableIsSet(kNoGlib)), previous_(qgetenv(kNoGlib)) {
    qputenv(kNoGlib, "1");
}

LoopPacing::OwnDispatcher::~OwnDispatcher() {
    if (wasSet_)
        qputenv(kNoGlib, previous_);
    else
        qunsetenv(kNoGlib);
}

} // namespace vp
