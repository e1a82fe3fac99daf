#include "audio/StreamPackets.h"

#include <algorithm>
#include <cstring>

namespace vp {

void StreamPackets::start() {
    streamingDataMB = QByteArray(kPacketBytes, '\0');
    streamingDataMBCurrentLength = 0;
    streamingSequenceLSB = 0;
    streamingSequenceMSB = 0;
}

void StreamPackets::append(int64_t count, QByteArrayView samples) {
    int64_t bytes = 2 * std::clamp<int64_t>(count, 0, samples.size() / 2);
    if (bytes == 0)
        return;
    if (streamingDataMB.size() != kPacketBytes) { // never started: begin a packet anyway
        streamingDataMB = QByteArray(kPacketBytes, '\0');
        streamingDataMBCurrentLength = 0;
    }
    const char* from = samples.data();
    while (bytes > 0) {
        const int64_t n = std::min(bytes, kSampleBytes - streamingDataMBCurrentLength);
        std::memcpy(streamingDataMB.data() + streamingDataMBCurrentLength, from, static_cast<size_t>(n));
        streamingDataMBCurrentLength += n;
        from += n;
        bytes -= n;
        if (streamingDataMBCurrentLength >= kSampleBytes)
            closePacket();
    }
}

void StreamPackets::closePacket() {
    char* p = streamingDataMB.data();
    // A reused block still holds its last packet: every byte past the samples is written.
    p[1026] = 0;
    p[1027] = 0;
    p[1024] = static_cast<char>(streamingSequenceLSB & 0xFF);
    p[1025] = static_cast<char>(streamingSequenceMSB & 0xFF);
    if (++streamingSequenceLSB == 256) {
        streamingSequenceLSB = 0;
        if (++streamingSequenceMSB == 256)
            streamingSequenceMSB = 0;
    }
    streamingDataMBsReadyToSend.push_back(std::move(streamingDataMB));
    if (streamingDataMBsReadyToSend.size() > kQueueBound) {
        streamingDataMBsUsed.push_back(std::move(streamingDataMBsReadyToSend.front()));
        streamingDataMBsReadyToSend.pop_front();
        ++droppedPackets;
    }
    if (!streamingDataMBsUsed.empty()) {
        streamingDataMB = std::move(streamingDataMBsUsed.front());
        streamingDataMBsUsed.pop_front();
    } else {
        streamingDataMB = QByteArray(kPacketBytes, '\0');
    }
    streamingDataMBCurrentLength = 0;
}

void StreamPackets::sendQueued(const std::function<void(const QByteArray&)>& send) {
    while (!streamingDataMBsReadyToSend.empty()) {
        QByteArray packet = std::move(streamingDataMBsReadyToSend.front());
        streamingDataMBsReadyToSend.pop_front();
        send(packet);
        streamingDataMBsUsed.push_back(std::move(packet));
    }
}

} // namespace vp
