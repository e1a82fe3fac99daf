// Cost of the receive path of one sound frame: cutting the frame out of the receive ring,
// decoding its header and turning its 512 big-endian samples into little-endian ones.
// Prints nanoseconds per frame.

#include "SoundFrames.h"
#include "protocol/SoundFrame.h"
#include "protocol/WebsocketFrames.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>
#include <cstdio>
#include <vector>

int main() {
    // Ten real-size frames per "read", as a busy socket delivers them.
    const QByteArray burst = vp::bench::soundFrameBurst(10);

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
