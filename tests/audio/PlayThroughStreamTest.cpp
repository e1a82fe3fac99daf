// The play-through stream with a scripted output: what it opens, adds, starts and reports, what
// it tells the panel while the output cannot play, and that it ends its output.
#include "FakePlayThrough.h"
#include "audio/PlayThroughStream.h"

#include <gtest/gtest.h>

using namespace vp;
using namespace vp::test;

namespace {

struct PlayThrough : ::testing::Test {
    QStringList calls;
    QStringList reports;
    QStringList notices;
    FakePlayThrough* output = nullptr;

    std::unique_ptr<PlayThroughStream> make(FakePlayThrough::Script script = {}) {
        auto fake = std::make_unique<FakePlayThrough>(script, &calls);
        output = fake.get();
        return std::make_unique<PlayThroughStream>([this](const QString& text) { reports << text; },
                                                   [this](const QString& text) { notices << text; },
                                                   std::move(fake));
    }
};

const QByteArray kBlock("\x01\x00\x02\x00\x03\x00", 6);

} // namespace

TEST_F(PlayThrough, OpensMonoAt12000AndStartsWithTheFirstBlockTaken) {
    auto stream = make();
    EXPECT_EQ(calls, QStringList{"open(1,12000)"}) << "not started by the open";
    calls.clear();
    stream->Feed(kBlock, 20250);
    stream->Feed(kBlock, 20250);
    EXPECT_EQ(calls, (QStringList{"add(3,20250)", "start", "add(3,20250)"})) << "each block with its rate";
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(notices.isEmpty());

    // A stream found not running is started again; an empty block is still added; a spare
    // odd byte is no sample.
    calls.clear();
    output->active = false;
    stream->Feed(QByteArray(), 12001.135);
    stream->Feed(kBlock + '\x04', 12000);
    EXPECT_EQ(calls, (QStringList{"add(0,12001.1)", "start", "add(3,12000)"}));
    EXPECT_EQ(output->queued, kBlock + kBlock + kBlock);
}

TEST_F(PlayThrough, FailuresAreReportedWithTheirCodeAndToldWhileTheyHold) {
    auto refused = make({.accept = false, .problem = "more than 2 s of sound waiting"});
    EXPECT_EQ(notices, QStringList{"more than 2 s of sound waiting"});
    calls.clear();
    refused->Feed(kBlock, 12000);
    refused->Feed(kBlock, 12000);
    // A stream that does not run drains nothing: it is started though the block was refused,
    // and only while it does not run.
    EXPECT_EQ(calls, (QStringList{"add(3,12000)", "start", "add(3,12000)"}));
    output->active = false; // it stopped by itself
    refused->Feed(kBlock, 12000);
    EXPECT_EQ(calls.mid(3), (QStringList{"add(3,12000)", "start"}));
    EXPECT_EQ(reports, (QStringList{"Failed to play audio!", "Failed to play audio!", "Failed to play audio!"}));
    EXPECT_EQ(notices.size(), 1) << "told once, not per block";
    // Over: told once more, empty.
    output->script() = {};
    refused->Feed(kBlock, 12000);
    refused->Feed(kBlock, 12000);
    EXPECT_EQ(notices, (QStringList{"more than 2 s of sound waiting", ""}));

    reports.clear();
    notices.clear();
    auto failing = make({.startResult = -9996, .problem = "cannot start \"pulse\": Device unavailable"});
    failing->Feed(kBlock, 12000);
    failing->Feed(kBlock, 12000);
    EXPECT_EQ(reports, (QStringList{"Audio Error: -9996", "Audio Error: -9996"}));
    EXPECT_EQ(notices, QStringList{"cannot start \"pulse\": Device unavailable"});

    // A failed open is told at once; the blocks it then refuses go to the log window, and a block
    // opens the output again, at most once a second, until it opens.
    reports.clear();
    notices.clear();
    auto now = std::chrono::steady_clock::now();
    auto unopened = make({.openResult = -9996, .accept = false, .problem = "no default output device"});
    unopened->setClock([&now] { return now; });
    EXPECT_EQ(unopened->openResult(), -9996);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(notices, QStringList{"no default output device"});
    calls.clear();
    unopened->Feed(kBlock, 12000);
    EXPECT_EQ(reports, QStringList{"Failed to play audio!"}) << "no start of a stream not open";
    EXPECT_EQ(notices.size(), 1);
    now += std::chrono::milliseconds(1100);
    unopened->Feed(kBlock, 12000);
    unopened->Feed(kBlock, 12000);
    EXPECT_EQ(calls, (QStringList{"add(3,12000)", "open(1,12000)", "add(3,12000)", "add(3,12000)"}));
    output->script() = {};
    now += std::chrono::milliseconds(1100);
    unopened->Feed(kBlock, 12000);
    EXPECT_EQ(unopened->openResult(), 0);
    EXPECT_EQ(calls.mid(4), (QStringList{"open(1,12000)", "add(3,12000)", "start"}));
    EXPECT_EQ(notices.last(), "") << "playing: nothing to tell";
}

TEST_F(PlayThrough, EndingTheObjectStopsAndClosesItsOutput) {
    auto stream = make();
    stream->Feed(kBlock, 12000);
    calls.clear();
    stream.reset();
    EXPECT_EQ(calls, (QStringList{"stop", "close", "~"}));
}
