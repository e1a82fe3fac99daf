/*
 * Write and read go through one receiver record in the same field order: the per-mode entries
 * first, then the panel's fields, then a number of reserved words that the caller chooses. The
 * read fills the record in place, corrects unusable stored values and reports through the reader
 * whether the data lasted. ApplyDefaultSettings gives a slot its factory values; ReadPrefsImage
 * uses it for records the file does not cover.
 */
#include "storage/SettingsRecordImage.h"

namespace vp {
namespace {
// Each mode entry is 30 bytes of fields plus these 200 reserved bytes, 230 in all. With empty
// texts, a record is 4600 bytes of such entries, 56 bytes of fixed fields and the closing words:
// 4600 + 56 + 196 = 4852 for a definitions file.
constexpr int kModeReservedWords = 50;
}

void WriteReceiverSettingsRecord(BinaryWriter& out, const ModeSettingsClass& r, int reservedCount) {
    // Per-mode sub-records, fields in alphabetical order.
    for (int m = 0; m < kStoredModeEntries; ++m) {
        out.boolean(r.agc[m]);
        out.int32(r.decay[m]);
        out.boolean(r.hang[m]);
        out.int32(r.hiCut[m]);
        out.int32(r.lowCut[m]);
        out.int32(r.manualGain[m]);
        out.float64(r.slope[m]);
        out.int32(r.threshold[m]);
        out.reservedWords(kModeReservedWords);
    }
    out.string(r.prefsLastURL);
    out.int32(r.prefsLastPort);
    out.float64(r.prefsLastFreq);
    out.uint32(r.prefsLastMode);
    out.int32(r.prefsLastVolume);
    out.string(r.defaultSoundOutputDevice);
    out.string(r.prefsUserName);
    out.string(r.prefsUserQTH);
    out.int32(r.prefsWaterfallGain);
    out.int32(r.prefsWaterfallOffset);
    out.uint32(r.prefsSquelch);
    out.uint32(r.prefsSquelchTime);
    out.boolean(r.prefsUseNetworking);
    out.boolean(r.prefsReconnect);
    // The inversion is undone on reading, so a record survives a write and a read unchanged.
    out.boolean(!r.prefsUpdateWaterfall); // stored inverted: the byte is set when updates are off
    out.boolean(r.prefsRollover);
    out.float64(r.prefsSquelchedDeadSpace);
    out.uint32(r.prefsPlayThru);
    // The prefs file closes with 41 words and a definitions file with 49, so the same record is 32
    // bytes shorter in the prefs file.
    out.reservedWords(reservedCount);
}

bool ReadReceiverSettingsRecord(BinaryReader& in, ModeSettingsClass& r, int reservedCount) {
    // The read order must match WriteReceiverSettingsRecord field for field. After a short read,
    // the fields read past the end become 0, false or empty.
    for (int m = 0; m < kStoredModeEntries; ++m) {
        r.agc[m] = in.boolean();
        r.decay[m] = in.int32();
        r.hang[m] = in.boolean();
        r.hiCut[m] = in.int32();
        r.lowCut[m] = in.int32();
        r.manualGain[m] = in.int32();
        r.slope[m] = in.float64();
        r.threshold[m] = in.int32();
        in.skip(4 * kModeReservedWords);
    }
    r.prefsLastURL = in.string();
    r.prefsLastPort = in.int32();
    r.prefsLastFreq = in.float64();
    r.prefsLastMode = in.uint32();
    r.prefsLastVolume = in.int32();
    r.defaultSoundOutputDevice = in.string();
    r.prefsUserName = in.string();
    r.prefsUserQTH = in.string();
    r.prefsWaterfallGain = in.int32();
    r.prefsWaterfallOffset = in.int32();
    r.prefsSquelch = in.int32();
    r.prefsSquelchTime = in.int32();
    r.prefsUseNetworking = in.boolean();
    r.prefsReconnect = in.boolean();
    r.prefsUpdateWaterfall = !in.boolean();
    r.prefsRollover = in.boolean();
    r.prefsSquelchedDeadSpace = in.float64();

    // Corrections of values no receiver can use. A NaN frequency is kept as it is.
    if (r.prefsLastPort <= 0)
        r.prefsLastPort = 8073;
    // The corrections also run after a failed read, so a record cut short holds 8073, 10000, 100
    // and 200 where the stored value would have been zero.
    if (r.prefsLastFreq <= 0.0)
        r.prefsLastFreq = 10000.0;
    if (r.prefsWaterfallGain <= 0)
        r.prefsWaterfallGain = 100;
    if (r.prefsWaterfallOffset <= 0)
        r.prefsWaterfallOffset = 200;

    // prefsPlayThru comes last in the layout, after prefsSquelchedDeadSpace.
    r.prefsPlayThru = in.uint32();
    in.skip(4 * reservedCount);
    // A single check at the end is enough, because any earlier overrun leaves the reader failed.
    return in.ok();
}

// Fields not set here, and the mode entries past row 13, keep what they held. ReadPrefsImage
// resets the record to ModeSettingsClass{} before calling this.
void ApplyDefaultSettings(ModeSettingsClass& r) {
    r.prefsLastURL.clear();
    r.prefsLastPort = 8073;
    r.prefsLastVolume = 1000;
    r.prefsLastMode = 0;
    r.prefsLastFreq = 10000.0;
    r.defaultSoundOutputDevice.clear();
    r.prefsUserName.clear();
    r.prefsUserQTH.clear();
    r.prefsWaterfallOffset = 200;
    r.prefsWaterfallGain = 100;
    r.prefsSquelch = 0;
    r.prefsSquelchTime = 0;
    r.prefsUseNetworking = false;
    r.prefsReconnect = false;
    r.prefsUpdateWaterfall = true;
    r.prefsRollover = false;

    struct Cuts {
        int64_t low, high;
    };
    // Each row is the pair for the mode at that index. Row 3 is {100, 2700}, which is why a panel
    // switched to "usb" shows cuts 100 and 2700, and row 2, "lsb", is {-2700, -100}.
    static constexpr Cuts cuts[] = {
        {-5000, 5000}, {-2500, 2500}, {-2700, -100}, {100, 2700}, {300, 700}, {470, 530},    {-6000, 6000},
        {-2400, -100}, {100, 2400},   {-4900, 4900}, {-4900, 0},  {0, 4900},  {-4900, 4900}, {-5000, 5000},
    };
    // The table has 14 rows, so only mode entries 0 to 13 get factory values.
    for (int m = 0; m < 14; ++m) {
        r.agc[m] = true;
        r.decay[m] = 1000;
        r.hang[m] = false;
        r.manualGain[m] = 50;
        r.slope[m] = 6.0;
        r.threshold[m] = -130;
        r.lowCut[m] = cuts[m].low;
        r.hiCut[m] = cuts[m].high;
    }
}

} // namespace vp
