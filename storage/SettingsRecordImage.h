#pragma once
// The binary image of one receiver's settings, the same in the preferences file and in
// definitions files but for the number of reserved words that close it.

#include "app/ModeSettings.h"
#include "storage/BinaryStream.h"

namespace vp {

inline constexpr int kPrefsClosingWords = 41;
inline constexpr int kDefinitionsClosingWords = 49;

void WriteReceiverSettingsRecord(BinaryWriter& out, const ModeSettingsClass& record, int reservedCount);

// Reads one record into `record` in place (entry 20 of the per-mode arrays is left as it is)
// and applies the read-side corrections. Returns false when the data ended before the record
// did; `record` then holds the fields read before the end.
bool ReadReceiverSettingsRecord(BinaryReader& in, ModeSettingsClass& record, int reservedCount);

// The factory settings of a receiver slot, applied in place.
void ApplyDefaultSettings(ModeSettingsClass& record);
inline constexpr int64_t kDefaultNumKiwis = 4;

} // namespace vp
