/*
 * Tests the preferences image. It has a 4006-byte header region, a 4-byte receiver count at offset
 * 4006, one record for each of the 100 slots from offset 4010, and a tail of window size,
 * position, an update-check flag and a version. ReadPrefsImage reports each part as optional in a
 * PrefsReadResult and counts whole records. Records it cannot read in full are left at factory
 * defaults, so the cut-file tests check each slot against either the written or the factory set.
 */
#include "storage/PrefsImage.h"

#include "RecordSet.h"

#include "storage/SettingsRecordImage.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace vp;

namespace {

using Records = test::RecordSet;

// Reads a little-endian 32-bit value at a byte offset, the byte order of the image's numeric
// fields.
int32_t int32At(const QByteArray& bytes, qsizetype offset) {
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

} // namespace

// With default records each record is 4820 bytes, so the tail starts at 4010 + 100 × 4820 =
// 486010. It has four 32-bit numbers, one flag byte at 486026 and a 4-byte version, giving 486031.
TEST(PrefsImage, DefaultFileLayout) {
    Records r;
    const QByteArray bytes = WritePrefsImage(4, r.span(), {1093, 448, 30, 40, false, 0});
    ASSERT_EQ(bytes.size(), 486031);
    // The header and both reserved texts are written as zero bytes.
    EXPECT_EQ(bytes.left(4006), QByteArray(4006, '\0'));
    EXPECT_EQ(int32At(bytes, 4006), 4);
    EXPECT_EQ(int32At(bytes, 486010), 1093);
    EXPECT_EQ(int32At(bytes, 486014), 448);
    EXPECT_EQ(int32At(bytes, 486018), 30);
    EXPECT_EQ(int32At(bytes, 486022), 40);
    // A false update-check flag is written as a zero byte.
    EXPECT_EQ(bytes[486026], '\0');
    // Record 99 holds the defaults: updates on (zero byte), modes 14..19 all zero.
    const qsizetype record99 = 4010 + 99 * 4820;
    EXPECT_EQ(bytes[record99 + 4642], '\0');
    EXPECT_EQ(bytes.mid(record99 + 14 * 230, 6 * 230), QByteArray(6 * 230, '\0'));
}

// Every tail field, including the largest 32-bit unsigned version and a negative left, must
// survive a round trip.
TEST(PrefsImage, RoundTripKeepsCountRecordsAndTail) {
    Records written = Records::distinctive();
    const PrefsTail tail{1200, 600, -50, 80, true, 4294967295};
    const QByteArray bytes = WritePrefsImage(24, written.span(), tail);

    Records read(false);
    const PrefsReadResult result = ReadPrefsImage(bytes, read.span());
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(result.numKiwis, 24);
    EXPECT_EQ(result.completeRecords, 100);
    for (int k = 0; k < kReceiverSlots; ++k)
        EXPECT_EQ(*read.list[k], *written.list[k]) << k;
    EXPECT_EQ(result.width, 1200);
    EXPECT_EQ(result.height, 600);
    EXPECT_EQ(result.left, -50);
    EXPECT_EQ(result.top, 80);
    EXPECT_EQ(result.noUpdateCheck, true);
    EXPECT_EQ(result.lastUpdateCheckVersion, 4294967295);
    // The same tail and count with the read records must give identical bytes.
    EXPECT_EQ(WritePrefsImage(24, read.span(), tail), bytes);
}

// The 4000 header bytes are not checked, and the two texts are skipped by their length bytes.
// Texts 3 and 2 characters long therefore do not shift where the count and records are found.
TEST(PrefsImage, HeaderGarbageIsIgnored) {
    Records written = Records::distinctive();
    QByteArray bytes = WritePrefsImage(7, written.span(), {});
    // Replace the header and the two reserved texts with garbage of the same size plus texts.
    QByteArray garbage(4000, '\xAB');
    garbage += QByteArray("\x03"
                          "xyz"
                          "\x02"
                          "ab",
                          7);
    garbage += QByteArray("\x11\x22\x33\x44", 4);
    // Bytes from 4006 onward are the original count, records and tail, now starting at 4011.
    bytes = garbage + bytes.mid(4006);
    Records read(false);
    const PrefsReadResult result = ReadPrefsImage(bytes, read.span());
    EXPECT_EQ(result.numKiwis, 7);
    EXPECT_EQ(result.completeRecords, 100);
    EXPECT_EQ(*read.list[42], *written.list[42]);
    // The writer emits its own zero header, so the garbage is not carried into a rewrite.
    EXPECT_EQ(WritePrefsImage(7, read.span(), {}).left(4010),
              WritePrefsImage(7, written.span(), {}).left(4010));
}

// Cuts fall every 997 bytes while below 6000 (0, 997, … 5982, 6979), then every 48611 bytes up to
// the full size.
TEST(PrefsImage, DamagedFilesNeverReadPastTheEnd) {
    Records written = Records::distinctive();
    const QByteArray full = WritePrefsImage(3, written.span(), {1100, 500, 10, 60, true, 131});
    const Records factory;
    // Cut at many lengths: inside the header, at the count, inside records, inside the tail.
    for (qsizetype cut = 0; cut <= full.size(); cut += (cut < 6000 ? 997 : 48611)) {
        Records read = Records::distinctive();
        for (auto* record : read.list)
            record->prefsUserName = "stale";
        const PrefsReadResult result = ReadPrefsImage(full.left(cut), read.span());
        ASSERT_LE(result.completeRecords, 100);
        // The count is present only once all 4 of its bytes, ending at 4010, are in the data.
        EXPECT_EQ(result.numKiwis.has_value(), cut >= 4010) << cut;
        // The "stale" names must be gone from incomplete slots, so each of those is reset to
        // factory defaults, not left as it was.
        for (int k = 0; k < kReceiverSlots; ++k) {
            if (k < result.completeRecords)
                EXPECT_EQ(*read.list[k], *written.list[k]) << "cut " << cut << " slot " << k;
            else
                EXPECT_EQ(*read.list[k], *factory.list[k]) << "cut " << cut << " slot " << k;
        }
    }
    // The last byte missing: every record is intact, only the skipped version is lost.
    Records read(false);
    // Only the 4-byte version at the end is cut, so the flag byte before it is still read.
    const PrefsReadResult result = ReadPrefsImage(full.left(full.size() - 1), read.span());
    EXPECT_EQ(result.completeRecords, 100);
    EXPECT_EQ(result.noUpdateCheck, true);
    EXPECT_FALSE(result.lastUpdateCheckVersion.has_value());
}

// The 255-byte address text would run past the end, so record 0 fails and no tail is read.
TEST(PrefsImage, LengthByteRunningPastTheEnd) {
    Records written;
    QByteArray bytes = WritePrefsImage(2, written.span(), {});
    // Record 0's address length byte says 255 with only 10 bytes left in the file.
    bytes = bytes.left(4010 + 4600);
    bytes += '\xff';
    bytes += QByteArray(10, 'x');
    Records read = Records::distinctive();
    const PrefsReadResult result = ReadPrefsImage(bytes, read.span());
    EXPECT_EQ(result.numKiwis, 2);
    // Record 0 is not complete, so it holds the factory defaults that `written` also has, and not
    // the distinctive values it held before.
    EXPECT_EQ(result.completeRecords, 0);
    EXPECT_EQ(*read.list[0], *written.list[0]);
    EXPECT_FALSE(result.width.has_value());
}
