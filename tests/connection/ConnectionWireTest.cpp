// A panel against a receiver on loopback: the request bytes, the commands on both connections
// in their order, keep-alives and pongs, frames in every cut, hostile lengths, refusals, the
// automatic reconnect and the end of the connections when the panel closes.
#include "ConnectionSupport.h"
#include "FreePort.h"
#include "ShownToolTip.h"
#include "app/Numbers.h"
#include "panel/WaterfallClass.h"
#include "protocol/ReceiverCommands.h"
#include "protocol/WebsocketsClass.h"

#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QThread>
#include <cmath>
#include <numbers>

using namespace vp;
using namespace vp::test;

namespace {

using ConnectionWire = PanelFixture;

// The authorisation each connection sends first; every expected command list below starts with it,
// and the strict fake server ends a connection whose first command is anything else.
const QString kAuth = QStringLiteral("SET auth t=kiwi p=#");

// What the receiver must see on the panel's audio connection after "audio_init=".
QStringList startUpBatch(KiwiContainerControl& panel) {
    // Built from the panel's current widgets rather than fixed text, so the expectation follows
    // whatever mode, passband, frequency and AGC settings makePanel or the test left. Callers
    // compare whole lists with EXPECT_EQ, so this order must match the order the receiver logs.
    QStringList batch = {"SET AR OK in=12000 out=44100", "SET genattn=0", "SET gen=0 mix=-1",
                         "SET squelch=0 param=0", "SET compression=0"};
    // The mode line joins the texts as they stand when this runs, so a frequency typed before the
    // connect, as 7150 is in the keep-alive test, appears here in the batch.
    batch << "SET mod=" + panel.PopupMenuMode->currentText() + " low_cut=" + panel.TextFieldLowCut->text() +
                 " high_cut=" + panel.TextFieldHighCut->text() + " freq=" + panel.TextFieldFreq->text();
    // agcCommand is given the six AGC controls in the order of its parameters: AGC on, hang,
    // threshold, slope, decay and manual gain.
    batch << agcCommand(panel.CheckBoxAgc->isChecked(), panel.CheckBoxHang->isChecked(),
                        panel.SliderAgcThreshold->value(), panel.SliderAgcSlope->value(),
                        panel.SliderAgcDecay->value(), panel.SliderAgcManualGain->value());
    return batch;
}

// The expected sample at an overall index of the ramp: the low 16 bits reread as signed, so the
// ramp wraps every 65536 samples. For example, index 32767 gives 32767, 32768 gives -32768 and
// 65536 gives 0.
int16_t rampSample(int64_t index) {
    return static_cast<int16_t>(static_cast<uint16_t>(index));
}

// Reads sample i of a block as a little-endian 16-bit value at byte 2·i; callers keep i below half
// the byte count, i < 512 for the 1024-byte blocks checked here.
int16_t leSample(const QByteArray& samples, int64_t i) {
    return qFromLittleEndian<qint16>(samples.constData() + 2 * i);
}

} // namespace

// Checks the handshake text byte for byte for two panels against a receiver that never replies. It
// then checks that each connect's audio and waterfall requests share one stamp T in the path while
// different connects never do, and that a second connect replaces the pair.
TEST_F(ConnectionWire, RequestBytesAreExactAndOneStampPairsEachPanelsConnections) {
    BareReceiver receiver(false); // reads the requests, never answers
    const QString port = QString::number(receiver.port());
    // Panels 0 and 1 share one receiver, so its four peers are told apart by local port further
    // down.
    auto a = makePanel(0, "127.0.0.1", receiver.port());
    auto b = makePanel(1, "127.0.0.1", receiver.port());
    // Only panel a gets the fractional port text; its requests still reach the same receiver, and
    // the Host and Origin lines of every peer must carry the whole-number port.
    a->TextFieldPort->setText(port + ".9"); // the fraction is cut off
    // Taken before the first connect so each T can be bounded by the wall clock in seconds, with
    // two seconds of slack on each side.
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    a->DoConnect();
    // Checked right after DoConnect, before any event loop runs, so this status is set
    // synchronously.
    EXPECT_EQ(a->LabelStatus->text(), "Connecting to 127.0.0.1:" + port);
    b->DoConnect();
    // Counts peers whose request has arrived; a peer can exist before its request bytes do, so the
    // peer count alone would not do.
    auto requests = [&receiver] {
        int n = 0;
        for (const auto& p : receiver.peers)
            n += p->request.isEmpty() ? 0 : 1;
        return n;
    };
    // Two panels with two connections each make four requests.
    ASSERT_TRUE(waitFor([&] { return requests() == 4; }, 5000));
    // This receiver never answers the upgrade, so "Connected" here can only follow from the TCP
    // connects.
    EXPECT_TRUE(waitFor([&] { return a->LabelStatus->text() == "Connected"; }, 2000));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    // Captures the stamp T and the connection kind; the kind is checked later against the socket
    // that owns the peer.
    static const QRegularExpression line1(QStringLiteral("^GET /kiwi/(\\d+)/(SND|W/F) HTTP/1.1\r\n"));
    static const QRegularExpression keyLine(QStringLiteral("\r\nSec-WebSocket-Key: ([^\r]*)\r\n"));
    QSet<QString> keys;
    std::map<const KiwiContainerControl*, std::vector<qint64>> stamps;
    for (const auto& p : receiver.peers) {
        SCOPED_TRACE(p->kind.toStdString());
        const QString request = QString::fromLatin1(p->request);
        const auto first = line1.match(request);
        const auto key = keyLine.match(request);
        ASSERT_TRUE(first.hasMatch()) << request.toStdString();
        ASSERT_TRUE(key.hasMatch());
        const QString t = first.captured(1);
        const QString k = key.captured(1);
        // The whole request is rebuilt with the captured T and key, so any change of header order,
        // case, spelling or line ending fails here; only T and the key may differ between
        // requests.
        const QString expected = "GET /kiwi/" + t + "/" + p->kind +
                                 " HTTP/1.1\r\n"
                                 "Host: 127.0.0.1:" +
                                 port +
                                 "\r\n"
                                 "Connection: Upgrade\r\n"
                                 "Pragma: no-cache\r\n"
                                 "Cache-Control: no-cache\r\n"
                                 "User-Agent: Mozilla/5.0\r\n"
                                 "Upgrade: webSocket\r\n"
                                 "Origin: http://127.0.0.1:" +
                                 port +
                                 "\r\n"
                                 "Sec-WebSocket-Version: 13\r\n"
                                 "Accept-Encoding: gzip, deflate\r\n"
                                 "Accept-Language: en-US,en;q=0.9\r\n"
                                 "Sec-WebSocket-Key: " +
                                 k +
                                 "\r\n"
                                 "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
                                 "\r\n";
        EXPECT_EQ(request, expected);
        // The received bytes begin with the request, so no frame or command went out ahead of the
        // handshake.
        EXPECT_TRUE(p->received.startsWith(p->request)) << "nothing goes out before the request";
        // 16 random bytes in Base64 make 24 characters.
        EXPECT_EQ(k.size(), 24);
        EXPECT_EQ(QByteArray::fromBase64(k.toLatin1()).size(), 16);
        keys.insert(k);
        // T reads as seconds since the epoch, bounded by the clock readings taken before the first
        // connect and after both were connected.
        const qint64 stamp = t.toLongLong();
        EXPECT_GE(stamp, before - 2);
        EXPECT_LE(stamp, after + 2 + 1); // two panels: the second may be bumped by one
        // The receiver's peer port is the panel socket's local port, which identifies the panel
        // and the connection kind behind each peer.
        const quint16 local = p->socket->peerPort();
        const KiwiContainerControl* owner = nullptr;
        for (const KiwiContainerControl* panel : {a.get(), b.get()})
            if (panel->TCPSocketAudio->localPort() == local ||
                panel->TCPSocketWaterfall->localPort() == local)
                owner = panel;
        ASSERT_NE(owner, nullptr);
        // An audio socket must request the SND path and a waterfall socket the W/F path.
        EXPECT_EQ(p->kind, owner->TCPSocketAudio->localPort() == local ? "SND" : "W/F");
        stamps[owner].push_back(stamp);
    }
    EXPECT_EQ(keys.size(), 4u) << "a fresh key for every request";
    ASSERT_EQ(stamps[a.get()].size(), 2u);
    ASSERT_EQ(stamps[b.get()].size(), 2u);
    EXPECT_EQ(stamps[a.get()][0], stamps[a.get()][1]) << "one T for both connections of a connect";
    EXPECT_EQ(stamps[b.get()][0], stamps[b.get()][1]);
    EXPECT_NE(stamps[a.get()][0], stamps[b.get()][0]) << "never the same T for two connects";

    // A second connect closes the first pair and opens a new one with a new T and new keys.
    WebsocketsClass* oldAudio = a->audioWebsocket;
    // Connecting the same panel again must close its old pair, which the wait for two closed peers
    // checks, and replace the audio websocket object.
    a->DoConnect();
    EXPECT_NE(a->audioWebsocket, oldAudio);
    ASSERT_TRUE(waitFor([&] { return requests() == 6; }, 5000));
    EXPECT_TRUE(waitFor(
        [&] {
            int closed = 0;
            for (const auto& p : receiver.peers)
                closed += p->closed ? 1 : 0;
            return closed == 2;
        },
        3000));
    // Peers 4 and 5 are the second connect's pair, arriving after the first four.
    for (size_t i = 4; i < 6; ++i) {
        const auto m = line1.match(QString::fromLatin1(receiver.peers[i]->request));
        // The new T is above panel b's, which already differs from panel a's first one, so the
        // later connect does not reuse a T.
        EXPECT_GT(m.captured(1).toLongLong(), stamps[b.get()][0]);
        EXPECT_FALSE(
            keys.contains(keyLine.match(QString::fromLatin1(receiver.peers[i]->request)).captured(1)));
    }
}

// Each bad host or port must be refused with its own status before either socket leaves the
// unconnected state, and the receiver must see no connection at all.
TEST_F(ConnectionWire, HostsAndPortsThatCannotBeUsedNeverReachASocket) {
    BareReceiver receiver;
    const QString port = QString::number(receiver.port());
    struct Case {
        QString host, port, status;
    };
    // The status prints a tab as "?", a port text that does not parse, such as "abc", is reported
    // as port 0, and 0, 70000 and negative ports fail the 1 to 65535 range.
    const std::vector<Case> cases = {
        {"127.0.0.1/evil", port, "Cannot connect: \"127.0.0.1/evil\" is not a host name or address"},
        {"kiwi example", port, "Cannot connect: \"kiwi example\" is not a host name or address"},
        {"kiwi@127.0.0.1", port, "Cannot connect: \"kiwi@127.0.0.1\" is not a host name or address"},
        {"127.0.0.1\tX-Evil:1", port, "Cannot connect: \"127.0.0.1?X-Evil:1\" is not a host name or address"},
        {"", port, "Cannot connect: \"\" is not a host name or address"},
        {"127.0.0.1", "0", "Cannot connect: port 0 is not between 1 and 65535"},
        {"127.0.0.1", "70000", "Cannot connect: port 70000 is not between 1 and 65535"},
        {"127.0.0.1", "-8073", "Cannot connect: port -8073 is not between 1 and 65535"},
        {"127.0.0.1", "abc", "Cannot connect: port 0 is not between 1 and 65535"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.host + " : " + c.port).toStdString());
        auto panel = makePanel(k++, c.host, receiver.port());
        // Set again after makePanel, because DoConnect must read the bad host and port from these
        // fields.
        panel->TextFieldAddress->setText(c.host);
        panel->TextFieldPort->setText(c.port);
        panel->DoConnect();
        EXPECT_EQ(panel->LabelStatus->text(), c.status);
        EXPECT_EQ(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
        EXPECT_EQ(panel->TCPSocketWaterfall->state(), QAbstractSocket::UnconnectedState);
    }
    // Gives any stray connect time to reach the receiver before its peer list is checked empty.
    runFor(200);
    EXPECT_TRUE(receiver.peers.empty());

    // A bracketed IPv6 address is a host: it is tried (without its brackets).
    auto panel = makePanel(k, "[::1]", receiver.port());
    // A bracketed IPv6 address passes the check and the audio socket starts connecting; the status
    // keeps the brackets.
    panel->DoConnect();
    EXPECT_EQ(panel->LabelStatus->text(), "Connecting to [::1]:" + port);
    EXPECT_NE(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
}

// Runs a full connect against the fake server and checks both connections' command logs, the
// keep-alive rhythm, the decoded tone, the S-meter and the statistics line.
TEST_F(ConnectionWire, CommandsGoOutInOrderWithKeepAlivesAndTheToneArrivesLittleEndian) {
    fakekiwi::Server fake; // strict like a real receiver: a command before "SET auth" ends the connection
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(3, "127.0.0.1", fake.port());
    // These values must reach the receiver percent-encoded, with a space as %20 and a comma as
    // %2C.
    panel->TextFieldIdentity->setText("John Smith");
    panel->TextFieldGeoLocation->setText("Bern, CH");

    panel->DoConnect();
    panel->TextFieldFreq->setText("7150"); // before the authorisation: not sent, not fatal
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
    // firstConnection returns the fake's id for the first connection of that kind; ids above zero
    // show that both were seen.
    const int snd = firstConnection(fake, "SND");
    const int wf = firstConnection(fake, "W/F");
    ASSERT_GT(snd, 0);
    ASSERT_GT(wf, 0);
    // Counts the keep-alives logged on one connection.
    auto keepAlives = [&fake](int connection) {
        int n = 0;
        for (const auto& e : events(fake, "CMD", connection))
            n += e.text == "SET keepalive" ? 1 : 0;
        return n;
    };
    // Three keep-alives on each connection and ten sound blocks leave enough log for the spacing
    // and tone checks below.
    ASSERT_TRUE(waitFor(
        [&] { return keepAlives(snd) >= 3 && keepAlives(wf) >= 3 && soundBlocks().size() >= 10; }, 8000));

    // Audio connection order: authorisation, start-up batch, identity, then location.
    QStringList audio = {kAuth};
    audio << startUpBatch(*panel) << "SET ident_user=John%20Smith"
          << "SET geoloc=Bern%2C%20CH";
    EXPECT_EQ(commandsWithoutKeepAlive(fake, snd), audio);
    // Waterfall commands for panel 3 at the frequency 7150 typed above; the first five logged must
    // be the authorisation followed by these four.
    const QStringList aim = waterfallCommands(3, 0, 11, 7150.0);
    const QStringList waterfall = commandsWithoutKeepAlive(fake, wf);
    ASSERT_GE(waterfall.size(), 5);
    EXPECT_EQ(waterfall.mid(0, 5), QStringList{kAuth} + aim);
    // The start-up batch aims the waterfall again when its connection was authorised by then.
    EXPECT_TRUE(waterfall.size() == 5 || waterfall.mid(5) == aim) << waterfall.join(" | ").toStdString();
    EXPECT_TRUE(events(fake, "KICK").isEmpty());
    EXPECT_TRUE(events(fake, "BADFRAME").isEmpty()) << "masked frames, a fresh key for each";

    // One keep-alive a second on each connection.
    for (int connection : {snd, wf}) {
        // Consecutive keep-alives must lie 700 to 1300 ms apart: one second, with 300 ms of slack
        // for timer and logging delays.
        qint64 last = -1;
        for (const auto& e : events(fake, "CMD", connection)) {
            if (e.text != "SET keepalive")
                continue;
            if (last >= 0) {
                EXPECT_GE(e.ms - last, 700);
                EXPECT_LE(e.ms - last, 1300);
            }
            last = e.ms;
        }
    }

    // The output was primed with a second of silence, then got the tone as little-endian samples.
    ASSERT_GE(sound.fake.blocks.size(), 3u);
    // The first raw block resets the output and the second holds 12000 samples of silence, which
    // is one second at the 12000 Hz input rate; soundBlocks() gives the blocks that carry samples.
    EXPECT_EQ(sound.fake.blocks[0].count, kSoundBlockReset);
    EXPECT_EQ(sound.fake.blocks[1].count, 12000);
    const auto blocks = soundBlocks();
    int64_t n = 0;
    // n runs on across the first three 512-sample frames, so the phase must carry over between
    // frames. At 1000 Hz and a 12000 Hz rate a period is 12 samples, so n = 3 gives 8000·sin(π/2)
    // = 8000 and n = 6 gives 0.
    for (size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(blocks[f].rate, 12000);
        EXPECT_EQ(blocks[f].receiver, 3);
        for (int64_t i = 0; i < 512; ++i, ++n)
            ASSERT_EQ(leSample(blocks[f].samples, i),
                      std::lround(8000 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) /
                                                  12000.0)))
                << "frame " << f << " sample " << i;
    }

    // S-meter and statistics from the live stream.
    panel->Timer3_Action();
    EXPECT_TRUE(panel->LabelSmeter->text().startsWith("-73 dBm 0 "))
        << panel->LabelSmeter->text().toStdString();
    EXPECT_TRUE(panel->PushButtonRecord->isEnabled());
    // The connected time must still read under ten seconds; the waits above stay well inside that.
    static const QRegularExpression stats(
        QStringLiteral("^([0-9]+) samples/sec    [0-9]+ bytes/sec   Connected: 00:00:0[0-9]$"));
    EXPECT_TRUE(waitFor([&] { return stats.match(panel->LabelStatus->text()).hasMatch(); }, 2500))
        << panel->LabelStatus->text().toStdString();
}

// A receiver reporting a 32 MHz span must change the zoom command sent on the waterfall
// connection.
TEST_F(ConnectionWire, TheReceiversSpanSetsTheWaterfallStartUnits) {
    fakekiwi::Options options;
    options.bandwidthHz = 32000000;
    fakekiwi::Server fake(options);
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(0, "127.0.0.1", fake.port());
    panel->DoConnect();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
    EXPECT_EQ(panel->waterfallSpanHz, 32000000.0);
    const int wf = firstConnection(fake, "W/F");
    // Index 1 of waterfallCommands is the zoom command; it must differ between the reported span
    // and the default one, or the wait below would prove nothing.
    const QString expected =
        waterfallCommands(3, 0, 11, leadingNumber(panel->TextFieldFreq->text()), 32000000.0)[1];
    EXPECT_NE(expected, waterfallCommands(3, 0, 11, leadingNumber(panel->TextFieldFreq->text()))[1]);
    // Only the last zoom command counts: the waterfall may be aimed once before the span is known
    // and again after it is.
    EXPECT_TRUE(waitFor(
        [&] {
            const QStringList all = commandsWithoutKeepAlive(fake, wf);
            QString lastZoom;
            for (const QString& c : all)
                if (c.startsWith("SET zoom="))
                    lastZoom = c;
            return lastZoom == expected;
        },
        3000))
        << commandsWithoutKeepAlive(fake, wf).join(" | ").toStdString();
}

// Each case makes the fake server cut, join or pad its frames differently; whatever the cut, every
// ramp sample must arrive once and in order.
TEST_F(ConnectionWire, FramesArriveIntactInEveryCutAndOrder) {
    struct Case {
        const char* name;
        std::function<void(fakekiwi::Options&)> set;
        size_t frames;
    };
    // frames is the number of sound blocks each case waits for.
    const std::vector<Case> cases = {
        {"one byte at a time",
         [](fakekiwi::Options& o) {
             // One byte per write with no gap makes the panel rebuild every header and body across
             // many reads.
             o.dribble = 1;
             o.dribbleGapMs = 0;
         },
         8},
        {"many frames in one write",
         [](fakekiwi::Options& o) {
             o.coalesce = 25;
             o.burstFrames = 50;
         },
         50},
        {"zero headers, masked frames and 64-bit lengths",
         [](fakekiwi::Options& o) {
             o.zeroHeaders = true;
             o.maskedFrames = true;
             o.longLengths = true;
         },
         10},
        {"pings with a payload",
         [](fakekiwi::Options& o) {
             o.pingEveryMs = 40;
             o.pingPayload = "abc";
         },
         10},
        {"empty pings", [](fakekiwi::Options& o) { o.pingEveryMs = 40; }, 10},
        {"reply in two writes", [](fakekiwi::Options& o) { o.splitReply = true; }, 5},
        {"reply and first message in one write", [](fakekiwi::Options& o) { o.replyWithFrame = true; }, 5},
        {"more than the receive ring holds",
         [](fakekiwi::Options& o) {
             // A large config message followed by 200 frames is more than the receive ring holds
             // at once.
             o.bigConfigBytes = 1040000;
             o.burstFrames = 200;
         },
         200},
        {"short and odd bodies",
         [](fakekiwi::Options& o) {
             o.shortBodies = true;
             o.oddBodies = true;
         },
         10},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakekiwi::Options options;
        // With the ramp every sample equals its overall index (see rampSample), so a lost, doubled
        // or reordered sample fails at its own index.
        options.ramp = true;
        c.set(options);
        fakekiwi::Server fake(options);
        ASSERT_TRUE(fake.listen());
        // Cleared for each case so block counts and sample indexes start from zero.
        sound.fake.blocks.clear();
        auto panel = makePanel(k++, "127.0.0.1", fake.port());
        panel->DoConnect();
        EXPECT_TRUE(waitFor([&] { return soundBlocks().size() >= c.frames; }, 15000))
            << soundBlocks().size() << " frames";
        EXPECT_TRUE(panel->isConnected) << "still connected (a \"monitoring\" description is no \"monitor\")";
        const int snd = firstConnection(fake, "SND");
        // The start message must act once, however it was split or joined with other frames.
        EXPECT_EQ(commandsWithoutKeepAlive(fake, snd).count("SET AR OK in=12000 out=44100"), 1)
            << "the start message acted once";
        EXPECT_TRUE(events(fake, "KICK").isEmpty());
        // Every sample in order, across frame boundaries and reads.
        int64_t index = 0;
        for (const auto& block : soundBlocks()) {
            // Every block holds 1024 bytes, which is 512 samples, in every case, short and odd
            // bodies included.
            ASSERT_EQ(block.samples.size(), 1024);
            for (int64_t i = 0; i < 512; ++i, ++index)
                ASSERT_EQ(leSample(block.samples, i), rampSample(index)) << "sample " << index;
        }
        // The panel's audio sequence ends equal to the number of blocks played.
        EXPECT_EQ(panel->kiwiAudioSequence, static_cast<int64_t>(soundBlocks().size()));
        // Only the ping cases check pongs; each pong must carry its ping's payload, which is empty
        // for the empty pings.
        if (options.pingEveryMs > 0) {
            const auto pongs = events(fake, "PONG");
            EXPECT_GE(pongs.size(), 2);
            for (const auto& p : pongs)
                EXPECT_EQ(p.text, QString::fromLatin1(options.pingPayload)) << "a pong echoes its ping";
        }
        // Ends the panel before the next case builds its server and panel.
        panel.reset();
    }
}

// A length no frame may have, a 2 MiB frame and a truncated frame must each end the audio as a
// lost connection with a reconnect scheduled, while the frames before them still play and the
// event loop keeps running.
TEST_F(ConnectionWire, HostileLengthsEndTheConnectionAsLostAndTheProgramGoesOn) {
    struct Case {
        const char* name;
        std::function<void(fakekiwi::Options&)> set;
    };
    const std::vector<Case> cases = {
        {"64-bit length 2^63-1", [](fakekiwi::Options& o) { o.hugeLength = 0x7FFFFFFFFFFFFFFFull; }},
        {"64-bit length 2^63+1", [](fakekiwi::Options& o) { o.hugeLength = 0x8000000000000001ull; }},
        {"a frame of 2 MiB", [](fakekiwi::Options& o) { o.oversized = true; }},
        {"half a frame, then close", [](fakekiwi::Options& o) { o.truncated = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakekiwi::Options options;
        // Three good frames come before the bad one.
        options.misbehaveAfter = 3;
        c.set(options);
        fakekiwi::Server fake(options);
        ASSERT_TRUE(fake.listen());
        sound.fake.blocks.clear();
        auto panel = makePanel(1, "127.0.0.1", fake.port());
        panel->CheckBoxReconnect->setChecked(true);
        panel->DoConnect();
        // The reconnect box is checked, so a pending connect shows the end was handled as a loss.
        ASSERT_TRUE(waitFor([&] { return connectPending(*panel); }, 8000));
        // Panel 1's delay. The delays in these tests fit 60000 ms plus 3000 ms per panel number:
        // 60000 + 3000·1 = 63000.
        EXPECT_EQ(panel->pendingConnectTimer->interval(), 63000);
        EXPECT_FALSE(panel->isConnected);
        EXPECT_GE(soundBlocks().size(), 3u) << "the frames before the hostile one were played";
        EXPECT_EQ(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
        bool ran = false;
        // A zero-delay single shot runs only if the event loop still turns after the bad frame.
        QTimer::singleShot(0, panel.get(), [&ran] { ran = true; });
        EXPECT_TRUE(waitFor([&] { return ran; }, 1000)) << "the event loop goes on";
        panel->Timer1_Action(); // the last second's figures
        panel->Timer1_Action();
        // Zero rates and no connected time after a loss.
        EXPECT_EQ(panel->LabelStatus->text(), "0 samples/sec    0 bytes/sec   ");
        panel.reset();
    }
}

// The too-busy answer and the monitor answer show the same status and close both sockets, and
// neither schedules a reconnect, although the reconnect box is checked.
TEST_F(ConnectionWire, FullReceiverOrCampingConnectionDisconnects) {
    for (const bool monitor : {false, true}) {
        SCOPED_TRACE(monitor ? "monitor" : "too busy");
        fakekiwi::Options options;
        options.tooBusy = !monitor;
        options.monitor = monitor;
        fakekiwi::Server fake(options);
        ASSERT_TRUE(fake.listen());
        auto panel = makePanel(2, "127.0.0.1", fake.port());
        panel->CheckBoxReconnect->setChecked(true);
        panel->DoConnect();
        ASSERT_TRUE(waitFor(
            [&] { return panel->LabelStatus->text() == "Too many users on Kiwi, disconnecting"; }, 5000));
        EXPECT_FALSE(panel->isConnected);
        EXPECT_EQ(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
        EXPECT_EQ(panel->TCPSocketWaterfall->state(), QAbstractSocket::UnconnectedState);
        // Leaves time for a wrongly scheduled reconnect to show before the check.
        runFor(300);
        EXPECT_FALSE(connectPending(*panel)) << "a full receiver is not retried";
        EXPECT_EQ(panel->LabelStatus->text(), "Too many users on Kiwi, disconnecting");
        EXPECT_TRUE(sound.fake.blocks.empty());
        panel.reset();
    }
}

// With rollover checked, a full receiver hands the panel over to the next receiver in the
// application's lists.
TEST_F(ConnectionWire, FullReceiverHandsOverToTheNextRolloverReceiver) {
    fakekiwi::Options busy;
    busy.tooBusy = true;
    fakekiwi::Server full(busy);
    fakekiwi::Server next;
    ASSERT_TRUE(full.listen());
    ASSERT_TRUE(next.listen());
    // The host and port lists pair up by position; their one entry points at the second fake.
    application->rolloverUrls = {"127.0.0.1"};
    application->rolloverPorts = {next.port()};
    auto panel = makePanel(0, "127.0.0.1", full.port());
    panel->CheckBoxRollover->setChecked(true);
    panel->DoConnect();
    EXPECT_TRUE(waitFor([&] { return firstConnection(next, "SND") > 0 && panel->isConnected; }, 6000));
}

// Refusal codes, the time limit and inactivity each give their own status, and none is retried.
TEST_F(ConnectionWire, RefusalsSayWhyAndNeverReconnect) {
    struct Case {
        const char* name;
        std::function<void(fakekiwi::Options&)> set;
        QString status;
    };
    // Code 3 gets the general text with its number in it.
    const std::vector<Case> cases = {
        {"password", [](fakekiwi::Options& o) { o.badp = 1; }, "Kiwi needs a password, disconnecting"},
        {"second connection", [](fakekiwi::Options& o) { o.badp = 5; },
         "Kiwi takes no second connection from this address, disconnecting"},
        {"other refusal", [](fakekiwi::Options& o) { o.badp = 3; },
         "Kiwi refused the connection (code 3), disconnecting"},
        {"time limit", [](fakekiwi::Options& o) { o.ipLimit = true; },
         "This address has used up its time on Kiwi (limit 1440 min), disconnecting"},
        {"inactivity", [](fakekiwi::Options& o) { o.inactivityAfterMs = 300; },
         "Kiwi disconnected after 60 min without activity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakekiwi::Options options;
        c.set(options);
        fakekiwi::Server fake(options);
        ASSERT_TRUE(fake.listen());
        auto panel = makePanel(1, "127.0.0.1", fake.port());
        panel->CheckBoxReconnect->setChecked(true);
        panel->DoConnect();
        ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text() == c.status; }, 5000))
            << panel->LabelStatus->text().toStdString();
        // Long enough for a retry or a statistics update to replace the status if either happened.
        runFor(400);
        EXPECT_EQ(panel->LabelStatus->text(), c.status) << "the reason stays on screen";
        EXPECT_FALSE(connectPending(*panel));
        EXPECT_FALSE(panel->isConnected);
        // One audio connection in all, so there was no second attempt.
        EXPECT_EQ(fake.connectionsOf("SND").size(), 1);
        panel.reset();
    }
}

// Redirect and down messages are shown together with the reconnect delay, and the reconnect stays
// scheduled.
TEST_F(ConnectionWire, RedirectAndDownAreShownAndTheUsualReconnectFollows) {
    struct Case {
        const char* name;
        std::function<void(fakekiwi::Options&)> set;
        QString status;
    };
    const std::vector<Case> cases = {
        {"redirect", [](fakekiwi::Options& o) { o.redirect = "http://other.example:8073/"; },
         "Kiwi redirects to http://other.example:8073/"},
        {"down", [](fakekiwi::Options& o) { o.down = 1; }, "Kiwi is down: Down for maintenance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakekiwi::Options options;
        c.set(options);
        fakekiwi::Server fake(options);
        ASSERT_TRUE(fake.listen());
        auto panel = makePanel(2, "127.0.0.1", fake.port());
        panel->CheckBoxReconnect->setChecked(true);
        panel->DoConnect();
        ASSERT_TRUE(waitFor([&] { return connectPending(*panel); }, 5000));
        // 60000 + 3000·2 = 66000 for panel 2, shown in the status as whole seconds.
        EXPECT_EQ(panel->pendingConnectTimer->interval(), 66000);
        const QString status = c.status + ", reconnecting in 66 s";
        EXPECT_EQ(panel->LabelStatus->text(), status);
        // More than a second, so a statistics tick would have run.
        runFor(1200);
        EXPECT_EQ(panel->LabelStatus->text(), status) << "the statistics do not cover it";
        panel.reset();
    }
}

// Panels 0 and 5 reconnect after 60 s and 75 s; panel 2, with the box unchecked, does not and
// shows zero rates.
TEST_F(ConnectionWire, LostAudioReconnectsAfterItsPanelsDelayUnlessDisconnected) {
    struct Case {
        int64_t kiwiNum;
        bool reconnect;
        int delay; // 0: none
    };
    const std::vector<Case> cases = {{0, true, 60000}, {5, true, 75000}, {2, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kiwiNum);
        fakekiwi::Server fake;
        ASSERT_TRUE(fake.listen());
        auto panel = makePanel(c.kiwiNum, "127.0.0.1", fake.port());
        panel->CheckBoxReconnect->setChecked(c.reconnect);
        panel->DoConnect();
        ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
        // Cleared so the check after the loss shows that the loss itself did not set it.
        panel->didManuallyDisconnect = false;

        // The receiver closes the audio connection, which the panel must treat as a loss, not as
        // the user's disconnect.
        fake.closeConnections("SND");
        ASSERT_TRUE(waitFor([&] { return !panel->isConnected; }, 3000))
            << "a lost connection is not connected";
        EXPECT_FALSE(panel->didManuallyDisconnect);
        if (c.delay == 0) {
            runFor(300);
            EXPECT_FALSE(connectPending(*panel));
            panel->Timer1_Action(); // the last second's figures
            panel->Timer1_Action();
            EXPECT_EQ(panel->LabelStatus->text(), "0 samples/sec    0 bytes/sec   ")
                << "no connected time counted";
            continue;
        }
        ASSERT_TRUE(connectPending(*panel));
        EXPECT_EQ(panel->pendingConnectTimer->interval(), c.delay);
        // The timer started at the loss, so nearly all of its interval remains.
        EXPECT_GT(panel->pendingConnectTimer->remainingTime(), c.delay - 2000);
        if (c.kiwiNum == 0) {
            // The pending reconnect is the panel's one pending connect: run it now.
            panel->pendingConnectTimer->start(10);
            EXPECT_TRUE(
                waitFor([&] { return fake.connectionsOf("SND").size() == 2 && panel->isConnected; }, 5000));
        } else {
            ASSERT_TRUE(panel->LabelStatus->text().contains("reconnecting in"));
            panel->PushButtonDisconnect->click(); // as the user does
            EXPECT_FALSE(connectPending(*panel)) << "Disconnect ends the wait for a reconnect";
            EXPECT_EQ(panel->LabelStatus->text(), "Disconnected") << "nothing will reconnect";
            runFor(200);
            EXPECT_EQ(fake.connectionsOf("SND").size(), 1);
        }
        panel.reset();
    }
}

// The user's Disconnect shows "Disconnected" and stops the statistics, the S-meter keeps its
// reading, and a refusal message handled while connected keeps its own text.
TEST_F(ConnectionWire, TheUsersDisconnectLeavesThePanelSayingDisconnectedARefusalKeepsItsText) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(0, "127.0.0.1", fake.port());
    // Goes through the connect button's handler rather than DoConnect.
    panel->PushButtonConnect_Action();
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().contains("Connected: 00:00:0"); }, 10000))
        << panel->LabelStatus->text().toStdString();
    const QString sMeter = panel->LabelSmeter->text();
    panel->PushButtonDisconnect->click();
    EXPECT_EQ(panel->LabelStatus->text(), "Disconnected");
    runFor(1500);
    EXPECT_EQ(panel->LabelStatus->text(), "Disconnected") << "no statistics after the end";
    EXPECT_EQ(panel->LabelSmeter->text(), sMeter) << "the S-meter keeps its last reading";

    // A refusal runs the same disconnect path in code: its text stays until the next connect.
    panel->PushButtonConnect_Action();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 10000));
    // Fed straight to ParseMessage, as if the receiver had sent it.
    panel->ParseMessage(QStringLiteral("too_busy=4"));
    runFor(1500);
    EXPECT_EQ(panel->LabelStatus->text(), "Too many users on Kiwi, disconnecting");
}

namespace {
// Qt's warnings while it lives (the sockets' own complaints about descriptors among them).
class QtWarnings {
public:
    // Installs a handler that keeps only warning texts. qInstallMessageHandler takes a plain
    // function pointer, so the lambda cannot capture and writes to the static list instead of the
    // object.
    QtWarnings() {
        // Cleared so each instance sees only the warnings raised while it lives.
        seen().clear();
        previous_ =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg)
                    seen().append(text);
            });
    }
    // Puts back the handler that was installed before this one.
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    // One list shared by every instance, so two instances alive at once would share and clear the
    // same list.
    static QStringList& seen() {
        static QStringList list;
        return list;
    }

private:
    // The handler returned at install time, restored on destruction.
    QtMessageHandler previous_;
};
} // namespace

// The receiver closes the audio connection, then the user disconnects and the panel is destroyed;
// no Qt socket-notifier warning and no malformed frame may follow.
TEST_F(ConnectionWire, AConnectionTheReceiverEndedIsNeverWrittenTo) {
    // The loss is handled inside the socket's own error report; the close frames then go only
    // to connections still open, and no socket asks to be told of a descriptor it no longer has.
    const QtWarnings warnings;
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(0, "127.0.0.1", fake.port());
    panel->DoConnect();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
    fake.closeConnections("SND");
    ASSERT_TRUE(waitFor([&] { return !panel->isConnected; }, 5000));
    // Lets the loss be handled fully before the Disconnect.
    runFor(300);
    panel->PushButtonDisconnect->click();
    panel.reset();
    runFor(100);
    // Any warning naming QSocketNotifier fails the test, and all warnings seen are printed.
    EXPECT_TRUE(QtWarnings::seen().filter("QSocketNotifier").isEmpty())
        << QtWarnings::seen().join('\n').toStdString();
    EXPECT_TRUE(events(fake, "BADFRAME").isEmpty());
}

// With the fake not closing the pair together, losing only the waterfall must leave audio playing,
// the panel connected and no reconnect pending.
TEST_F(ConnectionWire, LostWaterfallLeavesTheAudioAlone) {
    fakekiwi::Options options;
    // With pairClose off, closing the waterfall connection leaves the audio connection open.
    options.pairClose = false;
    fakekiwi::Server fake(options);
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(1, "127.0.0.1", fake.port());
    panel->CheckBoxReconnect->setChecked(true);
    panel->DoConnect();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected && !soundBlocks().empty(); }, 5000));
    fake.closeConnections("W/F");
    ASSERT_TRUE(waitFor(
        [&] { return panel->TCPSocketWaterfall->state() == QAbstractSocket::UnconnectedState; }, 3000));
    const size_t before = soundBlocks().size();
    runFor(400);
    EXPECT_GT(soundBlocks().size(), before) << "the audio goes on";
    EXPECT_TRUE(panel->isConnected);
    EXPECT_FALSE(connectPending(*panel));
}

// A refused upgrade on one connection or both closes both, names what was refused and is not
// retried.
TEST_F(ConnectionWire, ARefusedUpgradeEndsBothConnectionsAndIsNotRetried) {
    struct Case {
        const char* name;
        std::function<void(fakekiwi::Options&)> set;
        QString which;  // the connections refused
        QString status; // "" when either one may be named first
    };
    const std::vector<Case> cases = {
        {"no 101 on both", [](fakekiwi::Options& o) { o.no101 = true; }, "both", ""},
        {"wrong accept on both", [](fakekiwi::Options& o) { o.badAccept = true; }, "both", ""},
        {"no 101 on the audio connection", [](fakekiwi::Options& o) { o.no101 = true; }, "SND",
         "Kiwi refused the audio connection's upgrade"},
        {"wrong accept on the audio connection", [](fakekiwi::Options& o) { o.badAccept = true; }, "SND",
         "Kiwi refused the audio connection's upgrade"},
        {"extension on the waterfall connection", [](fakekiwi::Options& o) { o.extension = true; }, "W/F",
         "Kiwi refused the waterfall connection's upgrade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakekiwi::Options options;
        c.set(options);
        // failWhich picks the connection whose upgrade the fake spoils: "SND", "W/F" or both.
        options.failWhich = c.which;
        fakekiwi::Server fake(options);
        ASSERT_TRUE(fake.listen());
        auto panel = makePanel(0, "127.0.0.1", fake.port());
        panel->CheckBoxReconnect->setChecked(true);
        panel->DoConnect();
        ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().startsWith("Kiwi refused the"); }, 5000))
            << panel->LabelStatus->text().toStdString();
        const QString status = panel->LabelStatus->text();
        if (!c.status.isEmpty()) {
            EXPECT_EQ(status, c.status);
        }
        // The tooltip carries the longer explanation; shownToolTip gives its text as shown.
        EXPECT_TRUE(
            shownToolTip(panel->LabelStatus->toolTip()).startsWith("Kiwi refused the WebSocket upgrade of "))
            << panel->LabelStatus->toolTip().toStdString();
        // The status must fit the label's width in the label's font, so nothing is cut off on
        // screen.
        EXPECT_LE(panel->LabelStatus->fontMetrics().horizontalAdvance(status), panel->LabelStatus->width())
            << "the status line fits its label";
        // Both connections end at once, refused or not, and the statistics stop.
        EXPECT_EQ(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
        EXPECT_EQ(panel->TCPSocketWaterfall->state(), QAbstractSocket::UnconnectedState);
        EXPECT_FALSE(panel->Timer1->isActive());
        // Every connection the fake accepted must also be logged as closed.
        EXPECT_TRUE(
            waitFor([&] { return events(fake, "CLOSED").size() == events(fake, "ACCEPT").size(); }, 3000))
            << "the receiver sees every connection end";
        runFor(1200);
        EXPECT_EQ(panel->LabelStatus->text(), status) << "the reason stays on screen";
        EXPECT_FALSE(connectPending(*panel));
        EXPECT_FALSE(panel->isConnected);
        // The two accepts are the first connect's pair; a retry would add more.
        EXPECT_EQ(events(fake, "ACCEPT").size(), 2) << "not retried";
        // No authorisation on a refused connection, and with "both", on neither connection.
        for (const auto& e : events(fake, "CMD"))
            EXPECT_FALSE(e.text.startsWith("SET auth") && (c.which == "both" || e.kind == c.which))
                << "no authorisation on a refused connection " << e.connection;
        panel.reset();
    }
}

// When both upgrade replies are already waiting, the status names both connections instead of only
// the first one read.
TEST_F(ConnectionWire, BothRefusalsAreNamedWhenBothRepliesHaveArrived) {
    BareReceiver receiver(false);
    auto panel = makePanel(0, "127.0.0.1", receiver.port());
    panel->DoConnect();
    ASSERT_TRUE(waitFor([&] { return receiver.peer("SND") && receiver.peer("W/F"); }, 5000));
    // A plain HTTP 404 reply, which is no 101 upgrade.
    const QByteArray page = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    for (const char* kind : {"SND", "W/F"}) {
        receiver.peer(kind)->socket->write(page);
        receiver.peer(kind)->socket->waitForBytesWritten(1000);
    }
    QThread::msleep(100); // both replies are in the panel's sockets before it reads either
    ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text().startsWith("Kiwi refused"); }, 3000));
    // The short status names both; the tooltip adds the reason taken from the status line of the
    // reply.
    EXPECT_EQ(panel->LabelStatus->text(), "Kiwi refused the upgrade of both connections");
    EXPECT_EQ(
        shownToolTip(panel->LabelStatus->toolTip()),
        "Kiwi refused the WebSocket upgrade of both connections: no WebSocket upgrade (HTTP/1.1 404 Not "
        "Found)");
    EXPECT_LE(panel->LabelStatus->fontMetrics().horizontalAdvance(panel->LabelStatus->text()),
              panel->LabelStatus->width());
}

// A stall, a reset and a close of the audio connection each show a lost status with its reason
// and, when reconnect is on, reconnect after the shortened delay.
TEST_F(ConnectionWire, ALostConnectionSaysSoAndReconnectsAfterItsDelay) {
    struct Case {
        const char* how; // how the receiver ends the audio connection
        bool reconnect;
        QString reason; // "" for any
    };
    const std::vector<Case> cases = {
        {"stall", true, "nothing received for 1.5 s"},
        {"reset", true, ""},
        {"close", true, "closed by Kiwi"},
        {"stall", false, "nothing received for 1.5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.reconnect ? " reconnect" : ""));
        fakekiwi::Options options;
        // The fake cuts the audio connection one second after it starts, in the way cutHow names.
        options.cutAfterMs = 1000;
        options.cutHow = c.how;
        fakekiwi::Server fake(options);
        ASSERT_TRUE(fake.listen());
        int64_t cutAt = -1;
        // Records the first CUT on the monotonic clock, so the time from cut to loss can be
        // measured.
        QObject::connect(&fake, &fakekiwi::Server::logged, &fake, [&cutAt](const fakekiwi::LogEntry& e) {
            if (e.event == "CUT" && cutAt < 0)
                cutAt = monotonicNowMs();
        });
        auto panel = makePanel(2, "127.0.0.1", fake.port());
        // Defaults checked before they are shortened: 20 s of silence, and 66 s for panel 2.
        EXPECT_EQ(panel->connectionTimings.silenceLimitMs, 20000);
        EXPECT_EQ(panel->connectionTimings.reconnectDelayMs(2), 66000);
        // Shortened to 1.5 s of silence and a reconnect of 400 + 100·2 = 600 ms for panel 2.
        panel->connectionTimings.silenceLimitMs = 1500;
        panel->connectionTimings.reconnectMs = 400;
        panel->connectionTimings.reconnectStepMs = 100; // 600 ms for panel 2
        panel->CheckBoxReconnect->setChecked(c.reconnect);
        panel->DoConnect();
        ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
        ASSERT_TRUE(waitFor(
            [&] { return panel->LabelStatus->text().startsWith("Connection to Kiwi lost ("); }, 15000))
            << panel->LabelStatus->text().toStdString();
        const int64_t lostAt = monotonicNowMs();
        const QString status = panel->LabelStatus->text();
        // The 600 ms delay appears in the status as "0.6 s".
        const QString tail = c.reconnect ? QStringLiteral("), reconnecting in 0.6 s") : QStringLiteral(")");
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(status, "Connection to Kiwi lost (" + c.reason + tail);
        } else {
            // For a reset the reason comes from the socket's report, so only the tail is checked.
            EXPECT_TRUE(status.endsWith(tail)) << status.toStdString();
        }
        if (std::string(c.how) == "stall") {
            ASSERT_GE(cutAt, 0);
            // The silence limit is 1500 ms; requiring 1200 leaves 300 ms for polling and timer
            // slack.
            EXPECT_GE(lostAt - cutAt, 1200) << "a quiet connection is lost only after the silence limit";
            const int snd = firstConnection(fake, "SND");
            EXPECT_TRUE(waitFor([&] { return !events(fake, "CLOSE-FRAME", snd).isEmpty(); }, 3000))
                << "the silent connection is closed with a close frame";
        }
        EXPECT_FALSE(panel->isConnected);
        EXPECT_FALSE(panel->Timer1->isActive()) << "the statistics do not cover the reason";
        EXPECT_EQ(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
        EXPECT_EQ(panel->TCPSocketWaterfall->state(), QAbstractSocket::UnconnectedState);
        if (c.reconnect) {
            ASSERT_TRUE(connectPending(*panel));
            EXPECT_EQ(panel->pendingConnectTimer->interval(), 600);
            EXPECT_TRUE(
                waitFor([&] { return fake.connectionsOf("SND").size() == 2 && panel->isConnected; }, 8000))
                << "connected again";
            EXPECT_TRUE(events(fake, "REFUSED").isEmpty()) << "a new T for the new connect";
        } else {
            EXPECT_FALSE(connectPending(*panel));
            // Longer than the 600 ms delay, so a wrong reconnect would have shown.
            runFor(900);
            EXPECT_EQ(fake.connectionsOf("SND").size(), 1);
            EXPECT_EQ(panel->LabelStatus->text(), status);
        }
        panel.reset();
    }
}

// A refused TCP connect and a missing upgrade reply each end with "Cannot connect" and a reason,
// and are not retried even with reconnect on.
TEST_F(ConnectionWire, AConnectThatNeverComesUpSaysWhyAndIsNotRetried) {
    // A loopback port with no listener, so the connect is refused.
    const quint16 closedPort = freeLoopbackPort();
    BareReceiver silent(false); // takes the request, never answers it
    struct Case {
        const char* name;
        quint16 port;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"refused", closedPort, "connection refused"},
        {"no upgrade reply", silent.port(), "no answer to the WebSocket upgrade within 0.8 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = makePanel(1, "127.0.0.1", c.port);
        EXPECT_EQ(panel->connectionTimings.connectLimitMs, 15000);
        // The missing upgrade reply then times out after 0.8 s, which the reason shows.
        panel->connectionTimings.connectLimitMs = 800;
        // A short delay, so a wrong retry would happen within the later one-second wait.
        panel->connectionTimings.reconnectMs = 100;
        panel->CheckBoxReconnect->setChecked(true);
        panel->DoConnect();
        const QString expected = "Cannot connect to 127.0.0.1:" + QString::number(c.port) + ": " + c.reason;
        ASSERT_TRUE(waitFor([&] { return panel->LabelStatus->text() == expected; }, 8000))
            << panel->LabelStatus->text().toStdString();
        EXPECT_EQ(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
        EXPECT_EQ(panel->TCPSocketWaterfall->state(), QAbstractSocket::UnconnectedState);
        EXPECT_FALSE(panel->Timer1->isActive());
        runFor(1000);
        EXPECT_FALSE(connectPending(*panel)) << "not a lost connection: nothing reconnects";
        EXPECT_EQ(panel->LabelStatus->text(), expected);
        panel.reset();
    }
    // Only the second case reached the silent receiver: one pair of requests and no retry.
    EXPECT_EQ(silent.peers.size(), 2u);
}

// Whether the user disconnects, the panel closes, the receiver is full or sends a frame too large,
// the audio connection gets exactly one close frame before its socket closes, and so does the
// waterfall connection.
TEST_F(ConnectionWire, EveryEndThePanelChoosesStartsWithACloseFrame) {
    struct Case {
        const char* name;
        std::function<void(fakekiwi::Options&)> set;
        std::function<void(KiwiContainerControl&)> end; // none: the receiver's misbehaviour ends it
        QString code;                                   // the audio close frame's status code, as logged
        bool waterfallToo;                              // a close frame with code 1000 there too
    };
    const std::vector<Case> cases = {
        {"Disconnect",
         {},
         [](KiwiContainerControl& p) { p.PushButtonDisconnect_Action(); },
         "\\x03\\xe8",
         true},
        {"panel closed at quit", {}, [](KiwiContainerControl& p) { p.Event_Close(); }, "\\x03\\xe8", true},
        {"full receiver", [](fakekiwi::Options& o) { o.monitor = true; }, {}, "\\x03\\xe8", true},
        {"frame too large",
         [](fakekiwi::Options& o) {
             o.oversized = true;
             o.misbehaveAfter = 3;
         },
         {},
         "\\x03\\xf1",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakekiwi::Options options;
        if (c.set)
            c.set(options);
        fakekiwi::Server fake(options);
        ASSERT_TRUE(fake.listen());
        auto panel = makePanel(3, "127.0.0.1", fake.port());
        panel->DoConnect();
        // Cases without an end action wait for the receiver's misbehaviour to close the
        // connections instead.
        if (c.end) {
            ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
            c.end(*panel);
        }
        // Both connections are logged as closed by the fake.
        ASSERT_TRUE(waitFor([&] { return events(fake, "CLOSED").size() == 2; }, 5000));
        // Exactly one close frame on the connection, with the given code, logged no later than its
        // close; a fatal failure inside returns only from this lambda.
        const auto closedWith = [&fake](int connection, const QString& code) {
            SCOPED_TRACE(connection);
            const auto frames = events(fake, "CLOSE-FRAME", connection);
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames[0].text, code);
            // value(0) yields a default entry when no CLOSED event was logged, rather than reading
            // past the list.
            EXPECT_LE(frames[0].ms, events(fake, "CLOSED", connection).value(0).ms)
                << "the frame came before the socket closed";
        };
        closedWith(firstConnection(fake, "SND"), c.code);
        if (c.waterfallToo)
            closedWith(firstConnection(fake, "W/F"), "\\x03\\xe8");
        EXPECT_TRUE(events(fake, "BADFRAME").isEmpty());
        panel.reset();
    }
}

// An empty identity still goes out as an empty command; an empty location is not sent.
TEST_F(ConnectionWire, AnEmptyLocationIsNotSentAnEmptyNameIs) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(0, "127.0.0.1", fake.port());
    panel->TextFieldIdentity->setText("");
    panel->TextFieldGeoLocation->setText("");
    panel->DoConnect();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
    const int snd = firstConnection(fake, "SND");
    ASSERT_TRUE(
        waitFor([&] { return commandsWithoutKeepAlive(fake, snd).contains("SET ident_user="); }, 3000));
    // Gives a location command time to arrive if one were sent.
    runFor(100);
    for (const QString& command : commandsWithoutKeepAlive(fake, snd))
        EXPECT_FALSE(command.startsWith("SET geoloc")) << command.toStdString();
    // The empty identity is the last command in the list.
    EXPECT_EQ(commandsWithoutKeepAlive(fake, snd).last(), "SET ident_user=");
}

// Sound frames count only on the audio connection, waterfall frames reach the waterfall from
// either connection, and several messages in one write each act once.
TEST_F(ConnectionWire, FramesGoToTheirHandlersByTagAndConnection) {
    BareReceiver receiver;
    auto panel = makePanel(0, "127.0.0.1", receiver.port());
    // Waterfall updates must be on for the first waterfall frame to draw.
    panel->CheckBoxUpdateWaterfall->setChecked(true);
    panel->DoConnect();
    ASSERT_TRUE(waitFor(
        [&] {
            return panel->audioWebsocket->upgradeAccepted() && panel->waterfallWebsocket->upgradeAccepted();
        },
        5000));
    BareReceiver::Peer* audio = receiver.peer("SND");
    BareReceiver::Peer* waterfall = receiver.peer("W/F");
    ASSERT_TRUE(audio && waterfall);

    // The tag, 7 header bytes and 1024 sample bytes; the same body is used throughout.
    QByteArray soundBody("SND");
    soundBody += QByteArray("\x00\x07\x00\x00\x00\x04\xF6", 7) + QByteArray(1024, '\x01');
    QByteArray waterfallBody("W/F");
    // The tag followed by 1037 bytes filled with 0x80.
    waterfallBody += QByteArray(1037, '\x80');

    // A sound frame on the waterfall connection changes nothing.
    waterfall->socket->write(BareReceiver::frame(soundBody));
    runFor(200);
    EXPECT_TRUE(soundBlocks().empty());
    EXPECT_EQ(panel->kiwiAudioSequence, 0);

    // A waterfall frame on the audio connection reaches the waterfall; none while Update is off.
    audio->socket->write(BareReceiver::frame(waterfallBody));
    EXPECT_TRUE(waitFor([&] { return !panel->WaterfallCanvas->thePicture.isNull(); }, 2000));
    // Cleared so a later frame would show as a new picture.
    panel->WaterfallCanvas->thePicture = QImage();
    panel->CheckBoxUpdateWaterfall->setChecked(false);
    waterfall->socket->write(BareReceiver::frame(waterfallBody));
    runFor(200);
    EXPECT_TRUE(panel->WaterfallCanvas->thePicture.isNull());

    // A ping and an empty header between messages of one write: each message acts once.
    QByteArray burst = BareReceiver::frame("MSG audio_init=0 audio_rate=12000");
    burst += QByteArray("\x89\x00", 2);
    burst += BareReceiver::frame("MSG audio_rate=12000");
    burst += QByteArray("\x00\x00", 2);
    burst += BareReceiver::frame(soundBody);
    audio->socket->write(burst);
    ASSERT_TRUE(waitFor([&] { return !soundBlocks().empty(); }, 2000));
    // Each of the two messages primes the output once, so two resets show that each acted once and
    // the ping and the empty header did nothing.
    int primes = 0;
    for (const auto& b : sound.fake.blocks)
        primes += b.count == kSoundBlockReset ? 1 : 0;
    EXPECT_EQ(primes, 2);
    EXPECT_EQ(soundBlocks().size(), 1u);
    EXPECT_TRUE(panel->isConnected);
    // The sequence is read from the sound frame's header bytes.
    EXPECT_EQ(panel->kiwiAudioSequence, 7);
}

// After a Disconnect within the statistics second and a new connect, the first statistics line
// must count only the new connect's traffic.
TEST_F(ConnectionWire, TheFirstStatisticsLineOfAConnectCountsOnlyWhatItBrought) {
    BareReceiver receiver;
    auto panel = makePanel(0, "127.0.0.1", receiver.port());
    QByteArray soundBody("SND");
    soundBody += QByteArray("\x00\x07\x00\x00\x00\x04\xF6", 7) + QByteArray(1024, '\x01');
    // Connects, and sends `frames` sound frames on the audio connection the connect opened.
    const auto connectAndSend = [&](int nth, size_t frames) {
        const size_t before = soundBlocks().size();
        panel->DoConnect();
        ASSERT_TRUE(waitFor(
            [&] { return receiver.peer("SND", nth) && panel->audioWebsocket->upgradeAccepted(); }, 5000));
        // The init message and then the frames, all in one write.
        QByteArray burst = BareReceiver::frame("MSG audio_init=0 audio_rate=12000");
        for (size_t f = 0; f < frames; ++f)
            burst += BareReceiver::frame(soundBody);
        receiver.peer("SND", nth)->socket->write(burst);
        ASSERT_TRUE(waitFor([&] { return soundBlocks().size() == before + frames; }, 5000));
    };

    // Ten frames, then the user's Disconnect within the statistics' second.
    connectAndSend(0, 10);
    // Called within the statistics second after the ten frames, so none of their figures have been
    // shown yet.
    panel->PushButtonDisconnect_Action();
    ASSERT_FALSE(panel->Timer1->isActive());

    // Connected again: two frames, and the first line (the timer's own, or taken now).
    connectAndSend(1, 2);
    // If Timer1 has not written a line yet, the test takes one now.
    if (!panel->LabelStatus->text().contains("samples/sec"))
        panel->Timer1_Action();
    static const QRegularExpression stats(QStringLiteral("^([0-9]+) samples/sec    ([0-9]+) bytes/sec   "));
    const QRegularExpressionMatch line = stats.match(panel->LabelStatus->text());
    ASSERT_TRUE(line.hasMatch()) << panel->LabelStatus->text().toStdString();
    const int64_t samples = line.captured(1).toLongLong(), bytes = line.captured(2).toLongLong();
    EXPECT_GT(samples, 0);
    // Each sample takes two bytes of the counted traffic, so a line counting only this connect
    // cannot show more samples than half its bytes; samples carried over from the ten earlier
    // frames could.
    EXPECT_LE(samples, bytes / 2) << panel->LabelStatus->text().toStdString();
}

// A host name longer than the status line is whole in "Connecting to" and "Cannot connect to"
// (the label cuts it on screen) and in their tooltips.
TEST_F(ConnectionWire, ALongHostNameIsWholeInTheStatusTextsAndTheirTooltips) {
    // 60 + 1 + 60 + 16 characters make 137, far wider than the status label.
    const QString host = QString(60, u'a') + "." + QString(60, u'b') + ".example.invalid";
    ASSERT_EQ(host.size(), 137);
    auto panel = makePanel(0, host, 8073);
    const QLabel& line = *panel->LabelStatus;
    panel->DoConnect();
    EXPECT_EQ(line.text(), "Connecting to " + host + ":8073");
    EXPECT_EQ(shownToolTip(line.toolTip()), line.text());
    // Called directly with a reason, to get the failure text without a real name lookup.
    panel->ConnectFailed("host not found");
    EXPECT_EQ(line.text(), "Cannot connect to " + host + ":8073: host not found");
    EXPECT_EQ(shownToolTip(line.toolTip()), line.text());
}

// Closing the panel ends both connections and any pending connect at once, and no keep-alive
// follows.
TEST_F(ConnectionWire, ClosingThePanelEndsBothConnectionsAndTheirKeepAlives) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    auto panel = makePanel(4, "127.0.0.1", fake.port());
    panel->DoConnect();
    ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
    // Schedules a connect one second away, which the close must cancel.
    panel->RequestConnect(1000);

    panel->Event_Close();
    EXPECT_FALSE(panel->isConnected);
    EXPECT_FALSE(connectPending(*panel)) << "a closed panel does not connect again";
    // Both websockets have let go of their sockets.
    EXPECT_EQ(panel->audioWebsocket->socket(), nullptr);
    EXPECT_EQ(panel->waterfallWebsocket->socket(), nullptr);
    EXPECT_EQ(panel->TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(panel->TCPSocketWaterfall->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(waitFor([&] { return events(fake, "CLOSED").size() == 2; }, 3000));
    // The command count once both are closed; 1.3 s later, longer than the one-second keep-alive
    // period, it must be unchanged.
    const qsizetype commands = events(fake, "CMD").size();
    runFor(1300);
    EXPECT_EQ(events(fake, "CMD").size(), commands) << "no keep-alive after the close";
}

TEST_F(ConnectionWire, ThePanelsSquelchAndDeEmphasisFollowTheBatchAtEveryConnect) {
    // Squelch 21 with a 0.5 s tail, kept from an earlier run, and the de-emphasis picked on the
    // panel reach the receiver right after the batch, on the first connect and on every
    // reconnect; squelch 0 and "Off" add nothing. The batch itself ends with the identity when
    // the location is empty, else with the location.
    struct Case {
        int64_t squelch;
        QString deEmphasis;
        QString location;
        QStringList after; // what follows the batch
    };
    const std::vector<Case> cases = {
        {0, "Off", "", {}},
        {0, "75 us", "", {"SET de_emp=1"}},
        {0, "50 us", "Bern, CH", {"SET de_emp=2"}},
        {21, "Off", "Bern, CH", {"SET squelch=21 param=0.5"}},
        {21, "75 us", "", {"SET squelch=21 param=0.5", "SET de_emp=1"}},
        {21, "50 us", "Bern, CH", {"SET squelch=21 param=0.5", "SET de_emp=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("squelch %1, %2, location \"%3\"")
                         .arg(c.squelch)
                         .arg(c.deEmphasis, c.location)
                         .toStdString());
        fakekiwi::Server fake;
        ASSERT_TRUE(fake.listen());
        // Stored before makePanel so the panel starts with this squelch; squelch time index 2
        // shows as "0.5 sec".
        record(1).prefsSquelch = c.squelch;
        record(1).prefsSquelchTime = 2; // "0.5 sec"
        auto panel = makePanel(1, "127.0.0.1", fake.port());
        ASSERT_EQ(panel->SliderSquelch->value(), c.squelch);
        ASSERT_EQ(panel->PopupMenuSquelchTime->currentText(), "0.5 sec");
        // Selects the de-emphasis entry by its text.
        panel->PopupMenuDeEmphasis->setCurrentIndex(panel->PopupMenuDeEmphasis->findText(c.deEmphasis));
        panel->TextFieldIdentity->setText("John Smith");
        panel->TextFieldGeoLocation->setText(c.location);
        panel->CheckBoxReconnect->setChecked(true);
        // A 200 ms reconnect for every panel, with no per-panel step.
        panel->connectionTimings.reconnectMs = 200;
        panel->connectionTimings.reconnectStepMs = 0;

        QStringList expected = {kAuth};
        expected << startUpBatch(*panel) << "SET ident_user=John%20Smith";
        if (!c.location.isEmpty())
            expected << "SET geoloc=Bern%2C%20CH";
        // The batch's last command, after which settled waits for a keep-alive.
        const QString batchEnd = expected.last();
        expected << c.after;

        // A keep-alive logged after the batch's end means all that was written with it arrived.
        const auto settled = [&fake, &batchEnd](int connection) {
            bool batchSeen = false;
            for (const auto& e : events(fake, "CMD", connection)) {
                if (batchSeen && e.text == "SET keepalive")
                    return true;
                batchSeen = batchSeen || e.text == batchEnd;
            }
            return false;
        };

        panel->DoConnect();
        ASSERT_TRUE(waitFor([&] { return panel->isConnected; }, 5000));
        const int first = firstConnection(fake, "SND");
        ASSERT_TRUE(waitFor([&] { return settled(first); }, 8000));
        EXPECT_EQ(commandsWithoutKeepAlive(fake, first), expected) << "first connect";

        // The loss of the audio connection starts the 200 ms reconnect, and the new connection
        // must carry the same list.
        fake.closeConnections("SND");
        ASSERT_TRUE(
            waitFor([&] { return fake.connectionsOf("SND").size() == 2 && panel->isConnected; }, 8000))
            << "connected again";
        // last() is the newest audio connection, the one the reconnect opened.
        const int second = fake.connectionsOf("SND").last();
        ASSERT_TRUE(waitFor([&] { return settled(second); }, 8000));
        EXPECT_EQ(commandsWithoutKeepAlive(fake, second), expected) << "reconnect";
        panel.reset();
    }
}
