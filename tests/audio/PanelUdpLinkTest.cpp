// A panel's UDP link over loopback, as another program on the network sees it: commands sent
// to the panel's command port, replies and frequency reports on the report port, audio packets
// on the audio port; and the Network box switching the link off and on, and the port passing
// between tabs. Built twice: on free ports (beside the rest of the suite) and on the fixed
// ports 58284, 58283 and 58286 (under the machine-wide port lock).
#include "AppFixture.h"
#include "LoopbackUdpSupport.h"
#include "RecordSet.h"
#include "WaitFor.h"
#include "audio/UdpLink.h"
#include "platform/sound/UdpSender.h"
#include "storage/DefinitionsImage.h"
#include "storage/PrefsImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>
#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vp;
using namespace vp::test;

namespace {

#ifdef VP_FIXED_UDP_PORTS
constexpr bool kFixedPorts = true;

// Several checkouts run their suites on this machine at once: whoever uses the fixed ports
// holds this lock meanwhile.
class FixedPortsLock : public ::testing::Environment {
public:
    void SetUp() override {
        fd_ = ::open("/tmp/velmora-fixed-ports.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        ASSERT_GE(fd_, 0);
        ::fchmod(fd_, 0666);
        ASSERT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    void TearDown() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
};
const auto* const kLock = ::testing::AddGlobalTestEnvironment(new FixedPortsLock);
#else
constexpr bool kFixedPorts = false;
#endif

using vp::test::LoopbackUdpSupport;

const QColor kGrey(150, 150, 150), kRed(255, 0, 0); // the Streaming label: stream off, on

QByteArray z(const char* text) { // text and its zero byte
    return QByteArray(text) + '\0';
}

// A sound frame body after its tag: little-endian samples (flag 0x80) first, first + 1, ...
QByteArray rampBody(int first, int count) {
    QByteArray body(7 + 2 * count, '\0');
    body[0] = char(0x80);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<quint16>(static_cast<quint16>(first + i), body.data() + 7 + 2 * i);
    return body;
}

int sampleAt(const QByteArray& packet, int i) {
    return qFromLittleEndian<quint16>(packet.constData() + 2 * i);
}

int sequenceOf(const QByteArray& packet) {
    return static_cast<uchar>(packet[1024]) | (static_cast<uchar>(packet[1025]) << 8);
}

class PanelLink : public AppFixture {
protected:
    std::unique_ptr<KiwiSupport> fakeSound;
    QUdpSocket reports, audio;
    std::unique_ptr<KiwiContainerControl> panel;
    quint16 commandPort = 0;

    void SetUp() override {
        AppFixture::SetUp();
        makeRecords();
        fakeSound = installKiwiSupport(std::make_unique<LoopbackUdpSupport>());
        ASSERT_TRUE(
            reports.bind(QHostAddress::LocalHost, kFixedPorts ? 58283 : 0, QAbstractSocket::DontShareAddress))
            << reports.errorString().toStdString();
        ASSERT_TRUE(
            audio.bind(QHostAddress::LocalHost, kFixedPorts ? 58286 : 0, QAbstractSocket::DontShareAddress))
            << audio.errorString().toStdString();
        audio.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
        if (kFixedPorts)
            setUdpLinkPorts({});
        else
            setUdpLinkPorts({.command = 0, .report = reports.localPort(), .audio = audio.localPort()});
    }

    void TearDown() override {
        panel.reset();
        installKiwiSupport(std::move(fakeSound));
        AppFixture::TearDown();
    }

    // A panel on tab `k` with the factory settings and its Network box as given.
    std::unique_ptr<KiwiContainerControl> makePanel(int k, bool network) {
        record(k).prefsUseNetworking = network;
        auto made = std::make_unique<KiwiContainerControl>(k);
        made->init(record(k).prefsLastMode);
        return made;
    }

    // The port the first panel to bind got: on free ports, every later bind takes that one.
    void noteCommandPort(const KiwiContainerControl& holder) {
        commandPort = holder.RxUDPSocket->localPort();
        ASSERT_NE(commandPort, 0);
        if (kFixedPorts) {
            ASSERT_EQ(commandPort, 58284);
        } else {
            setUdpLinkPorts(
                {.command = commandPort, .report = reports.localPort(), .audio = audio.localPort()});
        }
    }

    void startPanel() {
        panel = makePanel(0, true);
        noteCommandPort(*panel);
    }

    void send(const QByteArray& command) {
        QUdpSocket peer;
        ASSERT_EQ(peer.writeDatagram(command, QHostAddress::LocalHost, commandPort), command.size());
    }

    QByteArray nextReport() {
        if (!waitFor([&] { return reports.hasPendingDatagrams(); }, 10000))
            return "(nothing)";
        return reports.receiveDatagram().data();
    }

    // Every report sent so far and not yet read: loopback datagrams are queued at the
    // receiving socket before their send returns.
    std::vector<QByteArray> reportsSoFar() {
        std::vector<QByteArray> got;
        while (reports.hasPendingDatagrams())
            got.push_back(reports.receiveDatagram().data());
        return got;
    }

    // Sends a command, lets the panel (the fixture's own unless given) read its socket at
    // once, and returns what it answered.
    std::vector<QByteArray> answerTo(const QByteArray& command, KiwiContainerControl* to = nullptr) {
        send(command);
        (to ? to : panel.get())->RxUDPSocket_DataAvailable();
        return reportsSoFar();
    }

    QByteArray nextPacket() {
        if (!waitFor([&] { return audio.hasPendingDatagrams(); }, 10000))
            return "(nothing)";
        return audio.receiveDatagram().data();
    }

    // Sound frames of 300 samples each, their samples counting on from the last frame's, to
    // the fixture's panel unless another is given.
    int fed = 0;
    void feed(int frames, KiwiContainerControl* to = nullptr) {
        for (int f = 0; f < frames; ++f) {
            (to ? to : panel.get())->ParseSoundData(rampBody(fed, 300));
            fed += 300;
        }
    }

    QColor streamingColour() const { return panel->LabelStreaming->palette().color(QPalette::WindowText); }
    LoopbackUdpSupport& layer() { return static_cast<LoopbackUdpSupport&>(kiwiSupport()); }
};

} // namespace

TEST_F(PanelLink, StartUpReportsTheStoredFrequencyOnce) {
    record(0).prefsLastFreq = 7000.0;
    startPanel();
    EXPECT_EQ(reportsSoFar(), std::vector<QByteArray>{z("freq:007000000")});
    EXPECT_TRUE(panel->Timer4->isActive());

    // Reloading the unchanged record leaves the link as it is: the same socket, no new report.
    panel->UpdateFields();
    EXPECT_EQ(panel->RxUDPSocket->localPort(), commandPort);
    EXPECT_EQ(reportsSoFar(), std::vector<QByteArray>{});
}

TEST_F(PanelLink, OpeningDefinitionsThatKeepTheBoxTickedLeavesARunningStreamAsItIs) {
    // The whole program with tabs 1 and 2 ticked: tab 1 holds the command port, tab 2 waits.
    RecordSet stored;
    stored[0].prefsUseNetworking = true;
    stored[1].prefsUseNetworking = true;
    writeAll(prefsPath(), WritePrefsImage(2, stored.span(), {}));
    start();
    KiwiContainerControl& holder = *window().kiwis.at(0);
    KiwiContainerControl& waiting = *window().kiwis.at(1);
    noteCommandPort(holder);
    ASSERT_TRUE(holder.udpLink->receivesCommands());
    ASSERT_TRUE(waiting.udpLink->hasStarted());
    ASSERT_FALSE(waiting.udpLink->receivesCommands());
    reportsSoFar(); // the start-up reports
    ASSERT_EQ(answerTo("staud:1", &holder), std::vector<QByteArray>{z("streamrate:12001")});
    feed(7, &holder); // 2100 samples: four packets queued, 52 samples in the open packet

    // A file of the records as they stand, tab 1 tuned elsewhere, opened as the menu opens it.
    RecordSet loaded;
    for (int k = 0; k < kReceiverSlots; ++k)
        loaded[k] = record(k);
    loaded[0].prefsLastFreq = 7150.0;
    const QString path = folders.filePath("set.def");
    writeAll(path, WriteDefinitionsImage(loaded.span()));
    services.fileDialogs.answers = {path};
    ASSERT_TRUE(application->_FileOpenDefinitions_Action());
    ASSERT_EQ(holder.TextFieldFreq->text(), "7150");
    EXPECT_EQ(reportsSoFar(), std::vector<QByteArray>{z("freq:007150000")});

    // The stream goes on where it was: the open packet is filled on, and the numbers and the
    // samples carry on without a gap.
    feed(3, &holder); // 3000 samples in all: five packets, 440 samples held
    for (int sequence = 0; sequence < 5; ++sequence) {
        const QByteArray packet = nextPacket();
        ASSERT_EQ(packet.size(), 1028) << packet.toStdString();
        EXPECT_EQ(sequenceOf(packet), sequence);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(sampleAt(packet, i), 512 * sequence + i) << "packet " << sequence << " sample " << i;
    }
    EXPECT_TRUE(holder.isStreaming);
    EXPECT_TRUE(holder.udpLink->receivesCommands());
    EXPECT_EQ(holder.RxUDPSocket->localPort(), commandPort);
    EXPECT_TRUE(waiting.udpLink->hasStarted());
    EXPECT_FALSE(waiting.udpLink->receivesCommands()) << "the second tab still waits for the port";
    EXPECT_EQ(waiting.RxUDPSocket->state(), QAbstractSocket::UnconnectedState);
}

TEST_F(PanelLink, EachCommandAndItsAnswerOnTheWire) {
    startPanel();
    reportsSoFar(); // the start-up report
    panel->audioRate = 0;

    // The status query alone: count then rate, 12001 standing in for a rate not reported.
    send("vrxct:");
    EXPECT_EQ(nextReport(), z("vrxcount:1"));
    EXPECT_EQ(nextReport(), z("streamrate:12001"));
    EXPECT_EQ(panel->audioRate, 12001.0);
    panel->audioRate = 12000; // as a connected receiver reports it

    const QByteArray junk(5000, '#');
    const QByteArray statusReplies[] = {z("vrxcount:1"), z("streamrate:12000")};
    const struct {
        QByteArray command;
        std::vector<QByteArray> answer;
        const char* field; // the frequency field afterwards (nullptr: not checked)
        const char* mode;  // the mode menu afterwards
        int streaming;     // 1 on, 0 off, -1 not checked
    } cases[] = {
        {"07vrxct:", {statusReplies[0], statusReplies[1]}, nullptr, nullptr, -1},
        {"vrxct:" + junk, {statusReplies[0], statusReplies[1]}, nullptr, nullptr, -1},
        {"7vrxct:", {}, nullptr, nullptr, -1},
        {"123vrxct:", {}, nullptr, nullptr, -1},
        {"", {}, nullptr, nullptr, -1},
        {"hello", {}, nullptr, nullptr, -1},
        {"staud:1", {z("streamrate:12000")}, nullptr, nullptr, 1},
        {"staud:0", {}, nullptr, nullptr, 0},
        {"staud:1.9", {z("streamrate:12000")}, nullptr, nullptr, 1},
        {"staud:2", {}, nullptr, nullptr, 0},
        {"42staud:1", {z("streamrate:12000")}, nullptr, nullptr, 1},
        {"staud:-1", {}, nullptr, nullptr, 0},
        {"staud:1", {z("streamrate:12000")}, nullptr, nullptr, 1},
        {"staud:", {}, nullptr, nullptr, 0},
        {"staud:1", {z("streamrate:12000")}, nullptr, nullptr, 1},
        {"staud:x", {}, nullptr, nullptr, 0},
        // A retune is reported from the field's new text.
        {"ofreq:7100000", {z("freq:007100000")}, "7100", nullptr, -1},
        {"ofreq:14074500", {z("freq:014074500")}, "14074.5", nullptr, -1},
        {"ofreq:4096003", {z("freq:004096003")}, "4096.003", nullptr, -1},
        {"ofreq:", {z("freq:000000000")}, "0", nullptr, -1},
        {"55ofreq:7150000", {z("freq:007150000")}, "7150", nullptr, -1},
        {"ofreq:7150000", {}, "7150", nullptr, -1}, // the same text: no change, no report
        // Modes answer nothing.
        {"mode:1", {}, nullptr, "sam", -1},
        {"mode:6", {}, nullptr, "cw", -1},
        {"mode:2.9", {}, nullptr, "nbfm", -1},
        {"mode:8", {}, nullptr, "nbfm", -1},
        {"mode:-1", {}, nullptr, "nbfm", -1},
        {"mode:", {}, nullptr, "am", -1},
        {"01mode:4", {}, nullptr, "lsb", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.left(30).toStdString());
        EXPECT_EQ(answerTo(c.command), c.answer);
        if (c.field) {
            EXPECT_EQ(panel->TextFieldFreq->text(), c.field);
            EXPECT_EQ(record(0).prefsLastFreq, QString(c.field).toDouble());
        }
        if (c.mode) {
            EXPECT_EQ(panel->PopupMenuMode->currentText(), c.mode);
            EXPECT_EQ(record(0).prefsLastMode, panel->PopupMenuMode->currentIndex());
        }
        if (c.streaming >= 0) {
            EXPECT_EQ(panel->isStreaming, c.streaming == 1);
        }
    }
}

TEST_F(PanelLink, CommandsBackToBackAreAllHandledInOrder) {
    startPanel();
    reportsSoFar();
    for (const char* command : {"ofreq:7100000", "vrxct:", "mode:3", "ofreq:7200000"})
        send(command);
    EXPECT_EQ(nextReport(), z("freq:007100000"));
    EXPECT_EQ(nextReport(), z("vrxcount:1"));
    EXPECT_EQ(nextReport(), z("streamrate:12001"));
    EXPECT_EQ(nextReport(), z("freq:007200000"));
    EXPECT_EQ(panel->PopupMenuMode->currentText(), "usb");
}

TEST_F(PanelLink, UntickingTheBoxEndsTheLinkAndTickingItAgainStartsAfresh) {
    startPanel();
    reportsSoFar();
    const QString tuned = panel->TextFieldFreq->text();
    ASSERT_EQ(answerTo("staud:1"), std::vector<QByteArray>{z("streamrate:12001")});
    ASSERT_TRUE(waitFor([&] { return streamingColour() == kRed; }, 5000));
    feed(7); // four packets held back before they leave, 52 samples in the open packet

    // Cleared: the stream stops and the label turns grey at once, the packets go, and nothing
    // listens on the command port any more.
    panel->CheckBoxNetwork->setChecked(false);
    EXPECT_FALSE(panel->isStreaming);
    EXPECT_EQ(streamingColour(), kGrey);
    EXPECT_EQ(panel->RxUDPSocket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(panel->udpLink->packets.streamingDataMBsReadyToSend.empty());
    EXPECT_EQ(panel->udpLink->packets.streamingDataMBCurrentLength, 0);
    EXPECT_FALSE(panel->udpLink->packets.nextSendTime());
    {
        QUdpSocket other;
        EXPECT_TRUE(other.bind(QHostAddress::AnyIPv4, commandPort, QAbstractSocket::DontShareAddress))
            << other.errorString().toStdString();
    }
    send("ofreq:7400000");
    send("vrxct:");
    panel->RxUDPSocket_DataAvailable();
    feed(4);
    runFor(400);
    EXPECT_EQ(panel->TextFieldFreq->text(), tuned);
    EXPECT_EQ(reportsSoFar(), std::vector<QByteArray>{});
    EXPECT_FALSE(audio.hasPendingDatagrams());

    // Ticked again: the port is taken again, and audio waits for "staud:1", numbered from 0.
    panel->CheckBoxNetwork->setChecked(true);
    EXPECT_EQ(panel->RxUDPSocket->state(), QAbstractSocket::BoundState);
    EXPECT_EQ(panel->RxUDPSocket->localPort(), commandPort);
    feed(4);
    runFor(400);
    EXPECT_FALSE(audio.hasPendingDatagrams());
    EXPECT_EQ(answerTo("vrxct:"), (std::vector<QByteArray>{z("vrxcount:1"), z("streamrate:12001")}));
    ASSERT_EQ(answerTo("staud:1"), std::vector<QByteArray>{z("streamrate:12001")});
    const int resumedAt = fed;
    feed(2);
    const QByteArray packet = nextPacket();
    ASSERT_EQ(packet.size(), 1028);
    EXPECT_EQ(sequenceOf(packet), 0);
    EXPECT_EQ(sampleAt(packet, 0), resumedAt);
}

TEST_F(PanelLink, ABoxClearedWhileACommandIsObeyedLetsThePortGoAfterIt) {
    // The mode menu's change clears the box (as a reload of the records may), and may tick it
    // again; the command after it waits on the socket.
    for (const bool tickedAgain : {false, true}) {
        SCOPED_TRACE(tickedAgain ? "ticked again" : "left clear");
        record(0).prefsLastMode = 0; // "am"
        startPanel();
        reportsSoFar();
        QAbstractSocket::SocketState whileObeyed{};
        const QMetaObject::Connection clearing =
            QObject::connect(panel->PopupMenuMode, &QComboBox::currentIndexChanged, [&] {
                panel->CheckBoxNetwork->setChecked(false);
                whileObeyed = panel->RxUDPSocket->state();
                if (tickedAgain)
                    panel->CheckBoxNetwork->setChecked(true);
            });
        send("mode:3");
        send("vrxct:");
        panel->RxUDPSocket_DataAvailable();
        QObject::disconnect(clearing);
        EXPECT_EQ(whileObeyed, QAbstractSocket::BoundState);
        EXPECT_EQ(panel->PopupMenuMode->currentText(), "usb");
        EXPECT_EQ(reportsSoFar(), std::vector<QByteArray>{}); // the waiting command went with the socket
        EXPECT_EQ(panel->RxUDPSocket->state(),
                  tickedAgain ? QAbstractSocket::BoundState : QAbstractSocket::UnconnectedState);
        if (tickedAgain) {
            EXPECT_EQ(answerTo("vrxct:"), (std::vector<QByteArray>{z("vrxcount:1"), z("streamrate:12001")}));
        }
        panel.reset();
    }
}

TEST_F(PanelLink, ThePortPassesToTheLowestNumberedTabStillTicked) {
    std::vector<std::unique_ptr<KiwiContainerControl>> tabs;
    for (int k = 0; k < 3; ++k)
        tabs.push_back(makePanel(k, false));
    // The tab (from 1) whose socket is bound, 0 when none; never two.
    const auto holder = [&] {
        int found = 0;
        for (int k = 0; k < 3; ++k)
            if (tabs[k] && tabs[k]->RxUDPSocket->state() == QAbstractSocket::BoundState) {
                EXPECT_EQ(found, 0) << "tabs " << found << " and " << k + 1 << " hold the port";
                found = k + 1;
            }
        return found;
    };
    enum Action { Tick, Clear, Close };
    const struct {
        Action action;
        int tab;
        int holder;
    } steps[] = {
        {Tick, 3, 3},  // the first ticked takes the port
        {Tick, 2, 3},  // the others wait
        {Tick, 1, 3},  // even the lowest
        {Clear, 3, 1}, // the lowest still ticked takes it, not the one that waited longest
        {Clear, 1, 2}, // then the one left
        {Tick, 1, 2},  // ticked again, it waits behind the holder
        {Close, 2, 1}, // a panel that goes lets the port go too
        {Clear, 1, 0}, // none left ticked
        {Tick, 2, 0},  // a closed panel takes nothing
        {Tick, 3, 3},  // the first ticked takes the free port
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(++step));
        if (s.action == Close)
            tabs[s.tab - 1].reset();
        else if (tabs[s.tab - 1])
            tabs[s.tab - 1]->CheckBoxNetwork->setChecked(s.action == Tick);
        if (commandPort == 0 && holder() != 0)
            noteCommandPort(*tabs[holder() - 1]);
        ASSERT_EQ(holder(), s.holder);
        if (s.holder == 0)
            continue;
        // The holder obeys what comes to the port.
        KiwiContainerControl& holding = *tabs[s.holder - 1];
        send("ofreq:" + QByteArray::number(7000 + step) + "000");
        holding.RxUDPSocket_DataAvailable();
        EXPECT_EQ(holding.TextFieldFreq->text(), QString::number(7000 + step));
    }
}

// Another program holds the command port: each action that tries to bind it (the start, a
// tick) tells the user once, after the action, naming every tab that failed in it; the panels
// run without commands and try again at their next tick, or when a tab of this program lets the
// port go and it passes on to them. A tab that waits for a tab of this program is not told
// anything.
TEST_F(PanelLink, APortHeldByAnotherProgramIsToldOncePerActionNamingEveryTabThatTried) {
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress::AnyIPv4, kFixedPorts ? 58284 : 0, QAbstractSocket::DontShareAddress))
        << other.errorString().toStdString();
    commandPort = other.localPort();
    setUdpLinkPorts({.command = commandPort, .report = reports.localPort(), .audio = audio.localPort()});
    QUdpSocket probe;
    ASSERT_FALSE(probe.bind(QHostAddress::AnyIPv4, commandPort, QAbstractSocket::DontShareAddress));
    const QString reason = probe.errorString();
    const auto cannot = [&](const QString& tabs) {
        // The port's line, and how to try at once: the other program freeing the port is not
        // seen.
        return QStringList{QString("%1 cannot take commands: UDP port %2 cannot be bound (%3)\n"
                                   "Untick and tick Network again once the port is free.")
                               .arg(tabs)
                               .arg(commandPort)
                               .arg(reason)};
    };
    // What the user was told once the action was done; nothing from inside it.
    const auto told = [&] {
        EXPECT_EQ(services.dialogs.messages, QStringList{}) << "told from inside the action";
        deferred.calls.runPending();
        return std::exchange(services.dialogs.messages, {});
    };

    // The start, with tabs 1 and 2 ticked: both try in turn, one message.
    RecordSet stored;
    stored[0].prefsUseNetworking = true;
    stored[1].prefsUseNetworking = true;
    writeAll(prefsPath(), WritePrefsImage(2, stored.span(), {}));
    start();
    KiwiContainerControl& first = *window().kiwis.at(0);
    KiwiContainerControl& second = *window().kiwis.at(1);
    EXPECT_EQ(told(), cannot("Tabs 1 and 2"));
    EXPECT_EQ(first.RxUDPSocket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(second.RxUDPSocket->state(), QAbstractSocket::UnconnectedState);

    // A tick each: one message each (no tab holds the port, so each tries).
    first.CheckBoxNetwork->setChecked(false);
    second.CheckBoxNetwork->setChecked(false);
    EXPECT_EQ(told(), QStringList{});
    first.CheckBoxNetwork->setChecked(true);
    EXPECT_EQ(told(), cannot("Tab 1"));
    second.CheckBoxNetwork->setChecked(true);
    EXPECT_EQ(told(), cannot("Tab 2"));
    EXPECT_EQ(told(), QStringList{}) << "never again without an action";

    // The other program ends; the next tick takes the port. Tab 2, whose own bind failed at its
    // last tick, stays without commands and is told nothing.
    other.close();
    first.CheckBoxNetwork->setChecked(false);
    first.CheckBoxNetwork->setChecked(true);
    EXPECT_EQ(first.RxUDPSocket->state(), QAbstractSocket::BoundState);
    EXPECT_EQ(first.RxUDPSocket->localPort(), commandPort);
    EXPECT_EQ(second.RxUDPSocket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(told(), QStringList{});

    // Tab 1 lets the port go: it passes on to tab 2 without a new tick.
    first.CheckBoxNetwork->setChecked(false);
    EXPECT_EQ(second.RxUDPSocket->state(), QAbstractSocket::BoundState);
    EXPECT_EQ(second.RxUDPSocket->localPort(), commandPort);

    // Ticked again while tab 2 holds the port, tab 1 waits silently.
    first.CheckBoxNetwork->setChecked(true);
    EXPECT_EQ(first.RxUDPSocket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(second.RxUDPSocket->state(), QAbstractSocket::BoundState);
    EXPECT_EQ(told(), QStringList{});
}

TEST_F(PanelLink, EveryChangeOfTheFrequencyFieldIsReported) {
    startPanel();
    reportsSoFar();
    // Typing: each keystroke is a change.
    panel->TextFieldFreq->clear();
    QTest::keyClicks(panel->TextFieldFreq, "71.5");
    EXPECT_EQ(reportsSoFar(), (std::vector<QByteArray>{z("freq:000000000"), z("freq:000007000"),
                                                       z("freq:000071000"), z("freq:000071000"), // "71."
                                                       z("freq:000071500")}));
    // Click-to-tune on the waterfall.
    panel->WaterfallCanvas_MouseDown(700, 10);
    const QString tuned = panel->TextFieldFreq->text();
    ASSERT_NE(tuned, "71.5");
    const QByteArray expected =
        "freq:" + QByteArray::number(qRound64(tuned.toDouble() * 1000.0)).rightJustified(9, '0') + '\0';
    EXPECT_EQ(reportsSoFar(), std::vector<QByteArray>{expected});
    // Not while Network is clear.
    panel->CheckBoxNetwork->setChecked(false);
    QTest::keyClicks(panel->TextFieldFreq, "5");
    EXPECT_EQ(reportsSoFar(), std::vector<QByteArray>{});
}

TEST_F(PanelLink, AudioPacketsCarryTheSamplesNumberedAcrossStopsAndWraps) {
    startPanel();
    reportsSoFar();
    EXPECT_TRUE(waitFor([&] { return streamingColour() == kGrey; }, 5000));
    ASSERT_EQ(answerTo("staud:1"), std::vector<QByteArray>{z("streamrate:12001")});

    // Frames of 300 samples: packets cut every 512 samples across frames, numbered from 0.
    feed(7); // 2100 samples: 4 packets, 52 samples held over
    int expected = 0;
    for (int sequence = 0; sequence < 4; ++sequence) {
        const QByteArray packet = nextPacket();
        ASSERT_EQ(packet.size(), 1028) << packet.toStdString();
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(sampleAt(packet, i), expected + i) << "packet " << sequence << " sample " << i;
        expected += 512;
        EXPECT_EQ(sequenceOf(packet), sequence);
        EXPECT_EQ(packet.mid(1026), QByteArray(2, '\0'));
    }
    EXPECT_TRUE(waitFor([&] { return streamingColour() == kRed; }, 5000));

    // Stopped mid-packet: frames in between are not streamed, the held samples wait.
    ASSERT_EQ(answerTo("staud:0"), std::vector<QByteArray>{});
    EXPECT_TRUE(waitFor([&] { return streamingColour() == kGrey; }, 5000));
    feed(3);
    const int resumedAt = fed;
    ASSERT_EQ(answerTo("staud:1"), std::vector<QByteArray>{z("streamrate:12001")});
    feed(2);
    QByteArray packet = nextPacket();
    ASSERT_EQ(packet.size(), 1028);
    EXPECT_EQ(sequenceOf(packet), 4);
    for (int i = 0; i < 52; ++i)
        ASSERT_EQ(sampleAt(packet, i), 2048 + i) << i;
    for (int i = 52; i < 512; ++i)
        ASSERT_EQ(sampleAt(packet, i), resumedAt + i - 52) << i;

    // The number's two bytes wrap from FF FF to 00 00.
    panel->udpLink->packets.streamingSequenceLSB = 255;
    panel->udpLink->packets.streamingSequenceMSB = 255;
    feed(4); // 140 held + 1200: two packets
    EXPECT_EQ(sequenceOf(nextPacket()), 0xFFFF);
    EXPECT_EQ(sequenceOf(nextPacket()), 0x0000);

    // Muted frames stream as zeros.
    panel->CheckBoxMute->setChecked(true);
    feed(4); // 316 held + 1200: the second packet holds only muted samples, 492 stay held
    nextPacket();
    EXPECT_EQ(nextPacket().left(1024), QByteArray(1024, '\0'));
    panel->CheckBoxMute->setChecked(false);
}

TEST_F(PanelLink, AudioPacketsThatCameTogetherLeaveOneAtATime) {
    startPanel();
    reportsSoFar();
    ASSERT_EQ(answerTo("staud:1"), std::vector<QByteArray>{z("streamrate:12001")});
    panel->audioRate = 12000;
    // Six frames read at once, as the event loop hands over a batch.
    for (int f = 0; f < 6; ++f)
        panel->ParseSoundData(rampBody(512 * f, 512));
    for (int sequence = 0; sequence < 6; ++sequence)
        ASSERT_EQ(sequenceOf(nextPacket()), sequence);
    // Sent at the stream's pace (42.7 ms apart), never closer than half of it however late
    // the program gets to them.
    const auto& sent = layer().audioSentAt;
    ASSERT_EQ(sent.size(), 6u);
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i] - sent[i - 1], std::chrono::milliseconds(20)) << i;
}
