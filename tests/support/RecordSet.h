#pragma once
// 100 settings records owned by a test, for building and reading preferences images.

#include "app/ModeSettings.h"
#include "storage/SettingsRecordImage.h"

#include <memory>
#include <span>
#include <vector>

namespace vp::test {

struct RecordSet {
    std::vector<std::unique_ptr<ModeSettingsClass>> owned;
    std::vector<ModeSettingsClass*> list;

    explicit RecordSet(bool factoryDefaults = true) {
        for (int k = 0; k < kReceiverSlots; ++k) {
            owned.push_back(std::make_unique<ModeSettingsClass>());
            if (factoryDefaults)
                ApplyDefaultSettings(*owned.back());
            list.push_back(owned.back().get());
        }
    }
    std::span<ModeSettingsClass* const> span() const { return list; }
    ModeSettingsClass& operator[](int k) { return *list[k]; }
};

} // namespace vp::test
