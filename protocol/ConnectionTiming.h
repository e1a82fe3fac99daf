#pragma once
// Time on the monotonic clock, as the connection's timers and statistics count it: steps of
// the wall clock do not change a connected time or a time-out.

#include <QElapsedTimer>
#include <cstdint>

namespace vp {

inline int64_t monotonicMs() {
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

} // namespace vp
