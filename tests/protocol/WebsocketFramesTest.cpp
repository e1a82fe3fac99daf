/*
 * Tests the frame layer. readFrame takes one frame at a time from a FrameRing, reports its kind
 * and splits a message payload into a tag of up to three bytes and the body after it. FrameRing
 * stores incoming bytes, grows its storage only as unread bytes demand and refuses anything past
 * kMaxUnread. clientFrame and commandPayload build the masked frames the client sends. The helpers
 * build server frames in each length form and the 1034-byte sound payload, so tests can cut, wrap
 * and overfill streams and compare every byte read back.
 */
#include "protocol/WebsocketFrames.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include "Bytes.h"

using namespace vp;

namespace {

using vp::test::bytes;

// A server frame as a receiver writes it: FIN + opcode, minimal length form.
QByteArray serverFrame(const QByteArray& payload, int opcode = 2, bool force64 = false) {
    QByteArray f;
    // The first byte holds the FIN bit and the opcode. No mask bit is set, so the payload follows
    // the length directly.
    f.append(static_cast<char>(0x80 | opcode));
    const quint64 n = static_cast<quint64>(payload.size());
    // Below 126 the length sits in the second byte, 126 announces two big-endian bytes, and 127
    // announces eight. force64 takes the eight-byte form even for short payloads: 303 bytes
    // becomes 0x7F followed by 00 00 00 00 00 00 01 2F.
    if (!force64 && n < 126) {
        f.append(static_cast<char>(n));
    } else if (!force64 && n < 65536) {
        f.append(char(126));
        f.append(static_cast<char>(n >> 8));
        f.append(static_cast<char>(n));
    } else {
        f.append(char(127));
        // Shifting from 56 down to 0 writes the eight length bytes most significant first.
        for (int shift = 56; shift >= 0; shift -= 8)
            f.append(static_cast<char>(n >> shift));
    }
    return f + payload;
}

// "SND" + flags + sequence (LE) + S-meter (BE) + 512 samples: the 1034-byte payload of a real
// receiver, which always goes out with a 16-bit extended length.
QByteArray soundPayload(quint32 sequence) {
    // The payload is 3 + 1 + 4 + 2 + 1024 = 1034 bytes. serverFrame gives it the two-byte length
    // form, so each frame is 1038 bytes on the wire.
    QByteArray p("SND");
    p.append(char(0));
    char word[4];
    qToLittleEndian<quint32>(sequence, word);
    p.append(word, 4);
    p.append(bytes({0x04, 0xF6}));
    for (int i = 0; i < 512; ++i) {
        // Sample values are sequence * 512 + i, cut to 16 bits, so each frame's body differs and a
        // byte from the wrong frame or the wrong place fails the comparison.
        qToBigEndian<quint16>(static_cast<quint16>(sequence * 512 + i), word);
        p.append(word, 2);
    }
    return p;
}

void append(FrameRing& ring, const QByteArray& data) {
    // Every caller expects its whole input to fit, so a short Append stops the test here.
    ASSERT_EQ(ring.Append(data.constData(), data.size()), data.size());
}

struct Read {
    FrameKind kind;
    QByteArray tag, body, ping;
};

// Tag and body start as "old" so a test can tell when readFrame leaves them untouched, as it does
// for padding and pings.
Read readOne(FrameRing& ring, QByteArray tag = "old", QByteArray body = "old") {
    QByteArray ping;
    const FrameKind kind = readFrame(ring, tag, body, ping);
    return {kind, tag, body, ping};
}

} // namespace

TEST(FrameReader, ReadsEachKindOfFrame) {
    const QByteArray masked = bytes({0x82, 0x85, 0x11, 0x22, 0x33, 0x44}) + "MSGxy";
    const QByteArray three00(300, 'z');
    // A payload shorter than three bytes becomes the whole tag with an empty body, as the two-byte
    // and close cases show. The masked case expects the payload as it was sent, not unmasked.
    struct Case {
        const char* name;
        QByteArray input;
        FrameKind kind;
        QByteArray tag, body, ping;
    } cases[] = {
        {"text frame", bytes({0x81, 0x05}) + "MSGab", FrameKind::Message, "MSG", "ab", {}},
        {"two-byte payload", bytes({0x82, 0x02}) + "ab", FrameKind::Message, "ab", "", {}},
        {"empty payload", bytes({0x82, 0x00}), FrameKind::Message, "", "", {}},
        {"zero header", bytes({0x00, 0x00}), FrameKind::Padding, "old", "old", {}},
        {"masked frame used as received", masked, FrameKind::Message, "MSG", "xy", {}},
        {"16-bit length", serverFrame("W/F" + three00), FrameKind::Message, "W/F", three00, {}},
        {"64-bit length", serverFrame("MSG" + three00, 2, true), FrameKind::Message, "MSG", three00, {}},
        {"empty ping", bytes({0x89, 0x00}), FrameKind::Ping, "old", "old", ""},
        {"ping with payload", bytes({0x89, 0x03}) + "abc", FrameKind::Ping, "old", "old", "abc"},
        {"close frame yields its payload",
         bytes({0x88, 0x02, 0x03, 0xE8}),
         FrameKind::Message,
         bytes({0x03, 0xE8}),
         "",
         {}},
        {"FIN clear still one message", bytes({0x02, 0x05}) + "SNDab", FrameKind::Message, "SND", "ab", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRing ring;
        append(ring, c.input);
        const Read r = readOne(ring);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.tag, c.tag);
        EXPECT_EQ(r.body, c.body);
        if (c.kind == FrameKind::Ping) {
            EXPECT_EQ(r.ping, c.ping);
        }
        // Each frame, including padding and pings, is fully consumed by one read.
        EXPECT_EQ(ring.BytesInInputBuffer(), 0);
    }
}

TEST(FrameReader, AFrameSplitAtAnyByteWaitsWithoutConsumingAndThenReadsWhole) {
    const QByteArray frames[] = {
        bytes({0x81, 0x05}) + "MSGab",
        serverFrame(soundPayload(7)),
        serverFrame("MSG" + QByteArray(300, 'q'), 2, true),
        bytes({0x82, 0x85, 1, 2, 3, 4}) + "MSGxy",
        bytes({0x89, 0x03}) + "abc",
    };
    for (const QByteArray& frame : frames) {
        for (qsizetype cut = 0; cut < frame.size(); ++cut) {
            SCOPED_TRACE(cut);
            FrameRing ring;
            append(ring, frame.left(cut));
            // A partial frame reports Incomplete and leaves all cut bytes in the ring, so the rest
            // can be appended and the frame read from its start.
            EXPECT_EQ(readOne(ring).kind, FrameKind::Incomplete);
            EXPECT_EQ(ring.BytesInInputBuffer(), cut);
            append(ring, frame.mid(cut));
            const Read r = readOne(ring);
            EXPECT_NE(r.kind, FrameKind::Incomplete);
            EXPECT_EQ(ring.BytesInInputBuffer(), 0);
            if (r.kind == FrameKind::Message) {
                // Tag plus body must equal the frame's last bytes, that is, the payload after any
                // length bytes or mask key.
                EXPECT_EQ(r.tag + r.body, frame.right(r.tag.size() + r.body.size()));
            }
        }
    }
}

TEST(FrameReader, ManyFramesInOneReadEachComeOutOnceInOrder) {
    FrameRing ring;
    // Six frames in one append, mixing messages, pings and a zero padding header, must come out
    // one per read and in order.
    append(ring, serverFrame("MSG one") + bytes({0x89, 0x00}) + bytes({0, 0}) + serverFrame(soundPayload(1)) +
                     bytes({0x89, 0x02}) + "pp" + serverFrame("MSG two"));
    std::vector<FrameKind> kinds;
    std::vector<QByteArray> tags;
    for (;;) {
        // Empty starting values keep one read's tag from showing up in the next.
        const Read r = readOne(ring, {}, {});
        if (r.kind == FrameKind::Incomplete)
            break;
        kinds.push_back(r.kind);
        tags.push_back(r.tag);
    }
    const std::vector<FrameKind> expected = {FrameKind::Message, FrameKind::Ping, FrameKind::Padding,
                                             FrameKind::Message, FrameKind::Ping, FrameKind::Message};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(tags[0], "MSG");
    EXPECT_EQ(tags[3], "SND");
    EXPECT_EQ(tags[5], "MSG");
}

TEST(FrameReader, StreamOfMoreThanTheRingPassesIntactAcrossTheWrap) {
    // 1100 sound frames (about 1.1 MiB) in reads of uneven sizes; frames lie across the end
    // of the ring more than once.
    QByteArray stream;
    for (quint32 seq = 1; seq <= 1100; ++seq)
        stream += serverFrame(soundPayload(seq));
    ASSERT_GT(stream.size(), FrameRing::kSize);
    FrameRing ring;
    QByteArray tag, body, ping;
    quint32 expected = 1;
    qsizetype offset = 0;
    int step = 0;
    while (offset < stream.size()) {
        // Chunk sizes run 1000 + step * 7919 mod 60000 (1000, 8919, 16838, ...), so frame edges
        // land at ever different places against the reads and the ring's end. 1100 frames of 1038
        // bytes make 1141800 bytes.
        const qsizetype chunk = std::min<qsizetype>(stream.size() - offset, 1000 + (step++ * 7919) % 60000);
        append(ring, stream.mid(offset, chunk));
        offset += chunk;
        // After each append every complete frame is drained; the unfinished rest waits for the
        // next chunk.
        while (readFrame(ring, tag, body, ping) == FrameKind::Message) {
            ASSERT_EQ(tag, "SND");
            // mid(3) drops the "SND" tag, leaving exactly the body readFrame returns.
            ASSERT_EQ(body, soundPayload(expected).mid(3)) << expected;
            ++expected;
        }
    }
    EXPECT_EQ(expected, 1101u);
    EXPECT_EQ(ring.BytesInInputBuffer(), 0);
}

TEST(FrameRingBounds, NeverOverwritesUnreadBytes) {
    FrameRing ring;
    // Each byte is i * 31 cut to 8 bits, so a byte read back out of order fails the comparison.
    QByteArray big(FrameRing::kSize + 100, 'a');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31);
    // Append takes only up to kMaxUnread and returns how many bytes it took, leaving no free
    // space.
    EXPECT_EQ(ring.Append(big.constData(), big.size()), FrameRing::kMaxUnread);
    EXPECT_EQ(ring.FreeSpace(), 0);
    EXPECT_EQ(ring.Append("x", 1), 0);
    QByteArray head(10, '\0');
    ASSERT_TRUE(ring.GetBytesFromInputBuffer(10, head.data()));
    EXPECT_EQ(head, big.left(10));
    // Reading 10 bytes frees exactly 10, so only 10 of the 20 offered are taken.
    EXPECT_EQ(ring.Append(big.constData() + FrameRing::kMaxUnread, 20), 10); // only what fits
    QByteArray rest(FrameRing::kMaxUnread, '\0');
    ASSERT_TRUE(ring.GetBytesFromInputBuffer(FrameRing::kMaxUnread, rest.data()));
    EXPECT_EQ(rest, big.mid(10, FrameRing::kMaxUnread));
    // Asking for more bytes than are unread returns false.
    EXPECT_FALSE(ring.GetBytesFromInputBuffer(1, rest.data()));
}

TEST(FrameRingBounds, StorageGrowsOnlyForWhatWaitsUnreadAndKeepsWrappedBytesInOrder) {
    FrameRing ring;
    // No storage exists until the first Append.
    EXPECT_EQ(ring.Capacity(), 0);
    QByteArray tag, body, ping;
    // Frames read as they arrive stay in the first storage, wrapping round it many times.
    for (quint32 seq = 1; seq <= 100; ++seq) {
        // Each frame is read right after it arrives, so the unread count stays at one frame and
        // the first storage is enough.
        append(ring, serverFrame(soundPayload(seq)));
        ASSERT_EQ(readFrame(ring, tag, body, ping), FrameKind::Message);
        ASSERT_EQ(body, soundPayload(seq).mid(3)) << seq;
    }
    EXPECT_EQ(ring.Capacity(), FrameRing::kInitialSize);
    // Forty frames waiting at once: the storage doubles while the bytes lie across its end.
    QByteArray waiting;
    for (quint32 seq = 101; seq <= 140; ++seq)
        waiting += serverFrame(soundPayload(seq));
    // 40 * 1038 = 41520 bytes arrive unread at once. They start where the earlier reads left off,
    // so the growth must keep wrapped bytes in order.
    append(ring, waiting);
    EXPECT_EQ(ring.Capacity(), 4 * FrameRing::kInitialSize);
    for (quint32 seq = 101; seq <= 140; ++seq) {
        ASSERT_EQ(readFrame(ring, tag, body, ping), FrameKind::Message);
        ASSERT_EQ(body, soundPayload(seq).mid(3)) << seq;
    }
    EXPECT_EQ(ring.BytesInInputBuffer(), 0);
}

TEST(FrameRingBounds, LengthsThatCanNeverFitAreRefusedAtTheHeader) {
    // A 64-bit header takes 10 bytes (2 plus 8 length bytes), so the largest payload that can lie
    // unread with its header is kMaxUnread - 10. The cases write this length in the last three
    // length bytes, with the five above them zero.
    const qint64 room64 = FrameRing::kMaxUnread - 10;
    struct Case {
        const char* name;
        QByteArray header;
        FrameKind kind;
    } cases[] = {
        {"top bit set", bytes({0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0x01}), FrameKind::Invalid},
        {"largest signed", bytes({0x82, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         FrameKind::Invalid},
        {"all ones", bytes({0x82, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), FrameKind::Invalid},
        {"one MiB", bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x10, 0, 0}), FrameKind::Invalid},
        {"one past the room",
         bytes({0x82, 0x7F, 0, 0, 0, 0, 0, int((room64 + 1) >> 16), int(((room64 + 1) >> 8) & 0xFF),
                int((room64 + 1) & 0xFF)}),
         FrameKind::Invalid},
        {"masked, past the room",
         bytes({0x82, 0xFF, 0, 0, 0, 0, 0, int(room64 >> 16), int((room64 >> 8) & 0xFF), int(room64 & 0xFF)}),
         FrameKind::Invalid},
        {"exactly the room",
         bytes({0x82, 0x7F, 0, 0, 0, 0, 0, int(room64 >> 16), int((room64 >> 8) & 0xFF), int(room64 & 0xFF)}),
         FrameKind::Incomplete},
        {"largest 16-bit", bytes({0x82, 0x7E, 0xFF, 0xFF}), FrameKind::Incomplete},
    };
    // Only the header is given. A length that can fit returns Incomplete while waiting for its
    // payload. One that never can returns Invalid at once, including the masked case, whose four
    // key bytes push the same length past kMaxUnread.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRing ring;
        append(ring, c.header);
        EXPECT_EQ(readOne(ring).kind, c.kind);
    }
}

TEST(FrameRingBounds, TheLargestFrameThatFitsIsRead) {
    const qint64 room = FrameRing::kMaxUnread - 10;
    QByteArray frame =
        bytes({0x82, 0x7F, 0, 0, 0, 0, 0, int(room >> 16), int((room >> 8) & 0xFF), int(room & 0xFF)});
    frame += "MSG" + QByteArray(room - 3, 'm');
    FrameRing ring;
    append(ring, frame.left(12345)); // start away from the ring's origin
    append(ring, frame.mid(12345));
    const Read r = readOne(ring);
    EXPECT_EQ(r.kind, FrameKind::Message);
    // The body is the payload less the three-byte tag.
    EXPECT_EQ(r.body.size(), room - 3);
}

namespace {
QByteArray unmask(const QByteArray& frame) {
    // With a payload of at most 125 bytes the client header is 2 bytes plus a 4-byte key, so the
    // payload starts at 6. Byte i is XORed with key byte i mod 4.
    QByteArray payload = frame.mid(6);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(payload[i] ^ frame[2 + i % 4]);
    return payload;
}
} // namespace

TEST(FrameWriter, WritesMaskedClientFrames) {
    const QByteArray keepAlive = clientFrame(kClientBinaryFrame, "SET keepalive", 0x11223344);
    // 0x8D is the mask bit plus 13, the length of "SET keepalive"; 2 + 4 + 13 = 19 bytes.
    EXPECT_EQ(keepAlive.size(), 19);
    EXPECT_EQ(keepAlive.left(6), bytes({0x82, 0x8D, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(unmask(keepAlive), "SET keepalive");
    // A nonzero key must change the bytes on the wire.
    EXPECT_NE(keepAlive.mid(6, 13), QByteArray("SET keepalive"));

    QByteArray text130(130, 'x');
    for (int i = 0; i < 130; ++i)
        text130[i] = static_cast<char>('a' + i % 26);
    const QByteArray cut = clientFrame(kClientBinaryFrame, text130, 0xA5A55A5A);
    // The 130-byte payload is cut to 125 so it stays in the one-byte length form: 0xFD is 0x80 |
    // 125, and 6 + 125 = 131.
    EXPECT_EQ(cut.size(), 131);
    EXPECT_EQ(static_cast<uchar>(cut[1]), 0xFD);
    EXPECT_EQ(unmask(cut), text130.left(125));

    const QByteArray empty = clientFrame(kClientBinaryFrame, "", 0x01020304);
    EXPECT_EQ(empty, bytes({0x82, 0x80, 1, 2, 3, 4}));
    // A zero key leaves the payload readable; 0x8A is FIN plus the pong opcode.
    const QByteArray pong = clientFrame(kClientPongFrame, "abc", 0);
    EXPECT_EQ(pong, bytes({0x8A, 0x83, 0, 0, 0, 0}) + "abc");
}

TEST(FrameWriter, CommandTextsAreUtf8CutOnACharacterBoundary) {
    EXPECT_EQ(commandPayload(u"SET keepalive"), QByteArray("SET keepalive"));
    // Command texts are cut to 125 bytes, the largest payload of the one-byte length form.
    EXPECT_EQ(commandPayload(QString(130, u'a')).size(), 125);
    const QString euroAtTheCut = QString(124, u'a') + QChar(0x20AC);
    // The euro sign is three UTF-8 bytes, so 124 + 3 = 127 is over 125 and the whole character is
    // dropped rather than split. With 122 before it, 122 + 3 = 125 fits exactly.
    EXPECT_EQ(commandPayload(euroAtTheCut), QByteArray(124, 'a'));
    const QString euroInside = QString(122, u'a') + QChar(0x20AC);
    EXPECT_EQ(commandPayload(euroInside), euroInside.toUtf8());
}
