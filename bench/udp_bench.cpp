// Cost of the UDP audio stream per sound frame: cutting a frame's samples into 1028-byte
// packets (queue, sequence number, block reuse), and the same with every packet sent through
// the sound layer's datagram sender to a socket on 127.0.0.1 (a free port, never the fixed
// ones). Prints nanoseconds per frame.

#include "audio/StreamPackets.h"
#include "platform/sound/UdpSender.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray frameSamples(int count) {
    QByteArray samples(2 * count, '\0');
    for (int i = 0; i < 2 * count; ++i)
        samples[i] = static_cast<char>(i * 37);
    return samples;
}

// Frames of `count` samples through the packets; after each frame the queued packets go to
// `send`, as the 20 ms sender would take them. Returns nanoseconds per frame.
double perFrame(int count, int frames, const std::function<void(const QByteArray&)>& send, long long& sent) {
    const QByteArray samples = frameSamples(count);
    double ns = 0;
    for (int pass = 0; pass < 2; ++pass) { // the first pass warms up
        vp::StreamPackets packets;
        packets.start();
        QElapsedTimer timer;
        timer.start();
        for (int f = 0; f < frames; ++f) {
            packets.append(count, samples);
            packets.sendQueued([&](const QByteArray& p) {
                send(p);
                ++sent;
            });
        }
        ns = static_cast<double>(timer.nsecsElapsed()) / frames;
    }
    return ns;
}

} // namespace

int main() {
    long long packets = 0;
    long long checksum = 0;
    auto keep = [&](const QByteArray& p) { checksum += static_cast<uchar>(p[1024]); };

    std::printf("packetising only (packets handed to a no-op sender):\n");
    for (int count : {512, 300})
        std::printf("  %d-sample frames: %.1f ns per frame\n", count, perFrame(count, 2000000, keep, packets));

    // A receiving socket that is never read: once its buffer is full the kernel drops what
    // arrives, as it would for a slow listener.
    const int sink = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(sink, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    vp::sound::UdpSender sender([](std::string_view) {});
    auto send = [&](const QByteArray& p) {
        sender.send(reinterpret_cast<const uint8_t*>(p.constData()), p.size(), port);
    };
    std::printf("packetising and sending each packet to 127.0.0.1:\n");
    std::printf("  512-sample frames: %.1f ns per frame\n", perFrame(512, 200000, send, packets));
    ::close(sink);
    std::printf("(%lld packets, checksum %lld)\n", packets, checksum);
    return 0;
}
