/*
 * Writes the 4,000-byte header, the receiver records and the window tail in file order. The read
 * skips the header, then goes through the records and the tail field by field. Once the reader
 * fails, every later record is reset to defaults and every later tail field stays empty in the
 * result.
 */
#include "storage/PrefsImage.h"

#include "storage/SettingsRecordImage.h"

namespace vp {

QByteArray WritePrefsImage(int64_t numKiwis, std::span<ModeSettingsClass* const> records,
                           const PrefsTail& tail) {
    QByteArray bytes;
    // 4010 is the 4000-byte header, two one-byte empty texts and two words. 4820 is a 4852-byte
    // definitions record minus its 8 extra closing words. 21 is four words, a flag byte and a
    // word. The last term allows for four 255-byte texts per record.
    bytes.reserve(4010 + 4820 * 100 + 21 + 4 * 255 * 100);
    BinaryWriter out(bytes);
    out.reservedWords(kPrefsHeaderWords);
    out.string(QString());
    out.string(QString());
    out.int32(0);
    out.int32(numKiwis);
    for (const ModeSettingsClass* record : records)
        WriteReceiverSettingsRecord(out, *record, kPrefsClosingWords);
    out.int32(tail.width);
    out.int32(tail.height);
    out.int32(tail.left);
    out.int32(tail.top);
    out.boolean(tail.noUpdateCheck);
    out.uint32(tail.lastUpdateCheckVersion);
    return bytes;
}

PrefsReadResult ReadPrefsImage(const QByteArray& bytes, std::span<ModeSettingsClass* const> records) {
    PrefsReadResult result;
    BinaryReader in(bytes);
    in.skip(4 * kPrefsHeaderWords);
    in.string();
    in.string();
    in.int32();
    const int64_t count = in.int32();
    // When the file ends before the count, numKiwis stays empty and the caller decides what to
    // use.
    if (in.ok())
        result.numKiwis = count;

    for (ModeSettingsClass* record : records) {
        if (in.ok()) {
            // The record is read into a copy, so the partial fields of a record that fails never
            // reach the caller. The record takes the defaults instead.
            ModeSettingsClass read = *record;
            if (ReadReceiverSettingsRecord(in, read, kPrefsClosingWords)) {
                *record = read;
                ++result.completeRecords;
                continue;
            }
        }
        *record = ModeSettingsClass{};
        ApplyDefaultSettings(*record);
    }

    // The read is evaluated as the argument, before the lambda checks ok, so the check tells
    // whether that field's own read reached its end.
    auto field = [&in](auto value, auto& slot) {
        if (in.ok())
            slot = value;
    };
    field(in.int32(), result.width);
    field(in.int32(), result.height);
    field(in.int32(), result.left);
    field(in.int32(), result.top);
    field(in.boolean(), result.noUpdateCheck);
    field(in.uint32(), result.lastUpdateCheckVersion);
    return result;
}

} // namespace vp
