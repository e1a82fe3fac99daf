// The panel's part in scheduled recordings: an entry takes the panel over through its own
// controls, as a user's edits would, and arms a recording that starts once the receiver
// reports its audio rate. Several schedule windows may drive one panel: the entries that start
// on it are numbered, and only the last one to start may end what it began.
#include "panel/KiwiContainerControl.h"
#include "platform/Services.h"
#include "protocol/ConnectionTexts.h"
#include "schedules/ScheduleEntries.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QStringList>

namespace vp {

namespace {
constexpr int kScheduledConnectDelayMilliseconds = 1000;
}

int64_t KiwiContainerControl::ConnectAndRecord(const QString& url, const QString& freq, const QString& mode,
                                               const QString& ifFilter) {
    const QStringList problems = entryPanelProblems(url, freq, mode, kModeNames);
    if (!problems.isEmpty()) {
        // The panel is left as it is, whatever it is doing. The notice line says why until the
        // next entry starts on the panel: the status line, rewritten every second while the
        // panel is connected, would lose it.
        const QString why = problems.join(QStringLiteral("; "));
        const QString at = utcClock().now().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        ShowNotice(PanelNotice::ScheduleEntry, QStringLiteral("Schedule entry not started: ") + why,
                   QStringLiteral("Schedule entry not started at %1 UTC: %2\nThe entry: URL \"%3\", Freq \"%4\", "
                                  "Mode \"%5\", IF Filter \"%6\"")
                       .arg(at, why, statusLineText(url), statusLineText(freq), statusLineText(mode),
                            statusLineText(ifFilter)));
        return 0;
    }
    ClearNotice(PanelNotice::ScheduleEntry); // this entry takes the panel over
    const std::optional<EntryReceiver> receiver = entryReceiver(url);
    // Each control's change handler stores (and, while connected, sends) its value: the receiver
    // being left gets the entry's modulation before the disconnect below.
    TextFieldAddress->setText(receiver->host);
    TextFieldPort->setText(receiver->port);
    TextFieldFreq->setText(freq);
    // The mode first: its handler loads the mode's stored passband, which the entry's passband
    // then replaces (and so becomes that mode's stored passband).
    PopupMenuMode->setCurrentIndex(modeRow(mode, kModeNames));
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
    retrying = Retrying::Entry; // a receiver that cannot be reached is tried again until the end
    RequestConnect(kScheduledConnectDelayMilliseconds);
    return ++scheduledEntriesStarted;
}

void KiwiContainerControl::EndScheduledEntry(int64_t entry) {
    // A later entry (of another window: one window runs one entry at a time) may have started
    // within the same second as this end, or just before it: its connect, connection and
    // recording are its own.
    if (entry == 0 || entry != scheduledEntriesStarted)
        return;
    // Why the entry's connects failed, if they did since its audio last ran: the user finds it
    // here the next morning.
    const QString trouble = connectionTrouble;
    const QString troubleDetail = connectionTroubleDetail.isEmpty() ? trouble : connectionTroubleDetail;
    // A connect may still be pending on the panel (the entry's own 1 s delay, a try again, a
    // reconnect after a lost connection 60 s + 3 s x panel later, a rollover step, a Connect
    // pressed during the entry): it is stopped with the entry. Run after the end it would hold
    // one of the receiver's few channels with nothing left to end it.
    ForgetReconnect();
    DoDisconnect();
    // Nor may a later connect of the user's start a recording nobody asked for.
    startRecordingWhenConnected = false;
    // Said here, not in DoDisconnect: a refusal also ends the connection, and its reason stays
    // on the status line.
    if (trouble.isEmpty()) {
        ShowConnectionStatus(QStringLiteral("Disconnected"));
        return;
    }
    const QString ended = QStringLiteral("Schedule entry ended: ");
    ShowConnectionStatus(ended + trouble, ended + troubleDetail);
}

void KiwiContainerControl::WithdrawScheduledEntry(int64_t entry) {
    if (entry == 0 || entry != scheduledEntriesStarted)
        return;
    // Nothing will end the entry now: a later connect, the user's own included, must not start
    // a recording nobody asked for, nor the entry connect on its own.
    const bool armed = startRecordingWhenConnected;
    startRecordingWhenConnected = false;
    if (armed && IsConnectPending(PendingConnect::RolloverStep)) {
        StopPendingConnect(); // the rollover step after the entry's receiver was full
        return;
    }
    if (retrying != Retrying::Entry)
        return; // the entry's connection had audio: it and its reconnect are the panel's own
    const bool waited = IsConnectPending(PendingConnect::TryAgain);
    retrying = Retrying::No;
    StopPendingConnect(); // its first connect or its try again
    if (waited)
        ShowConnectionStatus(connectionTrouble, connectionTroubleDetail);
}

} // namespace vp
