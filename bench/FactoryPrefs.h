#pragma once
// The bytes of a preferences file asking for a number of panels, every receiver with the
// factory settings (for benchmarks that start the whole program).

#include "app/ModeSettings.h"
#include "storage/PrefsImage.h"
#include "storage/SettingsRecordImage.h"

#include <QByteArray>
#include <memory>
#include <vector>

namespace vp::bench {

inline QByteArray factoryPrefsImage(int64_t panels) {
    std::vector<std::unique_ptr<ModeSettingsClass>> owned;
    std::vector<ModeSettingsClass*> records;
    for (int k = 0; k < kReceiverSlots; ++k) {
        owned.push_back(std::make_unique<ModeSettingsClass>());
        ApplyDefaultSettings(*owned.back());
        records.push_back(owned.back().get());
    }
    return WritePrefsImage(panels, records, {});
}

} // namespace vp::bench
