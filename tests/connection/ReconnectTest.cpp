// The automatic reconnect against a receiver on loopback: a recording that ran at the loss goes
// on in a new file once the reconnect has audio, a receiver that cannot be reached is tried
// again until it answers, and every path that takes the panel elsewhere ends both.
#include "ConnectionSupport.h"
#include "FreePort.h"
#include "app/Numbers.h"

#include <QDir>
#include <QPushButton>
#include <QtEndian>
#include <functional>
#include <optional>

using namespace vp;
using namespace vp::test;

namespace {

class Reconnect : public PanelFixture {
protected:
    QString documents;

    void SetUp() override {
        PanelFixture::SetUp();
        documents = folders.filePath("Documents");
    }

    // A panel with Reconnect ticked that records into the test's folder; its reconnect waits
    // `reconnectMs` (the program waits 60 s + 3 s x panel).
    std::unique_ptr<KiwiContainerControl> reconnectingPanel(quint16 port, int reconnectMs) {
        auto panel = makePanel(1, "127.0.0.1", port);
        panel->recordingPlace.folder = documents;
        panel->connectionTimings.reconnectMs = reconnectMs;
        panel->connectionTimings.reconnectStepMs = 0;
        panel->CheckBoxReconnect->setChecked(true);
        return panel;
    }

    // The user's Connect, then a recording once audio runs, with some sound in it.
    static void connectAndRecord(KiwiContainerControl& panel) {
        panel.PushButtonConnect_Action();
        ASSERT_TRUE(waitFor([&] { return panel.isConnected; }, 10000)) << panel.LabelStatus->text().toStdString();
        panel.PushButtonRecord_Action();
        ASSERT_TRUE(panel.IsRecording());
        ASSERT_TRUE(waitFor([&] { return panel.audioRecording->recordedSamples > 2048; }, 5000));
    }

    QStringList files() const { return QDir(documents).entryList(QDir::Files, QDir::Name); }

    // A finished WAV: its header's sizes match the file.
    static bool finished(const QByteArray& wav) {
        return wav.size() > 44 && qFromLittleEndian<quint32>(wav.constData() + 4) == uint32_t(wav.size() - 8) &&
               qFromLittleEndian<quint32>(wav.constData() + 40) == uint32_t(wav.size() - 44);
    }
};

} // namespace

TEST_F(Reconnect, ARecordingRunningAtTheLossGoesOnInANewFileOnceTheReconnectHasAudio) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto panel = reconnectingPanel(fake.port(), 500);
    connectAndRecord(*panel);
    const QString first = panel->audioRecording->recordingFile;

    fake.closeConnections("SND");
    ASSERT_TRUE(waitFor([&] { return !panel->isConnected; }, 5000));
    EXPECT_TRUE(panel->IsRecording()) << "the file stays open while the reconnect waits";
    EXPECT_EQ(panel->LabelStatus->text(), "Connection to Kiwi lost (closed by Kiwi), reconnecting in 0.5 s");

    ASSERT_TRUE(waitFor([&] { return fake.connectionsOf("SND").size() == 2 && panel->IsRecording() &&
                                     panel->audioRecording->recordingFile != first; },
                        10000))
        << panel->LabelStatus->text().toStdString();
    EXPECT_EQ(files().size(), 2) << files().join(", ").toStdString();
    EXPECT_TRUE(finished(readAll(first))) << "the first file was finished at the reconnect";
    EXPECT_EQ(panel->PushButtonRecord->text(), "Stop Recording");
    ASSERT_TRUE(waitFor([&] { return panel->audioRecording->recordedSamples > 2048; }, 5000))
        << "the new file takes the sound";

    // A second loss and reconnect: a third file; the rule holds for every reconnect.
    fake.closeConnections("SND");
    ASSERT_TRUE(waitFor([&] { return fake.connectionsOf("SND").size() == 3 && panel->IsRecording() &&
                                     files().size() == 3; },
                        10000))
        << panel->LabelStatus->text().toStdString();
    panel->DisconnectByUser();
    EXPECT_FALSE(panel->IsRecording());
}

TEST_F(Reconnect, AReceiverThatCannotBeReachedIsTriedAgainUntilItAnswersAndTheRecordingThenGoesOn) {
    const quint16 port = freeLoopbackPort();
    auto fake = std::make_unique<fakekiwi::Server>();
    ASSERT_TRUE(fake->listen(port));
    auto panel = reconnectingPanel(port, 400);
    connectAndRecord(*panel);

    fake.reset(); // the receiver goes away: its connections end and nothing listens
    const QString cannot = "Cannot connect to 127.0.0.1:" + QString::number(port) + ": ";
    // Two failed attempts, each told with the next try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().startsWith("Connecting to"); }, 5000))
            << panel->LabelStatus->text().toStdString();
        ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().startsWith(cannot); }, 5000))
            << panel->LabelStatus->text().toStdString();
        EXPECT_TRUE(panel->LabelStatus->text().endsWith(", reconnecting in 0.4 s")) << panel->LabelStatus->text().toStdString();
        EXPECT_TRUE(connectPending(*panel));
        EXPECT_FALSE(panel->IsRecording()) << "the first attempt finished the file";
    }
    EXPECT_EQ(files().size(), 1);

    fakekiwi::Server back;
    ASSERT_TRUE(back.listen(port));
    ASSERT_TRUE(waitFor([&] { return panel->isConnected && panel->IsRecording(); }, 10000))
        << panel->LabelStatus->text().toStdString();
    EXPECT_EQ(files().size(), 2);
    EXPECT_FALSE(connectPending(*panel));
    EXPECT_TRUE(panel->connectionTrouble.isEmpty()) << "audio runs again";
    panel->DisconnectByUser();
}

TEST_F(Reconnect, TheUsersOwnConnectThatCannotReachTheReceiverIsNotTriedAgain) {
    const quint16 port = freeLoopbackPort();
    auto panel = reconnectingPanel(port, 200);
    panel->PushButtonConnect_Action();
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().startsWith("Cannot connect"); }, 5000));
    EXPECT_EQ(panel->LabelStatus->text(),
              "Cannot connect to 127.0.0.1:" + QString::number(port) + ": connection refused");
    EXPECT_FALSE(connectPending(*panel));
}

// While the reconnect waits, each of these takes the panel elsewhere: nothing reconnects on its
// own any more, and no recording starts from the one the loss left open.
TEST_F(Reconnect, NothingIsResumedOnceThePanelIsTakenElsewhere) {
    struct Case {
        const char* name;
        std::function<void(KiwiContainerControl&, fakekiwi::Server&)> act;
        bool connectsAgain;   // the action itself connects the panel
        bool recordingStays;  // the file the loss left open is still open after the action
        QString status;       // the status line right after the action ("": not checked)
    };
    const std::vector<Case> cases = {
        {"Disconnect", [](KiwiContainerControl& p, fakekiwi::Server&) { p.DisconnectByUser(); }, false, false,
         "Disconnected"},
        {"Reconnect unticked",
         [](KiwiContainerControl& p, fakekiwi::Server&) { p.CheckBoxReconnect->setChecked(false); }, false, true,
         "Connection to Kiwi lost (closed by Kiwi)"},
        {"Connect", [](KiwiContainerControl& p, fakekiwi::Server&) { p.PushButtonConnect_Action(); }, true, false,
         ""},
        {"a rollover step",
         [this](KiwiContainerControl& p, fakekiwi::Server& fake) {
             application->rolloverUrls = {"127.0.0.1"};
             application->rolloverPorts = {fake.port()};
             p.CheckBoxRollover->setChecked(true);
             p.RolloverToAnotherKiwi();
         },
         true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(documents).removeRecursively();
        fakekiwi::Server fake;
        ASSERT_TRUE(fake.listen());
        auto panel = reconnectingPanel(fake.port(), 1500);
        connectAndRecord(*panel);
        fake.closeConnections("SND");
        ASSERT_TRUE(waitFor([&] { return connectPending(*panel); }, 5000));
        ASSERT_TRUE(panel->IsConnectPending(KiwiContainerControl::PendingConnect::TryAgain));

        c.act(*panel, fake);
        EXPECT_FALSE(panel->IsConnectPending(KiwiContainerControl::PendingConnect::TryAgain));
        EXPECT_FALSE(panel->recordOnReconnect);
        EXPECT_EQ(panel->IsRecording(), c.recordingStays);
        if (!c.status.isEmpty()) {
            EXPECT_EQ(panel->LabelStatus->text(), c.status);
            EXPECT_FALSE(connectPending(*panel));
        }
        if (c.connectsAgain) {
            ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 10000)) << panel->LabelStatus->text().toStdString();
        }
        runFor(2000); // past the reconnect's time
        EXPECT_EQ(fake.connectionsOf("SND").size(), c.connectsAgain ? 2 : 1);
        EXPECT_EQ(panel->IsRecording(), c.recordingStays);
        EXPECT_EQ(files().size(), 1);
        panel->DisconnectByUser();
    }
}

// Another receiver put in the fields while the reconnect waits (a menu pick, Duplicate, a
// definitions file): the reconnect plays it, and records nothing the user never asked for.
TEST_F(Reconnect, AnotherReceiverPutInTheFieldsDuringTheWaitIsPlayedNotRecorded) {
    fakekiwi::Server a, b;
    ASSERT_TRUE(a.listen());
    ASSERT_TRUE(b.listen());
    auto panel = reconnectingPanel(a.port(), 800);
    connectAndRecord(*panel);
    a.closeConnections("SND");
    ASSERT_TRUE(waitFor([&] { return connectPending(*panel); }, 5000));
    panel->TextFieldPort->setText(QString::number(b.port()));
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 10000)) << panel->LabelStatus->text().toStdString();
    runFor(500);
    EXPECT_EQ(b.connectionsOf("SND").size(), 1);
    EXPECT_FALSE(panel->IsRecording());
    EXPECT_FALSE(panel->recordOnReconnect);
    EXPECT_EQ(files().size(), 1);

    panel->DisconnectByUser();
}

TEST_F(Reconnect, AFullReceiverMetByTheReconnectIsNotTriedAgainNorRecorded) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto panel = reconnectingPanel(fake.port(), 300);
    connectAndRecord(*panel);
    fake.options().tooBusy = true; // someone took the channel while the panel was away
    fake.closeConnections("SND");
    ASSERT_TRUE(waitFor(
        [&] { return panel->LabelStatus->text() == "Too many users on Kiwi, disconnecting"; }, 10000))
        << panel->LabelStatus->text().toStdString();
    runFor(800);
    EXPECT_FALSE(connectPending(*panel));
    EXPECT_FALSE(panel->IsRecording());
    EXPECT_EQ(files().size(), 1);
    EXPECT_EQ(panel->LabelStatus->text(), "Too many users on Kiwi, disconnecting");
}

// Reconnect unticked while the reconnect's attempt is under way: that attempt goes on, and when
// it cannot reach the receiver nothing more is tried.
TEST_F(Reconnect, UntickedDuringAnAttemptNothingMoreIsTried) {
    const quint16 port = freeLoopbackPort();
    auto fake = std::make_unique<fakekiwi::Server>();
    ASSERT_TRUE(fake->listen(port));
    auto panel = reconnectingPanel(port, 300);
    panel->connectionTimings.connectLimitMs = 1000;
    connectAndRecord(*panel);
    fake.reset();
    // What answers now takes the connection and never upgrades it.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text() == "Connected"; }, 5000))
        << panel->LabelStatus->text().toStdString();
    EXPECT_FALSE(connectPending(*panel));
    panel->CheckBoxReconnect->setChecked(false);
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().startsWith("Cannot connect"); }, 5000))
        << panel->LabelStatus->text().toStdString();
    EXPECT_EQ(panel->LabelStatus->text(), "Cannot connect to 127.0.0.1:" + QString::number(port) +
                                              ": no answer to the WebSocket upgrade within 1 s");
    EXPECT_FALSE(connectPending(*panel));
}
