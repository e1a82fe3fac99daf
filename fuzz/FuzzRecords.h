#pragma once
// 100 receiver records with the factory settings, and the pointers the image readers and
// writers take.

#include "app/ModeSettings.h"
#include "storage/SettingsRecordImage.h"

#include <array>
#include <vector>

namespace vp::fuzz {

struct FuzzRecords {
    std::vector<ModeSettingsClass> storage = std::vector<ModeSettingsClass>(kReceiverSlots);
    std::array<ModeSettingsClass*, kReceiverSlots> pointers{};
    FuzzRecords() {
        for (int i = 0; i < kReceiverSlots; ++i) {
            ApplyDefaultSettings(storage[i]);
            pointers[i] = &storage[i];
        }
    }
};

} // namespace vp::fuzz
