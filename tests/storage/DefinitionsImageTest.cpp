/*
 * Tests the definitions image, which is a 4-byte magic number followed by one settings record for
 * each of the 100 receiver slots. Writing goes through WriteDefinitionsImage. Reading succeeds
 * fully or leaves every record untouched. Expected record bytes come from the shared record writer
 * with the definitions closing words, so the image must match that writer byte for byte.
 */
#include "storage/DefinitionsImage.h"

#include "RecordSet.h"

#include "storage/PrefsImage.h"
#include "storage/SettingsRecordImage.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace vp;

namespace {

using Records = test::RecordSet;

// The expected bytes of one slot inside the image, written by the same record writer the image
// uses.
QByteArray recordImage(const ModeSettingsClass& r) {
    QByteArray bytes;
    BinaryWriter out(bytes);
    WriteReceiverSettingsRecord(out, r, kDefinitionsClosingWords);
    return bytes;
}

// Copies the records by value, so a later comparison detects any change the reader made through
// the span.
std::vector<ModeSettingsClass> snapshot(const Records& r) {
    std::vector<ModeSettingsClass> copy;
    for (const ModeSettingsClass* s : r.list)
        copy.push_back(*s);
    return copy;
}

} // namespace

// With empty texts each record is 4852 bytes, so the image is 4 + 100 × 4852 = 485204 bytes.
TEST(DefinitionsImage, MagicNumberThenOneHundredRecordsOf4852Bytes) {
    Records r;
    r[7].prefsLastFreq = 7150.0;
    const QByteArray bytes = WriteDefinitionsImage(r.span());
    // Record k starts at 4 + 4852 × k, which is 4 for slot 0 and 480352 for slot 99.
    ASSERT_EQ(bytes.size(), 485204);
    EXPECT_EQ(bytes.left(4).toHex(), "041d0000");
    for (int k : {0, 7, 99})
        EXPECT_EQ(bytes.mid(4 + 4852 * k, 4852), recordImage(r[k])) << k;
    // Each text adds its length.
    r[3].prefsUserQTH = "Paris";
    r[50].prefsLastURL = "h";
    // "Paris" adds 5 bytes and "h" adds 1, giving 485210.
    EXPECT_EQ(WriteDefinitionsImage(r.span()).size(), 485204 + 5 + 1);
}

// A read followed by a write reproduces the image exactly, so every field written is also read
// back.
TEST(DefinitionsImage, WrittenThenReadGivesTheSameRecordsAndTheSameBytes) {
    Records saved = Records::distinctive();
    const QByteArray bytes = WriteDefinitionsImage(saved.span());
    Records loaded;
    loaded[4].slope[20] = 9.5; // entry 20 is not in the file and stays as it was
    ASSERT_TRUE(ReadDefinitionsImage(bytes, loaded.span()));
    for (int k = 0; k < kReceiverSlots; ++k) {
        ModeSettingsClass expected = saved[k];
        if (k == 4)
            expected.slope[20] = 9.5;
        EXPECT_EQ(loaded[k], expected) << k;
    }
    // Rewriting the loaded records must give the original bytes, not just equal records.
    EXPECT_EQ(WriteDefinitionsImage(loaded.span()), bytes);

    // Bytes after the last record are ignored.
    Records again;
    ASSERT_TRUE(ReadDefinitionsImage(bytes + "trailing text", again.span()));
    EXPECT_EQ(WriteDefinitionsImage(again.span()), bytes);
}

// Each damaged or foreign input must return false and leave all 100 distinctive records as they
// were, including the slots before the point of damage.
TEST(DefinitionsImage, ForeignShortOrEmptyDataChangesNoRecord) {
    const QByteArray good = WriteDefinitionsImage(Records::distinctive().span());
    Records defaults;
    QByteArray otherMagic = good;
    // Overwrites only the first four bytes with another little-endian number; the records after it
    // are unchanged.
    qToLittleEndian<qint32>(7429, otherMagic.data());
    // The right magic value with its bytes reversed must be rejected, so the magic number is read
    // little-endian.
    const QByteArray bigEndianMagic = QByteArray::fromHex("00001d04") + good.mid(4);
    // Slot 99's scalar fields follow its 4,600 bytes of per-mode sub-records.
    const qsizetype lastRecord = good.size() - recordImage(Records::distinctive()[99]).size();

    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"shorter than the magic number", good.left(3)},
        {"only the magic number", good.left(4)},
        {"one record and a bit", good.left(4 + 4852 + 100)},
        {"half the records", good.left(good.size() / 2)},
        {"the last record cut in its scalar fields", good.left(lastRecord + 4600 + 30)},
        {"one byte short", good.left(good.size() - 1)},
        {"another magic number", otherMagic},
        {"the magic number big-endian", bigEndianMagic},
        {"a preferences file", WritePrefsImage(4, defaults.span(), {})},
        {"a text file", QByteArray("4\n712.5 USB\nSpeakers\n")},
    };
    // Fresh distinctive records for each case, so one failed read cannot hide another.
    for (const auto& c : cases) {
        Records r = Records::distinctive();
        const std::vector<ModeSettingsClass> before = snapshot(r);
        EXPECT_FALSE(ReadDefinitionsImage(c.bytes, r.span())) << c.what;
        EXPECT_EQ(snapshot(r), before) << c.what;
    }
}

// An all-zero image loads with port 8073, frequency 10000.0, waterfall gain 100 and offset 200 in
// place of the zeros. The distinctive URL is replaced by the saved empty one, so loading
// overwrites rather than merges.
TEST(DefinitionsImage, LoadedRecordsGetTheReadSideCorrections) {
    Records saved(false); // all zero: port 0, frequency 0.0, waterfall gain and offset 0
    Records loaded = Records::distinctive();
    ASSERT_TRUE(ReadDefinitionsImage(WriteDefinitionsImage(saved.span()), loaded.span()));
    EXPECT_EQ(loaded[0].prefsLastPort, 8073);
    EXPECT_EQ(loaded[0].prefsLastFreq, 10000.0);
    EXPECT_EQ(loaded[99].prefsWaterfallGain, 100);
    EXPECT_EQ(loaded[99].prefsWaterfallOffset, 200);
    EXPECT_EQ(loaded[99].prefsLastURL, "");
}
