// What arrives on a panel's two connections: the upgrade reply, then every complete frame,
// handed to the handler for its tag ("MSG" to the message reactions, "SND" from the audio
// connection to the sound frame path, "W/F" to the waterfall).
#include "app/App.h"
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"
#include "protocol/WebsocketsClass.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace vp {

namespace {

// One data event of one connection: the upgrade reply while it is awaited, then every complete
// frame, each handed to the handler for its tag. A disconnect inside a reaction does not end
// the loop: frames already received are still handed on.
void receive(KiwiContainerControl& panel, WebsocketsClass* connection, ReceiverSocket* socket, bool audio) {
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
            // A refusal, not a loss: both connections end and nothing reconnects them.
            panel.UpgradeRefused(audio);
            return;
        case UpgradeReplyReader::Status::Accepted:
            if (audio) {
                // Up: from now on the audio connection must not fall silent.
                if (panel.connectionWatch)
                    panel.connectionWatch->up(panel.connectionTimings.silenceLimitMs);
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
    bool frames = false;
    while (ws) {
        tag.resize(0);
        body.resize(0);
        if (!ws->WebsocketRead(tag, body))
            break;
        frames = true;
        if (tag == "MSG")
            panel.ParseMessage(QString::fromUtf8(body));
        else if (tag == "SND") {
            if (audio)
                panel.ParseSoundData(body);
        } else if (tag == "W/F")
            panel.ParseWaterfallData(body);
    }
    if (frames && audio && ws && ws == panel.audioWebsocket && panel.connectionWatch)
        panel.connectionWatch->frameArrived();
}

} // namespace

void KiwiContainerControl::TCPSocketAudio_DataAvailable() {
    receive(*this, audioWebsocket, TCPSocketAudio, true);
}

void KiwiContainerControl::TCPSocketWaterfall_DataAvailable() {
    receive(*this, waterfallWebsocket, TCPSocketWaterfall, false);
}

void KiwiContainerControl::ParseWaterfallData(QByteArrayView body) {
    if (!record().prefsUpdateWaterfall)
        return;
    WaterfallCanvas->NewData(body); // it drops bodies under 1000 bytes
    if (WaterfallCanvas->isVisible())
        ShareStatusRefresh();
}

} // namespace vp
