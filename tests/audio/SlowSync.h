#pragma once
// A disk sync as slow as an SD card's, for a FileSyncWorker: each sync takes at least 300 ms and
// goes on until the test releases it (at most 10 s, so a sync made on the test's own thread
// cannot hang it). It notes which file each sync reached, as the descriptor shows it once the
// sync is over, and how many ran at once.

#include "audio/FileSyncWorker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vp::test {

class SlowSync {
public:
    FileSyncWorker::SyncFunction function() {
        return [this](int fd) { return sync(fd); };
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }
    int started() const {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    int finished() const {
        const std::lock_guard lock(mutex_);
        return finished_;
    }
    bool running() const {
        const std::lock_guard lock(mutex_);
        return started_ > finished_;
    }
    int mostAtOnce() const {
        const std::lock_guard lock(mutex_);
        return mostAtOnce_;
    }
    // The files reached, by inode, in the order the syncs ended.
    std::vector<ino_t> files() const {
        const std::lock_guard lock(mutex_);
        return files_;
    }

    static ino_t inodeOf(int fd) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
    }

private:
    int sync(int fd) {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex_);
        ++started_;
        mostAtOnce_ = std::max(mostAtOnce_, started_ - finished_);
        const auto begun = std::chrono::steady_clock::now();
        wake_.wait_until(lock, begun + 10s, [&] { return released_; });
        wake_.wait_until(lock, begun + 300ms, [] { return false; });
        files_.push_back(inodeOf(fd));
        ++finished_;
        return 0;
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    int started_ = 0;
    int finished_ = 0;
    int mostAtOnce_ = 0;
    std::vector<ino_t> files_;
};

} // namespace vp::test
