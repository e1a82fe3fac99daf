#pragma once
// WebSocket framing of a receiver connection, free of sockets: the bounded receive ring, the
// reader that cuts frames out of it, and the writer of client frames.
//
// What the receiver sends: binary frames, unmasked, FIN set, with 16-bit extended lengths for
// every sound and waterfall frame and 64-bit lengths for large configuration messages; now and
// then an empty ping after a quiet spell. What a client must send: every frame masked with a
// fresh random 4-byte key.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <cstdint>
#include <memory>

namespace vp {

// The receive ring: at most 1,048,575 unread bytes (a ring filled completely would look
// empty). Its storage starts small and doubles, up to 1,048,576 bytes, only when the unread
// bytes need it: a connection that streams sound or waterfall frames keeps a few kilobytes,
// and only a frame as large as the bound takes the whole. Bytes are only ever added where
// there is room: unread bytes are never overwritten.
class FrameRing {
public:
    static constexpr int64_t kSize = 1048576;
    static constexpr int64_t kMaxUnread = kSize - 1;
    // The storage the first byte brings (none before it).
    static constexpr int64_t kInitialSize = 16384;

    FrameRing() = default;

    // Unread bytes.
    int64_t BytesInInputBuffer() const;
    // Room for new bytes.
    int64_t FreeSpace() const { return kMaxUnread - BytesInInputBuffer(); }
    // Appends as many of the n bytes as fit; returns how many were taken.
    int64_t Append(const char* data, int64_t n);
    // The largest contiguous free area at the write index (for reading a socket straight into
    // the ring), the storage grown first when it is full; Commit(n) then marks n bytes of it
    // written.
    char* WriteArea(int64_t& length);
    void Commit(int64_t n);
    // Copies n unread bytes starting `offset` bytes after the read index; false (and nothing
    // copied) when fewer than offset + n bytes are unread. Consumes nothing.
    bool ReadAheadBytesFromInputBuffer(int64_t offset, int64_t n, char* out) const;
    // Copies and consumes n unread bytes; false (and nothing changed) when fewer are unread.
    bool GetBytesFromInputBuffer(int64_t n, char* out);
    // Consumes n unread bytes without copying them (n must not exceed the unread count).
    void Skip(int64_t n);
    // Drops every unread byte.
    void Clear() { inputDataFifoMBOutput = inputDataFifoMBInput; }
    // Bytes of storage held now.
    int64_t Capacity() const { return capacity_; }

private:
    // Doubles the storage (the first time: kInitialSize), the unread bytes moved to its start.
    void grow();

    std::unique_ptr<char[]> inputDataFifoMB;
    int64_t capacity_ = 0;
    int64_t inputDataFifoMBInput = 0;  // write index
    int64_t inputDataFifoMBOutput = 0; // read index
};

// What one attempt to read a frame found.
enum class FrameKind {
    Incomplete, // not all of the next frame has arrived; nothing consumed
    Message,    // a frame carrying a message: tag and body were written
    Ping,       // a ping: consumed, its payload is in pingPayload; answer it with a pong
    Padding,    // a two-byte all-zero header: consumed, nothing else
    Invalid,    // a declared length that can never fit the ring: the stream cannot go on
};

struct FrameHeader {
    int opcode = 0;
    bool masked = false;
    int64_t headerBytes = 0;   // 2 + extended length + masking key
    uint64_t payloadBytes = 0; // as declared
};

// Reads the next frame from the ring. A message frame (any opcode but ping) gives its first 3
// payload bytes (all of them when fewer) as tag and the rest as body; a masking key on an
// incoming frame is skipped and the payload used as it came. tag and body are written only for
// a Message and reuse their storage (no allocation once they are large enough).
FrameKind readFrame(FrameRing& ring, QByteArray& tag, QByteArray& body, QByteArray& pingPayload);

// The largest payload a client frame carries: the 7-bit length field without extension.
constexpr int kMaxClientPayload = 125;

// First bytes of the client frames: binary data, pong and close, FIN set.
constexpr uint8_t kClientBinaryFrame = 0x82;
constexpr uint8_t kClientPongFrame = 0x8A;
constexpr uint8_t kClientCloseFrame = 0x88;

// A client frame: first byte, 0x80 + n, the 4 key bytes (most significant first), then the
// payload XOR key[i % 4]. Payloads longer than 125 bytes are cut to their first 125.
QByteArray clientFrame(uint8_t firstByte, QByteArrayView payload, uint32_t maskKey);

// The bytes of a command text: UTF-8, cut to at most 125 bytes on a character boundary.
QByteArray commandPayload(QStringView text);

} // namespace vp
