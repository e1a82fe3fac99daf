// The drift trim's interpolation and the resampler around it.
#include "platform/sound/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace vp::sound;

TEST(RateTrim, StretchesByTheTrimAndFollowsTheCurveAcrossBlocks) {
    // A 3 kHz tone at 48000/s in blocks of random sizes: every output sample is the tone at its
    // stretched position (two samples late), within -60 dB, and there are (1 + trim) times as
    // many of them. A sample used once too often or skipped at a block edge is far off.
    for (double trim : {0.0, 0.0005, -0.0005, 0.001, -0.001, 0.01, -0.01, 0.05}) {
        SCOPED_TRACE(trim);
        constexpr double kFrequency = 3000 / 48000.0; // cycles per sample
        constexpr size_t kTotal = 200000;
        std::vector<float> input(kTotal);
        for (size_t k = 0; k < kTotal; ++k)
            input[k] = static_cast<float>(std::sin(2 * M_PI * kFrequency * static_cast<double>(k)));

        RateTrim stretch(8192);
        stretch.setTrim(trim);
        const double applied = std::clamp(trim, -RateTrim::kLargestTrim, RateTrim::kLargestTrim);
        EXPECT_DOUBLE_EQ(stretch.trim(), applied);
        std::vector<float> output;
        std::mt19937 random(11);
        std::vector<float> out(RateTrim::maxOutput(8192));
        for (size_t at = 0; at < kTotal;) {
            const size_t n = std::min<size_t>(kTotal - at, 1 + random() % 8192);
            const size_t made = stretch.process(input.data() + at, n, out.data());
            ASSERT_LE(made, RateTrim::maxOutput(n));
            output.insert(output.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
            at += n;
        }
        EXPECT_NEAR(static_cast<double>(output.size()), kTotal * (1 + applied), 3);

        const double step = 1 / (1 + applied);
        double worst = 0;
        for (size_t m = 4; m < output.size(); ++m) {
            const double position = static_cast<double>(m) * step - 2;
            worst = std::max(worst, std::abs(output[m] - std::sin(2 * M_PI * kFrequency * position)));
        }
        EXPECT_LT(worst, 1e-3);
    }
}

TEST(Resampler, RefusesImpossibleRatesAndStartsAfreshAfterAClear) {
    Resampler resampler;
    std::string error;
    EXPECT_FALSE(resampler.configure(12000, 0, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(resampler.configured());
    size_t used = 0, produced = 0;
    const float* out = nullptr;
    const std::vector<float> ones(512, 1000.0f);
    EXPECT_FALSE(resampler.process(ones.data(), ones.size(), used, out, produced, error));

    ASSERT_TRUE(resampler.configure(12000, 48000, error)) << error;
    std::vector<float> all;
    for (int block = 0; block < 10; ++block) {
        for (size_t left = ones.size(); left > 0;) {
            ASSERT_TRUE(resampler.process(ones.data() + ones.size() - left, left, used, out, produced, error));
            all.insert(all.end(), out, out + produced);
            left -= used;
        }
    }
    // Everything given comes out or is held inside, four times over.
    EXPECT_NEAR(static_cast<double>(all.size()) + resampler.held(), 4 * 5120, 4);
    EXPECT_NEAR(all.back(), 1000.0f, 0.01f);

    // After a clear nothing of the old sound is left to come out.
    resampler.clear();
    EXPECT_EQ(resampler.held(), 0);
    const std::vector<float> silence(4096, 0.0f);
    for (int block = 0; block < 4; ++block) {
        ASSERT_TRUE(resampler.process(silence.data(), silence.size(), used, out, produced, error));
        for (size_t k = 0; k < produced; ++k)
            ASSERT_EQ(out[k], 0.0f);
    }
}

TEST(Resampler, ReceiversTakingTurnsGetWhatEachWouldAlone) {
    // Two resamplers with their own trims fed in turns, as the receivers of one thread are: each
    // one's output is exactly what it makes when fed alone. Nothing of one receiver's sound
    // reaches the other's.
    struct Stream {
        double frequency;
        double trim;
        std::vector<float> input;
    };
    std::vector<Stream> streams{{440.0, 0.004, {}}, {1700.0, -0.003, {}}};
    for (Stream& s : streams)
        for (int k = 0; k < 20000; ++k)
            s.input.push_back(static_cast<float>(8000 * std::sin(2 * M_PI * s.frequency * k / 12000.0)));

    const auto run = [](std::vector<Resampler*> resamplers, const std::vector<Stream>& inputs) {
        std::vector<std::vector<float>> outputs(inputs.size());
        std::string error;
        for (size_t at = 0; at < 20000; at += 500)
            for (size_t i = 0; i < inputs.size(); ++i)
                for (size_t left = 500; left > 0;) {
                    size_t used = 0, produced = 0;
                    const float* out = nullptr;
                    EXPECT_TRUE(resamplers[i]->process(inputs[i].input.data() + at + 500 - left, left, used, out,
                                                       produced, error));
                    outputs[i].insert(outputs[i].end(), out, out + produced);
                    left -= used;
                }
        return outputs;
    };
    std::string error;
    Resampler a, b, aloneA, aloneB;
    for (Resampler* r : {&a, &b, &aloneA, &aloneB})
        ASSERT_TRUE(r->configure(12000, 48000, error)) << error;
    for (auto [r, trim] : {std::pair{&a, streams[0].trim}, std::pair{&aloneA, streams[0].trim},
                           std::pair{&b, streams[1].trim}, std::pair{&aloneB, streams[1].trim}})
        r->setTrim(trim);

    const auto inTurns = run({&a, &b}, streams);
    const auto firstAlone = run({&aloneA}, {streams[0]});
    const auto secondAlone = run({&aloneB}, {streams[1]});
    ASSERT_GT(firstAlone[0].size(), 70000u);
    EXPECT_EQ(inTurns[0], firstAlone[0]);
    EXPECT_EQ(inTurns[1], secondAlone[0]);
}
