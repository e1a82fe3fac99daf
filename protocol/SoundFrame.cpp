/*
 * Reads a sound frame body's fixed header and copies its samples as little-endian 16-bit values.
 * The vector overload only sizes its vector and then hands a span of it to the span overload,
 * which does all the decoding.
 */
#include "protocol/SoundFrame.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace vp {

bool decodeSoundFrame(QByteArrayView body, SoundFrameHeader& header, std::span<int16_t> out) {
    if (body.size() < kSoundHeaderBytes)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(body.data());
    header.flags = bytes[0];
    header.sequence = qFromLittleEndian<quint32>(bytes + 1);
    header.sMeterRaw = qFromBigEndian<quint16>(bytes + 5);
    // Integer division drops a spare odd byte: a 12-byte body gives (12 - 7) / 2 = 2 samples.
    header.sampleCount = (body.size() - kSoundHeaderBytes) / 2;

    const int64_t count = std::min<int64_t>(header.sampleCount, static_cast<int64_t>(out.size()));
    const uchar* in = bytes + kSoundHeaderBytes;
    auto* dst = reinterpret_cast<uchar*>(out.data());
    if (count <= 0)
        return true;
    if (header.flags & kSoundFlagLittleEndian) {
        // The samples already have the layout wanted, so one block copy of count * 2 bytes
        // suffices.
        std::memcpy(dst, in, static_cast<size_t>(count) * 2);
    } else {
        for (int64_t i = 0; i < count; ++i) {
            // Big-endian samples: the two bytes of each are swapped.
            dst[2 * i] = in[2 * i + 1];
            dst[2 * i + 1] = in[2 * i];
        }
    }
    return true;
}

bool decodeSoundFrame(QByteArrayView body, SoundFrameHeader& header, std::vector<int16_t>& out) {
    if (body.size() < kSoundHeaderBytes)
        return false;
    // Sized first so the span overload copies every sample; a resize that shrinks keeps the
    // vector's storage for the next frame.
    out.resize(static_cast<size_t>((body.size() - kSoundHeaderBytes) / 2));
    return decodeSoundFrame(body, header, std::span<int16_t>(out));
}

} // namespace vp
