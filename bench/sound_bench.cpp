// Cost of the sound layer at real-time rates: one 512-sample block through
// OutputSoundBlockKiwiSdr (byte conversion, band-limited resampling, the drift trim, FIFO),
// one block into a play-through queue (converted once from the receiver's rate), and one device
// callback mixing 24 receivers. Run on demand:  sound_bench [seconds-per-measure]
//
// It reports ns per block and per callback, and the share of one core that 24 receivers at
// 12000 samples/s (23.4 blocks/s each) and one 48000/s device take. Goal: under 1.5 %.
// For comparison it also measures libsoxr's variable-rate mode, which could take the trim
// itself: the layer resamples at a fixed ratio and trims after it when that mode costs more than
// 0.1 % of one core per receiver.
#include "TestSoundBackend.h"
#include "platform/sound/DeviceMixer.h"
#include "platform/sound/PlayThroughOutput.h"
#include "platform/sound/SoundLayer.h"

#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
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
    explicit Rig(double deviceRate) {
        auto owned = std::make_unique<TestSoundBackend>(
            std::vector<TestSoundBackend::Device>{TestSoundBackend::Device("Out", 0, 2, deviceRate)});
        backend = owned.get();
        layer = std::make_unique<SoundLayer>(std::move(owned));
        layer->BuildSoundDeviceList();
    }
    TestSoundBackend* backend;
    std::unique_ptr<SoundLayer> layer;
};

// ns per 512-sample block handed to one receiver, the device drained between batches.
double blockCost(double deviceRate, double seconds) {
    Rig rig(deviceRate);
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

// ns per 512-sample block when 24 receivers take turns, as in the program: each block goes to
// the next receiver, and `otherBytes` of other memory are touched between blocks (the rest of
// the program's work between two frames), not timed. The device is drained as fast as the
// blocks fill it, so every receiver plays from a steady FIFO and its blocks are batched.
double turnsCost(double seconds, size_t otherBytes) {
    Rig rig(48000);
    for (int rx = 0; rx < kReceivers; ++rx)
        rig.layer->StartSoundOutputKiwiSdr(0, rx, 0.04);
    const std::vector<uint8_t> block = toneBytes(kBlock, 1000);
    const auto framesPerBlock = static_cast<size_t>(kBlock * 48000 / kInputRate);
    std::vector<uint8_t> other(otherBytes + 1);
    Clock::duration spent{};
    long blocks = 0;
    unsigned sink = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (int rx = 0; rx < kReceivers; ++rx, ++blocks) {
            for (size_t i = 0; i < otherBytes; i += 64)
                sink += ++other[i];
            const auto start = Clock::now();
            rig.layer->OutputSoundBlockKiwiSdr(kBlock, block.data(), static_cast<int64_t>(kInputRate), rx);
            spent += Clock::now() - start;
        }
        rig.backend->pull(0, framesPerBlock, false);
    }
    if (sink == 1)
        std::printf(" ");
    return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(blocks);
}

// ns per device callback of `frames` frames mixing 24 receivers with sound waiting.
double mixCost(size_t frames, double seconds) {
    Rig rig(48000);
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

// ns per 512-sample block through libsoxr's variable-rate mode, the ratio moved as a trim would.
double variableRateCost(double deviceRate, double seconds) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    const double ratio = kInputRate / deviceRate;
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create(ratio * 1.01, 1, 1, &error, &io, &quality, &runtime);
    if (error || !resampler) {
        std::printf("  libsoxr variable-rate mode: %s\n", error ? error : "not available");
        return 0;
    }
    soxr_set_io_ratio(resampler, ratio, 0);
    std::vector<float> in(kBlock), out(8 * kBlock);
    for (int i = 0; i < kBlock; ++i)
        in[static_cast<size_t>(i)] = static_cast<float>(8000 * std::sin(2 * M_PI * 1000 * i / kInputRate));
    Clock::duration spent{};
    long blocks = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto start = Clock::now();
        for (int i = 0; i < 50; ++i, ++blocks) {
            if (blocks % 25 == 0) // about once a second, a new trim glides in
                soxr_set_io_ratio(resampler, ratio * (1 + 0.0002 * static_cast<double>(blocks / 25 % 5)), 2048);
            size_t used = 0, made = 0;
            soxr_process(resampler, in.data(), in.size(), &used, out.data(), out.size(), &made);
        }
        spent += Clock::now() - start;
    }
    soxr_delete(resampler);
    return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(blocks);
}

// ns per 512-sample block at `inRate` into a play-through queue on a `deviceRate` device (the
// block converted once, with the trim), and its callback side: the queue pulled as the device
// would, not timed.
double playThroughCost(double inRate, double deviceRate, double seconds) {
    PlayThroughQueue queue(deviceRate, {});
    DeviceMixer mixer(1);
    mixer.attach(&queue.channel());
    const std::vector<uint8_t> block = toneBytes(kBlock, 1000);
    constexpr int kRound = 16; // 0.68 s at 12000/s: well inside the 2 s queue
    std::vector<int16_t> out(static_cast<size_t>(kRound * kBlock * deviceRate / inRate));
    Clock::duration spent{};
    long blocks = 0;
    long refused = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto start = Clock::now();
        for (int i = 0; i < kRound; ++i)
            refused += queue.add(block.data(), kBlock, inRate) ? 0 : 1;
        spent += Clock::now() - start;
        blocks += kRound;
        mixer.render(out.data(), out.size());
    }
    if (refused)
        std::printf("  (%ld of %ld blocks refused)\n", refused, blocks);
    return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(blocks);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const double blocksPerSecond = kReceivers * kInputRate / kBlock;
    const double perReceiver = kInputRate / kBlock / 1e7; // ns per block -> % of one core

    std::printf("One 512-sample block at 12000/s through OutputSoundBlockKiwiSdr "
                "(libsoxr at a fixed ratio, then the trim):\n");
    double block48 = 0;
    for (double rate : {48000.0, 44100.0}) {
        const double ns = blockCost(rate, seconds);
        if (rate == 48000)
            block48 = ns;
        std::printf("  to %5.0f/s %9.0f ns/block, one receiver %.4f %%, 24 receivers %.3f %% of one core\n", rate,
                    ns, ns * perReceiver, ns * blocksPerSecond / 1e7);
    }
    std::printf("24 receivers taking turns, one block each, other memory touched between blocks:\n");
    for (size_t other : {size_t{0}, size_t{64} << 10, size_t{512} << 10}) {
        const double ns = turnsCost(seconds, other);
        std::printf("  %4zu KiB between blocks: %9.0f ns/block, 24 receivers %.3f %% of one core\n", other >> 10,
                    ns, ns * blocksPerSecond / 1e7);
    }
    std::printf("libsoxr's variable-rate mode alone (not used), same blocks:\n");
    for (double rate : {48000.0, 44100.0}) {
        const double ns = variableRateCost(rate, seconds);
        std::printf("  to %5.0f/s %9.0f ns/block, one receiver %.4f %% of one core (limit for using it: 0.1 %%)\n",
                    rate, ns, ns * perReceiver);
    }

    std::printf("One 512-sample block into a play-through queue (converted once, with the trim):\n");
    for (const auto& [in, device] : {std::pair{12000.0, 12000.0}, std::pair{20250.0, 12000.0},
                                     std::pair{12000.0, 48000.0}}) {
        const double ns = playThroughCost(in, device, seconds);
        std::printf("  %5.0f/s to %5.0f/s %9.0f ns/block, one receiver %.4f %% of one core\n", in, device, ns,
                    ns * in / kBlock / 1e7);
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

    const double total = block48 * blocksPerSecond / 1e7 + mixShare;
    std::printf("24 receivers at real time (to 48000/s, 1024-frame callbacks): %.3f %% of one core "
                "(goal: under 1.5 %%)\n",
                total);
    return 0;
}
