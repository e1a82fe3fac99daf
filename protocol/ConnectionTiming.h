#pragma once
// The clocks of a receiver connection: how long a connect may take to come up, how long an
// audio connection may go without a frame, and how long a lost connection waits before it is
// connected again. Counted on the monotonic clock: steps of the wall clock change nothing.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>

namespace vp {

inline int64_t monotonicMs() {
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

struct ConnectionTimings {
    // A connect whose audio connection has not been upgraded by then has failed.
    int connectLimitMs = 15000;
    // An upgraded audio connection that received no frame for this long is lost (a receiver
    // sends about 23 sound frames a second, squelched or not).
    int silenceLimitMs = 20000;
    // A lost connection is connected again after reconnectMs + reconnectStepMs x the panel's
    // index, so that panels of one receiver do not all come back at once.
    int reconnectMs = 60000;
    int reconnectStepMs = 3000;

    int reconnectDelayMs(int64_t panelIndex) const {
        return reconnectMs + reconnectStepMs * static_cast<int>(panelIndex);
    }
};

// Watches one connect: the limit until the audio connection is up, then the frames' silence.
// Noting a frame costs one clock read; the timer wakes once per silence limit at most.
class ConnectionWatch : public QObject {
    Q_OBJECT
public:
    explicit ConnectionWatch(QObject* parent = nullptr);

    // A connect has started: connectTimedOut() follows unless up() or stop() comes within
    // limitMs.
    void connecting(int limitMs);
    // The connection is up: the connect limit ends and the silence watch starts, as if a frame
    // had just arrived.
    void up(int silenceLimitMs);
    // A frame arrived.
    void frameArrived() { lastFrameMs_ = monotonicMs(); }
    // Nothing is watched any more.
    void stop();

    bool isConnecting() const { return connectTimer_.isActive(); }
    bool isWatchingSilence() const { return silenceTimer_.isActive(); }

signals:
    void connectTimedOut();
    void silent();

private:
    void checkSilence();

    QTimer connectTimer_;
    QTimer silenceTimer_;
    int silenceLimitMs_ = 0;
    int64_t lastFrameMs_ = 0;
};

} // namespace vp
