// The panel's connection logic without a receiver: the sound frame path (header, byte order,
// mute, delay line, hand-off), the receiver's messages, the socket errors, the statistics line
// and the S-meter.
#include "ConnectionSupport.h"
#include "SoundBody.h"
#include "protocol/WebsocketsClass.h"

#include <QProgressBar>
#include <QPushButton>

using namespace vp;
using namespace vp::test;

namespace {

using ConnectionUnit = PanelFixture;

// Reads each pair of bytes as one little-endian 16-bit sample. The size is halved with integer
// division, so a trailing odd byte is dropped. For example, "\x02\x01\xFE\xFF" gives {0x0102, -2}.
std::vector<int16_t> values(const QByteArray& littleEndian) {
    std::vector<int16_t> out(littleEndian.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(littleEndian.constData() + 2 * i);
    return out;
}

// Both ends are included, so range(1, 5) gives {1, 2, 3, 4, 5}. When first is greater than last
// the result is empty.
std::vector<int16_t> range(int first, int last) {
    std::vector<int16_t> out;
    for (int v = first; v <= last; ++v)
        out.push_back(static_cast<int16_t>(v));
    return out;
}

} // namespace

// The body is laid out as follows: byte 0 holds the flags, bytes 1 to 4 hold the sequence in
// little-endian order, and bytes 5 and 6 hold the raw S-meter value with the high byte first.
// Big-endian samples follow. The expectations here fit sMeter = raw / 10 - 127, so 0x04F6 = 1270
// gives 0 and a raw 0 gives -127.
TEST_F(ConnectionUnit, SoundHeaderIsReadAndSamplesReachTheOutputLittleEndian) {
    auto panel = makePanel(6, "127.0.0.1", 8073);
    panel->audioRate = 12000.7;

    // The whole body is counted in numSoundBytes, header included: 7 header bytes plus 4 sample
    // bytes make 11.
    panel->ParseSoundData(QByteArray("\x05\x01\x00\x00\x00\x04\xF6\x01\x02\xFF\xFE", 11));
    EXPECT_EQ(panel->kiwiFlags, 5);
    EXPECT_EQ(panel->kiwiAudioSequence, 1);
    EXPECT_EQ(panel->lastKiwiAudioSequence, 1);
    EXPECT_EQ(panel->sMeter, 0.0);
    EXPECT_EQ(panel->numSoundBytes, 11);
    ASSERT_EQ(sound.fake.blocks.size(), 1u);
    EXPECT_EQ(sound.fake.blocks[0].count, 2);
    // Here 12000.7 reaches the output as 12000.
    EXPECT_EQ(sound.fake.blocks[0].rate, 12000) << "the rate's fraction is cut off";
    EXPECT_EQ(sound.fake.blocks[0].receiver, 6);
    EXPECT_EQ(sound.fake.blocks[0].samples, QByteArray("\x02\x01\xFE\xFF", 4))
        << "big-endian in, little-endian out";

    // Flag 0x80: the receiver sent little-endian samples; they pass as they are.
    panel->ParseSoundData(soundBody(0x80, 0xFFFFFFFFu, 0, {0x0102, -2}));
    // The sequence is read as unsigned 32-bit and held in a wider type, so 0xFFFFFFFF stays
    // 4294967295 instead of becoming -1. numSoundBytes then grows by another 11, to 22.
    EXPECT_EQ(panel->kiwiAudioSequence, 4294967295LL);
    EXPECT_EQ(panel->sMeter, -127.0);
    EXPECT_EQ(values(sound.fake.blocks[1].samples), (std::vector<int16_t>{0x0102, -2}));
    EXPECT_EQ(panel->numSoundBytes, 22);

    // Squelched by the receiver: the flag is kept for the recording's quiet test.
    EXPECT_FALSE(panel->soundBlockSquelched);
    // Flag 0x40 sets soundBlockSquelched, but the samples are still handed on unchanged. The next
    // body, with flags 0, clears it again.
    panel->ParseSoundData(soundBody(0x40, 5, 500, {7, 8}));
    EXPECT_TRUE(panel->soundBlockSquelched);
    EXPECT_EQ(values(sound.fake.blocks[2].samples), (std::vector<int16_t>{7, 8}));
    panel->ParseSoundData(soundBody(0x00, 6, 500, {7, 8}));
    EXPECT_FALSE(panel->soundBlockSquelched);

    // A sequence that jumps back is handled like any other.
    panel->ParseSoundData(soundBody(0, 2, 500, {9}));
    // No gap or order check is made on the sequence. Every body so far produced a block (sequences
    // 1, 0xFFFFFFFF, 5, 6 and 2), which makes five.
    EXPECT_EQ(panel->kiwiAudioSequence, 2);
    EXPECT_EQ(sound.fake.blocks.size(), 5u);

    // No rate yet: the output gets rate 0.
    panel->audioRate = 0;
    // With audioRate at 0 the block is still handed on, with rate 0.
    panel->ParseSoundData(soundBody(0, 3, 500, {9}));
    EXPECT_EQ(sound.fake.blocks.back().rate, 0);
}

// Any body shorter than the 7-byte header, that is 0 to 6 bytes, must leave flags, sequence, byte
// count and the block list exactly as they were.
TEST_F(ConnectionUnit, ShortBodiesAreDroppedAndOnlyWholeSamplesAreHandedOn) {
    auto panel = makePanel(0, "127.0.0.1", 8073);
    panel->ParseSoundData(soundBody(3, 9, 1270, {1}));
    const int64_t bytes = panel->numSoundBytes;
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        panel->ParseSoundData(QByteArray(n, '\x7F'));
        EXPECT_EQ(panel->kiwiFlags, 3);
        EXPECT_EQ(panel->kiwiAudioSequence, 9);
        EXPECT_EQ(panel->numSoundBytes, bytes);
        EXPECT_EQ(sound.fake.blocks.size(), 1u);
    }
    // The header alone: an empty block, still handed on.
    panel->ParseSoundData(soundBody(0, 10, 1270, {}));
    ASSERT_EQ(sound.fake.blocks.size(), 2u);
    EXPECT_EQ(sound.fake.blocks[1].count, 0);
    EXPECT_EQ(panel->kiwiAudioSequence, 10);
    // An odd body: the spare byte is counted as received but is no sample.
    QByteArray odd = soundBody(0, 11, 1270, {0x0102, 0x0304});
    odd.append('\x55');
    panel->ParseSoundData(odd);
    ASSERT_EQ(sound.fake.blocks.size(), 3u);
    EXPECT_EQ(sound.fake.blocks[2].count, 2);
    EXPECT_EQ(values(sound.fake.blocks[2].samples), (std::vector<int16_t>{0x0102, 0x0304}));
    // The count grows by 7 for the header-only body and by 12 for the odd one: 7 header bytes, 4
    // sample bytes and the spare byte.
    EXPECT_EQ(panel->numSoundBytes, bytes + 7 + 12);
}

TEST_F(ConnectionUnit, MuteAndDelayLine) {
    struct Case {
        const char* delayText;
        bool mute;
        std::vector<std::vector<int16_t>> in, out;
    };
    // The delay text sets how many samples the line holds back. With "3" and two five-sample
    // blocks, the first block gives three zeros and then 1, 2, leaving 3, 4, 5 held for the next
    // block. "0", "-5" and "abc" all mean no delay, and a delay of 5 turns the whole first block
    // into zeros.
    const std::vector<Case> cases = {
        {"3", false, {range(1, 5), range(6, 10)}, {{0, 0, 0, 1, 2}, {3, 4, 5, 6, 7}}},
        {"2", false, {range(1, 5)}, {{0, 0, 1, 2, 3}}},
        {"5", false, {range(1, 5), range(6, 10)}, {{0, 0, 0, 0, 0}, range(1, 5)}},
        {"0", false, {range(1, 5)}, {range(1, 5)}},
        {"-5", false, {range(1, 5)}, {range(1, 5)}},
        {"abc", false, {range(1, 5)}, {range(1, 5)}},
        {"", true, {range(1, 5)}, {{0, 0, 0, 0, 0}}},
        // Muted samples enter the delay line as zeros.
        {"2", true, {range(1, 5)}, {{0, 0, 0, 0, 0}}},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.delayText) + (c.mute ? " muted" : ""));
        // Each case gets a new panel with its own receiver number, so no delay line or mute state
        // carries over between cases.
        auto panel = makePanel(k++, "127.0.0.1", 8073);
        panel->TextFieldDelaySamples->setText(c.delayText);
        panel->CheckBoxMute->setChecked(c.mute);
        // The list is cleared so that only the blocks produced by this case's bodies are compared
        // with c.out.
        sound.fake.blocks.clear();
        uint32_t seq = 1;
        for (const auto& block : c.in)
            panel->ParseSoundData(soundBody(0, seq++, 1270, block));
        ASSERT_EQ(sound.fake.blocks.size(), c.out.size());
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(values(sound.fake.blocks[i].samples), c.out[i]) << "block " << i;
        // The write position is checked only when the delay is zero or negative. With a real delay
        // it moves on every block.
        if (panel->soundDelayLine.delay() <= 0) {
            EXPECT_EQ(panel->soundDelayLine.writeSlot(), 0) << "no delay: the ring stands still";
        }
    }

    // Unmuting with a delay: the muted samples still come out of the line.
    auto panel = makePanel(20, "127.0.0.1", 8073);
    panel->TextFieldDelaySamples->setText("3");
    panel->CheckBoxMute->setChecked(true);
    panel->ParseSoundData(soundBody(0, 1, 1270, range(1, 4)));
    panel->CheckBoxMute->setChecked(false);
    sound.fake.blocks.clear();
    panel->ParseSoundData(soundBody(0, 2, 1270, range(5, 8)));
    EXPECT_EQ(values(sound.fake.blocks[0].samples), (std::vector<int16_t>{0, 0, 0, 5}));
}

TEST_F(ConnectionUnit, ReceiverMessagesActByKey) {
    auto panel = makePanel(1, "127.0.0.1", 8073);
    // theHost and thePort are set directly because the status text is built from them, not from
    // the address fields.
    panel->theHost = "127.0.0.1";
    panel->thePort = 8073;

    // The real receiver's start message: the batch (no connection here) and the rate.
    panel->ParseMessage(" audio_init=0 audio_rate=12000");
    EXPECT_EQ(panel->LabelStatus->text(), "Connected to 127.0.0.1:8073");
    EXPECT_EQ(panel->audioRate, 12000.0);
    EXPECT_TRUE(panel->isConnected);
    ASSERT_EQ(sound.fake.blocks.size(), 2u);
    EXPECT_EQ(sound.fake.blocks[0].count, kSoundBlockReset);
    EXPECT_EQ(sound.fake.blocks[1].count, 12000);
    EXPECT_EQ(sound.fake.blocks[1].rate, 12000);

    // Rates that are no number or out of reason: bounded before they size the priming.
    sound.fake.blocks.clear();
    panel->ParseMessage("audio_rate=abc");
    EXPECT_EQ(panel->audioRate, 0.0);
    EXPECT_TRUE(panel->isConnected) << "a second rate report keeps the panel connected";
    ASSERT_EQ(sound.fake.blocks.size(), 1u);
    EXPECT_EQ(sound.fake.blocks[0].rate, 0);
    sound.fake.blocks.clear();
    // Only the leading digits count: "1e9" is read as 1. Values above 250000 are held at 250000,
    // and negative values become 0.
    panel->ParseMessage("audio_rate=1e9");
    EXPECT_EQ(panel->audioRate, 1.0) << "no exponent in a leading number";
    panel->ParseMessage("audio_rate=5000000");
    EXPECT_EQ(panel->audioRate, 250000.0);
    panel->ParseMessage("audio_rate=-12000");
    EXPECT_EQ(panel->audioRate, 0.0);

    // A connect that asked for a recording starts it on the first rate report only.
    panel->startRecordingWhenConnected = true;
    panel->PushButtonRecord->setEnabled(false);
    panel->ParseMessage("audio_rate=12000");
    EXPECT_FALSE(panel->startRecordingWhenConnected);
    EXPECT_TRUE(panel->PushButtonRecord->isEnabled());

    // The receiver's span, and its true rate.
    panel->ParseMessage("center_freq=16000000 bandwidth=32000000 adc_clk_nom=66666600");
    EXPECT_EQ(panel->waterfallSpanHz, 32000000.0);
    panel->ParseMessage("center_freq=15000000 bandwidth=abc");
    EXPECT_EQ(panel->waterfallSpanHz, 32000000.0);
    panel->ParseMessage("sample_rate=12000.046875");
    EXPECT_EQ(panel->receiverSampleRate, 12000.046875);

    // Words inside other messages are not keys: a receiver that describes itself as a
    // "monitoring station" or mentions "too_busy" in its text disconnects nobody.
    panel->LabelStatus->setText("-");
    panel->ParseMessage(" load_cfg=%7B%22rx_name%22%3A%22a%20monitoring%20station%22%7D");
    panel->ParseMessage("rx_desc=monitor_too_busy=1 xmonitorx badp=0");
    EXPECT_TRUE(panel->isConnected);
    EXPECT_EQ(panel->LabelStatus->text(), "-");

    // "monitor" itself gives up like a full receiver.
    panel->ParseMessage("monitor");
    EXPECT_FALSE(panel->isConnected);
    EXPECT_EQ(panel->LabelStatus->text(), "Too many users on Kiwi, disconnecting");
}

// Code 102 stands for a close by the receiver, and 1000 plus a QAbstractSocket error code stands
// for a socket failure. A failure after the audio socket had opened reconnects after 66000 ms, but
// only when the box is ticked and the user did not disconnect. A failure before it opened reports
// "Cannot connect" and never schedules a reconnect.
TEST_F(ConnectionUnit, AudioErrorsReconnectOnlyALostConnectionTheUserDidNotEnd) {
    struct Case {
        int64_t code;
        bool opened; // the audio socket had opened: a failure is a lost connection
        bool reconnectTicked, manual;
        int delay; // 0: no reconnect
        QString status;
    };
    const QString lost = "Connection to Kiwi lost (";
    const std::vector<Case> cases = {
        {102, true, true, false, 66000, lost + "closed by Kiwi), reconnecting in 66 s"},
        {102, true, true, true, 0, "-"},
        {102, true, false, false, 0, lost + "closed by Kiwi)"},
        {1000 + QAbstractSocket::NetworkError, true, true, false, 66000,
         lost + "network unreachable), reconnecting in 66 s"},
        {1000 + QAbstractSocket::SocketTimeoutError, true, true, false, 66000,
         lost + "timed out), reconnecting in 66 s"},
        {1000 + QAbstractSocket::ConnectionRefusedError, false, true, false, 0,
         "Cannot connect to kiwi.example:8073: connection refused"},
        {1000 + QAbstractSocket::HostNotFoundError, false, true, false, 0,
         "Cannot connect to kiwi.example:8073: host not found"},
        {1000 + QAbstractSocket::NetworkError, false, true, true, 0, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        auto panel = makePanel(2, "127.0.0.1", 8073);
        panel->theHost = "kiwi.example";
        panel->thePort = 8073;
        panel->CheckBoxReconnect->setChecked(c.reconnectTicked);
        // The disconnect button sets the manual flag before the error arrives. Cases with manual
        // set expect the status to stay "-" and Timer1 to keep running.
        if (c.manual)
            panel->PushButtonDisconnect_Action();
        panel->isConnected = true;
        panel->audioSocketOpened = c.opened;
        panel->Timer1->start();
        panel->LabelStatus->setText("-");
        panel->TCPSocketAudio_Error(c.code);
        EXPECT_FALSE(panel->isConnected);
        EXPECT_FALSE(panel->didManuallyDisconnect) << "every audio error clears it";
        EXPECT_EQ(connectPending(*panel), c.delay > 0);
        if (c.delay > 0) {
            EXPECT_EQ(panel->pendingConnectTimer->interval(), c.delay);
        }
        EXPECT_EQ(panel->LabelStatus->text(), c.status);
        EXPECT_EQ(panel->Timer1->isActive(), c.manual) << "stopped unless the user had ended the connection";
        // The manual flag is cleared by the first error, so a second close from the receiver
        // schedules a reconnect as usual.
        if (c.manual && c.opened) {
            // The flag was used up: the next loss reconnects.
            panel->TCPSocketAudio_Error(102);
            EXPECT_TRUE(connectPending(*panel));
        }
    }
    // The waterfall's errors change nothing.
    auto panel = makePanel(3, "127.0.0.1", 8073);
    panel->CheckBoxReconnect->setChecked(true);
    panel->isConnected = true;
    panel->TCPSocketWaterfall_Error(102);
    EXPECT_TRUE(panel->isConnected);
    EXPECT_FALSE(connectPending(*panel));
}

TEST_F(ConnectionUnit, StatisticsLine) {
    struct Case {
        int64_t soundBytes, rxBytes;
        bool connected;
        int64_t connectedSeconds; // -1: never connected (connectTime 0)
        QString text;
    };
    // Samples per second are sound bytes divided by 2 and rounded: 24014 gives 12007, 1031 gives
    // 516 and 7 gives 4. Bytes per second are the socket's raw byte count. The connected time is
    // shown as hours, minutes and seconds, and hours go past 24 (25:00:05).
    const std::vector<Case> cases = {
        {24014, 25305, true, 3723, "12007 samples/sec    25305 bytes/sec   Connected: 01:02:03"},
        {0, 0, false, -1, "0 samples/sec    0 bytes/sec   "},
        {0, 0, false, 50, "0 samples/sec    0 bytes/sec   "},
        {1031, 1035, true, 25 * 3600 + 5, "516 samples/sec    1035 bytes/sec   Connected: 25:00:05"},
        {7, 7, true, 59, "4 samples/sec    7 bytes/sec   Connected: 00:00:59"},
        {0, 0, true, -1, "0 samples/sec    0 bytes/sec   Connected: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto panel = makePanel(0, "127.0.0.1", 8073);
        panel->audioWebsocket = new WebsocketsClass(panel.get());
        panel->numSoundBytes = c.soundBytes;
        panel->audioWebsocket->numRxBytes = c.rxBytes;
        panel->isConnected = c.connected;
        // Any nonzero connectTime marks a connection start. The elapsed time is taken from
        // connectMonotonicMs, which is placed 200 ms earlier than needed so that the whole seconds
        // shown do not fall short.
        if (c.connectedSeconds >= 0) {
            panel->connectTime = 3786912000.0;
            panel->connectMonotonicMs = monotonicNowMs() - c.connectedSeconds * 1000 - 200;
        }
        // Each tick shows the line and then sets both byte counters back to 0. The "Connected:"
        // part appears only while isConnected is true, and it is left empty when connectTime is 0.
        panel->Timer1_Action();
        EXPECT_EQ(panel->LabelStatus->text(), c.text);
        EXPECT_EQ(panel->numSoundBytes, 0);
        EXPECT_EQ(panel->audioWebsocket->numRxBytes, 0);
    }
    // Without a connection object yet the line still shows (no bytes).
    auto panel = makePanel(1, "127.0.0.1", 8073);
    // When audioWebsocket is absent, the received-bytes figure is shown as 0.
    panel->Timer1_Action();
    EXPECT_EQ(panel->LabelStatus->text(), "0 samples/sec    0 bytes/sec   ");
}

TEST_F(ConnectionUnit, SmeterLabelBarAndRecordButton) {
    auto panel = makePanel(0, "127.0.0.1", 8073);
    // Before any sound data the label reads "0 dBm 0 0", meaning dBm, flags and sequence. The
    // record button stays disabled while the panel is not connected.
    panel->Timer3_Action();
    EXPECT_EQ(panel->LabelSmeter->text(), "0 dBm 0 0");
    EXPECT_EQ(panel->ProgressBarSmeter->value(), 650);
    EXPECT_FALSE(panel->PushButtonRecord->isEnabled());

    struct Case {
        QByteArray header;
        QString label;
        int bar;
    };
    // The bar expectations fit 650 + 5 × dBm, rounded: -127 gives 15 and -73.3 gives 283.5, which
    // rounds to 284. The raw value 0xFFFF gives 6426.5 dBm, and its bar is held at 1300. Flags
    // 0x44 show as 68.
    const std::vector<Case> cases = {
        {QByteArray("\x05\x01\x00\x00\x00\x04\xF6", 7), "0 dBm 5 1", 650},
        {QByteArray("\x00\x02\x00\x00\x00\x00\x00", 7), "-127 dBm 0 2", 15},
        {QByteArray("\x00\x03\x00\x00\x00\x02\x19", 7), "-73.3 dBm 0 3", 284},
        {QByteArray("\x44\xFF\xFF\xFF\xFF\x02\x1A", 7), "-73.2 dBm 68 4294967295", 284},
        {QByteArray("\x00\x04\x00\x00\x00\xFF\xFF", 7), "6426.5 dBm 0 4",
         1300}, // beyond the bar: held at its end
    };
    panel->isConnected = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        panel->ParseSoundData(c.header);
        panel->Timer3_Action();
        EXPECT_EQ(panel->LabelSmeter->text(), c.label);
        EXPECT_EQ(panel->ProgressBarSmeter->value(), c.bar);
        EXPECT_TRUE(panel->PushButtonRecord->isEnabled());
        // The S-meter's text is drawn without the shaping pass: it must look exactly as it
        // does drawn with shaping.
        const QImage drawn = panel->LabelSmeter->grab().toImage();
        const QFont font = panel->LabelSmeter->font();
        QFont shaped = font;
        shaped.setStyleStrategy(QFont::PreferDefault);
        panel->LabelSmeter->setFont(shaped);
        EXPECT_EQ(drawn, panel->LabelSmeter->grab().toImage());
        panel->LabelSmeter->setFont(font);
    }
    // After a disconnect the last values stay; the record button is off.
    panel->ParseSoundData(QByteArray("\x00\x09\x00\x00\x00\x02\x19", 7));
    // DoDisconnect leaves the last S-meter reading in place. Only the record button follows the
    // connection state.
    panel->DoDisconnect();
    panel->Timer3_Action();
    EXPECT_EQ(panel->LabelSmeter->text(), "-73.3 dBm 0 9");
    EXPECT_EQ(panel->ProgressBarSmeter->value(), 284);
    EXPECT_FALSE(panel->PushButtonRecord->isEnabled());
}

// Each refusal (a password, an address time limit or inactivity) cancels a connect that was
// waiting, disconnects the panel and sets its own status. badp=0 refuses nothing and leaves the
// pending connect and the status as they were.
TEST_F(ConnectionUnit, RefusalsAlsoEndAReconnectThatWasWaiting) {
    struct Case {
        const char* message;
        QString status; // "" when the message refuses nothing
    };
    const std::vector<Case> cases = {
        {"badp=0", ""},
        {"badp=1", "Kiwi needs a password, disconnecting"},
        {"ip_limit=60,192.0.2.1", "This address has used up its time on Kiwi (limit 60 min), disconnecting"},
        {"inactivity_timeout=30", "Kiwi disconnected after 30 min without activity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto panel = makePanel(4, "127.0.0.1", 8073);
        panel->CheckBoxReconnect->setChecked(true);
        panel->isConnected = true;
        // 60000 + 3000 × 4 gives 72000 ms, so a connect is pending when the message arrives.
        panel->RequestConnect(60000 + 3000 * 4); // e.g. after the other connection was lost
        panel->LabelStatus->setText("-");
        panel->ParseMessage(c.message);
        if (c.status.isEmpty()) {
            EXPECT_TRUE(connectPending(*panel));
            EXPECT_TRUE(panel->isConnected);
            EXPECT_EQ(panel->LabelStatus->text(), "-");
            continue;
        }
        EXPECT_FALSE(connectPending(*panel));
        EXPECT_FALSE(panel->isConnected);
        EXPECT_EQ(panel->LabelStatus->text(), c.status);
        // A close that arrives after a refusal must not bring back the reconnect that the refusal
        // cancelled.
        panel->TCPSocketAudio_Error(102); // should the receiver's close still arrive
        EXPECT_FALSE(connectPending(*panel));
    }
}
