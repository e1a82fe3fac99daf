// tone-player: plays test tones through the program's sound layer (PortAudio), the way the
// receiver panels feed it: receiver 0 plays a 1000 Hz tone and receiver 1 a 600 Hz tone,
// both as 12000/s blocks of 512 samples handed over in real time by a timer, after the
// priming every connection does (-999, then one second of silence), and followed by half a
// second of silence as a receiver goes on sending. The outputs start 1.5 s before the sound
// comes, as a panel's do; the program stops them once all was played.
//
//   tone-player --device NAME [--seconds S] [--list]
//
// Receiver 0 starts at volume 0.5 and then gets 2.0 on the slider's 0..4 scale, with its tone
// at twice the amplitude of receiver 1's: the two tones come out equally loud only when
// both volume scales mean the same gain. Exit status 0 when played, 2 when the device is
// missing or the arguments are wrong.
#include "platform/sound/KiwiSupport.h"
#include "platform/sound/SoundLayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 12000;
constexpr int kBlock = 512;

struct Tone {
    int64_t receiver;
    double frequency;
    double amplitude;
    int64_t sent = 0; // samples handed over so far
};

std::vector<uint8_t> toneBlock(const Tone& tone, int count, int64_t toneSamples) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count && tone.sent + i < toneSamples; ++i) {
        const double t = static_cast<double>(tone.sent + i) / kRate;
        const auto sample =
            static_cast<int16_t>(std::lround(tone.amplitude * std::sin(2 * M_PI * tone.frequency * t)));
        const auto u = static_cast<uint16_t>(sample);
        bytes[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(u & 0xFF);
        bytes[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(u >> 8);
    }
    return bytes;
}

void printLog(vp::KiwiSupport& sound) {
    std::vector<uint8_t> buffer(vp::kSyslogBufferSize);
    while (sound.get_syslog_text(buffer.data()) > 0)
        std::fputs(reinterpret_cast<const char*>(buffer.data()), stderr);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string deviceName;
    double seconds = 3.0;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device" && i + 1 < argc)
            deviceName = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--list")
            list = true;
        else {
            std::fprintf(stderr, "usage: tone-player --device NAME [--seconds S] [--list]\n");
            return 2;
        }
    }
    if ((deviceName.empty() && !list) || !(seconds > 0 && seconds < 600)) {
        std::fprintf(stderr, "usage: tone-player --device NAME [--seconds S] [--list]\n");
        return 2;
    }

    vp::KiwiSupport& sound = vp::kiwiSupport();
    // As at the program's start: the device list first, then the initialisation.
    const int64_t count = sound.BuildSoundDeviceList();
    int64_t ordinal = -1;
    int64_t outputs = 0;
    std::vector<uint8_t> info(vp::kSoundDeviceBlockSize), name(vp::kSoundDeviceBlockSize);
    for (int64_t i = 0; i < count; ++i) {
        sound.GetSoundDeviceInfo(i, info.data(), name.data());
        const uint32_t outChannels =
            info[8] | info[9] << 8 | info[10] << 16 | static_cast<uint32_t>(info[11]) << 24;
        const std::string deviceText(reinterpret_cast<const char*>(name.data()));
        if (list)
            std::printf("%lld: \"%s\" out %u\n", static_cast<long long>(i), deviceText.c_str(), outChannels);
        if (outChannels == 0)
            continue;
        if (deviceText == deviceName && ordinal < 0)
            ordinal = outputs;
        ++outputs;
    }
    sound.InitKiwiSdrSoundOutput();
    if (list && deviceName.empty()) {
        sound.Shutdown();
        return 0;
    }
    if (ordinal < 0) {
        std::fprintf(stderr, "tone-player: no output device \"%s\" among %lld devices\n", deviceName.c_str(),
                     static_cast<long long>(count));
        printLog(sound);
        sound.Shutdown();
        return 2;
    }

    std::vector<Tone> tones = {{0, 1000.0, 12000.0}, {1, 600.0, 6000.0}};
    // As a panel does at its start: the outputs start long before any connection delivers.
    sound.StartSoundOutputKiwiSdr(ordinal, 0, 0.5);
    sound.SetSoundOutputVolumeKiwiSdr(0, 2.0);
    sound.StartSoundOutputKiwiSdr(ordinal, 1, 1.0);

    const auto toneSamples = static_cast<int64_t>(std::llround(seconds * kRate));
    const int64_t total = toneSamples + kRate / 2;
    const std::vector<uint8_t> silence(2 * kRate, 0);
    QElapsedTimer clock;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    QTimer drain;
    QElapsedTimer drainClock;
    auto* layer = dynamic_cast<vp::sound::SoundLayer*>(&sound);

    const auto finish = [&] {
        for (const Tone& tone : tones)
            sound.StopSoundOutputKiwiSdr(tone.receiver);
        printLog(sound);
        sound.Shutdown();
        app.quit();
    };
    // After the last block: what is buffered (the one-second cushion and whatever the device
    // start-up held back) plays out, then the device's own latency.
    QObject::connect(&drain, &QTimer::timeout, [&] {
        bool empty = true;
        for (const Tone& tone : tones)
            empty = empty && layer && layer->status(tone.receiver).fifoLevel == 0;
        if ((empty && drainClock.elapsed() > 300) || drainClock.elapsed() > 10000 ||
            (!layer && drainClock.elapsed() > 3000)) {
            drain.stop();
            QTimer::singleShot(300, &app, finish);
        }
    });
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        // The samples a receiver would have delivered by now, in whole blocks.
        const int64_t due =
            std::min<int64_t>(total, (clock.nsecsElapsed() * kRate / 1'000'000'000 / kBlock + 1) * kBlock);
        for (Tone& tone : tones) {
            while (tone.sent < due) {
                const int n = static_cast<int>(std::min<int64_t>(kBlock, due - tone.sent));
                const std::vector<uint8_t> block = toneBlock(tone, n, toneSamples);
                sound.OutputSoundBlockKiwiSdr(n, block.data(), kRate, tone.receiver);
                tone.sent += n;
            }
        }
        if (due >= total) {
            pacer.stop();
            drainClock.start();
            drain.start(50);
        }
    });
    // The connection: the rate is reported, the output primed with one second of silence,
    // then the blocks arrive.
    QTimer::singleShot(1500, &app, [&] {
        for (const Tone& tone : tones) {
            sound.OutputSoundBlockKiwiSdr(vp::kSoundBlockReset, silence.data(), kRate, tone.receiver);
            sound.OutputSoundBlockKiwiSdr(kRate, silence.data(), kRate, tone.receiver);
        }
        std::printf(
            "tone-player: \"%s\" (output %lld): %.3f s of 1000 Hz (receiver 0) and 600 Hz (receiver 1)\n",
            deviceName.c_str(), static_cast<long long>(ordinal), static_cast<double>(toneSamples) / kRate);
        std::fflush(stdout);
        clock.start();
        pacer.start(5);
    });
    return app.exec();
}
