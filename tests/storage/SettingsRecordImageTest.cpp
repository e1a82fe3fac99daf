/*
 * Checks the byte image that WriteReceiverSettingsRecord makes of a ModeSettingsClass and how
 * ReadReceiverSettingsRecord reads it back. The helpers image and readBack wrap the writer and
 * reader over a QByteArray, and readBack also requires the reader to consume every byte. The tests
 * cover exact sizes and offsets, round trips, corrections the reader applies, text truncation,
 * short input and reserved bytes. The layout they rely on is 20 mode entries of 230 bytes each (30
 * data bytes, then 200 reserved), followed by a tail of scalars and texts that ends in reserved
 * closing words.
 */
#include "storage/SettingsRecordImage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace vp;

namespace {

QByteArray image(const ModeSettingsClass& r, int words = kPrefsClosingWords) {
    QByteArray bytes;
    BinaryWriter out(bytes);
    WriteReceiverSettingsRecord(out, r, words);
    return bytes;
}

ModeSettingsClass readBack(const QByteArray& bytes, int words = kPrefsClosingWords) {
    ModeSettingsClass r;
    BinaryReader in(bytes);
    // A reader that stops early or runs on past the image fails here, not in the caller's field
    // checks.
    EXPECT_TRUE(ReadReceiverSettingsRecord(in, r, words));
    EXPECT_EQ(in.position(), bytes.size());
    return r;
}

// Fills each mode entry with different values, so an entry written at the wrong offset fails the
// comparison. The tail fields use a mode at the unsigned 32-bit maximum and a non-ASCII device
// name.
ModeSettingsClass distinctive() {
    ModeSettingsClass r;
    for (int m = 0; m < kModeEntries; ++m) {
        r.lowCut[m] = -1000 - m;
        r.hiCut[m] = 2000 + m;
        r.agc[m] = m % 2;
        r.hang[m] = m % 3 == 0;
        r.threshold[m] = -m;
        r.decay[m] = 10 * m;
        r.manualGain[m] = m + 7;
        r.slope[m] = m + 0.25;
    }
    r.prefsLastURL = "kiwi.example.org";
    r.prefsLastPort = 8074;
    r.prefsLastFreq = 7150.5;
    r.prefsLastMode = 4294967295;
    r.prefsLastVolume = 250;
    r.defaultSoundOutputDevice = QString::fromUtf8("Lautsprecher \u00e4");
    r.prefsUserName = "Bob";
    r.prefsUserQTH = "Paris";
    r.prefsWaterfallGain = 222;
    r.prefsWaterfallOffset = 137;
    r.prefsSquelch = 21;
    r.prefsSquelchTime = 3;
    r.prefsUseNetworking = true;
    r.prefsReconnect = true;
    r.prefsUpdateWaterfall = false;
    r.prefsRollover = true;
    r.prefsSquelchedDeadSpace = 1.5;
    r.prefsPlayThru = 1;
    return r;
}

} // namespace

TEST(SettingsRecordImage, SizesFollowTheTextsAndClosingWords) {
    ModeSettingsClass empty;
    // An empty record is 20 × 230 = 4600 bytes of mode entries plus a 220-byte tail. The
    // definitions closing words add 32 bytes.
    EXPECT_EQ(image(empty).size(), 4820);
    EXPECT_EQ(image(empty, kDefinitionsClosingWords).size(), 4852);
    empty.prefsUserName = "abc";
    empty.prefsLastURL = "h";
    // The texts cost their UTF-8 bytes: "abc" plus "h" add 4 to the 4820 bytes of empty texts.
    EXPECT_EQ(image(empty).size(), 4824);
}

TEST(SettingsRecordImage, DefaultAmSubRecordBytes) {
    ModeSettingsClass r;
    ApplyDefaultSettings(r);
    const QByteArray bytes = image(r);
    const QByteArray expected = QByteArray::fromHex("01"
                                                    "e8030000"
                                                    "00"
                                                    "88130000"
                                                    "78ecffff"
                                                    "32000000"
                                                    "0000000000001840"
                                                    "7effffff") +
                                QByteArray(200, '\0');
    // The first 230 bytes are mode entry 0: 30 data bytes followed by 200 zero reserved bytes.
    EXPECT_EQ(bytes.left(230), expected);
    // Mode 3 ("usb") starts at 3 * 230: low cut 100, high cut 2700.
    EXPECT_EQ(bytes.mid(3 * 230 + 6, 8).toHex(), "8c0a000064000000");
}

TEST(SettingsRecordImage, RoundTripKeepsEveryStoredField) {
    ModeSettingsClass r = distinctive();
    ModeSettingsClass back = readBack(image(r));
    // Entry 20 is not stored: the reader leaves what the record held (zero here).
    r.lowCut[20] = r.hiCut[20] = r.threshold[20] = r.decay[20] = r.manualGain[20] = 0;
    r.agc[20] = r.hang[20] = false;
    r.slope[20] = 0.0;
    EXPECT_EQ(back, r);

    for (int words : {kPrefsClosingWords, kDefinitionsClosingWords}) {
        ModeSettingsClass target;
        // A value already in the target's entry 20 must survive the read, with both closing-word
        // counts.
        target.slope[20] = 42.0;
        const QByteArray bytes = image(distinctive(), words);
        BinaryReader in(bytes);
        ASSERT_TRUE(ReadReceiverSettingsRecord(in, target, words));
        EXPECT_EQ(target.slope[20], 42.0);
    }
}

TEST(SettingsRecordImage, ScalarEncodingsAtTheirOffsets) {
    ModeSettingsClass r;
    r.prefsUpdateWaterfall = true;
    r.prefsLastMode = 4294967295;
    r.prefsSquelch = 4294967295;
    r.prefsPlayThru = 4294967295;
    const QByteArray bytes = image(r);
    // The update-waterfall flag is stored inverted, so true is written as 0 and false as 1.
    EXPECT_EQ(bytes[4642], '\0') << "waterfall updates on are stored as a zero byte";
    EXPECT_EQ(bytes.mid(4613, 4).toHex(), "ffffffff");
    const ModeSettingsClass back = readBack(bytes);
    EXPECT_TRUE(back.prefsUpdateWaterfall);
    EXPECT_EQ(back.prefsLastMode, 4294967295);
    EXPECT_EQ(back.prefsPlayThru, 4294967295);
    // The same all-ones bits come back as the unsigned maximum for the mode and play-through, but
    // as -1 for squelch.
    EXPECT_EQ(back.prefsSquelch, -1) << "squelch is read back signed";

    r.prefsUpdateWaterfall = false;
    EXPECT_EQ(image(r)[4642], '\x01');
}

TEST(SettingsRecordImage, ReadSideCorrections) {
    struct Case {
        const char* what;
        void (*set)(ModeSettingsClass&);
        bool (*check)(const ModeSettingsClass&);
    } cases[] = {
        {"port -5", [](auto& r) { r.prefsLastPort = -5; }, [](auto& r) { return r.prefsLastPort == 8073; }},
        {"port 1", [](auto& r) { r.prefsLastPort = 1; }, [](auto& r) { return r.prefsLastPort == 1; }},
        {"freq -1", [](auto& r) { r.prefsLastFreq = -1; },
         [](auto& r) { return r.prefsLastFreq == 10000.0; }},
        {"freq -0", [](auto& r) { r.prefsLastFreq = -0.0; },
         [](auto& r) { return r.prefsLastFreq == 10000.0; }},
        {"freq 0.001", [](auto& r) { r.prefsLastFreq = 0.001; },
         [](auto& r) { return r.prefsLastFreq == 0.001; }},
        {"freq NaN", [](auto& r) { r.prefsLastFreq = std::nan(""); },
         [](auto& r) { return std::isnan(r.prefsLastFreq); }},
        {"gain 0", [](auto& r) { r.prefsWaterfallGain = 0; },
         [](auto& r) { return r.prefsWaterfallGain == 100; }},
        {"gain 1", [](auto& r) { r.prefsWaterfallGain = 1; },
         [](auto& r) { return r.prefsWaterfallGain == 1; }},
        {"offset -200", [](auto& r) { r.prefsWaterfallOffset = -200; },
         [](auto& r) { return r.prefsWaterfallOffset == 200; }},
        {"offset 1", [](auto& r) { r.prefsWaterfallOffset = 1; },
         [](auto& r) { return r.prefsWaterfallOffset == 1; }},
    };
    // Each case pairs a value that the reader replaces with a neighbouring one that it keeps. For
    // example, port -5 becomes 8073 but port 1 stays. Frequency -1 and -0 both become 10000, while
    // NaN passes through unchanged.
    for (const auto& c : cases) {
        ModeSettingsClass r;
        c.set(r);
        EXPECT_TRUE(c.check(readBack(image(r)))) << c.what;
    }
    // An all-zero record reads back with the four corrections and nothing else changed.
    ModeSettingsClass expected;
    expected.prefsLastPort = 8073;
    expected.prefsLastFreq = 10000.0;
    expected.prefsWaterfallGain = 100;
    expected.prefsWaterfallOffset = 200;
    expected.prefsUpdateWaterfall = true; // a zero byte is "updates on"
    // 4820 zero bytes form a complete image, the same size as an empty record, so the read
    // succeeds and must consume all of them.
    EXPECT_EQ(readBack(QByteArray(4820, '\0')), expected);
}

TEST(SettingsRecordImage, LongTextsAreCutOnACharacterBoundary) {
    ModeSettingsClass r;
    r.prefsUserName = QString(300, QLatin1Char('n'));
    // 200 euro signs make 600 UTF-8 bytes. The 255-byte cap keeps 255 / 3 = 85 whole characters
    // and does not split one.
    r.prefsUserQTH = QString(200, QChar(0x20AC)); // 3 bytes each in UTF-8
    r.prefsWaterfallGain = 321;
    const ModeSettingsClass back = readBack(image(r));
    EXPECT_EQ(back.prefsUserName, QString(255, QLatin1Char('n')));
    EXPECT_EQ(back.prefsUserQTH, QString(85, QChar(0x20AC)));
    EXPECT_EQ(back.prefsWaterfallGain, 321) << "fields after a long text still parse";
}

TEST(SettingsRecordImage, ATextStartingWithAByteOrderMarkReadsBackWhole) {
    ModeSettingsClass r;
    r.prefsUserName = QString(QChar(0xFEFF)) + QStringLiteral("name");
    // The leading U+FEFF must stay part of the text and not be dropped as a byte-order mark.
    EXPECT_EQ(readBack(image(r)).prefsUserName, r.prefsUserName);
}

TEST(SettingsRecordImage, ShortDataIsReportedAndNeverReadPast) {
    const QByteArray full = image(distinctive());
    // The cuts fall at the start, inside entry 0, at and just past the end of the mode entries
    // (4600), one byte before the final 164 reserved bytes, and one byte short of the end. Each
    // must fail without moving past the data it was given.
    for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(229), qsizetype(4600), qsizetype(4601),
                          full.size() - 165, full.size() - 1}) {
        ModeSettingsClass r;
        const QByteArray bytes = full.left(cut);
        BinaryReader in(bytes);
        EXPECT_FALSE(ReadReceiverSettingsRecord(in, r, kPrefsClosingWords)) << cut;
        EXPECT_LE(in.position(), cut);
    }
}

TEST(SettingsRecordImage, ReservedWordsAreSkippedAndWrittenAsZeros) {
    const ModeSettingsClass r = distinctive();
    QByteArray bytes = image(r);
    const QByteArray clean = bytes;
    for (int m = 0; m < 20; ++m)
        bytes.replace(230 * m + 30, 200, QByteArray(200, '\xEE'));
    bytes.replace(bytes.size() - 164, 164, QByteArray(164, '\x5A'));
    const ModeSettingsClass back = readBack(bytes);
    EXPECT_EQ(image(back), clean);
}
