#pragma once
// The sound layer for tests and benchmarks of the UDP link: silent sound calls and real
// datagrams (to 127.0.0.1 and the link's peer), with the time each audio packet was sent.

#include "audio/UdpLink.h"
#include "platform/sound/KiwiSupport.h"
#include "platform/sound/UdpSender.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

namespace vp::test {

class LoopbackUdpSupport final : public KiwiSupport {
public:
    int64_t InitKiwiSdrSoundOutput() override { return 0; }
    int64_t BuildSoundDeviceList() override { return 0; }
    int64_t GetSoundDeviceInfo(int64_t, uint8_t* info, uint8_t* name) override {
        std::fill_n(info, kSoundDeviceBlockSize, 0);
        name[0] = 0;
        return 0;
    }
    int64_t StopSoundOutputKiwiSdr(int64_t) override { return 0; }
    int64_t StartSoundOutputKiwiSdr(int64_t, int64_t, double) override { return 0; }
    int64_t SetSoundOutputVolumeKiwiSdr(int64_t, double) override { return 0; }
    int64_t OutputSoundBlockKiwiSdr(int64_t, const uint8_t*, int64_t, int64_t) override { return 0; }
    int64_t SendUdpCommand(const uint8_t* payload, int64_t length, int64_t port) override {
        if (port == udpLinkPorts().audio)
            audioSentAt.push_back(std::chrono::steady_clock::now());
        return udp_.send(payload, length, port);
    }
    int64_t get_syslog_text(uint8_t* buffer) override {
        buffer[0] = 0;
        return 0;
    }
    void SetUdpPeer(uint32_t ipv4) override { udp_.setPeer(ipv4); }
    void Shutdown() override {}
    std::string SoundOutputProblem(int64_t) override { return {}; }

    std::vector<std::chrono::steady_clock::time_point> audioSentAt; // every audio packet's send

private:
    sound::UdpSender udp_{[](std::string_view) {}};
};

} // namespace vp::test
