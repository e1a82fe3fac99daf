// Lists the devices, then opens the named output device through the program's PortAudio
// backend and prints how long the open took and what it said. Run with
// tests/platform/busy_alsa.c preloaded, the device looks held by another program once listed:
// the open must fail quickly (the program tries again once a second on its one thread, so a
// slow failure freezes its window).
//
//   busy_device_open NAME
//
// Exit status 0 when the open failed within 0.3 s, 1 otherwise, 2 when the device is missing.
#include "platform/sound/SoundBackend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    auto backend = vp::sound::makePortAudioBackend();
    std::string error;
    if (!backend->initialise(error)) {
        std::fprintf(stderr, "PortAudio did not start: %s\n", error.c_str());
        return 2;
    }
    const auto devices = backend->devices();
    int device = -1;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == argv[1] && devices[i].maxOutputChannels > 0)
            device = static_cast<int>(i);
    if (device < 0) {
        std::fprintf(stderr, "no output device %s\n", argv[1]);
        return 2;
    }
    ::setenv("VP_TEST_BUSY_PLAYBACK", "1", 1); // from now on, every playback device is held
    vp::sound::OutputStreamConfig config;
    config.device = device;
    config.sampleRate = 48000;
    config.latency = 0.2;
    const auto render = [](void*, int16_t*, size_t) { return true; };
    const auto start = std::chrono::steady_clock::now();
    const vp::sound::OpenResult opened = backend->openOutput(config, render, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("open of %s: %s after %.3f s\n", argv[1], opened.stream ? "opened" : opened.error.c_str(),
                seconds);
    return !opened.stream && seconds < 0.3 ? 0 : 1;
}
