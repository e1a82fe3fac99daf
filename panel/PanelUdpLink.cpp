// The panel's UDP link: tuning commands in, frequency reports and audio out, while the Network
// box is ticked. The link itself (audio/UdpLink) holds or waits for the command port, checks
// senders, cuts the packets and sends each one at its time; the panel obeys commands through its
// own controls, so each change runs the control's handler as a user's change does.
#include "audio/UdpLink.h"
#include "panel/KiwiContainerControl.h"
#include "platform/sound/KiwiSupport.h"
#include "platform/sound/PlayThroughOutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace vp {

void KiwiContainerControl::InitNetworking() {
    if (!udpLink) {
        udpLink = new UdpLink(*RxUDPSocket, this);
        udpLink->setOrder(kiwiNum); // a port let go passes to the lowest-numbered tab
        udpLink->setReport([this](quint16 port, const QString& reason) {
            // The user is told once the action that tried is done; the sound layer's log keeps a
            // line of it too.
            sound::logToSoundLayer(
                QStringLiteral("UDP, tab %1: port %2 cannot be bound for commands: %3 (tried "
                               "again when its Network box is ticked again, or when a tab of this "
                               "program lets the port go and it passes on to this one)")
                    .arg(kiwiNum + 1)
                    .arg(port)
                    .arg(reason)
                    .toStdString());
            tellUnboundCommandPort({kiwiNum + 1, port, reason});
        });
    }
    // A running link is left as it is: its numbering, its open packet, its stream and the port
    // it holds or waits for.
    if (!udpLinkStartHeld && !udpLink->hasStarted())
        udpLink->start();
}

void KiwiContainerControl::StartHeldUdpLink() {
    udpLinkStartHeld = false;
    if (CheckBoxNetwork->isChecked())
        InitNetworking();
}

void KiwiContainerControl::SendFrequency(double hertz) {
    WriteDatagram(udpFrequencyReport(hertz), udpLinkPorts().report);
}

void KiwiContainerControl::WriteDatagram(QByteArrayView datagram, int64_t port) {
    kiwiSupport().SendUdpCommand(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), port);
}

void KiwiContainerControl::StreamSoundBlock(int64_t count, QByteArrayView samples) {
    if (udpLink)
        udpLink->queueSound(count, samples, receiverSampleRate > 0 ? receiverSampleRate : audioRate);
}

// The Streaming label's colour follows the stream; the audio packets leave from the link's own
// timer.
void KiwiContainerControl::Timer4_Action() {
    const QColor colour = isStreaming ? QColor(255, 0, 0) : QColor(150, 150, 150);
    if (LabelStreaming->palette().color(QPalette::WindowText) != colour) {
        QPalette palette = LabelStreaming->palette();
        palette.setColor(QPalette::WindowText, colour);
        LabelStreaming->setPalette(palette);
    }
}

void KiwiContainerControl::RxUDPSocket_DataAvailable() {
    if (!udpLink)
        return;
    udpLink->receivePending([this](const UdpCommand& command) {
        const UdpCommandEffect effect = udpCommandEffect(command, audioRate);
        for (const QByteArray& reply : effect.replies)
            WriteDatagram(reply, udpLinkPorts().report);
        if (effect.streaming)
            isStreaming = *effect.streaming;
        if (effect.frequencyText)
            TextFieldFreq->setText(*effect.frequencyText);
        if (effect.modeRow)
            PopupMenuMode->setCurrentIndex(*effect.modeRow);
    });
}

} // namespace vp
