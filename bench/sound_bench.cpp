// Cost of the sound layer at real-time rates: one 512-sample block through
// OutputSoundBlockKiwiSdr (byte conversion, resampling, FIFO), and one device callback mixing
// 24 receivers. Run on demand:  sound_bench [seconds-per-measure]
//
// It reports ns per block and per callback, and the share of one core that 24 receivers at
// 12000 samples/s (23.4 blocks/s each) and one 48000/s device take. Goal: under 2 %.
#include "platform/sound/SoundLayer.h"
#include "platform/sound/TestSoundBackend.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vp;
using namespace vp::sound;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReceivers = 24;
constexpr int kBlock = 512;
constexpr double kInputRate = 12000;

std::vector<uint8_t> toneBytes(int n, double frequency) {
    std::vector<uint8_t> bytes(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto s =
            static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * frequency * i / kInputRate)));
        bytes[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF);
        bytes[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
    return bytes;
}

struct Rig {
    Rig(double deviceRate, Resampling resampling) {
        auto owned = std::make_unique<TestSoundBackend>(
            std::vector<TestSoundBackend::Device>{TestSoundBackend::Device("Out", 0, 2, deviceRate)});
        backend = owned.get();
        SoundLayerOptions options;
        options.resampling = resampling;
        layer = std::make_unique<SoundLayer>(std::move(owned), options);
        layer->BuildSoundDeviceList();
    }
    TestSoundBackend* backend;
    std::unique_ptr<SoundLayer> layer;
};

// ns per 512-sample block handed to one receiver, the device drained between batches.
double blockCost(double deviceRate, Resampling resampling, double seconds) {
    Rig rig(deviceRate, resampling);
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    const std::vector<uint8_t> block = toneBytes(kBlock, 1000);
    const auto framesPerBlock = static_cast<size_t>(kBlock * deviceRate / kInputRate);
    Clock::duration spent{};
    long blocks = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto start = Clock::now();
        for (int i = 0; i < 50; ++i)
            rig.layer->OutputSoundBlockKiwiSdr(kBlock, block.data(), static_cast<int64_t>(kInputRate), 0);
        spent += Clock::now() - start;
        blocks += 50;
        rig.backend->pull(0, 50 * framesPerBlock, false);
    }
    return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(blocks);
}

// ns per device callback of `frames` frames mixing 24 receivers with sound waiting.
double mixCost(size_t frames, double seconds) {
    Rig rig(48000, Resampling::Linear);
    std::vector<uint8_t> second = toneBytes(static_cast<int>(kInputRate), 440);
    for (int rx = 0; rx < kReceivers; ++rx)
        rig.layer->StartSoundOutputKiwiSdr(0, rx, 0.04);
    Clock::duration spent{};
    long callbacks = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (int rx = 0; rx < kReceivers; ++rx) // one second each, not timed
            rig.layer->OutputSoundBlockKiwiSdr(static_cast<int64_t>(kInputRate), second.data(),
                                               static_cast<int64_t>(kInputRate), rx);
        const auto start = Clock::now();
        const size_t rounds = 40000 / frames; // stay within the second just given
        for (size_t i = 0; i < rounds; ++i)
            rig.backend->pull(0, frames, false);
        spent += Clock::now() - start;
        callbacks += static_cast<long>(rounds);
        for (int rx = 0; rx < kReceivers; ++rx)
            rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, static_cast<int64_t>(kInputRate),
                                               rx);
    }
    return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(callbacks);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const double blocksPerSecond = kReceivers * kInputRate / kBlock;

    std::printf("One 512-sample block at 12000/s through OutputSoundBlockKiwiSdr:\n");
    struct Case {
        const char* name;
        double rate;
        Resampling resampling;
    };
    const Case cases[] = {{"linear, to 48000/s", 48000, Resampling::Linear},
                          {"linear, to 44100/s", 44100, Resampling::Linear},
                          {"sinc fastest, to 48000/s", 48000, Resampling::SincFastest},
                          {"sinc fastest, to 44100/s", 44100, Resampling::SincFastest}};
    double linearBlock = 0;
    for (const Case& c : cases) {
        const double ns = blockCost(c.rate, c.resampling, seconds);
        if (c.resampling == Resampling::Linear && c.rate == 48000)
            linearBlock = ns;
        std::printf("  %-26s %9.0f ns/block, 24 receivers: %.3f %% of one core\n", c.name, ns,
                    ns * blocksPerSecond / 1e7);
    }

    std::printf("Device callback mixing 24 receivers into one 48000/s stereo device:\n");
    double mixShare = 0;
    for (size_t frames : {256u, 1024u, 2205u}) {
        const double ns = mixCost(frames, seconds);
        const double share = ns * (48000.0 / static_cast<double>(frames)) / 1e7;
        if (frames == 1024)
            mixShare = share;
        std::printf("  %5zu frames: %9.0f ns/callback (%.1f ns per receiver-frame), %.3f %% of one core\n",
                    frames, ns, ns / static_cast<double>(frames * kReceivers), share);
    }

    const double total = linearBlock * blocksPerSecond / 1e7 + mixShare;
    std::printf("24 receivers at real time (linear resampling, 1024-frame callbacks): %.3f %% of one core "
                "(goal: under 2 %%)\n",
                total);
    return 0;
}
