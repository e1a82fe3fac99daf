// The once-a-second connection statistics in the status line, and the S-meter, the record
// button and the recording status ten times a second while they can change.
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "protocol/ConnectionTiming.h"
#include "protocol/WebsocketsClass.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace vp {

void KiwiContainerControl::Timer1_Action() {
    QString elapsed;
    if (connectTime > 0) {
        const int64_t seconds = std::max<int64_t>(0, (monotonicMs() - connectMonotonicMs) / 1000);
        elapsed = elapsedTimeText(seconds);
    }
    const int64_t rxBytes = audioWebsocket ? audioWebsocket->numRxBytes : 0;
    QString text = numberText(static_cast<int64_t>(std::llround(static_cast<double>(numSoundBytes) / 2.0))) +
                   QStringLiteral(" samples/sec    ") + numberText(rxBytes) + QStringLiteral(" bytes/sec   ");
    if (isConnected)
        text += "Connected: " + elapsed;
    LabelStatus->setText(text);
    numSoundBytes = 0;
    if (audioWebsocket)
        audioWebsocket->numRxBytes = 0;
}

void KiwiContainerControl::Timer3_Action() {
    // The level to its tenth of a dB, as the receiver sends it ("-73.3", "0", "-127").
    const double level = std::round(sMeter * 10.0) / 10.0 + 0.0;
    LabelSmeter->setText(numberText(level) + " dBm " + numberText(kiwiFlags) + " " +
                         numberText(kiwiAudioSequence));
    // The bar's range is 0..1300 (-130..+130 dBm); a value outside it would freeze the bar.
    ProgressBarSmeter->setValue(
        static_cast<int>(std::lround(std::clamp((sMeter + 130.0) * 5.0, 0.0, 1300.0))));
    PushButtonRecord->setEnabled(isConnected);
    ShowRecordingStatus();
    KeepStatusTimer();
}

void KiwiContainerControl::KeepStatusTimer() {
    // A panel that is not connected, or not on screen, has nothing new to show: its last
    // refresh stays until it is shown or connects again. A recording ticks wherever it is.
    const bool live = isConnected || TCPSocketAudio->state() != QAbstractSocket::UnconnectedState;
    const bool wanted = IsRecording() || (live && isVisible());
    if (wanted && !Timer3->isActive())
        Timer3->start();
    else if (!wanted && Timer3->isActive())
        Timer3->stop();
}

void KiwiContainerControl::ShareStatusRefresh() {
    if (!Timer3->isActive() || Timer3->remainingTime() > kStatusShareMs)
        return;
    Timer3->start(); // from now: the refresh below is this period's
    Timer3_Action();
}

void KiwiContainerControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Timer3_Action(); // what changed while hidden shows at once
}

void KiwiContainerControl::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    KeepStatusTimer();
}

} // namespace vp
