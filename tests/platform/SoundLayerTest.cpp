// The sound layer over the test backend: device list, output streams, mixing, volume,
// block handling, FIFO, resampling and shutdown.
#include "SoundTestSupport.h"

#include "platform/sound/KiwiSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <thread>

using namespace vp;
using namespace vp::sound;
using namespace vp::sound::testing;

namespace {

uint32_t field(const std::array<uint8_t, kSoundDeviceBlockSize>& info, int offset) {
    return static_cast<uint32_t>(info[offset]) | static_cast<uint32_t>(info[offset + 1]) << 8 |
           static_cast<uint32_t>(info[offset + 2]) << 16 | static_cast<uint32_t>(info[offset + 3]) << 24;
}

struct DeviceRead {
    std::array<uint8_t, kSoundDeviceBlockSize> info;
    std::array<uint8_t, kSoundDeviceBlockSize> name;
    int64_t result;
};

DeviceRead readDevice(KiwiSupport& layer, int64_t index) {
    DeviceRead read;
    read.info.fill(0xAA); // the blocks are reused by the caller: stale bytes must not survive
    read.name.fill('x');
    read.result = layer.GetSoundDeviceInfo(index, read.info.data(), read.name.data());
    return read;
}

std::string nameOf(const DeviceRead& read) {
    return std::string(reinterpret_cast<const char*>(read.name.data()));
}

SoundLayerOptions noTrim() {
    SoundLayerOptions options;
    options.maxTrim = 0;
    return options;
}

} // namespace

TEST(SoundDevices, ListIsTakenLazilyAndLaidOutInBlocks) {
    Rig rig(fourDevices());
    // The device list is asked for before the initialisation call.
    ASSERT_EQ(rig.layer->BuildSoundDeviceList(), 4);
    EXPECT_EQ(rig.layer->InitKiwiSdrSoundOutput(), 0);
    EXPECT_EQ(rig.layer->InitKiwiSdrSoundOutput(), 0);
    EXPECT_EQ(rig.layer->BuildSoundDeviceList(), 4);
    EXPECT_EQ(rig.backend->initialiseCalls(), 1);
    EXPECT_EQ(rig.backend->openStreams(), 0); // initialising starts nothing

    struct Expected {
        const char* name;
        uint32_t in, out;
    };
    const Expected expected[] = {
        {"Speakers", 0, 2}, {"Microphone", 1, 0}, {"Headset", 1, 2}, {"Line Out", 0, 2}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const DeviceRead read = readDevice(*rig.layer, i);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(field(read.info, 0), i);
        EXPECT_EQ(field(read.info, 4), expected[i].in);
        EXPECT_EQ(field(read.info, 8), expected[i].out);
        EXPECT_EQ(field(read.info, 12), i);
        EXPECT_EQ(field(read.info, 16), i);
        EXPECT_EQ(field(read.info, 20), 0u);
        EXPECT_EQ(nameOf(read), expected[i].name);
    }
    for (int64_t outside : {int64_t{-1}, int64_t{4}, std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(outside);
        const DeviceRead read = readDevice(*rig.layer, outside);
        for (int offset = 0; offset < 24; offset += 4)
            EXPECT_EQ(field(read.info, offset), 0u);
        EXPECT_EQ(read.name[0], 0);
    }

    const std::string log = drainLog(*rig.layer);
    EXPECT_NE(log.find("4 devices"), std::string::npos) << log;
    EXPECT_NE(log.find("device 3: \"Line Out\", in 0, out 2"), std::string::npos) << log;
}

TEST(SoundDevices, StartTakesThePositionAmongOutputDevices) {
    Rig rig(fourDevices());
    rig.layer->BuildSoundDeviceList();
    // Output devices in index order: 0 Speakers, 2 Headset, 3 Line Out.
    const struct {
        int64_t ordinal;
        int device;
        const char* name;
    } cases[] = {{0, 0, "Speakers"}, {1, 2, "Headset"}, {2, 3, "Line Out"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordinal);
        EXPECT_EQ(rig.layer->StartSoundOutputKiwiSdr(c.ordinal, 5, 0.5), 0);
        EXPECT_TRUE(rig.backend->isOpen(c.device));
        EXPECT_EQ(rig.backend->openStreams(), 1);
        EXPECT_EQ(rig.layer->status(5).deviceName, c.name);
        EXPECT_EQ(rig.layer->StopSoundOutputKiwiSdr(5), 0);
        EXPECT_EQ(rig.backend->openStreams(), 0);
    }
    for (int64_t unknown : {int64_t{3}, int64_t{-1}, int64_t{1} << 40}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(rig.layer->StartSoundOutputKiwiSdr(unknown, 5, 0.5), -1);
        EXPECT_FALSE(rig.layer->status(5).started);
        EXPECT_EQ(rig.backend->openStreams(), 0);
    }
    EXPECT_NE(drainLog(*rig.layer).find("receiver 5: no output device number 3; not started"),
              std::string::npos);
}

TEST(SoundDevices, SharedNamesBecomeUniqueKeys) {
    Rig rig({{"USB Audio", 0, 2, 48000, "ALSA"},
             {"USB Audio", 0, 2, 48000, "JACK Audio Connection Kit"},
             {"USB Audio", 0, 2, 48000, "ALSA"},
             {"Other", 0, 2}});
    ASSERT_EQ(rig.layer->BuildSoundDeviceList(), 4);
    EXPECT_EQ(nameOf(readDevice(*rig.layer, 0)), "USB Audio [ALSA]");
    EXPECT_EQ(nameOf(readDevice(*rig.layer, 1)), "USB Audio [JACK Audio Connection Kit]");
    EXPECT_EQ(nameOf(readDevice(*rig.layer, 2)), "USB Audio [ALSA] #2");
    EXPECT_EQ(nameOf(readDevice(*rig.layer, 3)), "Other");
}

TEST(SoundDevices, NoDevicesOrNoSoundSystemIsHarmless) {
    Rig empty({});
    EXPECT_EQ(empty.layer->BuildSoundDeviceList(), 0);
    EXPECT_EQ(empty.layer->InitKiwiSdrSoundOutput(), 0);
    EXPECT_EQ(empty.layer->StopSoundOutputKiwiSdr(0), 0);
    EXPECT_EQ(empty.layer->StartSoundOutputKiwiSdr(0, 0, 0.5), -1);
    const auto block = littleEndian(constant(512, 100));
    EXPECT_EQ(empty.layer->OutputSoundBlockKiwiSdr(512, block.data(), 12000, 0), 0);

    Rig broken(fourDevices());
    broken.backend->failInitialise("no sound server");
    EXPECT_EQ(broken.layer->BuildSoundDeviceList(), 0);
    EXPECT_EQ(broken.layer->StartSoundOutputKiwiSdr(0, 0, 0.5), -1);
    EXPECT_EQ(broken.backend->openStreams(), 0);
    EXPECT_NE(drainLog(*broken.layer).find("did not start (no sound server)"), std::string::npos);
    broken.layer->Shutdown();
    EXPECT_EQ(broken.backend->terminateCalls(), 0);
}

TEST(SoundOutput, OneStreamPerDeviceWhileReceiversUseIt) {
    Rig rig(fourDevices());
    rig.layer->BuildSoundDeviceList();
    EXPECT_EQ(rig.layer->StopSoundOutputKiwiSdr(9), 0); // never started: nothing happens

    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    rig.layer->StartSoundOutputKiwiSdr(0, 1, 1.0);
    EXPECT_EQ(rig.backend->openCount(0), 1); // the second receiver joins the open stream
    feedBlocks(*rig.layer, 0, constant(12000, 1000), 12000);
    feedBlocks(*rig.layer, 1, constant(12000, 20), 12000);
    rig.backend->pull(0, 9600);
    rig.layer->StopSoundOutputKiwiSdr(0);
    EXPECT_TRUE(rig.backend->isOpen(0));
    rig.backend->pull(0, 9600); // the stopped receiver is heard no more
    const std::vector<int16_t> played = rig.backend->captured(0);
    EXPECT_EQ(played[2 * 4800], 1020);
    EXPECT_EQ(played[2 * 14400], 20);
    rig.layer->StopSoundOutputKiwiSdr(1);
    EXPECT_FALSE(rig.backend->isOpen(0));

    // A start on a started receiver moves it: the old device closes with its last user.
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    rig.layer->StartSoundOutputKiwiSdr(2, 0, 1.0);
    EXPECT_FALSE(rig.backend->isOpen(0));
    EXPECT_TRUE(rig.backend->isOpen(3));
    rig.layer->StopSoundOutputKiwiSdr(0);
    rig.layer->StopSoundOutputKiwiSdr(0);
    EXPECT_EQ(rig.backend->openStreams(), 0);

    const std::string log = drainLog(*rig.layer);
    EXPECT_NE(
        log.find(
            "receiver 0: start on \"Speakers\" (device 0, output 0), in 12000/s, out 48000/s, 2 channels"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("receiver 0: stop on \"Speakers\" (restart)"), std::string::npos) << log;
    EXPECT_NE(log.find("device \"Line Out\": output closed"), std::string::npos) << log;
}

TEST(SoundOutput, StreamFollowsTheDevice) {
    Device mono{"Mono", 0, 1, 44100};
    mono.highLatency = 0.2;
    mono.refusedRates = {48000};
    Device wide{"Eight", 0, 8, 96000};
    Device server{"Server", 0, 2, 44100}; // a sound server's device takes any rate
    Device broken{"Broken", 0, 2};
    broken.openError = "Device unavailable";
    Rig rig({mono, wide, broken, server});
    rig.layer->BuildSoundDeviceList();

    ASSERT_EQ(rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0), 0);
    OutputStreamConfig config = rig.backend->lastConfig(0);
    EXPECT_EQ(config.channels, 1);
    EXPECT_EQ(config.sampleRate, 44100); // 48000/s refused: its own rate
    EXPECT_GE(config.latency, 0.2); // never below the device's high latency
    EXPECT_NE(drainLog(*rig.layer).find("device \"Mono\": cannot open output at 48000/s"), std::string::npos);

    ASSERT_EQ(rig.layer->StartSoundOutputKiwiSdr(1, 1, 1.0), 0);
    config = rig.backend->lastConfig(1);
    EXPECT_DOUBLE_EQ(config.latency, 0.2); // at least 0.2 s, so a held-up callback finds sound
    EXPECT_TRUE(config.realtime);
    EXPECT_EQ(config.channels, 2);
    EXPECT_EQ(config.sampleRate, 48000); // taken first: four times the receivers' rate
    EXPECT_EQ(rig.layer->status(1).outputRate, 48000);
    ASSERT_EQ(rig.layer->StartSoundOutputKiwiSdr(3, 3, 1.0), 0);
    EXPECT_EQ(rig.backend->lastConfig(3).sampleRate, 48000);

    EXPECT_EQ(rig.layer->StartSoundOutputKiwiSdr(2, 2, 1.0), -1);
    EXPECT_FALSE(rig.layer->status(2).started);
    const std::string log = drainLog(*rig.layer);
    EXPECT_NE(log.find("device \"Broken\": cannot open output at 48000/s: Device unavailable"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("receiver 2: not started"), std::string::npos) << log;
}

TEST(SoundOutput, ReceiversOnOneDeviceAreMixedAndSaturated) {
    const struct {
        int16_t a, b;
        double volumeA;
        int16_t mixed;
    } cases[] = {
        {10000, -3000, 1.0, 7000},  {20000, 20000, 1.0, 32767}, {-20000, -20000, 1.0, -32768},
        {10000, 10000, 0.5, 15000}, {-32768, 0, 1.0, -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " + " + std::to_string(c.b));
        Rig rig(fourDevices(), noTrim());
        rig.layer->BuildSoundDeviceList();
        rig.layer->StartSoundOutputKiwiSdr(0, 0, c.volumeA);
        rig.layer->StartSoundOutputKiwiSdr(0, 1, 1.0);
        feedBlocks(*rig.layer, 0, constant(12000, c.a), 12000);
        feedBlocks(*rig.layer, 1, constant(12000, c.b), 12000);
        ASSERT_EQ(rig.backend->pull(0, 24000), 24000u);
        const std::vector<int16_t> played = rig.backend->captured(0);
        ASSERT_EQ(played.size(), 48000u);
        EXPECT_EQ(played[2 * 12000], c.mixed);
        EXPECT_EQ(played[2 * 12000 + 1], c.mixed); // mono on both channels
    }
}

TEST(SoundVolume, BothVolumeScalesGiveTheSliderOver1000) {
    // {operation, value, gain after it}; S = start (0..1), V = set volume (0..4).
    const struct {
        char op;
        double value;
        double gain;
    } steps[] = {
        {'V', 2.0, 0.5},   // before any start: remembered
        {'S', NAN, 0.5},   // a start without a usable volume keeps it
        {'S', 0.25, 0.25}, // slider 250 at a device change
        {'V', 1.0, 0.25},  // slider 250 moved: the same gain
        {'V', 1.4, 0.35},  // slider 350
        {'V', 4.0, 1.0},   {'V', 9.0, 1.0}, {'V', -2.0, 0.0},      {'V', INFINITY, 1.0},
        {'V', NAN, 1.0},   {'S', 1.5, 1.0}, {'S', -INFINITY, 0.0},
    };
    Rig rig(fourDevices(), noTrim());
    rig.layer->BuildSoundDeviceList();
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(1, step.op) + " " + std::to_string(step.value));
        if (step.op == 'S')
            rig.layer->StartSoundOutputKiwiSdr(0, 3, step.value);
        else
            rig.layer->SetSoundOutputVolumeKiwiSdr(3, step.value);
        EXPECT_DOUBLE_EQ(rig.layer->status(3).gain, step.gain);
    }

    // The gain is what is heard, and a slider move is heard at once.
    rig.layer->StartSoundOutputKiwiSdr(0, 3, 0.25);
    feedBlocks(*rig.layer, 3, constant(24000, 10000), 12000);
    rig.backend->pull(0, 48000);
    rig.layer->SetSoundOutputVolumeKiwiSdr(3, 3.0);
    rig.backend->pull(0, 48000);
    const std::vector<int16_t> played = rig.backend->captured(0);
    EXPECT_EQ(played[2 * 24000], 2500);
    EXPECT_EQ(played[2 * 72000], 7500);
}

TEST(SoundBlocks, ResetClearsTheFifoAndAdoptsTheRate) {
    Rig rig(fourDevices(), noTrim());
    rig.layer->BuildSoundDeviceList();
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    feedBlocks(*rig.layer, 0, constant(12000, 1000), 12000);
    EXPECT_NEAR(soundGiven(rig.layer->status(0)), 48000, 10);

    // No sample is read for -999: a null block must do.
    EXPECT_EQ(rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, 24000, 0), 0);
    EXPECT_EQ(rig.layer->status(0).fifoLevel, 0u);
    EXPECT_EQ(rig.layer->status(0).inputRate, 24000);
    // Nothing of the old sound comes out after the reset.
    rig.backend->pull(0, 4800);
    for (int16_t s : rig.backend->captured(0))
        ASSERT_EQ(s, 0);

    // The adopted rate serves blocks that come with rate 0.
    feedBlocks(*rig.layer, 0, constant(12000, 1000), 0);
    EXPECT_NEAR(soundGiven(rig.layer->status(0)), 24000, 10);
}

TEST(SoundBlocks, BadRatesAndCountsAreHandled) {
    Rig rig(fourDevices(), noTrim());
    rig.layer->BuildSoundDeviceList();
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    const auto block = littleEndian(constant(12000, 1000));
    const auto level = [&] { return soundGiven(rig.layer->status(0)); };

    // No rate seen yet: rate 0 plays as 12000.
    rig.layer->OutputSoundBlockKiwiSdr(12000, block.data(), 0, 0);
    EXPECT_NEAR(level(), 48000, 10);
    // A negative rate uses the last good one.
    rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, 24000, 0);
    rig.layer->OutputSoundBlockKiwiSdr(12000, block.data(), -5, 0);
    EXPECT_NEAR(level(), 24000, 10);

    // Absurd rates drop the block (no division by zero, no huge allocation) and log once.
    for (int64_t rate : {int64_t{1}, int64_t{999}, int64_t{400001}, int64_t{1'000'000'000'000'000}}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(rig.layer->OutputSoundBlockKiwiSdr(12000, block.data(), rate, 0), -1);
        EXPECT_NEAR(level(), 24000, 10);
    }
    EXPECT_EQ(rig.layer->status(0).inputRate, 24000);
    std::string log = drainLog(*rig.layer);
    EXPECT_EQ(occurrences(log, "receiver 0: sound at"), 1u) << log;
    EXPECT_NE(log.find("sound at 1/s is not played (rates 1000 to 400000 are)"), std::string::npos) << log;

    // The edges of the range play.
    rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, 0, 0);
    rig.layer->OutputSoundBlockKiwiSdr(1000, block.data(), 1000, 0);
    EXPECT_NEAR(level(), 48000, 10);
    rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, 0, 0);
    rig.layer->OutputSoundBlockKiwiSdr(12000, block.data(), 400000, 0);
    EXPECT_NEAR(level(), 1440, 10);

    // Counts below zero other than -999 are ignored, without reading the block.
    for (int64_t count : {int64_t{-5}, int64_t{-1000}, int64_t{0}}) {
        EXPECT_EQ(rig.layer->OutputSoundBlockKiwiSdr(count, nullptr, 12000, 0), 0);
        EXPECT_NEAR(level(), 1440, 10);
    }

    // Blocks for a receiver with no output go nowhere, but its rate is remembered.
    EXPECT_EQ(rig.layer->OutputSoundBlockKiwiSdr(12000, block.data(), 8000, 7), 0);
    EXPECT_EQ(rig.layer->status(7).inputRate, 8000);
    EXPECT_EQ(rig.backend->openStreams(), 1);
}

TEST(SoundFifo, BoundDropsTheOldestAndLogsOncePerEpisode) {
    Rig rig(fourDevices(), noTrim());
    rig.layer->BuildSoundDeviceList();
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    // Ten seconds, nobody playing; second k holds the value 1000 * (k + 1).
    for (int second = 0; second < 10; ++second)
        feedBlocks(*rig.layer, 0, constant(12000, static_cast<int16_t>(1000 * (second + 1))), 12000);

    ReceiverStatus status = rig.layer->status(0);
    EXPECT_EQ(status.fifoBound, 192000u);
    EXPECT_LE(status.fifoLevel, status.fifoBound);
    EXPECT_GE(status.fifoLevel, status.fifoBound - 2048);
    EXPECT_EQ(status.overflows, 1u);
    EXPECT_NEAR(static_cast<double>(status.droppedSamples), 6 * 48000, 2048);
    std::string log = drainLog(*rig.layer);
    EXPECT_EQ(occurrences(log, "dropping the oldest"), 1u) << log;

    // What is left is the newest four seconds (from about the step to 7000 on).
    rig.backend->pull(0, 6000);
    EXPECT_EQ(rig.backend->captured(0)[2 * 5000], 7000);

    // Drained and overfilled again: a new episode.
    rig.backend->pull(0, 200000, false);
    for (int second = 0; second < 5; ++second)
        feedBlocks(*rig.layer, 0, constant(12000, 1), 12000);
    EXPECT_EQ(rig.layer->status(0).overflows, 2u);
    EXPECT_EQ(occurrences(drainLog(*rig.layer), "dropping the oldest"), 1u);
}

TEST(SoundResampling, ToneKeepsItsPitchAndDuration) {
    for (double deviceRate : {48000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(deviceRate);
        Device out{"Out", 0, 1, deviceRate};
        if (deviceRate != 48000)
            out.refusedRates = {48000}; // so that it plays at its own rate
        Rig rig({out}, noTrim());
        rig.layer->BuildSoundDeviceList();
        rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
        ASSERT_EQ(rig.layer->status(0).outputRate, deviceRate);
        // One second of 1000 Hz at 12000/s in blocks of 512, then silence as a receiver goes on.
        std::vector<int16_t> input = tone(12000, 1000, 12000, 10000);
        input.resize(12000 * 6 / 5, 0);
        feedBlocks(*rig.layer, 0, input, 12000);
        rig.backend->pull(0, static_cast<size_t>(deviceRate * 1.5));
        const std::vector<int16_t> played = rig.backend->captured(0);

        const auto [first, last] = activeSpan(played, 2000);
        EXPECT_NEAR((last - first) / deviceRate, 1.0, 0.01);
        EXPECT_NEAR(zeroCrossingFrequency(played, first, last, deviceRate), 1000, 1);
        int16_t peak = 0;
        for (size_t i = first; i < last; ++i)
            peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(played[i])));
        EXPECT_NEAR(peak, 10000, 200);
    }
}

TEST(SoundResampling, NoImagesAboveTheReceiversHalfRate) {
    // Upsampling 12000/s repeats the spectrum around 12 kHz: a tone at f has images at
    // 12000 - f and 12000 + f, which a plain interpolation leaves at -30 to -40 dB (a hiss on
    // speech). Band-limited resampling keeps them far below hearing.
    for (double frequency : {1000.0, 5000.0}) {
        SCOPED_TRACE(frequency);
        Rig rig({{"Out", 0, 1, 48000}}, noTrim());
        rig.layer->BuildSoundDeviceList();
        rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
        feedBlocks(*rig.layer, 0, tone(24000, frequency, 12000, 10000), 12000);
        rig.backend->pull(0, 96000);
        const std::vector<int16_t> played = rig.backend->captured(0);
        const size_t from = 24000, to = 72000; // well inside the tone
        const double level = tonePower(played, from, to, frequency, 48000);
        for (double image : {12000 - frequency, 12000 + frequency, 24000 - frequency}) {
            const double db = 10 * std::log10(tonePower(played, from, to, image, 48000) / level);
            EXPECT_LT(db, -80) << "image at " << image << " Hz";
        }
    }
}

TEST(SoundResampling, TrimHoldsTheFifoSlowlyAndKeepsThePitch) {
    // The receiver delivers 0.05 % less than it announces, and plays a 1000 Hz tone. Without a
    // trim the FIFO drains steadily. With it the level settles, the trim never passes 0.1 % and
    // glides (at most 0.005 % per second), and the tone holds its pitch within 0.1 % in every
    // 2-s stretch.
    struct Run {
        std::vector<double> levels; // seconds, at each quarter
        std::vector<double> trims;  // after each block
        std::vector<int16_t> played;
    };
    constexpr double kSlow = 0.9995;
    const auto run = [](double maxTrim, double seconds) {
        SoundLayerOptions options;
        options.maxTrim = maxTrim;
        Rig rig({{"Out", 0, 1, 48000}}, options);
        rig.layer->BuildSoundDeviceList();
        rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
        rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, 12000, 0);
        const auto silence = littleEndian(constant(12000, 0));
        rig.layer->OutputSoundBlockKiwiSdr(12000, silence.data(), 12000, 0); // priming: 1 s
        const int blocks = static_cast<int>(seconds * 12000 * kSlow / 512);
        const std::vector<uint8_t> all = littleEndian(tone(static_cast<size_t>(blocks) * 512, 1000, 12000, 8000));
        const double framesPerBlock = 512 * 48000 / (12000 * kSlow);
        double due = 0;
        Run result;
        for (int i = 1; i <= blocks; ++i) {
            rig.layer->OutputSoundBlockKiwiSdr(512, all.data() + 1024 * (i - 1), 12000, 0);
            due += framesPerBlock;
            const auto frames = static_cast<size_t>(due);
            due -= static_cast<double>(frames);
            rig.backend->pull(0, frames);
            result.trims.push_back(rig.layer->status(0).trim);
            if (i % (blocks / 4) == 0)
                result.levels.push_back(soundGiven(rig.layer->status(0)) / 48000);
        }
        EXPECT_EQ(rig.layer->status(0).underruns, 0u);
        result.played = rig.backend->captured(0);
        return result;
    };
    const Run untrimmed = run(0, 300);
    const Run trimmed = run(0.001, 300);
    ASSERT_EQ(untrimmed.levels.size(), 4u);
    ASSERT_EQ(trimmed.levels.size(), 4u);
    EXPECT_LT(untrimmed.levels[3], untrimmed.levels[0] - 0.08);
    EXPECT_NEAR(trimmed.levels[3], trimmed.levels[2], 0.01);
    EXPECT_GT(trimmed.levels[3], 0.65);
    EXPECT_LT(trimmed.levels[3], 0.85);

    const double blockSeconds = 512 / 12000.0;
    double previous = 0;
    for (double trim : trimmed.trims) {
        ASSERT_LE(std::abs(trim), 0.001 + 1e-12);
        ASSERT_LE(std::abs(trim - previous), 0.00005 * blockSeconds + 1e-12);
        previous = trim;
    }
    EXPECT_GT(trimmed.trims.back(), 0.0002); // it did fill in for the slow receiver

    const auto [first, last] = activeSpan(trimmed.played, 2000);
    ASSERT_GT(last - first, 290u * 48000);
    for (size_t at = first; at + 96000 <= last; at += 96000) {
        const double pitch = zeroCrossingFrequency(trimmed.played, at, at + 96000, 48000);
        ASSERT_NEAR(pitch, 1000, 1) << "stretch from " << (at - first) / 48000.0 << " s";
    }
}

TEST(SoundResampling, BlocksWaitInBatchesOnlyWhileAFullFifoPlays) {
    // Resampling every 512-sample block on its own costs about three times as much per sample
    // as resampling 0.16 s at once; while the FIFO holds plenty, blocks wait for each other.
    Rig rig({{"Out", 0, 1, 48000}}, noTrim()); // plays from 0.8 s; blocks wait above 0.3 s
    rig.layer->BuildSoundDeviceList();
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    // 32 whole cycles a block: the blocks join into one tone.
    const auto block = [&] { feedBlocks(*rig.layer, 0, tone(512, 750, 12000, 5000), 12000); };

    // Filling up to the level it plays from: nothing waits.
    for (int i = 0; i < 24; ++i) {
        block();
        ASSERT_EQ(rig.layer->status(0).batched, 0u) << "block " << i;
    }
    rig.backend->pull(0, 2048); // playing now
    ASSERT_GT(rig.layer->status(0).fifoLevel, 30000u);

    // Playing from a full FIFO: three blocks wait, the fourth passes 0.16 s and all four go
    // through together. What waits counts as sound given.
    for (size_t expected : {512u, 1024u, 1536u, 0u}) {
        const double before = soundGiven(rig.layer->status(0));
        block();
        EXPECT_EQ(rig.layer->status(0).batched, expected);
        EXPECT_NEAR(soundGiven(rig.layer->status(0)) - before, 2048, 2);
    }
    EXPECT_EQ(rig.layer->status(0).underruns, 0u);

    // A reset drops what waits with the rest.
    block();
    ASSERT_EQ(rig.layer->status(0).batched, 512u);
    rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, 12000, 0);
    EXPECT_EQ(rig.layer->status(0).batched, 0u);
    EXPECT_EQ(soundGiven(rig.layer->status(0)), 0);

    // Playing from a FIFO running low: each block goes through at once.
    for (int i = 0; i < 24; ++i)
        block();
    rig.backend->pull(0, 2048);
    ASSERT_TRUE(rig.layer->status(0).fifoLevel > 0);
    rig.backend->pull(0, rig.layer->status(0).fifoLevel - 8000);
    ASSERT_LT(rig.layer->status(0).fifoLevel, 14400u);
    for (int i = 0; i < 3; ++i) {
        block();
        EXPECT_EQ(rig.layer->status(0).batched, 0u);
    }

    // The waiting sound plays whole and in order: one clean tone, no gap.
    rig.backend->clearCaptured(0);
    for (int i = 0; i < 100; ++i) {
        block();
        rig.backend->pull(0, 2048);
    }
    EXPECT_EQ(rig.layer->status(0).underruns, 0u);
    const std::vector<int16_t> played = rig.backend->captured(0);
    EXPECT_NEAR(zeroCrossingFrequency(played, 0, played.size(), 48000), 750, 1);
}

TEST(SoundOutput, KeepsRunningWhenBlocksStop) {
    Rig rig(fourDevices(), noTrim());
    rig.layer->BuildSoundDeviceList();
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    feedBlocks(*rig.layer, 0, constant(12000, 3000), 12000);
    rig.backend->pull(0, 48000);
    rig.backend->pull(0, 48000);
    EXPECT_TRUE(rig.backend->isOpen(0));
    const std::vector<int16_t> played = rig.backend->captured(0);
    EXPECT_EQ(played[2 * 30000], 3000);
    EXPECT_EQ(played[2 * 60000], 0);
    EXPECT_EQ(played.back(), 0);
    EXPECT_EQ(rig.layer->status(0).underruns, 1u); // one episode, however long
    EXPECT_NE(drainLog(*rig.layer).find("receiver 0: 1 underruns on \"Speakers\""), std::string::npos);

    // Sound coming back plays again.
    rig.backend->clearCaptured(0);
    feedBlocks(*rig.layer, 0, constant(12000, 500), 12000);
    rig.backend->pull(0, 24000);
    EXPECT_EQ(rig.backend->captured(0)[2 * 12000], 500);
}

TEST(SoundOutput, PlaysFromTheTargetLevelSoTheDelayStaysAboutOneSecond) {
    // The device holds 0.3 s: the FIFO's target is the other 0.7 s of the delay.
    Device speakers{"Speakers", 0, 1, 48000};
    speakers.givenLatency = 0.3;
    Rig rig({speakers}, noTrim());
    rig.layer->BuildSoundDeviceList();
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    EXPECT_EQ(rig.layer->status(0).fifoTarget, 33600u);
    EXPECT_DOUBLE_EQ(rig.layer->status(0).deviceLatency, 0.3);

    // A connection primes the output with one second of silence, then sound comes at real
    // time. The primed silence beyond the target is skipped: the first sound leaves the FIFO
    // 0.7 s after it came, not 1 s.
    rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, 12000, 0);
    feedBlocks(*rig.layer, 0, constant(12000, 0), 12000);
    const auto pace = [&](const std::vector<int16_t>& samples) {
        for (size_t at = 0; at < samples.size(); at += 512) {
            const std::vector<int16_t> block(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                             samples.begin() + static_cast<std::ptrdiff_t>(at + 512));
            feedBlocks(*rig.layer, 0, block, 12000);
            rig.backend->pull(0, 2048);
        }
    };
    pace(constant(512 * 40, 4000));
    std::vector<int16_t> played = rig.backend->captured(0);
    const auto heard = [](const std::vector<int16_t>& s) {
        return static_cast<size_t>(std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; }) - s.begin());
    };
    EXPECT_NEAR(static_cast<double>(heard(played)), 33600, 2048);

    // Blocks stop until the FIFO runs dry, then come back: playing waits until the target is
    // there again (silence meanwhile), then goes on without a gap.
    rig.backend->pull(0, 96000);
    EXPECT_EQ(rig.layer->status(0).underruns, 1u);
    rig.backend->clearCaptured(0);
    feedBlocks(*rig.layer, 0, constant(6000, 4000), 12000); // 0.5 s: below the target
    rig.backend->pull(0, 4800);
    for (int16_t s : rig.backend->captured(0))
        ASSERT_EQ(s, 0);
    feedBlocks(*rig.layer, 0, constant(6000, 4000), 12000); // 1 s in all
    rig.backend->pull(0, 24000);
    played = rig.backend->captured(0);
    EXPECT_EQ(heard(played), 4800u);
    EXPECT_TRUE(std::all_of(played.begin() + 4800, played.end(), [](int16_t v) { return v == 4000; }));
    EXPECT_EQ(rig.layer->status(0).underruns, 1u);
}

TEST(SoundOutput, StartStopAndBlocksWhileTheClockPlays) {
    // Receivers come and go on devices the clock thread is rendering: nothing may crash or
    // hang (run under ThreadSanitizer / AddressSanitizer to see races).
    Rig rig(fourDevices());
    rig.layer->BuildSoundDeviceList();
    rig.backend->startClock(1);
    const auto block = littleEndian(tone(512, 440, 12000, 8000));
    for (int i = 0; i < 400; ++i) {
        const int64_t rx = i % 5;
        if (i % 7 == 0)
            rig.layer->StopSoundOutputKiwiSdr(rx);
        else if (i % 3 == 0)
            rig.layer->StartSoundOutputKiwiSdr(i % 3, rx, 0.5);
        rig.layer->OutputSoundBlockKiwiSdr(512, block.data(), 12000, rx);
        rig.layer->SetSoundOutputVolumeKiwiSdr(rx, (i % 5) * 0.8);
        if (i % 50 == 0)
            rig.layer->OutputSoundBlockKiwiSdr(kSoundBlockReset, nullptr, 12000, rx);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    rig.layer->Shutdown();
    rig.backend->stopClock();
    EXPECT_EQ(rig.backend->openStreams(), 0);
}

TEST(SoundShutdown, ClosesEverythingOnceAndLeavesLaterCallsHarmless) {
    Rig rig(fourDevices());
    rig.layer->BuildSoundDeviceList();
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    rig.layer->StartSoundOutputKiwiSdr(1, 1, 1.0);
    ASSERT_EQ(rig.backend->openStreams(), 2);
    rig.layer->Shutdown();
    EXPECT_EQ(rig.backend->openStreams(), 0);
    EXPECT_EQ(rig.backend->terminateCalls(), 1);

    EXPECT_EQ(rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0), -1);
    const auto block = littleEndian(constant(512, 1));
    EXPECT_EQ(rig.layer->OutputSoundBlockKiwiSdr(512, block.data(), 12000, 0), 0);
    EXPECT_EQ(rig.layer->StopSoundOutputKiwiSdr(0), 0);
    rig.layer->Shutdown();
    EXPECT_EQ(rig.backend->terminateCalls(), 1);
    EXPECT_EQ(rig.backend->openStreams(), 0);
}

TEST(SoundShutdown, InstalledLayerServesTheProcess) {
    auto owned = std::make_unique<TestSoundBackend>(fourDevices());
    auto layer = std::make_unique<SoundLayer>(std::move(owned));
    SoundLayer* raw = layer.get();
    std::unique_ptr<KiwiSupport> previous = installKiwiSupport(std::move(layer));
    EXPECT_EQ(&kiwiSupport(), raw);
    EXPECT_EQ(kiwiSupport().BuildSoundDeviceList(), 4);
    installKiwiSupport(std::move(previous));
}

TEST(SoundOutput, ADeviceWithNothingToPlayRestsAndTheNextBlockWakesIt) {
    Rig rig(fourDevices(), noTrim()); // rests after 3 s with nothing to play
    rig.layer->BuildSoundDeviceList();
    rig.layer->StartSoundOutputKiwiSdr(0, 0, 1.0);
    rig.layer->StartSoundOutputKiwiSdr(2, 1, 1.0); // "Line Out": it rests on its own
    const auto seconds = [&](int device, int n) {
        for (int i = 0; i < n; ++i)
            rig.backend->pull(device, 48000);
    };
    const auto samplesAt = [&](int16_t value) {
        const std::vector<int16_t> left = channelOf(rig.backend->captured(0), 2, 0);
        return std::count_if(left.begin(), left.end(),
                             [value](int16_t s) { return std::abs(s - value) <= 2; });
    };

    // Started, nothing given yet (an idle panel): the stream rests after three quiet seconds.
    seconds(0, 2);
    EXPECT_FALSE(rig.backend->resting(0));
    seconds(0, 1);
    EXPECT_TRUE(rig.backend->resting(0));
    EXPECT_TRUE(rig.backend->isOpen(0)) << "resting, not closed";

    // Sound comes: the stream plays again and the two seconds of sound arrive whole.
    feedBlocks(*rig.layer, 0, constant(24000, 3000), 12000);
    EXPECT_FALSE(rig.backend->resting(0));
    rig.backend->clearCaptured(0);
    seconds(0, 2);
    EXPECT_GT(samplesAt(3000), 95000);
    EXPECT_LE(samplesAt(3000), 96000);

    // Quiet again once the sound has played: three seconds later it rests again.
    seconds(0, 2);
    EXPECT_FALSE(rig.backend->resting(0));
    seconds(0, 1);
    EXPECT_TRUE(rig.backend->resting(0));

    // Sound waiting to reach the level it plays from counts as sound: no rest meanwhile.
    feedBlocks(*rig.layer, 0, constant(6000, 1000), 12000); // 0.5 s, below the target
    seconds(0, 4);
    EXPECT_FALSE(rig.backend->resting(0));
    EXPECT_FALSE(rig.backend->resting(3)) << "nothing pulled the other device yet";
    seconds(3, 3);
    EXPECT_TRUE(rig.backend->resting(3));
}

namespace {

// A layer over the four devices whose retries follow a clock the test moves.
struct FailingRig {
    std::chrono::steady_clock::time_point clock{};
    Rig rig{fourDevices(), [this] {
                SoundLayerOptions options = noTrim();
                options.clock = [this] { return clock; };
                return options;
            }()};
    SoundLayer& layer = *rig.layer;
    TestSoundBackend& backend = *rig.backend;

    void later(double seconds) {
        clock += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
    int64_t block(int64_t receiver, int16_t value = 3000) {
        const auto bytes = littleEndian(constant(512, value));
        return layer.OutputSoundBlockKiwiSdr(512, bytes.data(), 12000, receiver);
    }
    // Plays the device for a while; how many of its samples (left channel) were near `value`.
    long played(int device, int16_t value, int seconds = 2) {
        backend.clearCaptured(device);
        for (int i = 0; i < seconds; ++i)
            backend.pull(device, 48000);
        const std::vector<int16_t> left = channelOf(backend.captured(device), 2, 0);
        return std::count_if(left.begin(), left.end(), [value](int16_t s) { return std::abs(s - value) <= 2; });
    }
};

} // namespace

TEST(SoundOutput, ADeviceThatDoesNotOpenIsToldAndTriedAgainAtMostOnceASecond) {
    FailingRig f;
    f.layer.BuildSoundDeviceList();
    f.backend.failOpen(0, "Device unavailable"); // another program holds "Speakers"
    EXPECT_EQ(f.layer.StartSoundOutputKiwiSdr(0, 0, 1.0), -1);
    EXPECT_EQ(f.layer.SoundOutputProblem(0), "Device unavailable");
    EXPECT_TRUE(f.layer.status(0).waitingForDevice);
    const std::string log = drainLog(f.layer);
    EXPECT_NE(log.find("device \"Speakers\": cannot open output at 48000/s: Device unavailable"), std::string::npos);
    EXPECT_NE(log.find("receiver 0: not started"), std::string::npos);

    // Its blocks are dropped and say so; the device is tried again once a second, not per block.
    const auto attempts = [&] { return occurrences(drainLog(f.layer), "still cannot play"); };
    EXPECT_EQ(f.block(0), kSoundOutputCannotPlay);
    f.later(0.9);
    EXPECT_EQ(f.block(0), kSoundOutputCannotPlay);
    f.backend.failOpen(0, "Device busy");
    EXPECT_EQ(f.block(0), kSoundOutputCannotPlay);
    EXPECT_EQ(f.layer.SoundOutputProblem(0), "Device unavailable") << "not tried again within the second";
    f.later(0.2);
    EXPECT_EQ(f.block(0), kSoundOutputCannotPlay);
    EXPECT_EQ(f.layer.SoundOutputProblem(0), "Device busy") << "tried again: the reason now";
    EXPECT_EQ(attempts(), 1u);
    f.later(1.1);
    EXPECT_EQ(f.block(0), kSoundOutputCannotPlay);
    EXPECT_EQ(attempts(), 0u) << "the same reason is logged once";
    EXPECT_EQ(f.backend.openCount(0), 0);

    // Free again: the next try opens it, and the sound plays from there.
    f.backend.failOpen(0, "");
    f.later(1.0);
    EXPECT_EQ(f.block(0), 0);
    EXPECT_EQ(f.layer.SoundOutputProblem(0), "");
    EXPECT_TRUE(f.layer.status(0).started);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(f.block(0), 0);
    EXPECT_GT(f.played(0, 3000), 40000);

    // A stopped receiver says nothing and waits for nothing.
    f.backend.failOpen(0, "Device unavailable");
    f.layer.StopSoundOutputKiwiSdr(0);
    EXPECT_EQ(f.layer.StartSoundOutputKiwiSdr(0, 0, 1.0), -1);
    f.layer.StopSoundOutputKiwiSdr(0);
    EXPECT_EQ(f.layer.SoundOutputProblem(0), "");
    f.later(5);
    EXPECT_EQ(f.block(0), 0);
    EXPECT_FALSE(f.layer.status(0).waitingForDevice);
}

// Receivers waiting for one device that does not open try it once a second between them, not
// once a second each: each try of a busy device holds up the program's thread a moment.
TEST(SoundOutput, ReceiversWaitingForOneDeviceTryItOnceASecondBetweenThem) {
    FailingRig f;
    f.layer.BuildSoundDeviceList();
    f.backend.failOpen(0, "Device unavailable");
    EXPECT_EQ(f.layer.StartSoundOutputKiwiSdr(0, 0, 1.0), -1);
    f.later(0.5);
    EXPECT_EQ(f.layer.StartSoundOutputKiwiSdr(0, 1, 1.0), -1); // a pick in the menu tries at once
    const int tries = f.backend.openTries(0);
    for (double step : {0.6, 0.5, 0.5}) {
        f.later(step);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(f.block(0), kSoundOutputCannotPlay);
            EXPECT_EQ(f.block(1), kSoundOutputCannotPlay);
        }
    }
    EXPECT_EQ(f.backend.openTries(0), tries + 1) << "1.6 s after the last try: one try";

    // Free again: one receiver's try opens it, and the other joins it at its next block.
    f.backend.failOpen(0, "");
    f.later(1.0);
    EXPECT_EQ(f.block(1), 0);
    EXPECT_EQ(f.block(0), 0);
    EXPECT_EQ(f.backend.openCount(0), 1);
    EXPECT_TRUE(f.layer.status(0).started);
    EXPECT_TRUE(f.layer.status(1).started);
}

TEST(SoundOutput, ADeviceThatFailsWhenItWakesIsToldAndOpenedAgainLater) {
    FailingRig f;
    f.layer.BuildSoundDeviceList();
    f.layer.StartSoundOutputKiwiSdr(0, 0, 1.0);
    f.layer.StartSoundOutputKiwiSdr(0, 1, 1.0); // two receivers on "Speakers"
    f.played(0, 0, 4);
    ASSERT_TRUE(f.backend.resting(0)) << "nothing to play for three seconds: it rests";
    ASSERT_EQ(f.backend.openCount(0), 1);

    // The sound comes back and the device does not play again (unplugged, the server gone).
    f.backend.failOpen(0, "Unanticipated host error");
    EXPECT_EQ(f.block(0), kSoundOutputCannotPlay);
    EXPECT_EQ(f.layer.SoundOutputProblem(0), "Unanticipated host error");
    EXPECT_EQ(f.layer.SoundOutputProblem(1), "Unanticipated host error") << "every receiver on it waits";
    EXPECT_FALSE(f.backend.isOpen(0));
    EXPECT_NE(drainLog(f.layer).find("device \"Speakers\": output did not start again: Unanticipated host error"),
              std::string::npos);
    EXPECT_EQ(f.block(1), kSoundOutputCannotPlay);
    f.later(0.5);
    f.backend.failOpen(0, "");
    EXPECT_EQ(f.block(0), kSoundOutputCannotPlay) << "not tried again within the second";
    EXPECT_EQ(f.backend.openCount(0), 1);

    // A second after it failed, the next block opens it again; the other receiver joins at its
    // next block.
    f.later(0.5);
    EXPECT_EQ(f.block(0), 0);
    EXPECT_EQ(f.backend.openCount(0), 2);
    EXPECT_EQ(f.layer.SoundOutputProblem(0), "");
    EXPECT_EQ(f.layer.SoundOutputProblem(1), "Unanticipated host error");
    EXPECT_EQ(f.block(1, 0), 0);
    EXPECT_EQ(f.layer.SoundOutputProblem(1), "");
    for (int i = 0; i < 40; ++i) {
        f.block(0);
        f.block(1, 0);
    }
    EXPECT_GT(f.played(0, 3000), 40000) << "the sound plays again";

    // It rests again, and this time wakes, on a stream of its own.
    f.played(0, 0, 4);
    ASSERT_TRUE(f.backend.resting(0));
    EXPECT_EQ(f.block(0), 0);
    EXPECT_FALSE(f.backend.resting(0));
    EXPECT_EQ(f.backend.openCount(0), 3);

    // A stream the sound system ends while it plays is opened again the same way.
    for (int i = 0; i < 40; ++i)
        f.block(0);
    f.backend.pull(0, 4800);
    f.backend.endStream(0);
    EXPECT_EQ(f.block(0), 0);
    EXPECT_EQ(f.backend.openCount(0), 4);
    EXPECT_GT(f.played(0, 3000), 40000);
}
