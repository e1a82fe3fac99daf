// Cost of the receive path of one sound frame: cutting the frame out of the receive ring,
// decoding its header and turning its 512 big-endian samples into little-endian ones.
// Prints nanoseconds per frame.

#include "protocol/SoundFrame.h"
#include "protocol/WebsocketFrames.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>
#include <cstdio>
#include <vector>

int main() {
    // One real-size frame: 82 7E 04 0A "SND" flags seq smeter + 1024 sample bytes.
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
    frame += payload;

    // Ten frames per "read", as a busy socket delivers them.
    QByteArray burst;
    for (int i = 0; i < 10; ++i)
        burst += frame;

    vp::FrameRing ring;
    QByteArray tag, body, ping;
    std::vector<int16_t> samples;
    vp::SoundFrameHeader header;
    long long checksum = 0;

    const int rounds = 200000;
    QElapsedTimer timer;
    for (int pass = 0; pass < 2; ++pass) { // the first pass warms up
        timer.start();
        for (int r = 0; r < rounds / 10; ++r) {
            ring.Append(burst.constData(), burst.size());
            while (vp::readFrame(ring, tag, body, ping) == vp::FrameKind::Message) {
                vp::decodeSoundFrame(body, header, samples);
                checksum += samples[static_cast<size_t>(r % 512)] + header.sequence;
            }
        }
    }
    const double ns = static_cast<double>(timer.nsecsElapsed()) / rounds;
    std::printf("sound frame: ring read + header + byte order of 512 samples: %.1f ns per frame\n", ns);
    std::printf("(checksum %lld)\n", checksum);
    return 0;
}
