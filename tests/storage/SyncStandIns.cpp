// Definitions in the executable come before the C library's for every caller in the process, Qt
// included; each forwards to the next definition (the C library's) unless a failure is pending.
#include "SyncStandIns.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>

namespace {

std::atomic<int> failure{0};
std::atomic<int> failuresLeft{0};
std::atomic<int> calls{0};

int Sync(const char* name, int fd) {
    ++calls;
    for (int left = failuresLeft.load(); left > 0;) {
        if (failuresLeft.compare_exchange_weak(left, left - 1)) {
            errno = failure.load();
            return -1;
        }
    }
    using SyncFunction = int (*)(int);
    const auto real = reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, name));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd);
}

} // namespace

extern "C" int fdatasync(int fd) {
    return Sync("fdatasync", fd);
}
extern "C" int fsync(int fd) {
    return Sync("fsync", fd);
}

namespace vp::test {

void FailNextSyncs(int error, int times) {
    failure = error;
    failuresLeft = times;
}

void StopFailingSyncs() {
    failuresLeft = 0;
}

int SyncCalls() {
    return calls.load();
}

} // namespace vp::test
