// Every test of this program runs 14 hours ahead of UTC (where the date differs from the UTC
// date for most of the day), so that local time cannot pass for UTC anywhere.
#include <cstdlib>
#include <ctime>

namespace {
const bool farFromUtc = [] {
    ::setenv("TZ", "Pacific/Kiritimati", 1);
    ::tzset();
    return true;
}();
} // namespace
