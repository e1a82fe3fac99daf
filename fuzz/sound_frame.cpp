// The body of a sound frame: header fields and samples, into a buffer of any size; the two
// decoders agree and every sample is the body's, turned little-endian when it came big-endian.
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "protocol/SoundFrame.h"

#include <vector>

using namespace vp;
using vp::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const auto room = static_cast<size_t>(in.number(0, 2048));
    const QByteArrayView body = in.rest();

    SoundFrameHeader header;
    std::vector<int16_t> samples(7, 0x5A5A); // storage from an earlier frame
    const bool ok = decodeSoundFrame(body, header, samples);
    FUZZ_CHECK(ok == (body.size() >= kSoundHeaderBytes));
    if (!ok)
        return 0;
    FUZZ_CHECK(header.sampleCount == (body.size() - kSoundHeaderBytes) / 2);
    FUZZ_CHECK(static_cast<int64_t>(samples.size()) == header.sampleCount);

    const auto* b = reinterpret_cast<const uint8_t*>(body.data());
    const bool little = (b[0] & kSoundFlagLittleEndian) != 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint8_t hi = b[kSoundHeaderBytes + 2 * i + (little ? 1 : 0)];
        const uint8_t lo = b[kSoundHeaderBytes + 2 * i + (little ? 0 : 1)];
        FUZZ_CHECK(samples[i] == static_cast<int16_t>((hi << 8) | lo));
    }

    // Into a fixed buffer: the first samples only, nothing written past it.
    std::vector<int16_t> fixed(room + 1, 0x1234);
    SoundFrameHeader second;
    FUZZ_CHECK(decodeSoundFrame(body, second, std::span<int16_t>(fixed.data(), room)));
    FUZZ_CHECK(second.sequence == header.sequence && second.sMeterRaw == header.sMeterRaw);
    FUZZ_CHECK(fixed[room] == 0x1234);
    for (size_t i = 0; i < std::min(room, samples.size()); ++i)
        FUZZ_CHECK(fixed[i] == samples[i]);
    return 0;
}
