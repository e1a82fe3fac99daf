#pragma once
// Waiting in tests on what the event loop delivers.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace vp::test {

// Runs the event loop until the condition holds or the time is up, polling every millisecond
// (QTest::qWaitFor sleeps 10 ms between passes, which slows a peer that writes one byte per
// event-loop pass to a crawl).
inline bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.elapsed() > milliseconds)
            loop.quit();
    });
    poll.start();
    if (!condition())
        loop.exec();
    return condition();
}

// Runs the event loop for this long.
inline void runFor(int milliseconds) {
    waitFor([] { return false; }, milliseconds);
}

} // namespace vp::test
