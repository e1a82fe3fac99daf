// The panel's reactions to its receiver's text messages ("MSG" frames), taken by key: giving
// up on a full receiver, refusals that must not be retried, the receiver sending its listeners
// away, the start-up batch of commands, and the start of the sound on the audio rate report.
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "protocol/ConnectionTexts.h"
#include "protocol/ReceiverMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace vp {

void KiwiContainerControl::ParseMessage(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const ReceiverMessage message(bytes);

    // The receiver is full, or the connection only camps on it: give up on it. A message with
    // both keys gives up twice, as each key alone does: the second rollover step replaces the
    // first one's pending connect, so the panel connects once, to the entry after the next (two
    // entries of the rollover list are used).
    const auto giveUp = [this] {
        receiverRefused = true;
        DoDisconnect();
        ShowConnectionTrouble(QStringLiteral("Too many users on Kiwi, disconnecting"), {}, -1);
        if (CheckBoxRollover->isChecked())
            RolloverToAnotherKiwi();
    };
    if (message.isTooBusy())
        giveUp();
    if (message.isMonitor())
        giveUp();

    // Refusals that a reconnect would only repeat: the receiver counts refused attempts and
    // blocks the address after a few. Handled as if Disconnect were pressed.
    if (message.isPasswordRefused())
        RefuseConnection(passwordRefusalText(message.value("badp").value_or(QByteArray())));
    if (message.isIpLimit())
        RefuseConnection(
            QStringLiteral("This address has used up its time on Kiwi (limit %1 min), disconnecting")
                .arg(numberText(truncToInt64(message.number("ip_limit")))));
    if (message.isInactivityTimeout())
        RefuseConnection(QStringLiteral("Kiwi disconnected after %1 min without activity")
                             .arg(numberText(truncToInt64(message.number("inactivity_timeout")))));

    // The receiver sends its listeners away and closes; the usual reconnect rule applies. The
    // statistics stop so that the reason stays on screen, also when the loss follows.
    const auto closing = [this](const QString& reason) {
        Timer1->stop();
        receiverClosingReason = reason;
        LabelStatus->setText(reason);
    };
    if (message.isRedirect())
        closing("Kiwi redirects to " + statusLineText(message.text("redirect")));
    if (message.isDown()) {
        const QString reason = statusLineText(message.text("reason_disabled"));
        closing(reason.isEmpty() ? QStringLiteral("Kiwi is down") : "Kiwi is down: " + reason);
    }

    // The receiver's span sets the waterfall's start units (the start-up batch aims with it).
    if (const auto span = message.receiverSpanHz())
        waterfallSpanHz = *span;
    if (message.hasSampleRate())
        receiverSampleRate = message.sampleRate();

    if (message.hasAudioInit()) {
        LabelStatus->setText("Connected to " + statusLineText(theHost) + ":" + numberText(thePort));
        SendSetAudioOK();
        SendSetModulation();
        SendSetAGC();
        SendSetIdentity(TextFieldIdentity->text());
        SendSetGeoLocation(TextFieldGeoLocation->text());
        // The batch leaves the receiver unsquelched and without de-emphasis: the panel's own
        // settings follow it, so that the receiver does what the panel shows from the start.
        if (SliderSquelch->value() > 0)
            SendSetSquelch();
        if (PopupMenuDeEmphasis->currentIndex() > 0) // row 0 is "Off"
            SetDeEmphasis(PopupMenuDeEmphasis->currentIndex());
    }
    if (message.hasAudioRate()) {
        audioRate = message.audioRate(); // 0 for a text that is no number; bounded
        PrimeSoundOutputBuffer();
        ShowSoundRateNotice();
        isConnected = true;
        AudioStarted();
    }
}

} // namespace vp
