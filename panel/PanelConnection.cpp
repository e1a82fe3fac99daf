// The life of a panel's two receiver connections (audio "SND" and waterfall "W/F"): the
// deferred connect, the upgrade request, the disconnect and the sockets' errors.
//
// Every connect is deferred (RequestConnect) and runs DoConnect, which replaces both connection
// objects. The receiver pairs the two connections by the T of their request paths, so both
// carry the same T, taken once per connect. A lost audio connection (error 102, or a receive
// stream that cannot go on) is reconnected after 60 s plus 3 s per panel index when Reconnect is
// ticked, unless the user pressed Disconnect or the receiver refused the listener for good.
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"
#include "protocol/ConnectionTexts.h"
#include "protocol/UpgradeRequest.h"
#include "protocol/ConnectionTiming.h"
#include "protocol/WebsocketsClass.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTimer>

namespace vp {

namespace {

constexpr int64_t kConnectionLost = 102;
constexpr int kReconnectMilliseconds = 60000;
constexpr int kReconnectStepMilliseconds = 3000; // per panel index, so panels do not return at once
constexpr double kSeconds1904To1970 = 2082844800.0;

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
        LabelStatus->setText(QStringLiteral("Cannot connect: \"%1\" is not a host name or address")
                                 .arg(statusLineText(theHost)));
        return;
    }
    if (!isAcceptablePort(thePort)) {
        LabelStatus->setText(
            QStringLiteral("Cannot connect: port %1 is not between 1 and 65535").arg(numberText(thePort)));
        return;
    }
    connectStamp = takeConnectStamp();
    const QString host = socketHostName(theHost);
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

} // namespace vp
