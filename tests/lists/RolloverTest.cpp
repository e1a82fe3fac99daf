// The rollover list and the rollover step: the loader keeps its list when a file gives nothing,
// a list emptied in its editor is empty at once, a panel walks the list against full receivers
// until one accepts or the list is used up, never wraps, keeps its place across connects that
// are not the Connect button's, and each panel walks on its own.
#include "ConnectionSupport.h"
#include "lists/ListEditorWindows.h"
#include "lists/ReceiverListFile.h"
#include "platform/ReadPacing.h"
#include "platform/ReceiverSocket.h"
#include "protocol/WebsocketsClass.h"

#include <QLabel>
#include <QScopeGuard>

using namespace vp;
using namespace vp::test;

namespace {

const QString kTooBusy = QStringLiteral("Too many users on Kiwi, disconnecting");
const QString kNoMore = QStringLiteral("No more rollover KiwiSDRs to try");

class Rollover : public PanelFixture {
protected:
    void writeRollover(const QByteArray& bytes) {
        QDir().mkpath(folders.filePath("data"));
        writeAll(folders.filePath(QStringLiteral("data/") + kRolloverFileName), bytes);
    }
    QByteArray entry(quint16 port, const char* name) {
        return "127.0.0.1;" + QByteArray::number(port) + ";" + name + "\n";
    }
    std::unique_ptr<KiwiContainerControl> rolloverPanel(int64_t k, quint16 port) {
        auto p = makePanel(k, "127.0.0.1", port);
        p->CheckBoxRollover->setChecked(true);
        return p;
    }
    static int audioConnections(const fakekiwi::Server& fake) { return fake.connectionsOf("SND").size(); }
    // A panel with Rollover and Reconnect ticked, connected to `full` with both connections
    // upgraded and authorised, and `next` listening as the rollover list's only entry; null when
    // that was not reached.
    std::unique_ptr<KiwiContainerControl> authorisedOnFullReceiver(BareReceiver& full, fakekiwi::Server& next) {
        if (!next.listen())
            return nullptr;
        writeRollover(entry(next.port(), "Next"));
        application->UpdateRolloverKiwiList();
        auto panel = rolloverPanel(0, full.port());
        panel->CheckBoxReconnect->setChecked(true);
        panel->PushButtonConnect_Action();
        const bool up = waitFor(
            [&] {
                return full.peer("W/F") && full.peer("SND") && panel->waterfallWebsocket && panel->audioWebsocket &&
                       panel->waterfallWebsocket->authorisationSent && panel->audioWebsocket->authorisationSent;
            },
            10000);
        return up ? std::move(panel) : nullptr;
    }

    // Runs the loop until the panel is connected, noting each status it shows on the way.
    static bool connectsNotingStatuses(const KiwiContainerControl& panel, QStringList& statuses) {
        return waitFor(
            [&] {
                if (statuses.isEmpty() || statuses.last() != panel.LabelStatus->text())
                    statuses.append(panel.LabelStatus->text());
                return panel.isConnected;
            },
            15000);
    }
};

} // namespace

TEST_F(Rollover, LoaderReplacesTheListOnlyWhenALineIsAccepted) {
    struct Step {
        const char* file; // nullptr: no file
        QStringList hosts;
        std::vector<int64_t> ports;
    };
    const std::vector<Step> steps = {
        {nullptr, {}, {}},
        {"b;1;B\n\nbad\nc;8073.9;C\r\nd;e;f;g\n;;\n", {"b", "c", ""}, {1, 8073, 0}},
        {"", {"b", "c", ""}, {1, 8073, 0}},           // an empty file: the old list stays
        {"x;y\n\n", {"b", "c", ""}, {1, 8073, 0}},     // nothing usable: the same
        {" z ;abc;Z\n", {" z "}, {0}},                 // replaced as a whole
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.file ? s.file : "(no file)");
        if (s.file)
            writeRollover(s.file);
        application->UpdateRolloverKiwiList();
        EXPECT_EQ(application->rolloverUrls, s.hosts);
        EXPECT_EQ(application->rolloverPorts, s.ports);
    }
}

TEST_F(Rollover, AFullReceiverHandsOnThroughTheListUntilItIsUsedUp) {
    fakekiwi::Options busy;
    busy.tooBusy = true;
    fakekiwi::Server a(busy), b(busy), c(busy);
    ASSERT_TRUE(a.listen() && b.listen() && c.listen());
    writeRollover(entry(b.port(), "B") + entry(c.port(), "C"));
    application->UpdateRolloverKiwiList();

    auto panel = rolloverPanel(0, a.port());
    panel->PushButtonConnect_Action();
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text() == kNoMore; }, 10000))
        << panel->LabelStatus->text().toStdString();
    EXPECT_EQ(audioConnections(a), 1);
    EXPECT_EQ(audioConnections(b), 1);
    EXPECT_EQ(audioConnections(c), 1);
    // It ends on the last entry, without wrapping around and without a connect.
    EXPECT_EQ(panel->TextFieldAddress->text(), "127.0.0.1");
    EXPECT_EQ(panel->TextFieldPort->text(), QString::number(c.port()));
    EXPECT_EQ(panel->rolloverIndex, 2);
    EXPECT_FALSE(connectPending(*panel));
    runFor(1300);
    EXPECT_EQ(audioConnections(a) + audioConnections(b) + audioConnections(c), 3);
    EXPECT_TRUE(panel->beforeRolloverUrl.isEmpty());
    EXPECT_TRUE(panel->beforeRolloverPort.isEmpty());
}

TEST_F(Rollover, AReceiverThatAcceptsEndsTheWalkAndALaterRefusalGoesOnFromThere) {
    fakekiwi::Options busy;
    busy.tooBusy = true;
    fakekiwi::Server a(busy), b, c;
    ASSERT_TRUE(a.listen() && b.listen() && c.listen());
    writeRollover(entry(b.port(), "B") + entry(c.port(), "C"));
    application->UpdateRolloverKiwiList();

    auto panel = rolloverPanel(0, a.port());
    panel->PushButtonConnect_Action();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 10000));
    EXPECT_EQ(panel->TextFieldPort->text(), QString::number(b.port()));
    EXPECT_EQ(panel->rolloverIndex, 1);
    EXPECT_FALSE(panel->didManuallyDisconnect) << "a lost connection to B is reconnected";

    // B turns the panel away later (after a reconnect, say): on to C, not back to B.
    panel->ParseMessage("too_busy=4");
    EXPECT_EQ(panel->TextFieldPort->text(), QString::number(c.port()));
    ASSERT_TRUE(waitFor([&] { return audioConnections(c) == 1 && panel->isConnected; }, 10000));
    EXPECT_EQ(audioConnections(b), 1);

    // Connect starts the walk afresh.
    panel->TextFieldPort->setText(QString::number(a.port()));
    panel->PushButtonConnect_Action();
    EXPECT_EQ(panel->rolloverIndex, 0);
}

TEST_F(Rollover, WithoutAListTheFirstRefusalEndsAtOnce) {
    writeRollover("only;two\nfour;fields;in;all\n");
    application->UpdateRolloverKiwiList();
    auto panel = rolloverPanel(0, 8100);
    panel->ParseMessage("too_busy=4");
    EXPECT_EQ(panel->LabelStatus->text(), kNoMore);
    EXPECT_EQ(panel->TextFieldAddress->text(), "127.0.0.1");
    EXPECT_EQ(panel->TextFieldPort->text(), "8100");
    EXPECT_EQ(panel->rolloverIndex, 0);
    EXPECT_FALSE(connectPending(*panel));
}

TEST_F(Rollover, AListEmptiedInItsEditorSendsAFullReceiversPanelNowhere) {
    fakekiwi::Options busy;
    busy.tooBusy = true;
    fakekiwi::Server full(busy), deleted;
    ASSERT_TRUE(full.listen() && deleted.listen());
    writeRollover(entry(deleted.port(), "Deleted"));
    application->UpdateRolloverKiwiList();

    WindowRolloverKiwis& editor = WindowRolloverKiwis::instance();
    ASSERT_EQ(editor.Listbox1->rowCount(), 1);
    editor.Listbox1->removeRow(0);
    editor.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto panel = rolloverPanel(0, full.port());
    panel->PushButtonConnect_Action();
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text() == kNoMore; }, 10000))
        << panel->LabelStatus->text().toStdString();
    runFor(1300); // a rollover step would connect a second after the refusal
    EXPECT_EQ(audioConnections(full), 1);
    EXPECT_EQ(audioConnections(deleted), 0);
    EXPECT_EQ(panel->TextFieldPort->text(), QString::number(full.port()));
}

TEST_F(Rollover, BothRefusalsInOneMessageTakeTwoEntriesAndEndOnTheSecond) {
    fakekiwi::Server b, c;
    ASSERT_TRUE(b.listen() && c.listen());
    writeRollover(entry(b.port(), "B") + entry(c.port(), "C"));
    application->UpdateRolloverKiwiList();
    auto panel = rolloverPanel(0, 8100);
    panel->ParseMessage("too_busy=4 monitor");
    EXPECT_EQ(panel->rolloverIndex, 2);
    EXPECT_EQ(panel->TextFieldPort->text(), QString::number(c.port()));
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 10000));
    EXPECT_EQ(audioConnections(b), 0);
    EXPECT_EQ(audioConnections(c), 1) << "the panel keeps one pending connect";
}

TEST_F(Rollover, PanelsWalkTheListEachFromItsOwnPlaceAndAShorterListEndsTheWalk) {
    application->rolloverUrls = {"b.example", "c.example"};
    application->rolloverPorts = {8101, 8102};
    auto one = rolloverPanel(0, 8100);
    auto two = rolloverPanel(1, 8100);
    one->ParseMessage("too_busy=4");
    one->ParseMessage("too_busy=4");
    two->ParseMessage("too_busy=4");
    EXPECT_EQ(one->TextFieldAddress->text(), "c.example");
    EXPECT_EQ(two->TextFieldAddress->text(), "b.example");
    EXPECT_EQ(one->rolloverIndex, 2);
    EXPECT_EQ(two->rolloverIndex, 1);

    // A rollover list reloaded shorter: the panel past its end stops at the next refusal.
    writeRollover("d.example;8103;D\n");
    application->UpdateRolloverKiwiList();
    two->ParseMessage("too_busy=4");
    EXPECT_EQ(two->LabelStatus->text(), kNoMore);
    EXPECT_EQ(two->TextFieldAddress->text(), "b.example");
    // A connect that is not the Connect button's (a schedule's, a reconnect) keeps the place.
    two->DoConnect();
    two->ParseMessage("too_busy=4");
    EXPECT_EQ(two->LabelStatus->text(), kNoMore);
    EXPECT_EQ(two->rolloverIndex, 1);
}

TEST_F(Rollover, EntriesAreCheckedBeforeTheyReachASocket) {
    application->rolloverUrls = {"127.0.0.1", "bad host\r\nX: y"};
    application->rolloverPorts = {70000, 8073};
    auto panel = rolloverPanel(0, 8100);
    panel->ParseMessage("too_busy=4");
    EXPECT_EQ(panel->TextFieldPort->text(), "70000");
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().startsWith("Cannot connect"); }, 5000));
    EXPECT_EQ(panel->LabelStatus->text(), "Cannot connect: port 70000 is not between 1 and 65535");
    panel->ParseMessage("too_busy=4");
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().startsWith("Cannot connect"); }, 5000));
    EXPECT_TRUE(panel->LabelStatus->text().endsWith("is not a host name or address"))
        << panel->LabelStatus->text().toStdString();
    EXPECT_EQ(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
}

TEST_F(Rollover, ARefusalOnTheWaterfallIsReadWhenTheFullReceiverClosesTheAudio) {
    // The receiver has upgraded both connections; its refusal is on the waterfall connection,
    // already on this machine, when the loss of the audio connection is handled first.
    BareReceiver full;
    fakekiwi::Server next;
    auto panel = authorisedOnFullReceiver(full, next);
    ASSERT_TRUE(panel);
    QTcpSocket* waterfall = full.peer("W/F")->socket;
    waterfall->write(BareReceiver::frame("MSG monitor"));
    ASSERT_TRUE(waterfall->waitForBytesWritten(3000) || waterfall->bytesToWrite() == 0);
    panel->TCPSocketAudio_Error(102);
    EXPECT_EQ(panel->LabelStatus->text(), kTooBusy) << "the loss hid the refusal";
    EXPECT_EQ(panel->TextFieldPort->text(), QString::number(next.port()));
    EXPECT_EQ(panel->rolloverIndex, 1);
    // One connect, to the next receiver: no reconnect to the full one.
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 10000));
    EXPECT_EQ(audioConnections(next), 1);
    EXPECT_EQ(full.peers.size(), 2u);
    EXPECT_FALSE(connectPending(*panel));
}

TEST_F(Rollover, AFullReceiverHandsOnWhicheverConnectionItLetsCamp) {
    // Read in batches as in the program: the camper's message and the partner's close are both
    // waiting when the connections are next read.
    const std::chrono::milliseconds pacingBefore = ReadPacing::instance().interval();
    ReadPacing::instance().setInterval(std::chrono::milliseconds(300));
    const auto restore = qScopeGuard([&] { ReadPacing::instance().setInterval(pacingBefore); });
    for (const char* camper : {"SND", "W/F"}) {
        SCOPED_TRACE(camper);
        fakekiwi::Options options;
        options.fullCamper = QString::fromLatin1(camper);
        fakekiwi::Server full(options), next;
        ASSERT_TRUE(full.listen() && next.listen());
        writeRollover(entry(next.port(), "Next"));
        application->UpdateRolloverKiwiList();
        auto panel = rolloverPanel(0, full.port());
        panel->CheckBoxReconnect->setChecked(true);
        QStringList statuses;
        panel->PushButtonConnect_Action();
        ASSERT_TRUE(connectsNotingStatuses(*panel, statuses)) << statuses.join(" | ").toStdString();
        EXPECT_TRUE(statuses.contains(kTooBusy)) << statuses.join(" | ").toStdString();
        EXPECT_EQ(panel->TextFieldPort->text(), QString::number(next.port()));
        EXPECT_EQ(audioConnections(full), 1);
        EXPECT_EQ(audioConnections(next), 1);
        EXPECT_FALSE(connectPending(*panel)) << "nothing reconnects to the full receiver";
        panel->PushButtonDisconnect_Action();
    }
}

TEST_F(Rollover, ARefusalIsActedOnWhenAWriteMeetsTheClosedConnectionBeforeItIsRead) {
    // A full receiver tells the waterfall connection that it only camps, then closes both
    // connections; the panel writes on the waterfall before reading it again, and a write meets
    // the closed connection. The refusal was on this machine before the close: it rolls over.
    const std::chrono::milliseconds pacingBefore = ReadPacing::instance().interval();
    const auto restore = qScopeGuard([&] { ReadPacing::instance().setInterval(pacingBefore); });
    for (const int beat : {0, 300}) {
        SCOPED_TRACE(beat ? "paced" : "unpaced");
        ReadPacing::instance().setInterval(std::chrono::milliseconds(beat));
        BareReceiver full;
        fakekiwi::Server next;
        auto panel = authorisedOnFullReceiver(full, next);
        ASSERT_TRUE(panel);
        QTcpSocket* waterfall = full.peer("W/F")->socket;
        waterfall->write(BareReceiver::frame("MSG monitor"));
        ASSERT_TRUE(waterfall->waitForBytesWritten(3000) || waterfall->bytesToWrite() == 0);
        waterfall->abort();
        full.peer("SND")->socket->abort();
        // Not a turn of the loop since: the message is unread when the writes meet the close.
        panel->waterfallWebsocket->WebsocketWrite(u"SET keepalive");
        panel->waterfallWebsocket->WebsocketWrite(u"SET keepalive");
        ASSERT_EQ(panel->TCPSocketWaterfall->write("x"), -1) << "no write met the closed connection";
        QStringList statuses;
        ASSERT_TRUE(connectsNotingStatuses(*panel, statuses)) << statuses.join(" | ").toStdString();
        EXPECT_TRUE(statuses.contains(kTooBusy)) << statuses.join(" | ").toStdString();
        EXPECT_EQ(panel->TextFieldPort->text(), QString::number(next.port()));
        EXPECT_EQ(panel->rolloverIndex, 1);
        EXPECT_EQ(audioConnections(next), 1);
        EXPECT_FALSE(connectPending(*panel)) << "nothing reconnects to the full receiver";
        panel->PushButtonDisconnect_Action();
    }
}
