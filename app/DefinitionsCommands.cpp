// Saving and opening definitions files: whole set-ups of the 100 receiver slots. Opening
// replaces the records only when the whole file was understood, then every panel reloads its
// controls from its record; nothing connects or disconnects.
#include "app/App.h"
#include "mainwindow/Window2.h"
#include "platform/Services.h"
#include "storage/DefinitionsImage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <array>
#include <cstdio>

namespace vp {

namespace {

std::array<ModeSettingsClass*, kReceiverSlots> allRecords(App& a) {
    std::array<ModeSettingsClass*, kReceiverSlots> records{};
    for (int slot = 0; slot < kReceiverSlots; ++slot)
        records[slot] = &a.settings(slot);
    return records;
}

// The file commands show no message of their own for a file that cannot be written or read.
void report(const QString& path, const QString& problem) {
    std::fprintf(stderr, "Velmora Pro: \"%s\": %s\n", qUtf8Printable(path), qUtf8Printable(problem));
}

} // namespace

bool App::_FileSaveDefinitions_Action() {
    const QString path = fileDialogs().saveFile(QStringLiteral("Save Definitions"), QStringLiteral("Untitled.def"));
    if (path.isEmpty())
        return true;
    const QByteArray bytes = WriteDefinitionsImage(allRecords(*this));
    // Written beside the old file and renamed over it: a failed write leaves the old one whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        report(path, QStringLiteral("cannot write: ") + file.errorString());
    return true;
}

bool App::_FileOpenDefinitions_Action() {
    const QString path = fileDialogs().openFile(QStringLiteral("Open Definitions"), QString());
    if (path.isEmpty())
        return true;
    const QFileInfo info(path);
    if (!info.isFile()) {
        report(path, info.exists() ? QStringLiteral("not a file") : QStringLiteral("no such file"));
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(path, QStringLiteral("cannot open: ") + file.errorString());
        return true;
    }
    const QByteArray bytes = file.read(kMaxDefinitionsBytes);
    if (file.error() != QFileDevice::NoError) {
        report(path, QStringLiteral("cannot read: ") + file.errorString());
        return true;
    }
    file.close();
    if (!ReadDefinitionsImage(bytes, allRecords(*this))) {
        dialogs().message(QStringLiteral("Not a valid definitions file"));
        return true;
    }
    if (Window2* window = Window2::existing())
        window->UpdateFieldsForKiwis();
    return true;
}

} // namespace vp
