// The delay line on its own: exact delays across blocks and the ring's end, a ring that keeps
// what it held while the delay changes, and delays held to what the ring can give.
#include "audio/SoundDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vp;

namespace {

std::vector<int16_t> range(int first, int last) {
    std::vector<int16_t> out;
    for (int v = first; v <= last; ++v)
        out.push_back(static_cast<int16_t>(v));
    return out;
}

std::vector<int16_t> run(SoundDelayLine& line, std::vector<int16_t> block) {
    line.process(block.data(), static_cast<int64_t>(block.size()));
    return block;
}

} // namespace

TEST(SoundDelayLine, DelaysEverySampleBySoManySamples) {
    struct Case {
        int64_t delay;
        std::vector<std::vector<int16_t>> in, out;
    };
    const std::vector<Case> cases = {
        {3, {range(1, 5), range(6, 10)}, {{0, 0, 0, 1, 2}, {3, 4, 5, 6, 7}}},
        {2, {range(1, 5)}, {{0, 0, 1, 2, 3}}}, // shorter than the block: from the same block
        {5, {range(1, 5), range(6, 10)}, {{0, 0, 0, 0, 0}, range(1, 5)}},
        {1, {range(1, 3), {}, range(4, 5)}, {{0, 1, 2}, {}, {3, 4}}},
        {0, {range(1, 5)}, {range(1, 5)}},
        {-5, {range(1, 5)}, {range(1, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        SoundDelayLine line;
        line.setDelay(c.delay);
        for (size_t i = 0; i < c.in.size(); ++i)
            EXPECT_EQ(run(line, c.in[i]), c.out[i]) << "block " << i;
        if (c.delay <= 0) {
            EXPECT_EQ(line.writeSlot(), 0) << "no delay: the ring stands still";
        }
    }
}

TEST(SoundDelayLine, TheRingKeepsWhatItHeldWhenTheDelayChanges) {
    SoundDelayLine line;
    line.setDelay(4);
    EXPECT_EQ(run(line, range(1, 4)), (std::vector<int16_t>{0, 0, 0, 0}));
    line.setDelay(0);
    EXPECT_EQ(run(line, range(50, 52)), range(50, 52)) << "switched off: the samples pass";
    EXPECT_EQ(line.writeSlot(), 4);
    line.setDelay(6); // back on: the ring as it was left, then the new samples
    EXPECT_EQ(run(line, range(5, 8)), (std::vector<int16_t>{0, 0, 1, 2}));
    line.setDelay(2); // shorter: samples in between are skipped, none is invented
    EXPECT_EQ(run(line, range(9, 10)), (std::vector<int16_t>{7, 8}));
}

TEST(SoundDelayLine, LongDelaysStayExactUpToTheWholeRing) {
    // However the blocks fall across the ring's end, a delay up to one less than the ring gives
    // every sample back exactly that many samples later; larger ones are held to that.
    for (const int64_t asked : {SoundDelayLine::kLength - 512, SoundDelayLine::kLongestDelay,
                                SoundDelayLine::kLength, int64_t{1} << 40}) {
        SCOPED_TRACE(asked);
        SoundDelayLine line;
        line.setDelay(asked);
        const int64_t delay = std::min(asked, SoundDelayLine::kLongestDelay);
        ASSERT_EQ(line.delay(), delay);
        std::vector<int16_t> block(512);
        int64_t in = 0;
        int64_t out = 0;
        for (int f = 0; f < 1002; ++f) {
            for (auto& s : block)
                s = static_cast<int16_t>(static_cast<uint16_t>(in++ * 7));
            line.process(block.data(), static_cast<int64_t>(block.size()));
            for (int16_t s : block) {
                const int16_t expected =
                    out < delay ? 0 : static_cast<int16_t>(static_cast<uint16_t>((out - delay) * 7));
                ASSERT_EQ(s, expected) << "output sample " << out;
                ++out;
            }
        }
    }
}
