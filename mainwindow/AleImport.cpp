// Importing the ALE decoder's definitions: each entry sets one panel's frequency, optionally
// its sideband, and its sound device, through the controls, so that the receiver, the settings
// record, the UDP report and the sound output follow as they do for a user's change. A file
// that cannot be read is named in a message with the reason, and changes nothing; an import that
// stops at a device no row offers says where it stopped.
#include "app/App.h"
#include "app/Numbers.h"
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"
#include "platform/Services.h"
#include "protocol/ConnectionTexts.h"
#include "storage/AleDefinitions.h"
#include "storage/FileAccess.h"
#include "storage/TextLines.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

namespace vp {

namespace {

// The import ended at panel k (0-based), whose device the file names but its menu does not offer;
// `applicable` entries would have been applied had it gone on.
QString aleImportStoppedText(qsizetype k, const AleEntry& entry, qsizetype applicable) {
    const auto kiwi = [](qsizetype index) { return numberText(static_cast<int64_t>(index + 1)); };
    QString text = QStringLiteral("The ALE import stopped at Kiwi %1: its Audio Device menu has no device named "
                                  "\"%2\". Its frequency%3 set, its sound device was not.")
                       .arg(kiwi(k), statusLineText(entry.deviceName),
                            entry.modeRow ? QStringLiteral(" and sideband were") : QStringLiteral(" was"));
    if (applicable - 1 == k + 1)
        text += QStringLiteral(" The entry for Kiwi %1 was not applied.").arg(kiwi(k + 1));
    else if (applicable - 1 > k + 1)
        text += QStringLiteral(" The entries for Kiwi %1 to Kiwi %2 were not applied.").arg(kiwi(k + 1), kiwi(applicable - 1));
    return text;
}

} // namespace

bool Window2::_FileLoadCorvaneALEDefinitions_Action() {
    const QString path = fileDialogs().openFile(QStringLiteral("Load Corvane ALE Definitions"), QString());
    if (path.isEmpty())
        return true;
    const FileBytes file = ReadFileBytes(path, kMaxAleDefinitionsBytes + 1);
    if (!file.problem.isEmpty()) {
        app().reportFileProblem(
            QStringLiteral("Could not load Corvane ALE definitions from \"%1\": %2").arg(path, file.problem));
        return true;
    }
    ApplyAleDefinitions(ParseAleDefinitions(WholeLinesWithin(file.bytes, kMaxAleDefinitionsBytes)));
    return true;
}

void Window2::ApplyAleDefinitions(const std::vector<AleEntry>& entries) {
    const qsizetype applicable = std::min<qsizetype>({numberKiwis, kiwis.size(), qsizetype(entries.size())});
    for (qsizetype k = 0; k < applicable; ++k) {
        const AleEntry& entry = entries[k];
        KiwiContainerControl* panel = kiwis[k];
        // The frequency first: the receiver hears it with the old mode, then the new mode.
        panel->TextFieldFreq->setText(entry.freqText);
        if (entry.modeRow)
            panel->PopupMenuMode->setCurrentIndex(*entry.modeRow);
        const int row = panel->SoundOutputPopupMenu->findText(entry.deviceName,
                                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row < 0) {
            // The panels keep what was set; the user learns the file was not imported whole.
            dialogs().message(aleImportStoppedText(k, entry, applicable));
            return;
        }
        panel->ChooseSoundOutputRow(row);
    }
}

} // namespace vp
