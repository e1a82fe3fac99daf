// The audio stream's packets: cut every 512 samples whatever the block sizes, numbered, queued
// until sent, blocks reused, the queue bounded.
#include "audio/StreamPackets.h"

#include <QtEndian>
#include <gtest/gtest.h>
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

std::vector<QByteArray> sendAll(StreamPackets& packets) {
    std::vector<QByteArray> sent;
    packets.sendQueued([&](const QByteArray& p) { sent.push_back(p); });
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
            packets.append(c.blocks[i], ramp(next, c.blocks[i]));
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
            packets.append(300, ramp(fed, 300));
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
        packets.append(1024, ramp(0, 1024));
        const std::vector<QByteArray> sent = sendAll(packets);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sequenceOf(sent[0]), c.first);
        EXPECT_EQ(sequenceOf(sent[1]), c.second);
    }
}

TEST(StreamPackets, StartingAgainKeepsTheQueueAndRestartsTheNumbers) {
    StreamPackets packets;
    packets.start();
    packets.append(700, ramp(0, 700));
    ASSERT_EQ(packets.streamingDataMBsReadyToSend.size(), 1u);
    packets.start();
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 0);
    EXPECT_EQ(packets.streamingDataMB, QByteArray(1028, '\0'));
    packets.append(512, ramp(1000, 512));
    const std::vector<QByteArray> sent = sendAll(packets);
    ASSERT_EQ(sent.size(), 2u);
    expectPacket(sent[0], 0, 0);
    expectPacket(sent[1], 1000, 0); // the 188 samples left open before the start are gone
}

TEST(StreamPackets, OddInputsChangeNothingOrAreCut) {
    StreamPackets packets;
    // No packet open yet: the first samples begin one.
    packets.append(3, ramp(0, 3));
    EXPECT_EQ(packets.streamingDataMB.size(), 1028);
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 6);
    packets.append(-5, ramp(3, 10));
    packets.append(0, ramp(3, 10));
    packets.append(10, QByteArrayView());
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 6);
    // A count beyond the block takes the block's whole samples only (not a spare byte).
    packets.append(1000, ramp(3, 4) + 'x');
    EXPECT_EQ(packets.streamingDataMBCurrentLength, 14);
    EXPECT_EQ(packets.streamingDataMB.left(14), ramp(0, 7));
}

TEST(StreamPackets, QueueHoldsAtMost256DroppingTheOldest) {
    StreamPackets packets;
    packets.start();
    // 300 packets while nothing sends.
    for (int i = 0; i < 300; ++i)
        packets.append(512, ramp(512 * i, 512));
    EXPECT_EQ(packets.streamingDataMBsReadyToSend.size(), StreamPackets::kQueueBound);
    EXPECT_EQ(packets.droppedPackets, 44u);
    // The backlog goes out oldest first; the first 44 numbers are missing.
    const std::vector<QByteArray> sent = sendAll(packets);
    ASSERT_EQ(sent.size(), 256u);
    for (size_t i = 0; i < sent.size(); ++i)
        expectPacket(sent[i], 512 * static_cast<int>(44 + i), static_cast<int>(44 + i));
    EXPECT_TRUE(sendAll(packets).empty());
}
