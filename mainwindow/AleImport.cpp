// Importing the ALE decoder's definitions: each entry sets one panel's frequency, optionally
// its sideband, and its sound device, through the controls, so that the receiver, the settings
// record, the UDP report and the sound output follow as they do for a user's change. A file
// that cannot be read is named in a message with the reason, and changes nothing.
#include "app/App.h"
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"
#include "platform/Services.h"
#include "storage/AleDefinitions.h"
#include "storage/FileAccess.h"
#include "storage/TextLines.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

namespace vp {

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
    const qsizetype panels = std::min<qsizetype>(numberKiwis, kiwis.size());
    for (qsizetype k = 0; k < panels && k < static_cast<qsizetype>(entries.size()); ++k) {
        const AleEntry& entry = entries[k];
        KiwiContainerControl* panel = kiwis[k];
        // The frequency first: the receiver hears it with the old mode, then the new mode.
        panel->TextFieldFreq->setText(entry.freqText);
        if (entry.modeRow)
            panel->PopupMenuMode->setCurrentIndex(*entry.modeRow);
        const int row = panel->SoundOutputPopupMenu->findText(entry.deviceName,
                                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row < 0)
            return;
        panel->SoundOutputPopupMenu->setCurrentIndex(row);
    }
}

} // namespace vp
