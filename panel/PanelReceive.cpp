// What arrives on a panel's two connections: the upgrade reply, then every complete frame,
// handed to the handler for its tag ("MSG" to the message reactions, "SND" from the audio
// connection to the sound frame path, "W/F" to the waterfall).
#include "app/App.h"
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"
#include "protocol/ConnectionTexts.h"
#include "protocol/WebsocketsClass.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace vp {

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
                                           statusLineText(ws->upgradeFailure()));
            } else {
                panel.LabelStatus->setText("Kiwi refused the waterfall WebSocket connection: " +
                                           statusLineText(ws->upgradeFailure()));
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

void KiwiContainerControl::ParseWaterfallData(QByteArrayView body) {
    if (record().prefsUpdateWaterfall)
        WaterfallCanvas->NewData(body); // it drops bodies under 1000 bytes
}

} // namespace vp
