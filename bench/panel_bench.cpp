// Receiver panel costs: one waterfall row (1024 bins mapped to colours, drawn as the new top
// row, the picture scrolled) and one modulation change written to a receiver connection
// (a mode switch: every command text built, framed, masked and written to the socket).
//   panel_bench [rows] [switches]
#include "app/App.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"
#include "platform/ReceiverSocket.h"
#include "protocol/WebsocketsClass.h"
#include "storage/SettingsRecordImage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QByteArray waterfallFrame(int seed) {
    QByteArray body(1037, '\0');
    for (int i = 13; i < body.size(); ++i)
        body[i] = static_cast<char>(55 + ((i * 7 + seed * 13) % 200));
    return body;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One end of a loopback connection, upgraded and authorised as after a real handshake.
struct Link {
    QTcpServer server;
    vp::ReceiverSocket client;
    QTcpSocket* peer = nullptr;
    vp::WebsocketsClass* connection = nullptr;

    bool open(QObject* owner) {
        if (!server.isListening() && !server.listen(QHostAddress::LocalHost))
            return false;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        QElapsedTimer waited;
        waited.start();
        while (client.state() != QAbstractSocket::ConnectedState && waited.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (client.state() != QAbstractSocket::ConnectedState || !server.waitForNewConnection(3000))
            return false;
        peer = server.nextPendingConnection();
        connection = new vp::WebsocketsClass(owner);
        connection->Init(&client);
        connection->SendUpgradeRequest("GET /kiwi/1/SND HTTP/1.1\r\n\r\n", "dGhlIHNhbXBsZSBub25jZQ==");
        connection->authorisationSent = true;
        return true;
    }
    // Sends what is queued and throws away what arrived.
    void drain() {
        client.flush();
        while (peer->waitForReadyRead(0) || peer->bytesAvailable() > 0)
            peer->readAll();
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toUtf8());
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
    const int switches = argc > 2 ? std::max(10, atoi(argv[2])) : 2000;

    vp::App app;
    for (int k = 0; k < vp::kReceiverSlots; ++k) {
        app.prefsModeSettings[k] = std::make_unique<vp::ModeSettingsClass>();
        vp::ApplyDefaultSettings(*app.prefsModeSettings[k]);
    }
    vp::KiwiContainerControl panel(0);
    panel.init(0);

    // ---- One waterfall row.
    vp::WaterfallClass& canvas = *panel.WaterfallCanvas;
    const QByteArray frames[2] = {waterfallFrame(1), waterfallFrame(2)};
    canvas.NewData(frames[0]); // the buffer, the colour map and the picture are made once
    std::vector<double> rowUs;
    for (int batch = 0; batch < 10; ++batch) {
        QElapsedTimer clock;
        clock.start();
        const int n = rows / 10;
        for (int i = 0; i < n; ++i)
            canvas.NewData(frames[i & 1]);
        rowUs.push_back(clock.nsecsElapsed() / 1e3 / n);
        QApplication::processEvents(); // the repaint requests
    }
    std::printf("one waterfall row (1024 bins: map, draw, scroll 1024 x 100): median %.2f us "
                "(min %.2f, max %.2f; %d rows)\n",
                median(rowUs), *std::min_element(rowUs.begin(), rowUs.end()),
                *std::max_element(rowUs.begin(), rowUs.end()), rows);

    // ---- One modulation change on a connected panel.
    Link audio, waterfall;
    if (!audio.open(&panel) || !waterfall.open(&panel)) {
        std::fprintf(stderr, "no loopback connection\n");
        return 1;
    }
    panel.audioWebsocket = audio.connection;
    panel.waterfallWebsocket = waterfall.connection;
    audio.drain();
    waterfall.drain();

    std::vector<double> switchUs, modulationUs;
    for (int batch = 0; batch < 10; ++batch) {
        const int n = switches / 10;
        double total = 0;
        for (int i = 0; i < n; ++i) {
            QElapsedTimer clock;
            clock.start();
            // am <-> usb with the defaults: 3 modulation frames and 12 waterfall frames.
            panel.PopupMenuMode->setCurrentIndex(i & 1 ? 0 : 3);
            total += clock.nsecsElapsed();
            audio.drain();
            waterfall.drain();
        }
        switchUs.push_back(total / 1e3 / n);

        total = 0;
        for (int i = 0; i < n; ++i) {
            QElapsedTimer clock;
            clock.start();
            panel.SendSetModulation(); // 1 modulation frame and 4 waterfall frames
            total += clock.nsecsElapsed();
            audio.drain();
            waterfall.drain();
        }
        modulationUs.push_back(total / 1e3 / n);
    }
    std::printf("one mode switch am <-> usb (3 modulation + 12 waterfall frames, stores, labels): median "
                "%.2f us (min %.2f, max %.2f)\n",
                median(switchUs), *std::min_element(switchUs.begin(), switchUs.end()),
                *std::max_element(switchUs.begin(), switchUs.end()));
    std::printf(
        "one modulation command with its waterfall aim (5 frames): median %.2f us (min %.2f, max %.2f)\n",
        median(modulationUs), *std::min_element(modulationUs.begin(), modulationUs.end()),
        *std::max_element(modulationUs.begin(), modulationUs.end()));
    return 0;
}
