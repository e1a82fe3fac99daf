#pragma once
// 100 settings records owned by a test, for building and reading preferences images.

#include "app/ModeSettings.h"
#include "storage/SettingsRecordImage.h"

#include <QString>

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
    // Every slot different, with texts of several lengths (a non-ASCII one among them), and the
    // flags stored inverted or not.
    static RecordSet distinctive() {
        RecordSet r;
        for (int k = 0; k < kReceiverSlots; ++k) {
            ModeSettingsClass& s = r[k];
            s.prefsLastURL = QString("host%1.example").arg(k);
            s.prefsLastPort = 8000 + k;
            s.prefsLastFreq = 1000.5 + k;
            s.prefsLastMode = k % 12;
            s.defaultSoundOutputDevice = k % 3 ? QString() : QString::fromUtf8("Lautsprecher \u00e4");
            s.prefsUserName = QString(k, QLatin1Char('n'));
            s.prefsUpdateWaterfall = k % 2;
            s.prefsUseNetworking = k % 5 == 0;
            s.prefsSquelchedDeadSpace = k / 4.0;
            s.lowCut[k % 20] = -k;
            s.hiCut[k % 20] = 3000 + k;
        }
        return r;
    }

    std::span<ModeSettingsClass* const> span() const { return list; }
    ModeSettingsClass& operator[](int k) { return *list[k]; }
};

} // namespace vp::test
