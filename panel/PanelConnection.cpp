// The panel's side of the receiver protocol: its two connections (audio "SND" and waterfall
// "W/F"), the upgrade, what it does with the receiver's messages and frames, the sound frame
// path, the statistics and the S-meter.
//
// Every connect is deferred (RequestConnect) and runs DoConnect, which replaces both connection
// objects. The receiver pairs the two connections by the T of their request paths, so both
// carry the same T, taken once per connect. A lost audio connection (error 102, or a receive
// stream that cannot go on) is reconnected after 60 s plus 3 s per panel index when Reconnect is
// ticked, unless the user pressed Disconnect or the receiver refused the listener for good.
#include "app/App.h"
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"
#include "platform/sound/KiwiSupport.h"
#include "protocol/ReceiverMessage.h"
#include "protocol/SoundFrame.h"
#include "protocol/UpgradeRequest.h"
#include "protocol/WebsocketsClass.h"

#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vp {

namespace {

constexpr int64_t kConnectionLost = 102;
constexpr int kReconnectMilliseconds = 60000;
constexpr int kReconnectStepMilliseconds = 3000; // per panel index, so panels do not return at once
constexpr double kSeconds1904To1970 = 2082844800.0;
constexpr qsizetype kShownTextLength = 120;

int64_t monotonicMs() {
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

QString twoDigits(int64_t value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// A text from outside (an address, a receiver's message) as the status line may show it: one
// line, bounded.
QString shownText(QString text) {
    text.truncate(kShownTextLength);
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return text;
}

// The host for the socket: a bracketed IPv6 address loses its brackets.
QString socketHost(const QString& host) {
    if (host.size() >= 2 && host.front() == QLatin1Char('[') && host.back() == QLatin1Char(']'))
        return host.mid(1, host.size() - 2);
    return host;
}

QString passwordRefusal(const QByteArray& code) {
    if (code == "1")
        return QStringLiteral("Kiwi needs a password, disconnecting");
    if (code == "5")
        return QStringLiteral("Kiwi takes no second connection from this address, disconnecting");
    return QStringLiteral("Kiwi refused the connection (code %1), disconnecting")
        .arg(shownText(QString::fromLatin1(code)));
}

// Copies n 16-bit samples into the ring at slot `at`, wrapping at `length` slots; and back.
void intoRing(char* ring, int64_t length, int64_t at, const int16_t* from, int64_t n) {
    const int64_t first = std::min(n, length - at);
    std::memcpy(ring + 2 * at, from, static_cast<size_t>(2 * first));
    if (n > first)
        std::memcpy(ring, from + first, static_cast<size_t>(2 * (n - first)));
}

void fromRing(const char* ring, int64_t length, int64_t at, int16_t* to, int64_t n) {
    const int64_t first = std::min(n, length - at);
    std::memcpy(to, ring + 2 * at, static_cast<size_t>(2 * first));
    if (n > first)
        std::memcpy(to + first, ring, static_cast<size_t>(2 * (n - first)));
}

} // namespace

// ---- Connecting and disconnecting.

void KiwiContainerControl::DoConnect() {
    DoDisconnect();
    WaterfallCanvas->thePicture = QImage(); // the next frame starts a new picture
    WaterfallCanvas->update();

    // The old connections end here; bytes left in their rings go with them.
    for (WebsocketsClass** slot : {&audioWebsocket, &waterfallWebsocket}) {
        if (*slot) {
            (*slot)->Closing();
            (*slot)->deleteLater();
            *slot = nullptr;
        }
    }
    audioWebsocket = new WebsocketsClass(this);
    audioWebsocket->Init(TCPSocketAudio);
    connect(audioWebsocket, &WebsocketsClass::connectionLost, this,
            [this] { TCPSocketAudio_Error(kConnectionLost); });
    waterfallWebsocket = new WebsocketsClass(this);
    waterfallWebsocket->Init(TCPSocketWaterfall);
    connect(waterfallWebsocket, &WebsocketsClass::connectionLost, this,
            [this] { TCPSocketWaterfall_Error(kConnectionLost); });

    Timer1->stop();
    theHost = TextFieldAddress->text();
    thePort = leadingInteger(TextFieldPort->text());

    // Host texts come from files, the receiver directory and schedules too: only a host name
    // or an address reaches a socket and the request's "Host:" line, and only a real port.
    if (!isAcceptableHost(theHost)) {
        LabelStatus->setText(
            QStringLiteral("Cannot connect: \"%1\" is not a host name or address").arg(shownText(theHost)));
        return;
    }
    if (!isAcceptablePort(thePort)) {
        LabelStatus->setText(
            QStringLiteral("Cannot connect: port %1 is not between 1 and 65535").arg(numberText(thePort)));
        return;
    }
    connectStamp = takeConnectStamp();
    const QString host = socketHost(theHost);
    TCPSocketAudio->abort(); // a socket that is not fully unconnected would ignore the connect
    TCPSocketAudio->connectToHost(host, static_cast<quint16>(thePort));
    TCPSocketWaterfall->abort();
    TCPSocketWaterfall->connectToHost(host, static_cast<quint16>(thePort));
    LabelStatus->setText("Connecting to " + theHost + ":" + numberText(thePort));
}

void KiwiContainerControl::DoDisconnect() {
    if (IsRecording())
        PushButtonRecord_Action(); // stops and closes the recording
    isConnected = false;
    TCPSocketAudio->abort();
    Timer1->stop();
    TCPSocketWaterfall->abort();
}

void KiwiContainerControl::PushDisconnectButton() {
    PushButtonDisconnect_Action(); // runs to its end before the push returns
}

void KiwiContainerControl::Event_Close() {
    if (pendingConnectTimer)
        pendingConnectTimer->stop(); // a closed panel does not connect again
    DoDisconnect();
    if (audioWebsocket)
        audioWebsocket->Closing();
    if (waterfallWebsocket)
        waterfallWebsocket->Closing();
}

// ---- The upgrade request.

void KiwiContainerControl::TCPSocketAudio_Connected() {
    LabelStatus->setText(QStringLiteral("Connected"));
    lastKiwiAudioSequence = -1;
    SendRequest(0, audioWebsocket);
    Timer1->setInterval(1000);
    Timer1->setSingleShot(false);
    Timer1->start();
    connectTime = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + kSeconds1904To1970;
    connectMonotonicMs = monotonicMs();
}

void KiwiContainerControl::TCPSocketWaterfall_Connected() {
    SendRequest(1, waterfallWebsocket);
}

void KiwiContainerControl::SendRequest(int64_t which, WebsocketsClass* connection) {
    if (!connection)
        return;
    const QByteArray key = webSocketKey();
    const QString lineEnd = LFCR.isEmpty() ? QStringLiteral("\r\n") : LFCR;
    const QString request = upgradeRequest(which == 1 ? ConnectionKind::Waterfall : ConnectionKind::Audio,
                                           theHost, thePort, connectStamp, QString::fromLatin1(key), lineEnd);
    // Written unframed in one write, and the connection waits for the reply.
    connection->SendUpgradeRequest(request.toLatin1(), key);
}

void KiwiContainerControl::SendString(const QString& text, QTcpSocket* socket) {
    // Unframed bytes; a socket that is not connected yet would queue them ahead of the upgrade.
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->write(text.toLatin1());
}

// ---- Errors.

void KiwiContainerControl::TCPSocketAudio_Error(int64_t code) {
    const bool reconnect =
        code == kConnectionLost && CheckBoxReconnect->isChecked() && !didManuallyDisconnect;
    if (reconnect)
        RequestConnect(kReconnectMilliseconds + kReconnectStepMilliseconds * static_cast<int>(kiwiNum));
    // The audio is gone: the connected time stops and no recording can start, reconnect or not.
    isConnected = false;
    didManuallyDisconnect = false;
}

void KiwiContainerControl::TCPSocketWaterfall_Error(int64_t) {
    // A lost waterfall is not reconnected; the audio connection decides.
}

// ---- Receiving.

namespace {

// One data event of one connection: the upgrade reply while it is awaited, then every complete
// frame, each handed to the handler for its tag. A disconnect inside a reaction does not end
// the loop: frames already received are still handed on.
void receive(KiwiContainerControl& panel, WebsocketsClass* connection, QTcpSocket* socket, bool audio) {
    if (!connection) {
        socket->readAll();
        return;
    }
    QPointer<WebsocketsClass> ws(connection);
    if (ws->waitingForConnectReply) {
        switch (ws->ReadUpgradeReply()) {
        case UpgradeReplyReader::Status::Pending:
            return;
        case UpgradeReplyReader::Status::Failed:
            // Ended as failed, not lost: nothing reconnects it.
            socket->abort();
            if (audio) {
                panel.Timer1->stop();
                panel.LabelStatus->setText("Kiwi refused the WebSocket connection: " +
                                           shownText(ws->upgradeFailure()));
            } else {
                panel.LabelStatus->setText("Kiwi refused the waterfall WebSocket connection: " +
                                           shownText(ws->upgradeFailure()));
            }
            return;
        case UpgradeReplyReader::Status::Accepted:
            if (audio) {
                panel.SendSetAuthorization(ws);
                panel.LabelStatus->setText(QStringLiteral("Switched to WebSocket protocol"));
            } else {
                panel.SendSetAuthorization(ws);
                panel.SetWaterfall(3, 0, 11, leadingNumber(panel.TextFieldFreq->text()), ws);
                panel.LabelStatus->setText(QStringLiteral("Waterfall Switched to WebSocket protocol"));
            }
            break; // frames may have come with the reply: read them now
        }
    }
    ws->ReadNewData();
    QByteArray tag;
    QByteArray body;
    while (ws) {
        tag.resize(0);
        body.resize(0);
        if (!ws->WebsocketRead(tag, body))
            break;
        if (tag == "MSG")
            panel.ParseMessage(QString::fromUtf8(body));
        else if (tag == "SND") {
            if (audio)
                panel.ParseSoundData(body);
        } else if (tag == "W/F")
            panel.ParseWaterfallData(body);
    }
}

} // namespace

void KiwiContainerControl::TCPSocketAudio_DataAvailable() {
    receive(*this, audioWebsocket, TCPSocketAudio, true);
}

void KiwiContainerControl::TCPSocketWaterfall_DataAvailable() {
    receive(*this, waterfallWebsocket, TCPSocketWaterfall, false);
}

void KiwiContainerControl::ParseMessage(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const ReceiverMessage message(bytes);

    // The receiver is full, or the connection only camps on it: give up on it.
    const auto giveUp = [this] {
        DoDisconnect();
        LabelStatus->setText(QStringLiteral("Too many users on Kiwi, disconnecting"));
        if (CheckBoxRollover->isChecked())
            RolloverToAnotherKiwi();
    };
    if (message.isTooBusy())
        giveUp();
    if (message.isMonitor())
        giveUp();

    // Refusals that a reconnect would only repeat: the receiver counts refused attempts and
    // blocks the address after a few. Handled as if Disconnect were pressed.
    const auto refuse = [this](const QString& reason) {
        didManuallyDisconnect = true;
        if (pendingConnectTimer)
            pendingConnectTimer->stop(); // nor a reconnect already waiting
        DoDisconnect();
        LabelStatus->setText(reason);
    };
    if (message.isPasswordRefused())
        refuse(passwordRefusal(message.value("badp").value_or(QByteArray())));
    if (message.isIpLimit())
        refuse(QStringLiteral("This address has used up its time on Kiwi (limit %1 min), disconnecting")
                   .arg(numberText(truncToInt64(message.number("ip_limit")))));
    if (message.isInactivityTimeout())
        refuse(QStringLiteral("Kiwi disconnected after %1 min without activity")
                   .arg(numberText(truncToInt64(message.number("inactivity_timeout")))));

    // The receiver sends its listeners away and closes; the usual reconnect rule applies. The
    // statistics stop so that the reason stays on screen.
    if (message.isRedirect()) {
        Timer1->stop();
        LabelStatus->setText("Kiwi redirects to " + shownText(message.text("redirect")));
    }
    if (message.isDown()) {
        Timer1->stop();
        const QString reason = shownText(message.text("reason_disabled"));
        LabelStatus->setText(reason.isEmpty() ? QStringLiteral("Kiwi is down") : "Kiwi is down: " + reason);
    }

    // The receiver's span sets the waterfall's start units (the start-up batch aims with it).
    if (const auto span = message.receiverSpanHz())
        waterfallSpanHz = *span;
    if (message.hasSampleRate())
        receiverSampleRate = message.sampleRate();

    if (message.hasAudioInit()) {
        LabelStatus->setText("Connected to " + theHost + ":" + numberText(thePort));
        SendSetAudioOK();
        SendSetModulation();
        SendSetAGC();
        SendSetIdentity(TextFieldIdentity->text());
        SendSetGeoLocation(TextFieldGeoLocation->text());
    }
    if (message.hasAudioRate()) {
        audioRate = message.audioRate(); // 0 for a text that is no number; bounded
        PrimeSoundOutputBuffer();
        isConnected = true;
        if (startRecordingWhenConnected) {
            startRecordingWhenConnected = false;
            PushButtonRecord->setEnabled(true);
            PushButtonRecord_Action(); // starts the recording
        }
    }
}

void KiwiContainerControl::ParseWaterfallData(QByteArrayView body) {
    if (record().prefsUpdateWaterfall)
        WaterfallCanvas->NewData(body); // it drops bodies under 1000 bytes
}

// ---- Sound frames.

void KiwiContainerControl::ParseSoundData(QByteArrayView body) {
    SoundFrameHeader header;
    // Header, and the samples turned into little-endian; a body shorter than its header is
    // dropped whole.
    if (!decodeSoundFrame(body, header, soundSamples))
        return;
    numSoundBytes += body.size();
    sMeter = header.sMeter();
    kiwiFlags = header.flags;
    kiwiAudioSequence = header.sequence;
    lastKiwiAudioSequence = kiwiAudioSequence;
    soundBlockSquelched = header.squelched();

    // The block holds whole samples only: a spare odd byte of the body is no sample.
    static int16_t noSamples[1] = {0};
    const int64_t count = static_cast<int64_t>(soundSamples.size());
    int16_t* samples = count > 0 ? soundSamples.data() : noSamples;

    if (CheckBoxMute->isChecked())
        std::fill_n(samples, count, int16_t{0});

    // Delay line: the whole block goes into the ring, then the samples D slots back come out.
    // A delay beyond what one pass can give exactly (more than the ring minus the block) runs
    // in shorter passes, so every sample handed on is the one that came in D samples before.
    const int64_t ringLength = soundBufferLength;
    if (soundDelaySamples > 0 && ringLength > 1 && soundBufferMB.size() >= 2 * ringLength) {
        const int64_t delay = std::min(soundDelaySamples, ringLength - 1);
        char* ring = soundBufferMB.data();
        int64_t w = ((soundBufferInputIndex % ringLength) + ringLength) % ringLength;
        for (int64_t done = 0; done < count;) {
            const int64_t n = std::min(count - done, ringLength - delay);
            const int64_t r = (w - delay + ringLength) % ringLength;
            intoRing(ring, ringLength, w, samples + done, n);
            w = (w + n) % ringLength;
            fromRing(ring, ringLength, r, samples + done, n);
            done += n;
        }
        soundBufferInputIndex = w;
    }

    const QByteArrayView block(reinterpret_cast<const char*>(samples), 2 * count);
    kiwiSupport().OutputSoundBlockKiwiSdr(count, reinterpret_cast<const uint8_t*>(samples),
                                          truncToInt64(audioRate), kiwiNum);
    if (echoToPortAudio)
        FeedPlayThrough(block);
    if (isStreaming)
        StreamSoundBlock(count, block);
    if (audioRecording)
        RecordSoundBlock(block);
}

// ---- Statistics and S-meter.

void KiwiContainerControl::Timer1_Action() {
    QString elapsed;
    if (connectTime > 0) {
        const int64_t seconds = std::max<int64_t>(0, (monotonicMs() - connectMonotonicMs) / 1000);
        elapsed = twoDigits((seconds / 3600) % 24) + ':' + twoDigits((seconds / 60) % 60) + ':' +
                  twoDigits(seconds % 60);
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
}

} // namespace vp
