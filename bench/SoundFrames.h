#pragma once
// Sound frames as a receiver sends them, for the benchmarks: 82 7E 04 0A "SND" flags sequence
// S-meter and 512 big-endian samples.

#include <QByteArray>
#include <QtEndian>

namespace vp::bench {

inline QByteArray soundFrame() {
    QByteArray payload("SND");
    payload.append(char(0));
    payload.append(QByteArray(4, '\0'));
    payload.append("\x04\xF6", 2);
    for (int i = 0; i < 512; ++i) {
        char word[2];
        qToBigEndian<qint16>(static_cast<qint16>(i * 37), word);
        payload.append(word, 2);
    }
    QByteArray frame("\x82\x7E", 2);
    frame.append(static_cast<char>(payload.size() >> 8));
    frame.append(static_cast<char>(payload.size() & 0xFF));
    return frame + payload;
}

// Several frames in one read, as a busy connection delivers them.
inline QByteArray soundFrameBurst(int frames) {
    const QByteArray frame = soundFrame();
    QByteArray burst;
    for (int i = 0; i < frames; ++i)
        burst += frame;
    return burst;
}

} // namespace vp::bench
