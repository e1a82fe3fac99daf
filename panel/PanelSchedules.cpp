// The panel's part in scheduled recordings: an entry takes the panel over through its own
// controls, as a user's edits would, and arms a recording that starts once the receiver
// reports its audio rate.
#include "panel/KiwiContainerControl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>

namespace vp {

namespace {
constexpr int kScheduledConnectDelayMilliseconds = 1000;
}

void KiwiContainerControl::ConnectAndRecord(const QString& url, const QString& freq, const QString& mode,
                                            const QString& ifFilter) {
    const QStringList receiver = url.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (receiver.size() != 2)
        return; // not host:port: the panel is left as it is
    // Each control's change handler stores (and, while connected, sends) its value: the receiver
    // being left gets the entry's modulation before the disconnect below.
    TextFieldAddress->setText(receiver[0]);
    TextFieldPort->setText(receiver[1]);
    TextFieldFreq->setText(freq);
    // The mode first: its handler loads the mode's stored passband, which the entry's passband
    // then replaces (and so becomes that mode's stored passband).
    for (int row = 0; row < PopupMenuMode->count(); ++row)
        if (PopupMenuMode->itemText(row) == mode)
            PopupMenuMode->setCurrentIndex(row);
    const QStringList passband = ifFilter.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (passband.size() == 2) {
        TextFieldLowCut->setText(passband[0]);
        TextFieldHighCut->setText(passband[1]);
    } else {
        TextFieldLowCut->setText(QLatin1Char('-') + ifFilter);
        TextFieldHighCut->setText(ifFilter);
    }
    PushDisconnectButton(); // finishes a running recording
    didManuallyDisconnect = false;
    startRecordingWhenConnected = true;
    RequestConnect(kScheduledConnectDelayMilliseconds);
}

} // namespace vp
