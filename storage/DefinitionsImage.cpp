/*
 * Writes the magic number and then every record closed by the definitions' 49 reserved words. The
 * read walks the same layout into copies and commits them to the caller's records only after all
 * of them were read.
 */
#include "storage/DefinitionsImage.h"

#include "storage/SettingsRecordImage.h"

#include <vector>

namespace vp {

QByteArray WriteDefinitionsImage(std::span<ModeSettingsClass* const> records) {
    QByteArray bytes;
    // An estimate: 4852 bytes is one record whose texts are all empty. Each text adds its length
    // on top of that.
    bytes.reserve(4 + 4852 * records.size());
    BinaryWriter out(bytes);
    out.int32(kDefinitionsMagic);
    for (const ModeSettingsClass* record : records)
        WriteReceiverSettingsRecord(out, *record, kDefinitionsClosingWords);
    return bytes;
}

bool ReadDefinitionsImage(const QByteArray& bytes, std::span<ModeSettingsClass* const> records) {
    BinaryReader in(bytes);
    // The ok check catches a file shorter than four bytes, where int32 returns 0 rather than the
    // magic number.
    if (in.int32() != kDefinitionsMagic || !in.ok())
        return false;
    std::vector<ModeSettingsClass> read;
    read.reserve(records.size());
    for (const ModeSettingsClass* record : records) {
        // A copy, so that what the file does not hold (entry 20 of the per-mode arrays) stays.
        read.push_back(*record);
        if (!ReadReceiverSettingsRecord(in, read.back(), kDefinitionsClosingWords))
            return false;
    }
    // This point is reached only after every record was read to its end, so no record changes
    // before then.
    for (size_t k = 0; k < records.size(); ++k)
        *records[k] = std::move(read[k]);
    return true;
}

} // namespace vp
