#pragma once
// The layout of the preferences file "VelmoraPro Prefs": a 4,000-byte zero header, two empty
// texts, a zero word, the number of receiver panels, the 100 receiver records, the main
// window's width, height, left and top, then the update-check flag and skipped version.

#include "app/ModeSettings.h"

#include <QByteArray>
#include <optional>
#include <span>

namespace vp {

inline constexpr int kPrefsHeaderWords = 1000;

struct PrefsTail {
    int64_t width = 0, height = 0, left = 0, top = 0;
    bool noUpdateCheck = false;
    int64_t lastUpdateCheckVersion = 0;
};

QByteArray WritePrefsImage(int64_t numKiwis, std::span<ModeSettingsClass* const> records,
                           const PrefsTail& tail);

struct PrefsReadResult {
    std::optional<int64_t> numKiwis; // as stored; absent when the file ends before it
    int completeRecords = 0;         // records read to their end
    // Each tail field is present only when it was read to its end.
    std::optional<int64_t> width, height, left, top;
    std::optional<bool> noUpdateCheck;
    std::optional<int64_t> lastUpdateCheckVersion;
    bool complete() const { return lastUpdateCheckVersion.has_value(); }
};

// Reads a preferences image into the existing records. A record the data does not cover to
// its end becomes a new record with the default settings, as do all records after it; the
// records read before the damage keep what was read. Never reads outside `bytes`.
PrefsReadResult ReadPrefsImage(const QByteArray& bytes, std::span<ModeSettingsClass* const> records);

} // namespace vp
