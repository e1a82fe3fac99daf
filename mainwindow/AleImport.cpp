// Importing the ALE decoder's definitions: each entry sets one panel's frequency, optionally
// its sideband, and its sound device, through the controls, so that the receiver, the settings
// record, the UDP report and the sound output follow as they do for a user's change.
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"
#include "platform/Services.h"
#include "storage/AleDefinitions.h"
#include "storage/TextLines.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>

namespace vp {

bool Window2::_FileLoadCorvaneALEDefinitions_Action() {
    const QString path = fileDialogs().openFile(QStringLiteral("Load Corvane ALE Definitions"), QString());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.read(kMaxAleDefinitionsBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return true;
    ApplyAleDefinitions(ParseAleDefinitions(WholeLinesWithin(bytes, kMaxAleDefinitionsBytes)));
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
