// A definitions text exported by the ALE decoder, read and applied to the main window's panels
// as Load Corvane ALE Definitions does (frequency text, sideband, sound device, in tab order).
#include "FuzzCheck.h"
#include "FuzzProgram.h"
#include "mainwindow/Window2.h"
#include "storage/AleDefinitions.h"
#include "storage/TextLines.h"

using namespace vp;

namespace {
Window2* window = nullptr;
}

void vp::fuzz::prepare(FuzzProgram& program) {
    program.application.prefsNumKiwis = 3;
    window = &Window2::instance();
    window->init();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<AleEntry> entries = ParseAleDefinitions(WholeLinesWithin(bytes, kMaxAleDefinitionsBytes));
    for (const AleEntry& entry : entries)
        FUZZ_CHECK(!entry.modeRow || *entry.modeRow == 2 || *entry.modeRow == 3);
    vp::fuzz::program().forgetCalls();
    window->ApplyAleDefinitions(entries);
    return 0;
}
