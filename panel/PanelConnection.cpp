// The life of a panel's two receiver connections (audio "SND" and waterfall "W/F"): the
// deferred connect, the upgrade request, the disconnect, and every other way a connect ends.
//
// Every connect is deferred (RequestConnect) and runs DoConnect, which replaces both connection
// objects. The receiver pairs the two connections by the T of their request paths, so both
// carry the same T, taken once per connect.
//
// How a connect ends, other than by Disconnect:
// - it never comes up (refused, unknown host, no answer, or no upgrade reply within the connect
//   limit): the status line says why; nothing reconnects;
// - the receiver refuses it (a refused upgrade on either connection, a password, a time limit):
//   both connections end, the status line says why; nothing reconnects;
// - the audio connection is lost (any socket failure after it opened, a stream that cannot go
//   on, or no frame within the silence limit): both connections end, the status line says so,
//   and with Reconnect ticked the panel connects again after 60 s plus 3 s per panel index; a
//   recording that ran goes on in a new file once the reconnect has audio.
// A connect of the automatic reconnect, or of a schedule entry, that never comes up is tried
// again after the same delay while Reconnect is ticked, until one has audio: a receiver that
// takes some minutes to come back (an update, a power cut) is not given up on.
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"
#include "protocol/ConnectionTexts.h"
#include "protocol/ConnectionTiming.h"
#include "protocol/UpgradeRequest.h"
#include "protocol/WebsocketsClass.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace vp {

namespace {

constexpr int64_t kConnectionLost = 102; // RemoteHostClosedError; other errors come as 1000 + error
constexpr int64_t kSocketErrorBase = 1000;
constexpr double kSeconds1904To1970 = 2082844800.0;

QAbstractSocket::SocketError socketError(int64_t code) {
    if (code == kConnectionLost)
        return QAbstractSocket::RemoteHostClosedError;
    return code >= kSocketErrorBase ? static_cast<QAbstractSocket::SocketError>(code - kSocketErrorBase)
                                    : QAbstractSocket::UnknownSocketError;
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
            [this] { AudioConnectionLost(QStringLiteral("a frame too large to take")); });
    waterfallWebsocket = new WebsocketsClass(this);
    waterfallWebsocket->Init(TCPSocketWaterfall);
    connect(waterfallWebsocket, &WebsocketsClass::connectionLost, this,
            [this] { TCPSocketWaterfall_Error(kConnectionLost); });
    if (!connectionWatch) {
        connectionWatch = new ConnectionWatch(this);
        connect(connectionWatch, &ConnectionWatch::connectTimedOut, this, [this] {
            const QString limit = secondsText(connectionTimings.connectLimitMs);
            ConnectFailed(audioSocketOpened ? "no answer to the WebSocket upgrade within " + limit
                                            : "no answer within " + limit);
        });
        connect(connectionWatch, &ConnectionWatch::silent, this, [this] {
            AudioConnectionLost("nothing received for " + secondsText(connectionTimings.silenceLimitMs));
        });
    }

    Timer1->stop();
    ClearNotice(PanelNotice::SoundRate); // the receiver connected to next announces its own
    audioSocketOpened = false;
    receiverRefused = false;
    receiverClosingReason.clear();
    theHost = TextFieldAddress->text();
    thePort = leadingInteger(TextFieldPort->text());

    // Host texts come from files, the receiver directory and schedules too: only a host name
    // or an address reaches a socket and the request's "Host:" line, and only a real port. A
    // link-local address needs its interface (the system would answer "Invalid argument").
    // Said as any failed connect is, so that a schedule entry's end can tell it.
    if (!isConnectableHost(theHost)) {
        ShowConnectionTrouble(unusableHostText(theHost), {}, -1);
        return;
    }
    if (!isAcceptablePort(thePort)) {
        ShowConnectionTrouble(
            QStringLiteral("Cannot connect: port %1 is not between 1 and 65535").arg(numberText(thePort)), {}, -1);
        return;
    }
    connectStamp = takeConnectStamp();
    const QString host = socketHostName(theHost);
    TCPSocketAudio->abort(); // a socket that is not fully unconnected would ignore the connect
    TCPSocketAudio->connectToHost(host, static_cast<quint16>(thePort));
    TCPSocketWaterfall->abort();
    TCPSocketWaterfall->connectToHost(host, static_cast<quint16>(thePort));
    LabelStatus->setText("Connecting to " + statusLineText(theHost) + ":" + numberText(thePort));
    connectionWatch->connecting(connectionTimings.connectLimitMs);
    KeepStatusTimer(); // the S-meter and the record button follow the connection from here
}

void KiwiContainerControl::DoDisconnect() {
    if (IsRecording())
        PushButtonRecord_Action(); // stops and closes the recording
    isConnected = false;
    if (connectionWatch)
        connectionWatch->stop();
    // The receiver learns of the end from a close frame and frees its channel at once.
    for (WebsocketsClass* connection : {audioWebsocket, waterfallWebsocket})
        if (connection)
            connection->SendCloseFrame();
    TCPSocketAudio->abort();
    Timer1->stop();
    TCPSocketWaterfall->abort();
}

void KiwiContainerControl::PushDisconnectButton() {
    PushButtonDisconnect_Action(); // runs to its end before the push returns
}

void KiwiContainerControl::Event_Close() {
    StopPendingConnect(); // a closed panel does not connect again
    DoDisconnect();
    if (audioWebsocket)
        audioWebsocket->Closing();
    if (waterfallWebsocket)
        waterfallWebsocket->Closing();
}

// ---- The upgrade request.

void KiwiContainerControl::TCPSocketAudio_Connected() {
    audioSocketOpened = true;
    LabelStatus->setText(QStringLiteral("Connected"));
    lastKiwiAudioSequence = -1;
    // The statistics' first second counts this connection alone: the last part second of the
    // previous one (the timer stops at a disconnect) is not carried over.
    numSoundBytes = 0;
    if (audioWebsocket)
        audioWebsocket->numRxBytes = 0;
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

void KiwiContainerControl::SendString(const QString& text, ReceiverSocket* socket) {
    // Unframed bytes; a socket that is not connected yet would queue them ahead of the upgrade.
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->write(text.toLatin1());
}

// ---- Errors and the other ends of a connect.

void KiwiContainerControl::TCPSocketAudio_Error(int64_t code) {
    const QString why = socketFailureWords(socketError(code), TCPSocketAudio->errorString());
    if (audioSocketOpened || code == kConnectionLost) {
        AudioConnectionLost(why);
        return;
    }
    // The audio connection never opened: the connect failed, unless the user ended it.
    const bool userEnded = didManuallyDisconnect;
    didManuallyDisconnect = false;
    isConnected = false;
    if (!userEnded)
        ConnectFailed(why);
}

void KiwiContainerControl::TCPSocketWaterfall_Error(int64_t) {
    // A lost waterfall is not reconnected; the audio connection decides.
}

void KiwiContainerControl::AudioConnectionLost(const QString& reason) {
    // The audio is gone: the connected time stops and no recording can start, reconnect or not.
    isConnected = false;
    const bool userEnded = didManuallyDisconnect;
    didManuallyDisconnect = false;
    if (userEnded)
        return; // Disconnect or a refusal ended it, and said so
    // A full receiver lets one connection of the pair camp, tells it so, and closes the other
    // at once: what the waterfall connection already holds may say why the audio went. A
    // refusal found there ends the connect as a refusal (its status, the rollover step), and
    // nothing reconnects.
    if (RefusalOnWaterfall())
        return;
    if (connectionWatch)
        connectionWatch->stop();
    Timer1->stop(); // the statistics would cover the reason
    // The receiver closes both connections of a pair; a silent one may still be open.
    for (WebsocketsClass* connection : {audioWebsocket, waterfallWebsocket})
        if (connection)
            connection->SendCloseFrame();
    TCPSocketAudio->abort();
    TCPSocketWaterfall->abort();
    // The recording stays open until the reconnect's connect ends it; the first of its attempts
    // with audio records again. An entry's connect that had no audio yet stays the entry's.
    int delay = -1;
    if (CheckBoxReconnect->isChecked()) {
        if (IsRecording()) {
            recordOnReconnect = true;
            recordOnReconnectHost = theHost;
            recordOnReconnectPort = thePort;
        }
        if (retrying != Retrying::Entry)
            retrying = Retrying::AfterLoss;
        delay = RequestReconnect();
    } else {
        retrying = Retrying::No;
    }
    ShowConnectionTrouble(connectionLostText(reason, receiverClosingReason), {}, delay);
}

int KiwiContainerControl::RequestReconnect() {
    const int delay = connectionTimings.reconnectDelayMs(kiwiNum);
    RequestConnect(delay, PendingConnect::TryAgain);
    return delay;
}

void KiwiContainerControl::ForgetReconnect() {
    retrying = Retrying::No;
    recordOnReconnect = false;
    StopPendingConnect();
}

void KiwiContainerControl::AudioStarted() {
    retrying = Retrying::No;
    connectionTrouble.clear();
    connectionTroubleDetail.clear();
    // A receiver put in the fields while the reconnect waited (a menu pick, Duplicate, a
    // definitions file) is played, not recorded: the user never asked to record it.
    const bool sameReceiver = theHost.compare(recordOnReconnectHost, Qt::CaseInsensitive) == 0
                              && thePort == recordOnReconnectPort;
    const bool record = startRecordingWhenConnected || (recordOnReconnect && sameReceiver);
    startRecordingWhenConnected = false;
    recordOnReconnect = false;
    if (record) {
        PushButtonRecord->setEnabled(true);
        PushButtonRecord_Action(); // starts the recording, in a new file
    }
}

bool KiwiContainerControl::RefusalOnWaterfall() {
    WebsocketsClass* waterfall = waterfallWebsocket;
    if (!waterfall || !waterfall->socket())
        return false;
    receiverRefused = false;
    // What has reached this machine, also while paced, from the upgrade reply on (the audio
    // connection's end can be handled before the waterfall's reply was read). A waterfall
    // connection that has ended already still holds what it took.
    waterfall->socket()->takeArrived();
    TCPSocketWaterfall_DataAvailable();
    return receiverRefused;
}

void KiwiContainerControl::ConnectFailed(const QString& reason) {
    DoDisconnect();
    // An entry's or a reconnect's connect is tried again while Reconnect is ticked; the user's
    // own Connect is not.
    int delay = -1;
    if (retrying != Retrying::No && CheckBoxReconnect->isChecked())
        delay = RequestReconnect();
    else
        retrying = Retrying::No;
    ShowConnectionTrouble(
        "Cannot connect to " + statusLineText(theHost) + ":" + numberText(thePort) + ": " + reason, {}, delay);
}

void KiwiContainerControl::UpgradeRefused(bool audio) {
    // The other reply may have arrived already: read it, so that the status line names both
    // connections when both were refused. That connection ends here all the same.
    WebsocketsClass* other = audio ? waterfallWebsocket : audioWebsocket;
    if (other && other->waitingForConnectReply && other->socket()) {
        other->socket()->takeArrived();
        other->ReadUpgradeReply();
    }
    const QString otherFailure = other && other->upgradeFailed() ? other->upgradeFailure() : QString();
    WebsocketsClass* refused = audio ? audioWebsocket : waterfallWebsocket;
    const QString failure = refused ? refused->upgradeFailure() : QString();
    const UpgradeRefusalTexts texts =
        audio ? upgradeRefusalTexts(failure, otherFailure) : upgradeRefusalTexts(otherFailure, failure);
    RefuseConnection(texts.status, texts.detail);
}

void KiwiContainerControl::RefuseConnection(const QString& status, const QString& detail) {
    receiverRefused = true;
    didManuallyDisconnect = true;
    StopPendingConnect(); // nor a reconnect already waiting
    DoDisconnect();
    ShowConnectionTrouble(status, detail, -1);
}

void KiwiContainerControl::ShowConnectionStatus(const QString& text, const QString& detail) {
    LabelStatus->setText(text, detail);
}

void KiwiContainerControl::ShowConnectionTrouble(const QString& text, const QString& detail, int reconnectMs) {
    connectionTrouble = text;
    connectionTroubleDetail = detail;
    if (reconnectMs < 0) {
        ShowConnectionStatus(text, detail);
        return;
    }
    const QString tail = reconnectingText(reconnectMs);
    ShowConnectionStatus(text + tail, detail.isEmpty() ? QString() : detail + tail);
}

} // namespace vp
