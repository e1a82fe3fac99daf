// One receiver's settings as a damaged preferences or definitions file can hold them: a record
// read to its end goes into a real panel the way the start-up and Open Definitions put it there
// (the panel made with the stored mode, then every control set from the record), and the panel
// is drawn.
#include "FuzzInput.h"
#include "FuzzProgram.h"
#include "panel/KiwiContainerControl.h"
#include "storage/SettingsRecordImage.h"

using namespace vp;
using vp::fuzz::FuzzInput;

void vp::fuzz::prepare(FuzzProgram&) {
    warmUp();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int closingWords = in.choice() ? kDefinitionsClosingWords : kPrefsClosingWords;
    const QByteArray bytes = in.rest().toByteArray();
    ModeSettingsClass& record = vp::fuzz::program().freshRecord(0);
    BinaryReader reader(bytes);
    ModeSettingsClass read = record;
    if (size > 0 && !ReadReceiverSettingsRecord(reader, read, closingWords))
        return 0; // a record cut short gets the factory settings instead
    record = read;

    KiwiContainerControl panel(0);
    panel.resize(1100, 700);
    panel.init(record.prefsLastMode);
    panel.UpdateFields();
    panel.grab();
    return 0;
}
