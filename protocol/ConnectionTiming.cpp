/*
 * Arms the connect limit on connecting(), swaps it for the silence watch on up(), and re-arms that
 * watch in checkSilence() for only the time still left, so frameArrived() just records a clock
 * reading.
 */
#include "protocol/ConnectionTiming.h"

#include <algorithm>

namespace vp {

ConnectionWatch::ConnectionWatch(QObject* parent) : QObject(parent) {
    connectTimer_.setSingleShot(true);
    connectTimer_.setTimerType(Qt::PreciseTimer); // the limit as stated, never shorter
    silenceTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, &ConnectionWatch::connectTimedOut);
    connect(&silenceTimer_, &QTimer::timeout, this, &ConnectionWatch::checkSilence);
}

void ConnectionWatch::connecting(int limitMs) {
    silenceTimer_.stop();
    // A negative limit is raised to 0.
    connectTimer_.start(std::max(0, limitMs));
}

void ConnectionWatch::up(int silenceLimitMs) {
    connectTimer_.stop();
    silenceLimitMs_ = std::max(1, silenceLimitMs);
    frameArrived();
    silenceTimer_.start(silenceLimitMs_);
}

void ConnectionWatch::stop() {
    connectTimer_.stop();
    silenceTimer_.stop();
}

void ConnectionWatch::checkSilence() {
    const int64_t quiet = monotonicMs() - lastFrameMs_;
    if (quiet >= silenceLimitMs_) {
        emit silent();
        return;
    }
    // Example: with a 20000 ms limit and the last frame 5000 ms before this wake-up, the timer
    // restarts for 15000 ms, which is exactly when the silence would reach the limit.
    silenceTimer_.start(static_cast<int>(silenceLimitMs_ - quiet));
}

} // namespace vp
