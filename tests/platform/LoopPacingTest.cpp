// Pacing of the event loop: a busy stream of socket events is handled in passes at most once per
// interval, nothing is lost, and what the program posts itself never waits.
#include "platform/LoopPacing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vp::LoopPacing;
using vp::paceSleep;

TEST(LoopPacing, SleepsOnlyTheRestOfAnIntervalThatHasNotPassed) {
    struct Case {
        std::chrono::nanoseconds since, interval, sleep;
    };
    for (const Case& c : {Case{0ns, 10ms, 10ms}, Case{3ms, 10ms, 7ms}, Case{9999999ns, 10ms, 1ns},
                          Case{10ms, 10ms, 0ns}, Case{2s, 10ms, 0ns}, Case{-1ms, 10ms, 0ns}, Case{1ms, 0ms, 0ns}})
        EXPECT_EQ(paceSleep(c.since, c.interval), c.sleep) << c.since.count() << " ns into " << c.interval.count();
}

namespace {

// Runs `body` inside a thread whose event loop uses Qt's own dispatcher (a thread makes its
// dispatcher when it starts, from the environment as it is then).
void onOwnDispatcher(const std::function<void()>& body) {
    const QByteArray before = qgetenv("QT_NO_GLIB");
    qputenv("QT_NO_GLIB", "1");
    QThread* thread = QThread::create(body);
    thread->start();
    thread->wait();
    delete thread;
    if (before.isNull())
        qunsetenv("QT_NO_GLIB");
    else
        qputenv("QT_NO_GLIB", before);
}

} // namespace

namespace {

struct PacedRead {
    bool active = false;
    int received = 0;
    int passes = 0;
    int64_t sleeps = 0;
    double seconds = 0;
};

// A paced loop reading a socket to which another thread writes `bytes` bytes, one every
// `period`, as frames from receivers come.
PacedRead readPaced(std::chrono::milliseconds interval, int bytes, std::chrono::milliseconds period) {
    PacedRead result;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return result;
    onOwnDispatcher([&] {
        LoopPacing pacing(interval);
        result.active = pacing.active();
        QEventLoop loop;
        QSocketNotifier notifier(ends[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            ++result.passes;
            char buffer[4096];
            const auto got = ::read(ends[0], buffer, sizeof buffer);
            if (got > 0)
                result.received += static_cast<int>(got);
            if (got <= 0 || result.received >= bytes)
                loop.quit();
        });
        std::thread writer([&] {
            for (int i = 0; i < bytes; ++i) {
                const char byte = 1;
                [[maybe_unused]] const auto sent = ::write(ends[1], &byte, 1);
                std::this_thread::sleep_for(period);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        loop.exec();
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.sleeps = pacing.sleeps();
        writer.join();
    });
    ::close(ends[0]);
    ::close(ends[1]);
    return result;
}

} // namespace

TEST(LoopPacing, ABusySocketIsReadInPacedPassesAndEveryByteArrives) {
    // A byte about every millisecond, as frames from many receivers come.
    const PacedRead read = readPaced(10ms, 300, 1ms);
    ASSERT_TRUE(read.active) << "Qt's own dispatcher is paced";
    EXPECT_EQ(read.received, 300);
    // About one pass per 10 ms once the loop has been woken early eight times in a row (some
    // 40 for the 0.3 s); unpaced it would take one pass per byte. On a loaded machine a pass
    // that was held up counts as late and the loop warms up again, so the bound leaves room.
    EXPECT_LE(read.passes, 100) << read.passes << " passes in " << read.seconds << " s";
}

TEST(LoopPacing, ALoopWokenAboutAsOftenAsOneReceiverIsNotPaced) {
    // One receiver's frames come every 27 ms or so: within a 40-ms interval, but not within half
    // of it. Sleeping there would only add wake-ups.
    const PacedRead read = readPaced(40ms, 20, 27ms);
    ASSERT_TRUE(read.active);
    EXPECT_EQ(read.received, 20);
    EXPECT_EQ(read.sleeps, 0);
}

TEST(LoopPacing, WhatTheProgramPostsRunsWithoutWaiting) {
    int64_t sleepsDuringChain = -1;
    bool active = false;
    onOwnDispatcher([&] {
        LoopPacing pacing(50ms);
        active = pacing.active();
        QEventLoop loop;
        QObject context;
        int64_t sleepsAtStart = 0;
        std::function<void(int)> hop = [&](int left) {
            if (left == 0) {
                sleepsDuringChain = pacing.sleeps() - sleepsAtStart;
                loop.quit();
                return;
            }
            QMetaObject::invokeMethod(&context, [&hop, left] { hop(left - 1); }, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(
            &context,
            [&] {
                sleepsAtStart = pacing.sleeps();
                hop(200);
            },
            Qt::QueuedConnection);
        loop.exec();
    });
    ASSERT_TRUE(active);
    EXPECT_EQ(sleepsDuringChain, 0) << "a chain of 200 deferred calls never slept";
}

TEST(LoopPacing, InputEndsASleepAtOnce) {
    // A busy loop paced at 2 s; 300 ms in, a byte comes on the input descriptor while the loop
    // sleeps. It is handled long before the sleep would have ended.
    int busy[2];
    int input[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, busy), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, input), 0);
    bool active = false;
    int64_t sleeps = 0;
    double waited = -1;
    onOwnDispatcher([&] {
        LoopPacing pacing(2000ms);
        pacing.wakeOnInput(input[0]);
        active = pacing.active();
        QEventLoop loop;
        QSocketNotifier busyNotifier(busy[0], QSocketNotifier::Read);
        QObject::connect(&busyNotifier, &QSocketNotifier::activated, [&] {
            char buffer[4096];
            [[maybe_unused]] const auto got = ::read(busy[0], buffer, sizeof buffer);
        });
        std::atomic<bool> stop{false};
        std::atomic<int64_t> sentAt{0};
        QSocketNotifier inputNotifier(input[0], QSocketNotifier::Read);
        QObject::connect(&inputNotifier, &QSocketNotifier::activated, [&] {
            char byte;
            [[maybe_unused]] const auto got = ::read(input[0], &byte, 1);
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            waited = std::chrono::duration<double>(now - std::chrono::nanoseconds(sentAt.load())).count();
            loop.quit();
        });
        std::thread writer([&] {
            const auto start = std::chrono::steady_clock::now();
            bool inputSent = false;
            while (!stop) {
                const char byte = 1;
                [[maybe_unused]] const auto sent = ::write(busy[1], &byte, 1);
                if (!inputSent && std::chrono::steady_clock::now() - start >= 300ms) {
                    sentAt = std::chrono::steady_clock::now().time_since_epoch().count();
                    [[maybe_unused]] const auto key = ::write(input[1], &byte, 1);
                    inputSent = true;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        loop.exec();
        sleeps = pacing.sleeps();
        stop = true;
        writer.join();
    });
    for (int fd : {busy[0], busy[1], input[0], input[1]})
        ::close(fd);
    ASSERT_TRUE(active);
    EXPECT_GE(sleeps, 1) << "the busy loop was paced";
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, 1.0) << "the input waited " << waited << " s of a 2-s sleep";
}
