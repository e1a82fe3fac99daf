#pragma once
// The body of a receiver's sound frame (after "SND"): flags, sequence (little-endian), S-meter
// (big-endian) and the samples, big-endian unless flag 0x80 says little-endian.

#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <vector>

namespace vp::test {

inline QByteArray soundBody(uint8_t flags, uint32_t sequence, uint16_t sMeterRaw, const std::vector<int16_t>& samples) {
    QByteArray body(7 + 2 * samples.size(), '\0');
    auto* b = reinterpret_cast<uchar*>(body.data());
    b[0] = flags;
    qToLittleEndian<quint32>(sequence, b + 1);
    qToBigEndian<quint16>(sMeterRaw, b + 5);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (flags & 0x80)
            qToLittleEndian<qint16>(samples[i], b + 7 + 2 * i);
        else
            qToBigEndian<qint16>(samples[i], b + 7 + 2 * i);
    }
    return body;
}

} // namespace vp::test
