// A definitions file as found on disk: taken whole or not at all, and what was taken survives
// being written and read again, byte for byte.
#include "FuzzCheck.h"
#include "FuzzRecords.h"
#include "storage/DefinitionsImage.h"
#include "storage/SettingsRecordImage.h"

using namespace vp;
using vp::fuzz::FuzzRecords;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FuzzRecords records;
    const QByteArray before = WriteDefinitionsImage(records.pointers);
    if (!ReadDefinitionsImage(bytes, records.pointers)) {
        FUZZ_CHECK(WriteDefinitionsImage(records.pointers) == before); // nothing changed
        return 0;
    }
    const QByteArray image = WriteDefinitionsImage(records.pointers);
    FuzzRecords again;
    FUZZ_CHECK(ReadDefinitionsImage(image, again.pointers));
    FUZZ_CHECK(WriteDefinitionsImage(again.pointers) == image);
    return 0;
}
