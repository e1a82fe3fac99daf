// Saving and opening definitions files: whole set-ups of the 100 receiver slots. Opening
// replaces the records only when the whole file was understood, then every panel reloads its
// controls from its record; nothing connects or disconnects. A file that cannot be written or
// read is named in a message with the reason, and changes nothing.
#include "app/App.h"
#include "mainwindow/Window2.h"
#include "platform/Services.h"
#include "storage/DefinitionsImage.h"
#include "storage/FileAccess.h"

#include <array>

namespace vp {

namespace {

std::array<ModeSettingsClass*, kReceiverSlots> allRecords(App& a) {
    std::array<ModeSettingsClass*, kReceiverSlots> records{};
    for (int slot = 0; slot < kReceiverSlots; ++slot)
        records[slot] = &a.settings(slot);
    return records;
}

} // namespace

bool App::_FileSaveDefinitions_Action() {
    const QString path =
        fileDialogs().saveFile(QStringLiteral("Save Definitions"), QStringLiteral("Untitled.def"));
    if (path.isEmpty())
        return true;
    // Written beside the old file and renamed over it: a failed write leaves the old one whole.
    const QString problem = SaveFileBytes(path, WriteDefinitionsImage(allRecords(*this)));
    if (!problem.isEmpty())
        reportFileProblem(QStringLiteral("Could not save definitions to \"%1\": %2").arg(path, problem));
    return true;
}

bool App::_FileOpenDefinitions_Action() {
    const QString path = fileDialogs().openFile(QStringLiteral("Open Definitions"), QString());
    if (path.isEmpty())
        return true;
    const FileBytes file = ReadFileBytes(path, kMaxDefinitionsBytes);
    if (!file.problem.isEmpty()) {
        reportFileProblem(
            QStringLiteral("Could not open definitions from \"%1\": %2").arg(path, file.problem));
        return true;
    }
    if (!ReadDefinitionsImage(file.bytes, allRecords(*this))) {
        dialogs().message(QStringLiteral("Not a valid definitions file"));
        return true;
    }
    if (Window2* window = Window2::existing())
        window->UpdateFieldsForKiwis();
    return true;
}

} // namespace vp
