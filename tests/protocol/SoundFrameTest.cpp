/*
 * Checks decodeSoundFrame, which splits a sound frame body into a header and 16-bit samples. The
 * header is kSoundHeaderBytes long, seven in these bodies, and holds flags, a sequence number and
 * an S-meter reading. The samples are written into the caller's span, and the header records how
 * many the body held. The tests cover byte orders, the squelch flag, and bodies that are short,
 * odd-sized or larger than the buffer. Bodies are built with the bytes helper.
 */
#include "protocol/SoundFrame.h"

#include <QByteArray>
#include <array>
#include <gtest/gtest.h>

#include "Bytes.h"

using namespace vp;

namespace {
using vp::test::bytes;
} // namespace

// The sequence is little-endian: 78 56 34 12 gives 0x12345678. The S-meter bytes are big-endian
// and read as value/10 - 127: 0x04F6 = 1270 gives 0.0, 0 gives -127.0, and 0x0219 = 537 gives
// -73.3. A header-only body still decodes, with zero samples.
TEST(SoundFrame, HeaderFieldsUseTheirOwnByteOrders) {
    struct Case {
        QByteArray header;
        int flags;
        quint32 sequence;
        double sMeter;
    } cases[] = {
        {bytes({0x05, 0x01, 0x00, 0x00, 0x00, 0x04, 0xF6}), 5, 1, 0.0},
        {bytes({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}), 0, 4294967295u, -127.0},
        {bytes({0x40, 0x78, 0x56, 0x34, 0x12, 0x02, 0x19}), 0x40, 0x12345678u, -73.3},
    };
    for (const Case& c : cases) {
        SoundFrameHeader h;
        std::array<int16_t, 4> out{};
        ASSERT_TRUE(decodeSoundFrame(c.header, h, out));
        EXPECT_EQ(h.flags, c.flags);
        EXPECT_EQ(h.sequence, c.sequence);
        EXPECT_NEAR(h.sMeter(), c.sMeter, 1e-9);
        EXPECT_EQ(h.sampleCount, 0);
    }
}

// Without flag 0x80 each sample's byte pair is swapped. With it, the bytes are copied as they
// come. Either way the same host-order values result.
TEST(SoundFrame, SamplesComeOutLittleEndianFromEitherOrder) {
    // The same three values, big-endian (a receiver's default) and little-endian (flag 0x80).
    const QByteArray bigEndian =
        bytes({0x00, 1, 0, 0, 0, 0, 0}) + bytes({0x01, 0x02, 0xFF, 0xFE, 0x80, 0x00});
    const QByteArray littleEndian =
        bytes({0x80, 1, 0, 0, 0, 0, 0}) + bytes({0x02, 0x01, 0xFE, 0xFF, 0x00, 0x80});
    const QByteArray expectedBytes = bytes({0x02, 0x01, 0xFE, 0xFF, 0x00, 0x80});
    for (const QByteArray& body : {bigEndian, littleEndian}) {
        SoundFrameHeader h;
        std::vector<int16_t> out;
        ASSERT_TRUE(decodeSoundFrame(body, h, out));
        ASSERT_EQ(out.size(), 3u);
        // Raw memory is compared, so byte order is checked and not only the values.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), 6), expectedBytes);
        EXPECT_EQ(out[0], 0x0102); // on the little-endian hosts the program runs on
        EXPECT_EQ(out[1], -2);
        EXPECT_EQ(out[2], -32768);
    }
}

// The 0x40 bit marks squelch whatever other bits are set, while 0x80 alone does not.
TEST(SoundFrame, SquelchFlagIsRecognised) {
    SoundFrameHeader h;
    std::vector<int16_t> out;
    for (int flags : {0x40, 0xC0, 0x41}) {
        ASSERT_TRUE(decodeSoundFrame(bytes({flags, 0, 0, 0, 0, 0, 0}), h, out));
        EXPECT_TRUE(h.squelched()) << flags;
    }
    ASSERT_TRUE(decodeSoundFrame(bytes({0x80, 0, 0, 0, 0, 0, 0}), h, out));
    EXPECT_FALSE(h.squelched());
}

// A body shorter than the header returns false and leaves the header fields and the vector as they
// were.
TEST(SoundFrame, ShortOddAndOversizedBodiesAreHandledSafely) {
    SoundFrameHeader h;
    h.flags = 9;
    h.sequence = 99;
    std::vector<int16_t> out = {7};
    for (int n = 0; n < kSoundHeaderBytes; ++n) {
        EXPECT_FALSE(decodeSoundFrame(QByteArray(n, '\x01'), h, out)) << n;
        EXPECT_EQ(h.flags, 9);
        EXPECT_EQ(h.sequence, 99u);
        EXPECT_EQ(out, std::vector<int16_t>{7});
    }
    // A spare odd byte is not a sample.
    ASSERT_TRUE(decodeSoundFrame(bytes({0, 0, 0, 0, 0, 0, 0, 0x00, 0x05, 0x00, 0x06, 0x7F}), h, out));
    EXPECT_EQ(h.sampleCount, 2);
    EXPECT_EQ(out, (std::vector<int16_t>{5, 6}));
    // A caller's fixed buffer is never written past its end.
    std::array<int16_t, 4> small{};
    small.fill(-1);
    ASSERT_TRUE(decodeSoundFrame(bytes({0, 0, 0, 0, 0, 0, 0}) + QByteArray(20, '\x00'), h,
                                 std::span<int16_t>(small.data(), 3)));
    EXPECT_EQ(h.sampleCount, 10);
    EXPECT_EQ(small[2], 0);
    EXPECT_EQ(small[3], -1);
}
