/*
 * FrameRing is a circular byte buffer with a write index and a read index, growing its storage on
 * demand. Bytes go in through Append or through WriteArea then Commit, and come out through
 * ReadAheadBytesFromInputBuffer, GetBytesFromInputBuffer and Skip. readFrame peeks at a frame's
 * header without consuming it and takes the frame only once all of it is unread, so an Incomplete
 * result leaves the ring as it was. clientFrame and commandPayload build outgoing masked frames of
 * at most 125 payload bytes.
 */
#include "protocol/WebsocketFrames.h"

#include <algorithm>
#include <cstring>

namespace vp {

int64_t FrameRing::BytesInInputBuffer() const {
    // A write index behind the read index means the unread bytes wrap past the end: capacity
    // 16384, input 10 and output 16380 give 10 - 16380 + 16384 = 14.
    int64_t unread = inputDataFifoMBInput - inputDataFifoMBOutput;
    if (unread < 0)
        unread += capacity_;
    return unread;
}

void FrameRing::grow() {
    // Sizes run 16384, 32768, 65536 and so on, capped at kSize.
    const int64_t capacity = capacity_ == 0 ? kInitialSize : std::min(2 * capacity_, kSize);
    auto storage = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(capacity));
    const int64_t unread = BytesInInputBuffer();
    // Copied out of the old storage while capacity_ still describes it; capacity_ and the indices
    // change only afterwards, so wrapped bytes are read correctly.
    if (unread > 0)
        ReadAheadBytesFromInputBuffer(0, unread, storage.get());
    inputDataFifoMB = std::move(storage);
    capacity_ = capacity;
    inputDataFifoMBOutput = 0;
    inputDataFifoMBInput = unread;
}

int64_t FrameRing::Append(const char* data, int64_t n) {
    int64_t taken = 0;
    while (taken < n) {
        int64_t length = 0;
        char* area = WriteArea(length);
        // No room means the ring is full at its bound: the rest is refused, and the returned count
        // falls short of n.
        if (length == 0)
            break;
        const int64_t part = std::min(length, n - taken);
        std::memcpy(area, data + taken, static_cast<size_t>(part));
        Commit(part);
        taken += part;
    }
    return taken;
}

char* FrameRing::WriteArea(int64_t& length) {
    // The storage keeps one slot free before the read index (a full ring stays
    // distinguishable from an empty one); when only that slot is left it grows, up to the
    // bound.
    if (BytesInInputBuffer() >= capacity_ - 1 && capacity_ < kSize)
        grow();
    // Contiguous room up to the end of the storage, and never onto the last free slot.
    const int64_t toEnd = capacity_ - inputDataFifoMBInput;
    // With fresh 16384-byte storage and nothing unread, toEnd is 16384 and the free room 16383, so
    // length is 16383; the first call on a ring without storage grows it first.
    length = std::min(toEnd, capacity_ - 1 - BytesInInputBuffer());
    return inputDataFifoMB.get() + inputDataFifoMBInput;
}

void FrameRing::Commit(int64_t n) {
    inputDataFifoMBInput += n;
    // One wrap is enough as long as n does not exceed the length WriteArea gave.
    if (inputDataFifoMBInput >= capacity_)
        inputDataFifoMBInput -= capacity_;
}

bool FrameRing::ReadAheadBytesFromInputBuffer(int64_t offset, int64_t n, char* out) const {
    if (offset < 0 || n < 0 || offset + n > BytesInInputBuffer())
        return false;
    if (n == 0)
        return true;
    // Since offset + n is at most the unread count, the start wraps at most once.
    int64_t start = inputDataFifoMBOutput + offset;
    if (start >= capacity_)
        start -= capacity_;
    // A copy that crosses the end of the storage takes the tail first, then the rest from the
    // start.
    const int64_t first = std::min(n, capacity_ - start);
    std::memcpy(out, inputDataFifoMB.get() + start, static_cast<size_t>(first));
    if (first < n)
        std::memcpy(out + first, inputDataFifoMB.get(), static_cast<size_t>(n - first));
    return true;
}

bool FrameRing::GetBytesFromInputBuffer(int64_t n, char* out) {
    if (!ReadAheadBytesFromInputBuffer(0, n, out))
        return false;
    // Consumes only after a successful copy, so a failed call changes nothing.
    Skip(n);
    return true;
}

void FrameRing::Skip(int64_t n) {
    inputDataFifoMBOutput += n;
    if (inputDataFifoMBOutput >= capacity_)
        inputDataFifoMBOutput -= capacity_;
}

FrameKind readFrame(FrameRing& ring, QByteArray& tag, QByteArray& body, QByteArray& pingPayload) {
    const int64_t unread = ring.BytesInInputBuffer();
    if (unread < 2)
        return FrameKind::Incomplete;
    unsigned char head[10];
    ring.ReadAheadBytesFromInputBuffer(0, 2, reinterpret_cast<char*>(head));
    // Two zero bytes are consumed on their own as padding.
    if (head[0] == 0 && head[1] == 0) {
        ring.Skip(2);
        return FrameKind::Padding;
    }
    const int opcode = head[0] & 0x0F;
    const bool masked = (head[1] & 0x80) != 0;
    const int length7 = head[1] & 0x7F;
    // A 7-bit length of 126 means 2 length bytes follow, and 127 means 8, both most significant
    // first.
    const int extended = length7 == 126 ? 2 : (length7 == 127 ? 8 : 0);
    if (unread < 2 + extended)
        return FrameKind::Incomplete;
    uint64_t payload = static_cast<uint64_t>(length7);
    if (extended > 0) {
        ring.ReadAheadBytesFromInputBuffer(2, extended, reinterpret_cast<char*>(head + 2));
        payload = 0;
        for (int i = 0; i < extended; ++i)
            payload = (payload << 8) | head[2 + i];
    }
    const int64_t headerBytes = 2 + extended + (masked ? 4 : 0);
    // A 64-bit length with its top bit set is not a length at all; anything that could never
    // fit the ring behind its header would stall the connection for good.
    if (payload > static_cast<uint64_t>(FrameRing::kMaxUnread - headerBytes))
        return FrameKind::Invalid;
    // The check above caps total at kMaxUnread: with an unmasked 8-byte length, headerBytes is 10
    // and the payload at most 1048565.
    const int64_t total = headerBytes + static_cast<int64_t>(payload);
    if (unread < total)
        return FrameKind::Incomplete;
    // Nothing is consumed before this point; the header and any masking key go together.
    ring.Skip(headerBytes);
    const int64_t length = static_cast<int64_t>(payload);
    if (opcode == 9) {
        pingPayload.resize(length);
        // The whole frame is unread, so these reads cannot fall short.
        ring.GetBytesFromInputBuffer(length, pingPayload.data());
        return FrameKind::Ping;
    }
    // A payload under 3 bytes goes entirely to the tag, leaving the body empty.
    const int64_t tagLength = std::min<int64_t>(3, length);
    tag.resize(tagLength);
    ring.GetBytesFromInputBuffer(tagLength, tag.data());
    body.resize(length - tagLength);
    ring.GetBytesFromInputBuffer(length - tagLength, body.data());
    return FrameKind::Message;
}

QByteArray clientFrame(uint8_t firstByte, QByteArrayView payload, uint32_t maskKey) {
    const qsizetype n = std::min<qsizetype>(payload.size(), kMaxClientPayload);
    // Two header bytes, four key bytes, then the payload.
    QByteArray frame(n + 6, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(frame.data());
    out[0] = firstByte;
    // n is at most 125, so it fits in the 7 bits below the mask bit 0x80.
    out[1] = static_cast<unsigned char>(0x80 + n);
    const unsigned char key[4] = {
        static_cast<unsigned char>(maskKey >> 24), static_cast<unsigned char>(maskKey >> 16),
        static_cast<unsigned char>(maskKey >> 8), static_cast<unsigned char>(maskKey)};
    std::memcpy(out + 2, key, 4);
    const auto* in = reinterpret_cast<const unsigned char*>(payload.data());
    for (qsizetype i = 0; i < n; ++i)
        out[6 + i] = in[i] ^ key[i % 4];
    return frame;
}

QByteArray commandPayload(QStringView text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= kMaxClientPayload)
        return bytes;
    qsizetype cut = kMaxClientPayload;
    // Step back over continuation bytes (10xxxxxx) so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

} // namespace vp
