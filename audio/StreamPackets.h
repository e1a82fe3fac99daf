#pragma once
// The UDP audio stream's packets: the samples of every sound block, cut every 512 samples into
// 1028-byte packets (1024 bytes of samples exactly as the block holds them, a 16-bit
// little-endian sequence number, two zero bytes), queued until the 20 ms sender takes them.
//
// Sent packets' blocks go to a pool and are reused as later open packets. The queue holds at
// most kQueueBound packets: beyond that the oldest is dropped, and the gap shows in the
// sequence numbers the receiving program sees.

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <deque>
#include <functional>

namespace vp {

class StreamPackets {
public:
    static constexpr int64_t kPacketBytes = 1028;
    static constexpr int64_t kSampleBytes = 1024; // 512 samples
    static constexpr size_t kQueueBound = 256;    // about 11 s at 12000 samples/s

    // A new empty open packet and the sequence back to 0; queue and pool keep their blocks.
    void start();
    // Appends the first `count` 16-bit samples of `samples` (no more than it holds), queueing
    // each packet that fills.
    void append(int64_t count, QByteArrayView samples);
    // Hands every queued packet to `send`, oldest first, once each, then pools its block.
    void sendQueued(const std::function<void(const QByteArray&)>& send);

    // The open packet (1028 bytes once started), its fill level in bytes (even, 0..1022
    // between calls), the next packet's sequence number as two bytes, the queue and the pool.
    QByteArray streamingDataMB;
    int64_t streamingDataMBCurrentLength = 0;
    int64_t streamingSequenceLSB = 0;
    int64_t streamingSequenceMSB = 0;
    std::deque<QByteArray> streamingDataMBsReadyToSend;
    std::deque<QByteArray> streamingDataMBsUsed;
    // Packets dropped from a full queue since the panel was made.
    uint64_t droppedPackets = 0;

private:
    void closePacket();
};

} // namespace vp
