#pragma once
// The layout of a definitions file: the magic number 7428, then the 100 receiver records, each
// closed by 49 reserved words. No count, length or checksum: the magic number and the record
// layout are all there is to check.

#include "app/ModeSettings.h"

#include <QByteArray>
#include <span>

namespace vp {

inline constexpr int64_t kDefinitionsMagic = 7428;
// The most a definitions file can hold: the magic number and 100 records with four 255-byte
// texts each. Bytes after the last record are never read.
inline constexpr qsizetype kMaxDefinitionsBytes = 4 + kReceiverSlots * (4852 + 4 * 255);

QByteArray WriteDefinitionsImage(std::span<ModeSettingsClass* const> records);

// Reads a definitions image into the records. Every record is read into a copy first; the
// records change only when the magic number matched and all of them were read to their end,
// so a short, empty or foreign file changes nothing. Bytes after the last record are ignored.
// Returns whether the records were replaced.
bool ReadDefinitionsImage(const QByteArray& bytes, std::span<ModeSettingsClass* const> records);

} // namespace vp
