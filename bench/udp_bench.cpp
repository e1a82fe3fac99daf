// Cost of the UDP audio stream per sound frame: cutting a frame's samples into 1028-byte
// packets (queue, sequence number, block reuse, pacing), and the same with every packet sent
// through the sound layer's datagram sender to a socket on 127.0.0.1 (a free port, never the
// fixed ones). Prints nanoseconds per frame.
//
// Then the pace in real time: a link on the event loop gets 12000/s of frames in batches (a
// read every 100 ms, each up to 50 ms late, as the loop hands them over) for 30 s (the first
// argument gives other seconds), and the packets' arrival times at a listener on 127.0.0.1
// (kernel timestamps) give the gaps a listening program sees.

#include "LoopbackUdpSupport.h"
#include "audio/StreamPackets.h"
#include "audio/UdpLink.h"
#include "platform/sound/KiwiSupport.h"
#include "platform/sound/UdpSender.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray frameSamples(int count) {
    QByteArray samples(2 * count, '\0');
    for (int i = 0; i < 2 * count; ++i)
        samples[i] = static_cast<char>(i * 37);
    return samples;
}

// Frames of `count` samples through the packets, each at its time of a 12000/s stream (simulated
// time); after each frame the packets due by then go to `send`, as the link's timer would send
// them. Returns nanoseconds per frame, pacing included.
double perFrame(int count, int frames, const std::function<void(const QByteArray&)>& send, long long& sent) {
    const QByteArray samples = frameSamples(count);
    double ns = 0;
    for (int pass = 0; pass < 2; ++pass) { // the first pass warms up
        vp::StreamPackets packets;
        packets.start();
        packets.pacing.setRate(12000);
        QElapsedTimer timer;
        timer.start();
        for (int f = 0; f < frames; ++f) {
            const double now = f * (count / 12000.0);
            packets.append(count, samples, now);
            while (packets.sendDue(now, [&](const QByteArray& p) {
                send(p);
                ++sent;
            })) {
            }
        }
        ns = static_cast<double>(timer.nsecsElapsed()) / frames;
    }
    return ns;
}

// Arrival times (s, kernel timestamps) of every datagram waiting on `fd`.
std::vector<double> arrivals(int fd) {
    std::vector<double> times;
    char data[2048];
    char control[256];
    for (;;) {
        iovec part{data, sizeof data};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd, &message, MSG_DONTWAIT) < 0)
            return times;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec at{};
                std::memcpy(&at, CMSG_DATA(c), sizeof at);
                times.push_back(static_cast<double>(at.tv_sec) + at.tv_nsec * 1e-9);
            }
        }
    }
}

void pacedStream(double seconds) {
    const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1, buffer = 8 << 20;
    ::setsockopt(listener, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    vp::setUdpLinkPorts({.command = 0, .report = ntohs(address.sin_port), .audio = ntohs(address.sin_port)});
    auto previous = vp::installKiwiSupport(std::make_unique<vp::test::LoopbackUdpSupport>());
    {
        QUdpSocket commands;
        vp::UdpLink link(commands, nullptr);
        link.start();
        link.setAudioSending(true);
        const QByteArray samples = frameSamples(512);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> late(0, 50);
        QElapsedTimer clock;
        clock.start();
        double nextFrame = 0;
        int64_t readBase = 0;
        QTimer reads;
        reads.setSingleShot(true);
        reads.setTimerType(Qt::PreciseTimer);
        QObject::connect(&reads, &QTimer::timeout, [&] {
            const double now = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
            for (; nextFrame <= now; nextFrame += 512 / 12000.0)
                link.queueSound(512, samples, 12000);
            readBase += 100;
            reads.start(static_cast<int>(std::max<int64_t>(0, readBase + late(random) - clock.elapsed())));
        });
        reads.start(0);
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    }
    vp::installKiwiSupport(std::move(previous));

    const std::vector<double> times = arrivals(listener);
    ::close(listener);
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(1000 * (times[i] - times[i - 1]));
    std::sort(gaps.begin(), gaps.end());
    if (gaps.empty()) {
        std::printf("paced stream: no packets arrived\n");
        return;
    }
    std::printf("paced stream, %.0f s, frames in batches every 100 ms (+0..50 ms): %zu packets\n", seconds,
                times.size());
    std::printf(
        "  gap at the listener: mean %.3f ms, median %.2f ms (512/12000 s = %.2f ms), 99th percentile "
        "%.2f ms, largest %.2f ms, smallest %.2f ms\n",
        1000 * (times.back() - times.front()) / static_cast<double>(gaps.size()), gaps[gaps.size() / 2],
        512 / 12.0, gaps[gaps.size() * 99 / 100], gaps.back(), gaps.front());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    long long packets = 0;
    long long checksum = 0;
    auto keep = [&](const QByteArray& p) { checksum += static_cast<uchar>(p[1024]); };

    std::printf("packetising only (packets handed to a no-op sender):\n");
    for (int count : {512, 300})
        std::printf("  %d-sample frames: %.1f ns per frame\n", count,
                    perFrame(count, 2000000, keep, packets));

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
    if (seconds > 0)
        pacedStream(seconds);
    return 0;
}
