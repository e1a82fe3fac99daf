// The sound layer's log text, device names, UDP datagrams and the play-through's queue.
#include "HostNetworkEntries.h"
#include "SoundTestSupport.h"

#include "platform/sound/DeviceMixer.h"
#include "platform/sound/PlayThroughOutput.h"
#include "platform/sound/SoundText.h"
#include "platform/sound/SyslogBuffer.h"
#include "platform/sound/UdpSender.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>

using namespace vp;
using namespace vp::sound;
using namespace vp::sound::testing;

namespace {

bool validUtf8(const std::string& text) {
    return utf8Sanitized(text) == text;
}

// A backlog of lines of four-byte characters (161 bytes a line), so that a cut after
// 1,099,999 bytes falls inside a character.
std::string backlog(size_t bytes) {
    std::string line;
    for (int i = 0; i < 40; ++i)
        line += "\xF0\x9F\x93\xBB";
    line += "\n";
    std::string text;
    while (text.size() < bytes)
        text += line;
    return text;
}

} // namespace

TEST(SoundText, DeviceNamesAreValidBoundedAndUnique) {
    const std::string longName(1500, 'a');
    std::string longWide;
    for (int i = 0; i < 600; ++i)
        longWide += "\xC3\xA9"; // 1200 bytes of two-byte characters
    const std::vector<DeviceNameSource> sources = {
        {"Card", "ALSA"},   {"Card", "ALSA"},   {"Card [ALSA] #2", "ALSA"},    {"Card", "OSS"},
        {longName, "ALSA"}, {longWide, "ALSA"}, {"bad \xFF\xC3 name", "ALSA"},
    };
    const std::vector<std::string> names = uniqueDeviceNames(sources, 1023);
    ASSERT_EQ(names.size(), sources.size());
    EXPECT_EQ(names[0], "Card [ALSA]");
    EXPECT_EQ(names[1], "Card [ALSA] #3"); // "#2" is another device's own name
    EXPECT_EQ(names[2], "Card [ALSA] #2");
    EXPECT_EQ(names[3], "Card [OSS]");
    EXPECT_EQ(names[4], std::string(1023, 'a'));
    EXPECT_EQ(names[5].size(), 1022u); // not half a character
    EXPECT_TRUE(validUtf8(names[5]));
    EXPECT_EQ(names[6], "bad ?? name");
}

TEST(SoundLog, TextIsHandedOutOnceInBoundedPieces) {
    SyslogBuffer log(4u << 20);
    const std::string text = backlog(2u << 20);
    // Lines go in one by one, as the layer writes them.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        log.addLine(std::string_view(text).substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(log.pending(), text.size());
    ASSERT_EQ(static_cast<unsigned char>(text[kSyslogBufferSize - 1]) & 0xC0, 0x80);

    std::string received;
    std::vector<uint8_t> buffer(kSyslogBufferSize + 64, 0xEE);
    int calls = 0;
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        const size_t n = log.take(buffer.data(), kSyslogBufferSize);
        ++calls;
        ASSERT_LE(n, static_cast<size_t>(kSyslogBufferSize - 1));
        ASSERT_EQ(buffer[n], 0);
        for (size_t i = kSyslogBufferSize; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << "wrote past the buffer";
        const std::string piece(reinterpret_cast<const char*>(buffer.data()), n);
        ASSERT_TRUE(validUtf8(piece)) << "a character was split";
        if (n == 0)
            break;
        received += piece;
    }
    EXPECT_EQ(calls, 3); // two pieces, then nothing new
    EXPECT_EQ(received, text);
}

TEST(SoundLog, OldestLinesGoBehindAMarker) {
    SyslogBuffer log(64 * 1024);
    for (int i = 0; i < 5000; ++i)
        log.addLine("entry " + std::to_string(i) + " with some words to fill the line");
    EXPECT_LE(log.pending(), log.limit());
    std::vector<uint8_t> buffer(kSyslogBufferSize);
    const size_t n = log.take(buffer.data(), buffer.size());
    const std::string text(reinterpret_cast<const char*>(buffer.data()), n);
    EXPECT_EQ(text.rfind("[log truncated]\n", 0), 0u) << text.substr(0, 100);
    EXPECT_EQ(occurrences(text, "[log truncated]"), 1u);
    EXPECT_NE(text.find("entry 4999 with some words to fill the line\n"), std::string::npos);
    // Whole lines only after the marker.
    EXPECT_EQ(text.substr(16, 6), "entry ");
    EXPECT_EQ(text.back(), '\n');

    // NUL and broken UTF-8 never reach the reader.
    log.addLine(std::string("a\0b\xFF", 4));
    const size_t m = log.take(buffer.data(), buffer.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), m), "a?b?\n");
}

TEST(SoundLog, LayerReturnsOnlyNewText) {
    Rig rig(fourDevices());
    std::vector<uint8_t> buffer(kSyslogBufferSize, 0xEE);
    rig.layer->BuildSoundDeviceList();
    int64_t n = rig.layer->get_syslog_text(buffer.data());
    ASSERT_GT(n, 0);
    const std::string first(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    EXPECT_EQ(buffer[static_cast<size_t>(n)], 0);
    EXPECT_NE(first.find("device 0: \"Speakers\""), std::string::npos);
    EXPECT_EQ(first.back(), '\n');

    EXPECT_EQ(rig.layer->get_syslog_text(buffer.data()), 0);
    EXPECT_EQ(buffer[0], 0);

    rig.layer->StartSoundOutputKiwiSdr(0, 4, 1.0);
    n = rig.layer->get_syslog_text(buffer.data());
    const std::string second(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    EXPECT_EQ(second.find("device 0:"), std::string::npos); // not again
    EXPECT_NE(second.find("receiver 4: start on \"Speakers\""), std::string::npos);

    // A 2 MB backlog through the layer: two calls, then nothing.
    const std::string text = backlog(2u << 20);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        rig.layer->log(std::string_view(text).substr(at, end - at));
        at = end + 1;
    }
    size_t total = 0;
    int calls = 0;
    while ((n = rig.layer->get_syslog_text(buffer.data())) > 0) {
        ASSERT_LT(n, kSyslogBufferSize);
        total += static_cast<size_t>(n);
        ++calls;
    }
    EXPECT_GE(calls, 2);
    const size_t stamp = std::string("12:00:00.000 ").size();
    EXPECT_EQ(total, text.size() + occurrences(text, "\n") * stamp);
}

namespace {

// A UDP socket on 127.0.0.1 and an ephemeral port, for receiving what the layer sends.
class LoopbackReceiver {
public:
    LoopbackReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int big = 1 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackReceiver() { ::close(fd_); }
    int port() const { return port_; }
    // The next datagram, or nothing within the wait.
    std::optional<std::vector<uint8_t>> next(int waitMs = 1000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return std::nullopt;
        std::vector<uint8_t> data(70000);
        const ssize_t n = ::recv(fd_, data.data(), data.size(), 0);
        if (n < 0)
            return std::nullopt;
        data.resize(static_cast<size_t>(n));
        return data;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace

TEST(SoundUdp, DatagramsArriveWholeAtLoopback) {
    Rig rig({});
    LoopbackReceiver receiver;
    ASSERT_GT(receiver.port(), 0);
    std::mt19937 random(7);
    for (size_t size : {size_t{0}, size_t{1}, size_t{1034}, size_t{65507}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> payload(size);
        for (auto& byte : payload)
            byte = static_cast<uint8_t>(random());
        EXPECT_EQ(rig.layer->SendUdpCommand(payload.data(), static_cast<int64_t>(size), receiver.port()), 1);
        const auto got = receiver.next();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, payload);
    }

    // Refused before anything is sent.
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const uint8_t* payload;
        int64_t length;
        int64_t port;
    } refused[] = {{bytes, 8, 0},      {bytes, 8, 65536},     {bytes, 8, -1},
                   {bytes, -1, 58283}, {bytes, 65508, 58283}, {nullptr, 5, 58283}};
    for (const auto& r : refused)
        EXPECT_EQ(rig.layer->SendUdpCommand(r.payload, r.length, r.port == 58283 ? receiver.port() : r.port),
                  -1);
    EXPECT_FALSE(receiver.next(100).has_value());
    const std::string log = drainLog(*rig.layer);
    EXPECT_NE(log.find("UDP: datagram to port 0 refused"), std::string::npos) << log;

    // A loopback or broadcast peer adds no destination: still exactly one datagram.
    rig.layer->SetUdpPeer(0x7F000002);
    rig.layer->SetUdpPeer(0xFFFFFFFF);
    EXPECT_EQ(rig.layer->SendUdpCommand(bytes, 8, receiver.port()), 1);
    ASSERT_TRUE(receiver.next().has_value());
    EXPECT_FALSE(receiver.next(100).has_value());
    EXPECT_NE(drainLog(*rig.layer).find("UDP: peer 255.255.255.255 refused"), std::string::npos);
}

TEST(SoundUdp, PeerRules) {
    const std::vector<uint32_t> broadcasts = {0xC0A801FF}; // 192.168.1.255
    const struct {
        uint32_t address;
        bool allowed;
    } cases[] = {
        {0xC0A80132, true},  // 192.168.1.50
        {0x0A000001, true},  // 10.0.0.1
        {0xC0A801FF, false}, // the local network's broadcast
        {0xFFFFFFFF, false}, {0xE0000001, false}, {0xEFFFFFFA, false}, {0xF0000001, false},
        {0x00000000, false}, {0x7F000001, false}, {0x7F0000FF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(udpPeerAllowed(c.address, broadcasts), c.allowed) << ipv4Text(c.address);

    // A peer on another host gets datagrams while it is inside one of the host's subnets.
    std::vector<std::string> lines;
    UdpSender sender([&](std::string_view line) { lines.emplace_back(line); },
                     [] { return QList{vp::test::hostNetwork("192.168.1.10", 24)}; });
    EXPECT_EQ(sender.destinations(), std::vector<uint32_t>{kLoopbackAddress});
    sender.setPeer(0xC0A80132);
    EXPECT_EQ(sender.destinations(), (std::vector<uint32_t>{kLoopbackAddress, 0xC0A80132}));
    sender.setPeer(0xE0000001);
    EXPECT_EQ(sender.destinations(), std::vector<uint32_t>{kLoopbackAddress});
    sender.setPeer(0);
    EXPECT_EQ(sender.destinations(), std::vector<uint32_t>{kLoopbackAddress});
}

namespace {

// The play-through's queue in simulated time: blocks of 512 samples arrive at a given rate,
// said to be at `labelled` samples a second, while the device takes 1024 samples at a time at its
// rate. What it plays is kept when asked.
struct PlayThroughRig {
    explicit PlayThroughRig(double deviceRate = 12000.0) : deviceRate(deviceRate) {}
    double deviceRate;
    std::vector<std::string> lines;
    PlayThroughQueue queue{deviceRate, [this](std::string_view line) { lines.emplace_back(line); }};
    double now = 0.0;
    double nextBlock = 0.0;
    double nextRead = 0.0;
    int refused = 0;
    uint64_t sent = 0; // samples, for the tone's phase
    double toneHz = 0; // 0: a constant level
    bool keep = false;
    std::vector<int16_t> played;

    // `rate` samples a second arrive for `seconds` (0: none arrive).
    void run(double seconds, double rate, double labelled = 12000.0) {
        std::vector<int16_t> samples(512, 0x1111);
        std::vector<float> out(1024);
        const double end = now + seconds;
        nextBlock = std::max(nextBlock, now);
        for (;;) {
            const double blockAt = rate > 0 ? nextBlock : std::numeric_limits<double>::infinity();
            now = std::min(blockAt, nextRead);
            if (now >= end)
                break;
            if (blockAt <= nextRead) {
                if (toneHz > 0)
                    for (size_t i = 0; i < samples.size(); ++i)
                        samples[i] = static_cast<int16_t>(
                            std::lround(8000 * std::sin(2 * M_PI * toneHz * static_cast<double>(sent + i) / rate)));
                sent += samples.size();
                refused += queue.add(littleEndian(samples).data(), samples.size(), labelled) ? 0 : 1;
                nextBlock += 512 / rate;
            } else {
                const size_t got = queue.channel().pull(out.data(), out.size());
                if (keep)
                    for (size_t i = 0; i < out.size(); ++i)
                        played.push_back(i < got ? static_cast<int16_t>(std::lround(out[i])) : int16_t{0});
                nextRead += 1024 / deviceRate;
            }
        }
        now = end;
    }
    // Seconds of sound waiting: queued, and inside the converter.
    double waiting() const { return (static_cast<double>(queue.level()) + queue.held()) / deviceRate; }
};

} // namespace

TEST(PlayThroughQueue, ASteadySurplusIsLoggedOncePerEpisode) {
    PlayThroughRig rig;
    ASSERT_EQ(rig.queue.bound(), 24000u);
    const std::vector<std::string> line = {
        "play-through: more than 2 s of sound waiting; blocks are refused"};

    // A source sending 20,250 samples a second that it says are 12,000 (more than any trim makes
    // up for) for a minute: blocks are refused by turns with blocks that fit, the queue stays
    // near full, and the episode is logged once.
    rig.run(60.0, 20250.0);
    EXPECT_EQ(rig.lines, line);
    EXPECT_GT(rig.refused, 800);
    EXPECT_TRUE(rig.queue.refusing());
    EXPECT_GT(rig.waiting() * 12000, rig.queue.bound() - 2048.0) << "blocks that fit are still taken";

    // A pause that leaves more than half the bound waiting does not end the episode.
    rig.run(0.5, 0.0);
    rig.run(10.0, 20250.0);
    EXPECT_EQ(rig.lines.size(), 1u);

    // Drained below half, the episode ends with the next block taken; sound that keeps pace
    // logs nothing, and the next surplus is a new episode, logged once again.
    rig.run(1.5, 0.0);
    rig.run(30.0, 11900.0);
    EXPECT_FALSE(rig.queue.refusing());
    EXPECT_EQ(rig.lines.size(), 1u);
    rig.run(60.0, 20250.0);
    EXPECT_EQ(rig.lines, std::vector<std::string>(2, line[0]));

    // A cleared queue (a stopped stream) is empty: the next block ends the episode.
    rig.queue.clear();
    rig.run(1.0, 12000.0);
    EXPECT_FALSE(rig.queue.refusing());
}

TEST(PlayThroughQueue, PlaysAnyRateAtItsPitchAndFollowsTheSourcesClock) {
    // A 1000 Hz tone from a source at its true rate, said to be at its nominal rate, into a
    // device at its own: the queue converts it once, holds it at its cushion (0.5 s) without a
    // refusal, and the tone comes out at 1000 Hz in every case. Without the trim, 12,010/s said
    // to be 12,000 would have added 0.5 s after ten minutes, and filled the 2 s queue in thirty.
    struct Case {
        double arrives, said, device, minutes;
    } cases[] = {
        {12000, 12000, 12000, 1},    {20250, 20250, 12000, 1},  {20250, 20250, 48000, 1},
        {12000, 12000, 44100, 1},    {12001.135, 12000, 12000, 10}, {12010, 12000, 12000, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.arrives << "/s said to be " << c.said << " into " << c.device);
        PlayThroughRig rig(c.device);
        rig.toneHz = 1000;
        rig.run(c.minutes * 60 - 4, c.arrives, c.said);
        EXPECT_NEAR(rig.waiting(), PlayThroughQueue::kCushionSeconds, 0.2);
        rig.keep = true;
        rig.run(4, c.arrives, c.said);
        EXPECT_EQ(rig.refused, 0);
        EXPECT_TRUE(rig.lines.size() == 0) << rig.lines.front();
        EXPECT_EQ(rig.queue.channel().underruns.load(), 0u);
        EXPECT_NEAR(zeroCrossingFrequency(rig.played, 0, rig.played.size(), c.device), 1000, 1);
        EXPECT_LE(std::abs(rig.queue.trim()), 0.001);
    }
}
