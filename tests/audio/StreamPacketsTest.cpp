// The audio stream's packets: cut every 512 samples whatever the block sizes, numbered, queued
// until sent, blocks reused, the queue bounded; and their pacing, in simulated time.
#include "audio/StreamPackets.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

using namespace vp;

namespace {

// `count` little-endian samples first, first + 1, ... (wrapping at 16 bits).
QByteArray ramp(int first, int count) {
    QByteArray block(2 * count, '\0');
    for (int i = 0; i < count; ++i)
        qToLittleEndian<quint16>(static_cast<quint16>(first + i), block.data() + 2 * i);
    return block;
}

int sequenceOf(const QByteArray& packet) {
    return static_cast<uchar>(packet[1024]) | (static_cast<uchar>(packet[1025]) << 8);
}

// Every packet must be 1028 bytes: 512 samples continuing the ramp from `next`, the given
// sequence number, two zero bytes. Returns the ramp value after the packet.
int expectPacket(const QByteArray& packet, int next, int sequence) {
    EXPECT_EQ(packet.size(), 1028);
    EXPECT_EQ(packet.left(1024), ramp(next, 512)) << "packet " << sequence;
    EXPECT_EQ(sequenceOf(packet), sequence);
    EXPECT_EQ(packet[1026], '\0');
    EXPECT_EQ(packet[1027], '\0');
    return next + 512;
}

// Every queued packet, each sent at its time.
std::vector<QByteArray> sendAll(StreamPackets& packets) {
    std::vector<QByteArray> sent;
    while (const std::optional<double> at = packets.nextSendTime())
        packets.sendDue(*at, [&](const QByteArray& p) { sent.push_back(p); });
    return sent;
}

} // namespace

TEST(StreamPackets, CutsEvery512SamplesAcrossBlocks) {
    // Block sizes in samples, then the packets queued and the fill level in bytes after each.
    const struct {
        std::vector<int> blocks;
        std::vector<std::pair<size_t, int64_t>> after;
    } cases[] = {
        {{0}, {{0, 0}}},
        {{512}, {{1, 0}}},
        {{300, 300}, {{0, 600}, {1, 176}}},
        {{1100}, {{2, 152}}},
        {{511, 1, 1}, {{0, 1022}, {1, 0}, {1, 2}}},
        {{2048}, {{4, 0}}},
    };
    for (const auto& c : cases) {
        StreamPackets packets;
        packets.start();
        int next = 0;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            packets.append(c.blocks[i], ramp(next, c.blocks[i]), 0.0);
            next += c.blocks[i];
            EXPECT_EQ(packets.streamingDataMBsReadyToSend.size(), c.after[i].first) << "block " << i;
            EXPECT_EQ(packets.streamingDataMBCurrentLength, c.after[i].second) << "block " << i;
        }
        int expected = 0, sequence = 0;
        for (const QByteArray& p : sendAll(packets))
            expected = expectPacket(p, expected, sequence++);
    }
}

TEST(StreamPackets, ReusedBlocksAreWrittenWholeAndNumberedOn) {
    StreamPackets packets;
    packets.start();
    int fed = 0, expected = 0, sequence = 0;
    for (int round = 0; round < 6; ++round) {
        // Frames of 300 samples, a few packets per round, then a send.
        for (int f = 0; f < 7; ++f) {
            packets.append(300, ramp(fed, 300), 0.0);
            fed += 300;
        }
        for (const QByteArray& p : sendAll(packets))
            expected = expectPacket(p, expected, sequence++);
        EXPECT_TRUE(packets.streamingDataMBsReadyToSend.empty());
        // Whatever a sent block holds afterwards must not show in a later packet.
        for (QByteArray& used : packets.streamingDataMBsUsed)
            used.fill('\xFF');
    }
    EXPECT_EQ(sequence, 6 * 7 * 300 / 512);
    // Blocks came back from the pool: no more of them than packets in flight at once (plus
    // the open one).
    EXPECT_LE(packets.streamingDataMBsUsed.size(), 5u);
}

TEST(StreamPackets, SequenceWrapsItsTwoBytes) {
    const struct {
        int lsb, msb;
        int first, second;
    } cases[] = {{0, 0, 0x0000, 0x0001}, {255, 0, 0x00FF, 0x0100}, {255, 255, 0xFFFF, 0x0000}};
    for (const auto& c : cases) {
        StreamPackets packets;
        packets.start();
        packets.streamingSequenceLSB = c.lsb;
        packets.streamingSequenceMSB = c.msb;
        packets.append(1024, ramp(0, 1024), 0.0);
        const std::vector<QByteArray> sent = sendAll(packets);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sequenceOf(sent[0]), c.first);
        EXPECT_EQ(sequenceOf(sent[1]), c.second);
    }
}

TEST(StreamPackets, StartingAgainKeepsTheQueueAndRestartsTheNumbers) {
    StreamPackets packets;
    packets.start();
    packets.append(700, ramp(0, 700), 0.0);
    ASSERT_EQ(packets.streamingDataMBsReadyToSend.size(), 1u);
    packets.start();
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 0);
    EXPECT_EQ(packets.streamingDataMB, QByteArray(1028, '\0'));
    packets.append(512, ramp(1000, 512), 0.0);
    const std::vector<QByteArray> sent = sendAll(packets);
    ASSERT_EQ(sent.size(), 2u);
    expectPacket(sent[0], 0, 0);
    expectPacket(sent[1], 1000, 0); // the 188 samples left open before the start are gone
}

TEST(StreamPackets, StoppingEmptiesTheQueueAndTheTimesStartAfresh) {
    StreamPackets packets;
    packets.start();
    packets.append(2100, ramp(0, 2100), 0.0); // four packets due from 0.17 s, 52 samples open
    packets.stop();
    EXPECT_TRUE(packets.streamingDataMBsReadyToSend.empty());
    EXPECT_FALSE(packets.nextSendTime());
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 0);
    // Started again soon after: numbered from 0 and due a hold-back after its arrival, not
    // behind the packets that went.
    packets.start();
    packets.append(512, ramp(5000, 512), 0.05);
    ASSERT_EQ(packets.nextSendTime(), 0.05 + StreamPacing::kHoldBack);
    const std::vector<QByteArray> sent = sendAll(packets);
    ASSERT_EQ(sent.size(), 1u);
    expectPacket(sent[0], 5000, 0);
}

TEST(StreamPackets, OddInputsChangeNothingOrAreCut) {
    StreamPackets packets;
    // No packet open yet: the first samples begin one.
    packets.append(3, ramp(0, 3), 0.0);
    EXPECT_EQ(packets.streamingDataMB.size(), 1028);
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 6);
    packets.append(-5, ramp(3, 10), 0.0);
    packets.append(0, ramp(3, 10), 0.0);
    packets.append(10, QByteArrayView(), 0.0);
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 6);
    // A count beyond the block takes the block's whole samples only (not a spare byte).
    packets.append(1000, ramp(3, 4) + 'x', 0.0);
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 14);
    EXPECT_EQ(packets.streamingDataMB.left(14), ramp(0, 7));
}

TEST(StreamPackets, AFullQueueTakesUpThePresentDroppingTheOldest) {
    StreamPackets packets;
    packets.start();
    // 300 packets at once while nothing sends. The 256th fills the queue: it is due a hold-back
    // from now, the three before it (all that fit between now and then, a period apart) stay,
    // the older ones are dropped; the packets after it follow at the stream's pace.
    for (int i = 0; i < 300; ++i)
        packets.append(512, ramp(512 * i, 512), 0.0);
    EXPECT_EQ(packets.reanchors, 1u);
    EXPECT_EQ(packets.droppedPackets, 252u);
    EXPECT_EQ(packets.streamingDataMBsReadyToSend.size(), 48u);
    // The rest goes out oldest first; the first 252 numbers are missing.
    std::vector<double> sentAt;
    std::vector<QByteArray> sent;
    while (const std::optional<double> at = packets.nextSendTime()) {
        packets.sendDue(*at, [&](const QByteArray& p) { sent.push_back(p); });
        sentAt.push_back(*at);
    }
    ASSERT_EQ(sent.size(), 48u);
    for (size_t i = 0; i < sent.size(); ++i)
        expectPacket(sent[i], 512 * static_cast<int>(252 + i), static_cast<int>(252 + i));
    const double period = 512.0 / 12000;
    EXPECT_NEAR(sentAt[3], StreamPacing::kHoldBack, 1e-9);
    EXPECT_NEAR(sentAt[0], StreamPacing::kHoldBack - 3 * period, 1e-9);
    EXPECT_TRUE(sendAll(packets).empty());
}

namespace {

// A stream in simulated time. The receiver makes a 512-sample frame every 512/rate s; the
// program reads its socket in batches (one read every `readEvery` s, each up to `lateBy` s
// late) and queues every frame made since the last read; the sender sends each packet at its
// time, up to `timerLate` s late as a millisecond timer would. The packets are paced for the
// stated rate.
struct PacedStream {
    StreamPackets packets;
    double statedRate = 12000;
    double timerLate = 0.001;
    std::mt19937 random{20240611};
    double now = 0;
    double nextFrame = 0; // when the receiver makes its next frame
    double readBase = 0;  // when the next read is due, before its lateness
    double nextRead = 0;
    std::vector<double> madeAt, queuedAt, sentAt;
    std::vector<int> sequences;
    size_t longestQueue = 0;

    PacedStream() { packets.start(); }

    // `seconds` more of the stream; frames are made at `rate` (none at 0).
    void run(double seconds, double rate, double readEvery = 0.1, double lateBy = 0.05) {
        std::uniform_real_distribution<double> late(0, lateBy), timer(0, timerLate);
        const double end = now + seconds;
        if (rate > 0)
            nextFrame = std::max(nextFrame, now);
        for (;;) {
            const std::optional<double> due = packets.nextSendTime();
            const double sendAt = due ? std::max(now, *due + timer(random)) : INFINITY;
            now = std::min(sendAt, nextRead);
            if (now >= end) {
                now = end;
                return;
            }
            if (now == sendAt) {
                ASSERT_TRUE(
                    packets.sendDue(now, [&](const QByteArray& p) { sequences.push_back(sequenceOf(p)); }));
                sentAt.push_back(now);
                continue;
            }
            read(rate);
            readBase += readEvery;
            nextRead = std::max(now, readBase + late(random));
        }
    }
    // A read: every frame made at `rate` by now is queued.
    void read(double rate) {
        const QByteArray frame(1024, '\0');
        for (; rate > 0 && nextFrame <= now; nextFrame += 512 / rate) {
            packets.pacing.setRate(statedRate);
            packets.append(512, frame, now);
            madeAt.push_back(nextFrame);
            queuedAt.push_back(now);
        }
        longestQueue = std::max(longestQueue, packets.streamingDataMBsReadyToSend.size());
    }
    // The program does nothing for `seconds`: no read, no send.
    void stall(double seconds) {
        now += seconds;
        readBase = now;
        nextRead = now;
    }
    // The network holds the frames back for `seconds` while the receiver goes on making them at
    // `rate` and the program goes on sending; then one read gets them all at once.
    void hiccup(double seconds, double rate) {
        readBase = now + seconds;
        nextRead = readBase;
        run(seconds, rate);
        read(rate);
    }

    // Checks the gaps between the packets sent from `first` to `last` (indexes into sentAt)
    // against the goals for a steady stream of 512/rate s packets.
    void expectSteady(size_t first, size_t last, double rate) const {
        ASSERT_LT(first + 10, last);
        ASSERT_LE(last, sentAt.size());
        std::vector<double> gaps;
        for (size_t i = first + 1; i < last; ++i)
            gaps.push_back(sentAt[i] - sentAt[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        EXPECT_NEAR(gaps[gaps.size() / 2], 512 / rate, 0.005) << "median gap";
        EXPECT_LT(gaps.back(), 0.065) << "largest gap";
        EXPECT_GE(gaps.front(), 0.005) << "smallest gap";
    }
    void expectInOrderAndWhole() const {
        EXPECT_EQ(packets.droppedPackets, 0u);
        for (size_t i = 0; i < sequences.size(); ++i)
            ASSERT_EQ(sequences[i], static_cast<int>(i & 0xFFFF)) << i;
        for (size_t i = 0; i < sentAt.size(); ++i)
            ASSERT_GE(sentAt[i], queuedAt[i]) << i;
    }
};

} // namespace

TEST(StreamPacing, FramesInBatchesLeaveAtTheStreamsOwnPace) {
    const struct {
        const char* what;
        double readEvery, lateBy;
    } cases[] = {
        {"reads every 100 ms, up to 50 ms late: 2 or 3 frames a read", 0.1, 0.05},
        {"reads every 150 ms on the dot: 3 or 4 frames a read", 0.15, 0.0},
        {"reads every 20 ms, up to 130 ms late", 0.02, 0.13},
        {"every frame read as it comes", 0.0005, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacedStream stream;
        stream.run(120, 12000, c.readEvery, c.lateBy);
        ASSERT_GT(stream.sentAt.size(), 2700u);
        stream.expectSteady(0, stream.sentAt.size(), 12000);
        stream.expectInOrderAndWhole();
        // The hold-back is small: a few packets wait at most.
        EXPECT_LE(stream.longestQueue, 9u);
        double longestWait = 0;
        for (size_t i = 100; i < stream.sentAt.size(); ++i)
            longestWait = std::max(longestWait, stream.sentAt[i] - stream.madeAt[i]);
        EXPECT_LT(longestWait, 0.36);
    }
}

TEST(StreamPacing, AStreamThatStopsStartsAfreshWithItsHoldBack) {
    PacedStream stream;
    stream.run(20, 12000);
    const size_t beforeStop = stream.madeAt.size();
    stream.run(3, 0);
    ASSERT_EQ(stream.sentAt.size(), beforeStop) << "the queue runs out at the stream's pace";
    stream.run(20, 12000);

    stream.expectSteady(0, beforeStop, 12000);
    stream.expectSteady(beforeStop, stream.sentAt.size(), 12000);
    stream.expectInOrderAndWhole();
    EXPECT_GT(stream.sentAt[beforeStop] - stream.sentAt[beforeStop - 1], 3.0);
    // The first packet after the pause waits the hold-back, not less and not much more.
    EXPECT_GE(stream.sentAt[beforeStop] - stream.queuedAt[beforeStop], StreamPacing::kHoldBack);
    EXPECT_LT(stream.sentAt[beforeStop] - stream.queuedAt[beforeStop], StreamPacing::kHoldBack + 0.002);
}

TEST(StreamPacing, AReceiverClockOffItsNominalRateNeitherFillsNorEmptiesTheQueue) {
    for (const double rate : {12000 * 1.005, 12000 * 0.995, 12000 * 1.0002}) {
        SCOPED_TRACE(rate);
        PacedStream stream;
        stream.run(30 * 60, rate);
        ASSERT_GT(stream.sentAt.size(), 41000u);
        stream.expectSteady(0, stream.sentAt.size(), rate);
        stream.expectInOrderAndWhole();
        EXPECT_LE(stream.longestQueue, 9u);
        // Over the last minute the trim holds the pace of the receiver.
        const size_t lastMinute = stream.sentAt.size() - static_cast<size_t>(60 * rate / 512);
        const double pace = (stream.sentAt.back() - stream.sentAt[lastMinute]) /
                            static_cast<double>(stream.sentAt.size() - 1 - lastMinute);
        EXPECT_NEAR(pace, 512 / rate, 0.0001);
    }
}

TEST(StreamPacing, AfterAStallTheQueueCatchesUpWithoutABurst) {
    PacedStream stream;
    stream.run(10, 12000);
    const size_t beforeStall = stream.sentAt.size();
    stream.stall(0.4);
    stream.run(20, 12000);
    stream.expectInOrderAndWhole();
    for (size_t i = beforeStall + 1; i < stream.sentAt.size(); ++i)
        ASSERT_GE(stream.sentAt[i] - stream.sentAt[i - 1], 0.5 * 512 / 12000 - 1e-9) << i;
    // Back at the stream's pace within a few seconds.
    const size_t settled = beforeStall + static_cast<size_t>(5 * 12000 / 512);
    stream.expectSteady(settled, stream.sentAt.size(), 12000);
}

TEST(StreamPacing, TheStreamGoesOnWhateverRateIsStated) {
    // Ten minutes of frames read in batches of two or three, paced for a stated rate off the
    // real one. Within kMaxTrim the pacing follows the real rate; beyond it (stated too low:
    // packets pile up) it takes up the present again as often as it must.
    const struct {
        const char* what; // stated/real
        double stated, real;
    } cases[] = {
        {"1.0", 12000, 12000},
        {"0.985", 11820, 12000},
        {"1.015", 12180, 12000},
        {"0.95", 11400, 12000},
        {"1.05", 12600, 12000},
        {"12001/20250: not yet stated", 12001, 20250},
        {"1000/12000: the lowest rate taken, a period beyond kFarAhead", 1000, 12000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacedStream stream;
        stream.statedRate = c.stated;
        stream.timerLate = 0; // the sends as the pacing times them
        stream.run(600, c.real);
        const StreamPackets& packets = stream.packets;

        // Packets still leave at the end, at no less than the pace of the slower rate (or one
        // every kFarAhead when the stated period is longer).
        const double end = stream.now;
        const auto lastTen = std::count_if(stream.sentAt.begin(), stream.sentAt.end(),
                                           [&](double t) { return t >= end - 10; });
        const double slower = std::min(c.stated, c.real);
        const double pace = std::min(512 / slower, StreamPacing::kFarAhead);
        EXPECT_GE(static_cast<double>(lastTen), 0.9 * 10 / pace);
        EXPECT_LE(stream.longestQueue, StreamPackets::kQueueBound);
        // Every packet is sent or counted as dropped, and none goes out of order.
        EXPECT_EQ(stream.madeAt.size(),
                  stream.sentAt.size() + packets.droppedPackets + packets.streamingDataMBsReadyToSend.size());
        for (size_t i = 1; i < stream.sequences.size(); ++i)
            ASSERT_GT(stream.sequences[i], stream.sequences[i - 1]) << i;
        if (c.stated < c.real * (1 - StreamPacing::kMaxTrim)) {
            EXPECT_GT(packets.reanchors, 0u);
        }

        if (std::abs(c.stated / c.real - 1) <= 0.015 + 1e-9) {
            EXPECT_EQ(packets.reanchors, 0u);
            stream.expectInOrderAndWhole();
            // After the start-up (the trim settles within about 20 s) every packet leaves a
            // trimmed period after the one before, to a microsecond.
            const double period = 512 / c.stated;
            double worst = 0;
            for (size_t i = 1; i < stream.sentAt.size(); ++i)
                if (stream.sentAt[i - 1] >= 30)
                    worst = std::max(worst, std::abs(stream.sentAt[i] - stream.sentAt[i - 1] - period));
            EXPECT_LE(worst, StreamPacing::kMaxTrim * period + 1e-6);
        }
    }
}

TEST(StreamPacing, AfterANetworkHiccupTheBacklogLeavesAtUpToTwiceThePace) {
    // A minute of steady stream, then the network holds the frames back and hands them over
    // at once, then 500 s more. Every packet is sent, unless the backlog is more than the queue
    // holds; the backlog leaves no faster than one packet every half period; each packet is back
    // at its place in the stream (within 20 ms of the delay it had before) no later than the
    // hiccup's length + 5 s after the burst, and from then on the hold-back is whole and the
    // packets leave a trimmed period apart.
    const struct {
        const char* what;
        double hiccup, stated, real;
        bool overflows;
    } cases[] = {
        {"0.3 s", 0.3, 12000, 12000, false},
        {"2 s", 2, 12000, 12000, false},
        {"5 s", 5, 12000, 12000, false},
        {"3 s, the receiver's clock 0.5 % slow", 3, 12000, 11940, false},
        {"2 s, the receiver's clock 1.5 % fast", 2, 12000, 12180, false},
        {"8 s at 20250/s: more than the queue holds", 8, 20250, 20250, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacedStream stream;
        stream.statedRate = c.stated;
        stream.timerLate = 0; // the sends as the pacing times them
        stream.run(60, c.real);
        ASSERT_FALSE(stream.sentAt.empty());
        const size_t beforeHiccup = stream.sentAt.size();
        const double delayBefore = stream.sentAt.back() - stream.madeAt[beforeHiccup - 1];
        stream.hiccup(c.hiccup, c.real);
        const double burst = stream.now;
        stream.run(500, c.real);
        ASSERT_LT(stream.madeAt.size(), 65536u); // a sequence number tells which packet was sent
        if (c.overflows) {
            EXPECT_EQ(stream.packets.reanchors, 1u);
            EXPECT_GT(stream.packets.droppedPackets, 0u);
            for (size_t i = 1; i < stream.sequences.size(); ++i)
                ASSERT_GT(stream.sequences[i], stream.sequences[i - 1]) << i;
        } else {
            stream.expectInOrderAndWhole();
            EXPECT_EQ(stream.packets.reanchors, 0u);
        }
        ASSERT_GT(stream.sentAt.size(), beforeHiccup + static_cast<size_t>(490 * c.real / 512));
        const auto made = [&](size_t sent) { return stream.madeAt[stream.sequences[sent]]; };
        const auto queued = [&](size_t sent) { return stream.queuedAt[stream.sequences[sent]]; };

        const double period = 512 / c.stated;
        double shortestGap = INFINITY;
        for (size_t i = beforeHiccup; i < stream.sentAt.size(); ++i)
            shortestGap = std::min(shortestGap, stream.sentAt[i] - stream.sentAt[i - 1]);
        EXPECT_GE(shortestGap, period / 2 - 1e-9);

        // From the hiccup's length + 5 s after the burst on, every packet is back at its place
        // in the stream, and leaves a trimmed period after the one before.
        const auto settled = static_cast<size_t>(
            std::lower_bound(stream.sentAt.begin(), stream.sentAt.end(), burst + c.hiccup + 5) -
            stream.sentAt.begin());
        double worstDelay = 0, worstGap = 0;
        for (size_t i = settled; i < stream.sentAt.size(); ++i) {
            worstDelay = std::max(worstDelay, std::abs(stream.sentAt[i] - made(i) - delayBefore));
            if (i > settled)
                worstGap = std::max(worstGap, std::abs(stream.sentAt[i] - stream.sentAt[i - 1] - period));
        }
        EXPECT_LE(worstDelay, 0.02);
        EXPECT_LE(worstGap, StreamPacing::kMaxTrim * period + 1e-6);
        // And the hold-back is whole again: in every 5 s the packets that came soonest wait it.
        const auto stretch = static_cast<size_t>(5 / period);
        double leastHeld = INFINITY, mostHeld = 0;
        for (size_t from = settled; from + stretch <= stream.sentAt.size(); from += stretch) {
            double held = 0;
            for (size_t i = from; i < from + stretch; ++i)
                held = std::max(held, stream.sentAt[i] - queued(i));
            leastHeld = std::min(leastHeld, held);
            mostHeld = std::max(mostHeld, held);
        }
        EXPECT_NEAR(leastHeld, StreamPacing::kHoldBack, 0.02);
        EXPECT_NEAR(mostHeld, StreamPacing::kHoldBack, 0.02);
    }
}

namespace {

// A stream in simulated time whose reads keep a fixed beat: the receiver makes a frame every
// 512/rate s, and the program reads its socket as every `perRead`-th frame is made (`phase`
// picks which), taking every frame made since. Each packet leaves exactly at its time. During a
// network hiccup no read comes; the read at its end (the burst) takes everything made by then,
// and the beat goes on.
struct BeatStream {
    struct Hiccup {
        double burst, length;
    };
    StreamPackets packets;
    double period;
    size_t perRead, phase;
    std::vector<Hiccup> hiccups; // in time order
    double now = 0;
    size_t made = 0; // frames made and queued so far
    size_t beat;     // the frame whose making brings the next beat's read
    size_t hiccupsDone = 0;
    std::vector<double> sentAt; // by sequence number: the stream never gets near 65536 packets
    bool inOrder = true;

    BeatStream(double rate, size_t perRead, size_t phase, std::vector<Hiccup> hiccups = {})
        : period(512 / rate), perRead(perRead), phase(phase), hiccups(std::move(hiccups)), beat(phase) {
        packets.start();
        packets.pacing.setRate(12000);
    }
    double frameTime(size_t frame) const { return static_cast<double>(frame) * period; }
    // The beat read's frame from `frame` on, passed over while a hiccup holds the frames back.
    size_t beatFrom(size_t frame) const {
        for (;; frame += perRead) {
            const double t = frameTime(frame);
            if (std::none_of(hiccups.begin(), hiccups.end(),
                             [&](const Hiccup& h) { return t >= h.burst - h.length && t < h.burst; }))
                return frame;
        }
    }
    void run(double until) {
        const QByteArray frame(1024, '\0');
        for (;;) {
            beat = beatFrom(beat);
            const bool burst = hiccupsDone < hiccups.size() && hiccups[hiccupsDone].burst < frameTime(beat);
            const double read = burst ? hiccups[hiccupsDone].burst : frameTime(beat);
            const std::optional<double> send = packets.nextSendTime();
            if (send && *send <= read) {
                if (*send >= until)
                    return;
                now = std::max(now, *send);
                packets.sendDue(now, [&](const QByteArray& p) {
                    inOrder = inOrder && sequenceOf(p) == static_cast<int>(sentAt.size());
                    sentAt.push_back(now);
                });
                continue;
            }
            if (read >= until)
                return;
            now = read;
            for (; frameTime(made) <= now; ++made)
                packets.append(512, frame, now);
            if (burst)
                ++hiccupsDone;
            else
                beat += perRead;
        }
    }
};

} // namespace

TEST(StreamPacing, AfterAShortNetworkHiccupEveryPacketIsBackAtItsPlaceInTheStream) {
    // A minute of steady stream, read on a fixed beat, then the network holds the frames back and
    // hands them over at once, at any moment of a read interval; or ten short hiccups 15 s apart.
    // From the last burst + the hiccup's length + 1 s on, every packet leaves within 3 ms of its
    // time in the same stream without the hiccup: whatever the late packets moved the times on by
    // is made up, and the lasting trim has learnt nothing from them. None is dropped, none leaves
    // less than half a period after the one before.
    struct Row {
        double rate;
        size_t perRead, phase;
        std::vector<BeatStream::Hiccup> hiccups;
    };
    std::vector<Row> rows;
    for (const double rate : {12000.0, 12000 * 0.985, 12000 * 1.015})
        for (const size_t perRead : {1u, 3u, 4u}) {
            const double interval = static_cast<double>(perRead) * 512 / rate;
            // The first beat at or after 60 s.
            const double beat = std::ceil(60 / interval) * interval;
            for (int point = 0; point < 16; ++point) {
                // The burst at 16 points spread evenly over a read interval: where it falls
                // between two frames decides how late the first packets are, and how much of
                // the backlog the burst itself shows.
                const double burst = beat + (point + 0.5) / 16 * interval;
                const size_t phase = static_cast<size_t>(point) % perRead;
                for (const double length : {0.05, 0.1, 0.25, 0.5, 2.0})
                    rows.push_back({rate, perRead, phase, {{burst, length}}});
            }
            std::vector<BeatStream::Hiccup> repeated;
            for (int i = 0; i < 10; ++i)
                repeated.push_back({beat + 15 * i + (0.1 + 0.085 * i) * interval, 0.25});
            rows.push_back({rate, perRead, 0, repeated});
        }

    for (const Row& row : rows) {
        const BeatStream::Hiccup& last = row.hiccups.back();
        std::ostringstream what;
        what << row.rate << "/s, " << row.perRead << " frames a read (phase " << row.phase << "), "
             << row.hiccups.size() << " hiccup(s) of " << last.length << " s, the last burst at "
             << last.burst << " s";
        SCOPED_TRACE(what.str());
        const double end = last.burst + 45;
        BeatStream steady(row.rate, row.perRead, row.phase);
        steady.run(end);
        BeatStream stream(row.rate, row.perRead, row.phase, row.hiccups);
        stream.run(end);

        EXPECT_EQ(stream.packets.droppedPackets, 0u);
        EXPECT_EQ(stream.packets.reanchors, 0u);
        EXPECT_TRUE(stream.inOrder);
        const double period = 512.0 / 12000;
        double shortestGap = INFINITY;
        for (size_t i = 1; i < stream.sentAt.size(); ++i)
            shortestGap = std::min(shortestGap, stream.sentAt[i] - stream.sentAt[i - 1]);
        EXPECT_GE(shortestGap, period / 2 - 1e-9);

        const double from = last.burst + last.length + 1;
        size_t compared = 0;
        double worst = 0, worstAt = 0;
        for (size_t i = 0; i < std::min(stream.sentAt.size(), steady.sentAt.size()); ++i)
            if (stream.sentAt[i] >= from) {
                ++compared;
                const double off = std::abs(stream.sentAt[i] - steady.sentAt[i]);
                if (off > worst) {
                    worst = off;
                    worstAt = stream.sentAt[i] - last.burst;
                }
            }
        EXPECT_GT(compared, static_cast<size_t>(40 * row.rate / 512));
        EXPECT_LE(worst, 0.003) << "worst " << worst * 1000 << " ms off, " << worstAt
                                << " s after the last burst";
    }
}
