// The play-through stream with a scripted output: what it opens, adds, starts and reports, and
// that it ends its output.
#include "FakePlayThrough.h"
#include "audio/PlayThroughStream.h"

#include <gtest/gtest.h>

using namespace vp;
using namespace vp::test;

namespace {

struct PlayThrough : ::testing::Test {
    QStringList calls;
    QStringList reports;
    FakePlayThrough* output = nullptr;

    std::unique_ptr<PlayThroughStream> make(FakePlayThrough::Script script = {}) {
        auto fake = std::make_unique<FakePlayThrough>(script, &calls);
        output = fake.get();
        return std::make_unique<PlayThroughStream>([this](const QString& text) { reports << text; },
                                                   std::move(fake));
    }
};

const QByteArray kBlock("\x01\x00\x02\x00\x03\x00", 6);

} // namespace

TEST_F(PlayThrough, OpensMonoAt12000AndStartsWithTheFirstBlockTaken) {
    auto stream = make();
    EXPECT_EQ(calls, QStringList{"open(1,12000)"}) << "not started by the open";
    calls.clear();
    stream->Feed(kBlock);
    stream->Feed(kBlock);
    EXPECT_EQ(calls, (QStringList{"add(3)", "start", "add(3)"}));
    EXPECT_TRUE(reports.isEmpty());

    // A stream found not running is started again; an empty block is still added; a spare
    // odd byte is no sample.
    calls.clear();
    output->active = false;
    stream->Feed(QByteArray());
    stream->Feed(kBlock + '\x04');
    EXPECT_EQ(calls, (QStringList{"add(0)", "start", "add(3)"}));
    EXPECT_EQ(output->queued, kBlock + kBlock + kBlock);
}

TEST_F(PlayThrough, FailuresAreReportedWithTheirCode) {
    auto refused = make({.accept = false});
    calls.clear();
    refused->Feed(kBlock);
    refused->Feed(kBlock);
    EXPECT_EQ(calls, (QStringList{"add(3)", "add(3)"})) << "no start after a refused block";
    EXPECT_EQ(reports, (QStringList{"Failed to play audio!", "Failed to play audio!"}));

    reports.clear();
    auto failing = make({.startResult = -9996});
    failing->Feed(kBlock);
    failing->Feed(kBlock);
    EXPECT_EQ(reports, (QStringList{"Audio Error: -9996", "Audio Error: -9996"}));

    // A failed open is not reported by itself: the blocks it then refuses are.
    reports.clear();
    auto unopened = make({.openResult = -9996, .accept = false});
    EXPECT_EQ(unopened->openResult(), -9996);
    EXPECT_TRUE(reports.isEmpty());
    unopened->Feed(kBlock);
    EXPECT_EQ(reports, QStringList{"Failed to play audio!"});
}

TEST_F(PlayThrough, EndingTheObjectStopsAndClosesItsOutput) {
    auto stream = make();
    stream->Feed(kBlock);
    calls.clear();
    stream.reset();
    EXPECT_EQ(calls, (QStringList{"stop", "close", "~"}));
}
