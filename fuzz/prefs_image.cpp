// A preferences file as found on disk: read into the 100 records (what it cannot cover gets the
// defaults), and what was read survives being written and read again, byte for byte.
#include "FuzzCheck.h"
#include "FuzzRecords.h"
#include "storage/PrefsImage.h"
#include "storage/SettingsRecordImage.h"

using namespace vp;
using vp::fuzz::FuzzRecords;

namespace {

PrefsTail tailOf(const PrefsReadResult& r) {
    PrefsTail tail;
    tail.width = r.width.value_or(0);
    tail.height = r.height.value_or(0);
    tail.left = r.left.value_or(0);
    tail.top = r.top.value_or(0);
    tail.noUpdateCheck = r.noUpdateCheck.value_or(false);
    tail.lastUpdateCheckVersion = r.lastUpdateCheckVersion.value_or(0);
    return tail;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FuzzRecords first;
    const PrefsReadResult read = ReadPrefsImage(bytes, first.pointers);
    FUZZ_CHECK(read.completeRecords >= 0 && read.completeRecords <= kReceiverSlots);
    if (read.complete())
        FUZZ_CHECK(read.completeRecords == kReceiverSlots && read.numKiwis.has_value());

    const QByteArray image = WritePrefsImage(read.numKiwis.value_or(kDefaultNumKiwis), first.pointers, tailOf(read));
    FuzzRecords second;
    const PrefsReadResult again = ReadPrefsImage(image, second.pointers);
    FUZZ_CHECK(again.complete());
    FUZZ_CHECK(again.numKiwis == read.numKiwis.value_or(kDefaultNumKiwis));
    // The records and tail as read the second time write the same bytes.
    FUZZ_CHECK(WritePrefsImage(*again.numKiwis, second.pointers, tailOf(again)) == image);
    return 0;
}
