/*
 * Keeps the process-wide layer in a function-local static. kiwiSupport() creates the PortAudio
 * layer whenever the slot is empty, including after nullptr is installed.
 */
#include "platform/sound/KiwiSupport.h"

#include "platform/sound/SoundLayer.h"

namespace vp {
namespace {

std::unique_ptr<KiwiSupport>& slot() {
    static std::unique_ptr<KiwiSupport> layer;
    return layer;
}

} // namespace

KiwiSupport& kiwiSupport() {
    if (!slot())
        slot() = sound::makePortAudioKiwiSupport();
    return *slot();
}

std::unique_ptr<KiwiSupport> installKiwiSupport(std::unique_ptr<KiwiSupport> layer) {
    std::swap(slot(), layer);
    return layer;
}

} // namespace vp
