#pragma once
// Has recordings' data reach the disk (fdatasync) on a thread of its own, so that a slow disk
// or an SD card never holds up the event loop: one worker for all recordings.
//
// - Each file is known by a key of its owner. A file has at most one sync waiting; asking again
//   while one waits adds nothing. The worker runs one sync at a time, so no file is ever synced
//   twice at once.
// - A request takes a duplicate of the file's descriptor, and the worker syncs and closes that
//   duplicate. The owner may close its own descriptor at any time: the duplicate keeps the file
//   open until its sync is over, and a number the system hands out again to another file is
//   never the one the worker holds.
// - Cancel, called when a file closes, drops its waiting sync (none starts after the close); a
//   sync already under way finishes on the duplicate, and the call does not wait for it.
// - The thread starts with the first request. The destructor drops what waits, lets a running
//   sync finish and joins the thread.
//
// Request and Cancel are called on the event-loop thread; they hold a lock only for a queue
// operation and a dup or close of a descriptor, never during a sync.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vp {

class FileSyncWorker {
public:
    // What makes one descriptor's data reach the disk; 0 on success. The program's is fdatasync;
    // tests give a slow one.
    using SyncFunction = std::function<int(int fd)>;

    explicit FileSyncWorker(SyncFunction sync = {});
    ~FileSyncWorker();
    FileSyncWorker(const FileSyncWorker&) = delete;
    FileSyncWorker& operator=(const FileSyncWorker&) = delete;

    // The program's one worker, stopped and joined when the program ends.
    static FileSyncWorker& shared();
    // A key that no other file of this run has (never 0).
    static uint64_t newKey();

    // Asks for the data of `fd` (the file known as `key`) to reach the disk. False when nothing
    // was queued: a sync for that key already waits, or the descriptor could not be duplicated.
    bool Request(uint64_t key, int fd);
    // Drops the waiting sync of `key`, if any.
    void Cancel(uint64_t key);

    // Syncs finished so far, and whether nothing waits or runs (for tests and benchmarks).
    int64_t Completed() const;
    bool Idle() const;

private:
    struct Pending {
        uint64_t key;
        int fd; // the worker's own duplicate
    };
    void run();

    const SyncFunction sync_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool running_ = false; // a sync is under way
    bool stopping_ = false;
    int64_t completed_ = 0;
    std::thread thread_;
};

} // namespace vp
