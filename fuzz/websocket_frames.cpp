// A receiver's byte stream through the receive ring, arriving in any cuts and starting
// anywhere in the ring (so frames wrap round its end): every frame the reader cuts out must be
// the one a plain reader of the same bytes, laid out flat, finds.
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "protocol/WebsocketFrames.h"

#include <memory>

using namespace vp;
using vp::fuzz::FuzzInput;

namespace {

struct Expected {
    FrameKind kind;
    int64_t bytes = 0; // consumed from the stream
    QByteArray tag, body, ping;
};

// The frame at the front of a flat stream, read the obvious way.
Expected plainRead(const QByteArray& s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.constData());
    if (s.size() < 2)
        return {FrameKind::Incomplete, 0, {}, {}, {}};
    if (b[0] == 0 && b[1] == 0)
        return {FrameKind::Padding, 2, {}, {}, {}};
    const int length7 = b[1] & 0x7F;
    const int extended = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
    if (s.size() < 2 + extended)
        return {FrameKind::Incomplete, 0, {}, {}, {}};
    unsigned __int128 payload = length7;
    if (extended) {
        payload = 0;
        for (int i = 0; i < extended; ++i)
            payload = payload * 256 + b[2 + i];
    }
    const int64_t header = 2 + extended + ((b[1] & 0x80) ? 4 : 0);
    if (payload + header > static_cast<unsigned __int128>(FrameRing::kMaxUnread))
        return {FrameKind::Invalid, 0, {}, {}, {}};
    const int64_t total = header + static_cast<int64_t>(payload);
    if (s.size() < total)
        return {FrameKind::Incomplete, 0, {}, {}, {}};
    const QByteArray data = s.mid(header, total - header);
    if ((b[0] & 0x0F) == 9)
        return {FrameKind::Ping, total, {}, {}, data};
    return {FrameKind::Message, total, data.left(3), data.mid(3), {}};
}

// An unmasked message frame of n payload bytes ("MSG" and filler), with the length form the
// receiver uses for its size.
QByteArray bulkFrame(int64_t n) {
    QByteArray frame("\x82", 1);
    if (n < 126) {
        frame.append(static_cast<char>(n));
    } else if (n < 65536) {
        frame.append('\x7E');
        frame.append(static_cast<char>(n >> 8)).append(static_cast<char>(n & 0xFF));
    } else {
        frame.append('\x7F');
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((n >> shift) & 0xFF));
    }
    return frame + QByteArray("MSG").left(n) + QByteArray(std::max<int64_t>(0, n - 3), 'x');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // A new ring for each input, empty, its indices moved some way into its storage (which
    // grows to hold the bytes that moved them), so that frames wrap round the storage's end and
    // the storage grows while unread bytes wrap.
    const auto owned = std::make_unique<FrameRing>();
    FrameRing& ring = *owned;
    {
        static const QByteArray filler(FrameRing::kSize, '\0');
        const int64_t start = in.choice() ? FrameRing::kSize - in.number(1, 4096) : in.number(0, 3 * 16384);
        ring.Skip(ring.Append(filler.constData(), start));
    }
    FUZZ_CHECK(ring.BytesInInputBuffer() == 0);
    // Sometimes a large configuration message comes first (up to 100 kB, 64-bit length beyond
    // 64 kB), in pieces 64 times the input's cuts.
    const QByteArray bulk = in.choice() ? bulkFrame(in.number(0, 100000)) : QByteArray();
    qsizetype bulkAt = 0;

    QByteArray flat; // the bytes in the ring, unread, laid out flat
    QByteArray tag, body, ping;
    while (bulkAt < bulk.size() || !in.empty()) {
        const auto cut = static_cast<size_t>(in.number(1, 1500));
        QByteArrayView piece;
        if (bulkAt < bulk.size()) {
            piece = QByteArrayView(bulk).sliced(bulkAt, std::min<qsizetype>(64 * cut, bulk.size() - bulkAt));
            bulkAt += piece.size();
        } else {
            piece = in.bytes(cut);
        }
        const int64_t taken = ring.Append(piece.data(), piece.size());
        FUZZ_CHECK(taken == piece.size()); // far less than the ring's bound
        flat.append(piece);
        for (;;) {
            const FrameKind kind = readFrame(ring, tag, body, ping);
            const Expected expected = plainRead(flat);
            FUZZ_CHECK(kind == expected.kind);
            if (kind == FrameKind::Incomplete || kind == FrameKind::Invalid) {
                FUZZ_CHECK(ring.BytesInInputBuffer() == flat.size()); // nothing consumed
                if (kind == FrameKind::Invalid)
                    return 0; // the connection ends here
                break;
            }
            if (kind == FrameKind::Message) {
                FUZZ_CHECK(tag == expected.tag);
                FUZZ_CHECK(body == expected.body);
            } else if (kind == FrameKind::Ping) {
                FUZZ_CHECK(ping == expected.ping);
            }
            flat.remove(0, expected.bytes);
            FUZZ_CHECK(ring.BytesInInputBuffer() == flat.size());
        }
    }
    return 0;
}
