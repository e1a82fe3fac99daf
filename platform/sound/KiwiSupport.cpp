#include "platform/sound/KiwiSupport.h"

namespace vp {
namespace {

// Placeholder until the PortAudio layer lands: no devices, no sound.
class SilentKiwiSupport final : public KiwiSupport {
public:
    int64_t InitKiwiSdrSoundOutput() override { return 0; }
    int64_t BuildSoundDeviceList() override { return 0; }
    int64_t GetSoundDeviceInfo(int64_t, uint8_t* info, uint8_t* name) override {
        std::fill(info, info + kSoundDeviceBlockSize, 0);
        name[0] = 0;
        return 0;
    }
    int64_t StopSoundOutputKiwiSdr(int64_t) override { return 0; }
    int64_t StartSoundOutputKiwiSdr(int64_t, int64_t, double) override { return 0; }
    int64_t SetSoundOutputVolumeKiwiSdr(int64_t, double) override { return 0; }
    int64_t OutputSoundBlockKiwiSdr(int64_t, const uint8_t*, int64_t, int64_t) override { return 0; }
    int64_t SendUdpCommand(const uint8_t*, int64_t, int64_t) override { return 0; }
    int64_t get_syslog_text(uint8_t* buffer) override {
        buffer[0] = 0;
        return 0;
    }
    void SetUdpPeer(uint32_t) override {}
    void Shutdown() override {}
};

std::unique_ptr<KiwiSupport>& slot() {
    static std::unique_ptr<KiwiSupport> layer;
    return layer;
}

} // namespace

KiwiSupport& kiwiSupport() {
    if (!slot())
        slot() = std::make_unique<SilentKiwiSupport>();
    return *slot();
}

std::unique_ptr<KiwiSupport> installKiwiSupport(std::unique_ptr<KiwiSupport> layer) {
    std::swap(slot(), layer);
    return layer;
}

} // namespace vp
