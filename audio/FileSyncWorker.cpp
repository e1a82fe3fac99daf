#include "audio/FileSyncWorker.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace vp {

FileSyncWorker::FileSyncWorker(SyncFunction sync)
    : sync_(sync ? std::move(sync) : SyncFunction([](int fd) { return ::fdatasync(fd); })) {}

FileSyncWorker::~FileSyncWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Nothing runs any more: what still waits is dropped.
    for (const Pending& p : queue_)
        ::close(p.fd);
    queue_.clear();
}

FileSyncWorker& FileSyncWorker::shared() {
    static FileSyncWorker worker;
    return worker;
}

uint64_t FileSyncWorker::newKey() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

bool FileSyncWorker::Request(uint64_t key, int fd) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ ||
            std::any_of(queue_.begin(), queue_.end(), [key](const Pending& p) { return p.key == key; }))
            return false;
        // Duplicated under the lock, as the worker closes its duplicates under it: a number it
        // gives back is handed out again only after that close.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
                ::pthread_setname_np(thread_.native_handle(), "disk sync"); // as ps and top show it
            } catch (const std::system_error&) {
                // No thread to be had now: this sync is left out, the next request tries again.
                ::close(copy);
                return false;
            }
        }
        queue_.push_back({key, copy});
    }
    wake_.notify_one();
    return true;
}

void FileSyncWorker::Cancel(uint64_t key) {
    const std::lock_guard lock(mutex_);
    const auto at =
        std::find_if(queue_.begin(), queue_.end(), [key](const Pending& p) { return p.key == key; });
    if (at == queue_.end())
        return;
    ::close(at->fd);
    queue_.erase(at);
}

int64_t FileSyncWorker::Completed() const {
    const std::lock_guard lock(mutex_);
    return completed_;
}

bool FileSyncWorker::Idle() const {
    const std::lock_guard lock(mutex_);
    return queue_.empty() && !running_;
}

void FileSyncWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const Pending next = queue_.front();
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        // A failed sync changes nothing for the recording: its data stay in the system's cache
        // and reach the disk later, as they would without a sync.
        sync_(next.fd);
        lock.lock();
        ::close(next.fd);
        running_ = false;
        ++completed_;
    }
}

} // namespace vp
