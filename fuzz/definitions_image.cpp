// A definitions file as found on disk: taken whole or not at all, and what was taken survives
// being written and read again, byte for byte.
#include "FuzzCheck.h"
#include "storage/DefinitionsImage.h"
#include "storage/SettingsRecordImage.h"

#include <array>
#include <vector>

using namespace vp;

namespace {

struct Records {
    std::vector<ModeSettingsClass> storage = std::vector<ModeSettingsClass>(kReceiverSlots);
    std::array<ModeSettingsClass*, kReceiverSlots> pointers{};
    Records() {
        for (int i = 0; i < kReceiverSlots; ++i) {
            ApplyDefaultSettings(storage[i]);
            pointers[i] = &storage[i];
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Records records;
    const QByteArray before = WriteDefinitionsImage(records.pointers);
    if (!ReadDefinitionsImage(bytes, records.pointers)) {
        FUZZ_CHECK(WriteDefinitionsImage(records.pointers) == before); // nothing changed
        return 0;
    }
    const QByteArray image = WriteDefinitionsImage(records.pointers);
    Records again;
    FUZZ_CHECK(ReadDefinitionsImage(image, again.pointers));
    FUZZ_CHECK(WriteDefinitionsImage(again.pointers) == image);
    return 0;
}
