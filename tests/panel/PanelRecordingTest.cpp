// A panel's recording and play-through: the record button and its captions, the frames that
// reach the file, the 100 ms status with its rollover and header rewrites, a slow disk, the
// stops at disconnect and close, the squelch rule, failures in the status line, the Play-thru
// box and the log window.
#include "AppFixture.h"
#include "FakePlayThrough.h"
#include "FileSizeLimit.h"
#include "ShownToolTip.h"
#include "SoundBody.h"
#include "WaitFor.h"
#include "app/SyslogWindow.h"
#include "audio/FileSyncWorker.h"
#include "audio/PlayThroughStream.h"
#include "platform/sound/SoundLayer.h"
#include "protocol/ConnectionTexts.h"
#include "tests/audio/SlowSync.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolTip>
#include <QtEndian>
#include <functional>
#include <optional>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace vp;
using namespace vp::test;

namespace {

QByteArray littleEndian(const std::vector<int16_t>& samples) {
    QByteArray out(2 * samples.size(), '\0');
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], out.data() + 2 * i);
    return out;
}

std::vector<int16_t> ramp(int count, int from = 0) {
    std::vector<int16_t> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(from + i);
    return out;
}

uint32_t le32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

class PanelRecording : public AppFixture {
protected:
    ScopedFakePlayThrough outputs;            // outlives the panel's streams
    std::optional<FileSyncWorker> syncWorker; // a test's own; outlives the panel's recordings
    std::unique_ptr<KiwiContainerControl> panel;
    QString documents;

    void SetUp() override {
        AppFixture::SetUp();
        makeRecords();
        documents = folders.filePath("Documents");
        services.clock.moment = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
        panel = std::make_unique<KiwiContainerControl>(1);
        panel->init(3); // "usb"
        panel->TextFieldAddress->setText("kiwi.example.net");
        panel->TextFieldPort->setText("8073");
        panel->TextFieldFreq->setText("7074");
        panel->recordingPlace.folder = documents;
    }
    void TearDown() override {
        panel.reset();
        delete SyslogWindow::existing();
        AppFixture::TearDown();
    }

    void connected(double rate = 12000.0) {
        panel->isConnected = true;
        panel->audioRate = rate;
    }
    // Sound frames of little-endian samples, as the receiver sends them when asked.
    void frames(const std::vector<int16_t>& samples, uint8_t flags = 0x80) {
        panel->ParseSoundData(soundBody(flags, 1, 1000, samples));
    }
    QByteArray file() const { return readAll(panel->audioRecording->recordingFile); }
    QStringList files() const { return QDir(documents).entryList(QDir::Files, QDir::Name); }
    QString caption() const { return panel->PushButtonRecord->text(); }
    QString status() const { return panel->LabelRecordingStatus->text(); }

    static void expectFinished(const QByteArray& wav) {
        ASSERT_GE(wav.size(), 44);
        EXPECT_EQ(le32(wav, 4), uint32_t(wav.size() - 8));
        EXPECT_EQ(le32(wav, 40), uint32_t(wav.size() - 44));
    }
};

} // namespace

TEST_F(PanelRecording, RecordsTheFramesFromTheButtonToTheDisconnect) {
    panel->Timer3_Action();
    EXPECT_FALSE(panel->PushButtonRecord->isEnabled()) << "no recording while not connected";
    connected();
    panel->Timer3_Action();
    EXPECT_TRUE(panel->PushButtonRecord->isEnabled());

    frames(ramp(100)); // before the recording: not in the file
    panel->LabelRecordingStatus->setText("old text");
    panel->PushButtonRecord_Action();
    EXPECT_EQ(caption(), "Stop Recording");
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(panel->IsRecording());
    EXPECT_EQ(files(),
              QStringList{"KiwiRecording-2021-03-04T05_06_07Z7074.000usb_kiwi.example.net_8073.WAV"});

    // 12000 samples; one frame of them with a spare odd byte, one big-endian as a receiver
    // sends by default, and muted frames go in as silence.
    QByteArray expected;
    for (int f = 0; f < 20; ++f) {
        const std::vector<int16_t> block = ramp(500, f * 500);
        expected += littleEndian(block);
        QByteArray body = soundBody(f == 7 ? 0 : 0x80, f, 1000, block);
        if (f == 3)
            body += '\x55';
        panel->ParseSoundData(body);
    }
    panel->CheckBoxMute->setChecked(true);
    frames(ramp(2000, 7));
    expected += QByteArray(4000, '\0');
    panel->Timer3_Action();
    EXPECT_EQ(status(), "00:00:01");

    panel->DoDisconnect();
    EXPECT_FALSE(panel->IsRecording());
    EXPECT_EQ(caption(), "Start Recording");
    EXPECT_EQ(status(), "");
    const QByteArray wav = file();
    expectFinished(wav);
    EXPECT_EQ(le32(wav, 24), 12000u);
    EXPECT_EQ(wav.mid(44), expected);
    frames(ramp(100)); // after the stop: not in the file
    EXPECT_EQ(file(), wav);
}

TEST_F(PanelRecording, ClosingThePanelFinishesTheRecording) {
    connected();
    panel->PushButtonRecord_Action();
    frames(ramp(512));
    panel->Event_Close();
    EXPECT_FALSE(panel->IsRecording());
    expectFinished(file());
    EXPECT_EQ(file().size(), 44 + 1024);
}

TEST_F(PanelRecording, ARecordingAskedForByAConnectStartsWhenTheRateArrives) {
    panel->startRecordingWhenConnected = true;
    panel->ParseMessage("audio_init=0 audio_rate=12000");
    EXPECT_TRUE(panel->IsRecording());
    EXPECT_EQ(caption(), "Stop Recording");
    EXPECT_EQ(panel->audioRecording->sampleRate, 12000);
    EXPECT_FALSE(panel->startRecordingWhenConnected);
}

TEST_F(PanelRecording, SquelchedFramesBecomeOneDeadSpacePerStretch) {
    connected();
    panel->TextFieldSquelchedDeadSpace->setText("2.5");
    panel->SliderSquelch->setValue(1);
    panel->PushButtonRecord_Action();
    const std::vector<int16_t> tone = {300, -300, 300};
    frames(tone);
    frames(tone, 0x80 | 0x40);            // the receiver marked it squelched
    frames(std::vector<int16_t>(512, 1)); // the same stretch
    frames(tone);
    frames(std::vector<int16_t>(512, 1)); // a new stretch
    frames({});                           // an empty block is quiet too
    frames({0, 0});                       // silence is no squelch: written, ends the stretch
    frames({});                           // a new stretch
    panel->DoDisconnect();
    const QByteArray dead(60000, '\0');
    EXPECT_EQ(file().mid(44),
              littleEndian(tone) + dead + littleEndian(tone) + dead + littleEndian({0, 0}) + dead);
    EXPECT_TRUE(panel->isSquelched);

    // A stretch still running when the next recording starts gets no dead space in it.
    services.clock.moment = services.clock.moment.addSecs(1);
    panel->PushButtonRecord_Action();
    frames(std::vector<int16_t>(8, 1));
    frames(tone);
    // A dead space of 0 s writes nothing, yet the stretch is marked.
    panel->TextFieldSquelchedDeadSpace->setText("0");
    frames(std::vector<int16_t>(8, 1));
    EXPECT_TRUE(panel->isSquelched);
    panel->TextFieldSquelchedDeadSpace->setText("2.5");
    frames({1, 1}); // the same stretch
    panel->DoDisconnect();
    EXPECT_EQ(file().mid(44), littleEndian(tone));

    // At squelch 0 every block is written, flagged or not.
    panel->SliderSquelch->setValue(0);
    services.clock.moment = services.clock.moment.addSecs(1);
    panel->PushButtonRecord_Action();
    frames(tone, 0x80 | 0x40);
    frames({1, 1});
    panel->DoDisconnect();
    EXPECT_EQ(file().mid(44), littleEndian(tone) + littleEndian({1, 1}));
}

TEST_F(PanelRecording, AFailedStartSaysWhyAndTheNextPushTriesAgain) {
    connected();
    QFile blocker(folders.filePath("not a folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    panel->recordingPlace.folder = blocker.fileName();
    panel->PushButtonRecord_Action();
    EXPECT_FALSE(panel->IsRecording());
    EXPECT_EQ(caption(), "Start Recording");
    EXPECT_TRUE(status().startsWith("Recording not started: ")) << status().toStdString();
    frames(ramp(10));
    panel->Timer3_Action();
    EXPECT_TRUE(status().startsWith("Recording not started: ")) << "the reason stays";

    panel->recordingPlace.folder = documents;
    panel->PushButtonRecord_Action();
    EXPECT_TRUE(panel->IsRecording());
    EXPECT_EQ(caption(), "Stop Recording");
    EXPECT_EQ(status(), "");
}

TEST_F(PanelRecording, AFailedWriteStopsTheRecordingAndSaysSo) {
    connected();
    panel->PushButtonRecord_Action();
    {
        FileSizeLimit full(44 + 1500);
        frames(ramp(512));
        frames(ramp(512));
    }
    EXPECT_FALSE(panel->IsRecording());
    EXPECT_EQ(caption(), "Start Recording");
    EXPECT_TRUE(status().startsWith("Recording stopped: write error")) << status().toStdString();
    panel->Timer3_Action();
    EXPECT_TRUE(status().startsWith("Recording stopped: ")) << "the tick keeps the reason";
    expectFinished(file());
    EXPECT_EQ(file().size(), 44 + 1500);
}

// Status texts can be wider than their labels ("Recording stopped: write error (No sp"): each
// label's tooltip shows the whole text as written, or the detail given with it, and follows
// every later text. Texts from outside (a receiver's reason, a schedule entry's receiver, a host
// name) may hold what looks like markup, or quotes and "&", and still show as written.
TEST_F(PanelRecording, CutStatusTextsAreWholeInTheirTooltipsAndNoTooltipOutlivesItsText) {
    connected();
    panel->PushButtonRecord_Action();
    {
        FileSizeLimit full(44 + 100);
        frames(ramp(512));
    }
    ASSERT_TRUE(status().startsWith("Recording stopped: write error")) << status().toStdString();
    EXPECT_EQ(shownToolTip(panel->LabelRecordingStatus->toolTip()), status());
    panel->PushButtonRecord_Action(); // a new recording clears the reason, and its tooltip
    ASSERT_TRUE(panel->IsRecording());
    EXPECT_EQ(shownToolTip(panel->LabelRecordingStatus->toolTip()), status());

    QLabel& line = *panel->LabelStatus;
    panel->ShowConnectionStatus("Kiwi refused the upgrade", "Kiwi refused the WebSocket upgrade: why");
    EXPECT_EQ(shownToolTip(line.toolTip()), "Kiwi refused the WebSocket upgrade: why")
        << "the detail, when there is one";
    panel->Timer1_Action(); // the statistics replace the refusal
    EXPECT_TRUE(line.text().contains("samples/sec    ")) << line.text().toStdString();
    EXPECT_EQ(shownToolTip(line.toolTip()), line.text()) << "its blanks kept";

    // A bare IPv6 address is refused with the way to write it, a link-local one without its
    // interface with the way to give it.
    struct Case {
        QString host;
        QString status;
    };
    const Case cases[] = {
        {"fd00::2", "Cannot connect: \"fd00::2\" is an IPv6 address: write it in brackets, as [fd00::2]"},
        {"fe80::1%eth0",
         "Cannot connect: \"fe80::1%eth0\" is an IPv6 address: write it in brackets, as [fe80::1%eth0]"},
        {"[fe80::1]",
         "Cannot connect: \"[fe80::1]\" is a link-local address: write its interface after it, as "
         "[fe80::1%eth0]"},
        {"kiwi example", "Cannot connect: \"kiwi example\" is not a host name or address"},
        {"12:34",
         "Cannot connect: \"12:34\" is not a host name or address: write the port, 34, in the port field"},
        {"kiwi.example.org:8073",
         "Cannot connect: \"kiwi.example.org:8073\" is not a host name or address: write "
         "the port, 8073, in the port field"},
        {"[fd00::2]:8073",
         "Cannot connect: \"[fd00::2]:8073\" is not a host name or address: write the port, 8073, "
         "in the port field"},
        {"<b>kiwi</b> & \"co\"", "Cannot connect: \"<b>kiwi</b> & \"co\"\" is not a host name or address"},
    };
    for (const Case& c : cases) {
        panel->TextFieldAddress->setText(c.host);
        panel->DoConnect();
        EXPECT_EQ(line.text(), c.status);
        EXPECT_EQ(shownToolTip(line.toolTip()), c.status);
    }

    // The receiver's reason for being down, with markup, or with quotes and "&" but no "<".
    const struct {
        const char* message;
        QString status;
    } reasons[] = {
        {"down=1 reason_disabled=Back%20at%20%3Cb%3E18%3A00%3C%2Fb%3E", "Kiwi is down: Back at <b>18:00</b>"},
        {"down=1 reason_disabled=%22Maintenance%22%20%26%20more%20%26lt%3B",
         "Kiwi is down: \"Maintenance\" & more &lt;"},
        {"redirect=%3Ci%3Ekiwi2%3C%2Fi%3E", "Kiwi redirects to <i>kiwi2</i>"},
    };
    for (const auto& r : reasons) {
        panel->ParseMessage(QString::fromLatin1(r.message));
        EXPECT_EQ(line.text(), r.status);
        EXPECT_EQ(shownToolTip(line.toolTip()), r.status);
    }

    // A schedule entry whose receiver is no host:port, with markup and quotes, on the notice line
    // (the panel's sound-device notice aside: it has no device here).
    panel->ClearNotice(PanelNotice::SoundDevice);
    panel->ConnectAndRecord("<i>kiwi</i> \"one\"", "7200", "usb", "300,2700");
    const QLabel& notice = *panel->LabelNotice;
    EXPECT_EQ(notice.text(), "Schedule entry not started: URL \"<i>kiwi</i> \"one\"\" is not host:port");
    EXPECT_EQ(shownToolTip(notice.toolTip()),
              "Schedule entry not started at 2021-03-04 05:06:07 UTC: URL \"<i>kiwi</i> \"one\"\" is not "
              "host:portThe entry: URL \"<i>kiwi</i> \"one\"\", Freq \"7200\", Mode \"usb\", IF Filter "
              "\"300,2700\"");
    // A long host name: ConnectionWire.ALongHostNameIsWholeInTheStatusTextsAndTheirTooltips (its
    // lookup runs on a thread of Qt's pool, whose locks the thread checker, which runs these
    // tests, cannot see).
}

// A status tooltip reads as a block of lines: as wide as the text needs up to about 80
// characters (never a narrow column), no line longer than that whatever the screen (a run
// without blanks is broken too), showing the text as written. A screen reader gets the plain
// text, and the status line stays one line, its words in their order.
TEST_F(PanelRecording, StatusTooltipsAreBlocksOfLinesOfTheWholeTextAndReadAsPlainText) {
    QLabel& line = *panel->LabelStatus;
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    const auto characters = [](const QString& text) { return text.toUcs4().size(); };
    // A long host name of letters, digits, "-" and ".", without blanks.
    QString longHost;
    while (longHost.size() < 1000)
        longHost += "kiwi-receiver-" + QString::number(longHost.size()) + ".example.";
    longHost.truncate(1000);
    const UpgradeRefusalTexts refused =
        upgradeRefusalTexts("no WebSocket upgrade (HTTP/1.1 503 Service Unavailable)",
                            "no WebSocket upgrade (HTTP/1.1 503 Service Unavailable)");
    const struct {
        const char* what;
        std::function<void()> show;
        QString whole;        // the tooltip's text
        bool ordinaryLetters; // its width can be measured in average characters
        QString status = {};  // the status line's, when not the same
    } cases[] = {
        {"a refused upgrade", [&] { panel->ShowConnectionStatus(refused.status, refused.detail); },
         refused.detail, true, refused.status},
        {"a 1,000-character host",
         [&] {
             panel->TextFieldAddress->setText(longHost);
             panel->DoConnect();
         },
         "Cannot connect: \"" + longHost + "\" is not a host name or address", true},
        {"a line separator",
         [&] { panel->ParseMessage("down=1 reason_disabled=Back%E2%80%A8at%2018%3A00%E2%80%A9now%C2%85"); },
         "Kiwi is down: Back?at 18:00?now?", false},
        {"a bidi override",
         [&] {
             panel->ParseMessage("down=1 reason_disabled=%E2%80%AEnwod%E2%81%A6x%E2%81%A9%20for%202%20hours");
         },
         "Kiwi is down: ?nwod?x? for 2 hours", false},
        {"600 emoji",
         [&] {
             QString message = "down=1 reason_disabled=";
             for (int i = 0; i < 600; ++i)
                 message += "%F0%9F%98%80";
             panel->ParseMessage(message);
         },
         "Kiwi is down: " + face.repeated(600), false},
    };
    const QFontMetrics metrics(QToolTip::font());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        EXPECT_EQ(line.text(), c.status.isEmpty() ? c.whole : c.status);
        // Shown as written, in lines of at most 80 characters (a blank past them ends a line).
        const QStringList lines = shownToolTipLines(line.toolTip());
        EXPECT_EQ(lines.join(QString()), c.whole);
        for (QString shown : lines) {
            if (shown.endsWith(u' '))
                shown.chop(1); // the blank that ends a line shows as nothing
            EXPECT_LE(characters(shown), 80) << shown.toStdString();
        }
        // The plain text for a screen reader.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&line);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Description), c.whole);
        // Qt's own tooltip window, as the pointer over the label brings it up.
        QToolTip::showText(QPoint(10, 10), line.toolTip(), &line);
        QWidget* tip = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible() &&
                static_cast<QLabel*>(widget)->text() == line.toolTip())
                tip = widget;
        ASSERT_NE(tip, nullptr);
        if (c.ordinaryLetters && characters(c.whole) > 90) {
            const double wide = double(tip->width()) / metrics.averageCharWidth();
            EXPECT_GE(wide, 50) << tip->width() << " px";
            EXPECT_LE(wide, 90) << tip->width() << " px";
        }
        QToolTip::hideText();
    }
    // The bound counts characters: 1,000 emoji, then "…".
    QString message = "down=1 reason_disabled=";
    for (int i = 0; i < 1200; ++i)
        message += "%F0%9F%98%80";
    panel->ParseMessage(message);
    EXPECT_EQ(line.text(), "Kiwi is down: " + face.repeated(1000) + QChar(0x2026));
}

// A tooltip line ends only where a character as shown ends (a grapheme cluster: a letter with
// its marks, a flag of two regional indicators, an emoji joined with U+200D, a Thai syllable),
// so no mark starts a line on nothing; the 80 characters still count code points. A blank ends
// a line only where it ends a cluster; one cluster longer than a line is broken at the bound.
TEST_F(PanelRecording, TooltipLinesKeepEachCharacterWithItsMarks) {
    const QString accented = QString::fromUtf8("e\u0301"); // "é" as a letter and its mark
    const QString flag = QString::fromUtf8("\U0001F1EB\U0001F1F7");
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString mark = QString::fromUtf8("\u0301");
    const QString thai = QString::fromUtf8("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"); // 4 clusters
    ASSERT_EQ(thai.size(), 6);
    const struct {
        const char* what;
        QString text;
        QStringList lines;
    } cases[] = {
        {"accented letters",
         "x" + accented.repeated(60),
         {"x" + accented.repeated(39), accented.repeated(21)}},
        {"flags", "x" + flag.repeated(60), {"x" + flag.repeated(39), flag.repeated(21)}},
        {"a joined emoji across the 80th character",
         QString(77, u'x') + family + "yyy",
         {QString(77, u'x'), family + "yyy"}},
        {"Thai", thai.repeated(15), {thai.repeated(13) + thai.first(1), thai.sliced(1) + thai}},
        {"a blank carrying a mark",
         QString(75, u'x') + " " + mark + QString(10, u'y'),
         {QString(75, u'x') + " " + mark + "yyy", QString(7, u'y')}},
        {"one cluster longer than a line",
         "e" + mark.repeated(100),
         {"e" + mark.repeated(79), mark.repeated(21)}},
    };
    QLabel& line = *panel->LabelStatus;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        panel->ShowConnectionStatus("Kiwi is down", c.text);
        EXPECT_EQ(shownToolTipLines(line.toolTip()), c.lines);
    }
}

TEST_F(PanelRecording, AHeaderThatCannotBeRewrittenStopsTheRecordingAndSaysSo) {
    // The tenth 100 ms tick rewrites the header (AudioRecordingWriteHeader), as does a call of
    // its own.
    for (const bool byTheTick : {false, true}) {
        connected();
        services.clock.moment = services.clock.moment.addSecs(1);
        panel->PushButtonRecord_Action();
        ASSERT_TRUE(panel->IsRecording());
        frames(ramp(100));
        {
            FileSizeLimit limit(10); // the 44 header bytes stop short
            if (byTheTick) {
                for (int tick = 0; tick < AudioRecordingClass::kTicksPerHeaderRewrite; ++tick)
                    panel->Timer3_Action();
            } else {
                panel->AudioRecordingWriteHeader();
            }
        }
        EXPECT_FALSE(panel->IsRecording()) << "by the tick: " << byTheTick;
        EXPECT_EQ(caption(), "Start Recording");
        EXPECT_TRUE(status().startsWith("Recording stopped: cannot rewrite the header"))
            << status().toStdString();
        const QByteArray before = file();
        frames(ramp(10));
        panel->Timer3_Action();
        EXPECT_EQ(file(), before) << "nothing more goes in";
        EXPECT_TRUE(status().startsWith("Recording stopped: ")) << "the tick keeps the reason";
    }
}

// A sync that takes at least 300 ms, and goes on until the frames have been seen to go on
// meanwhile: the sound frames, the event loop's timers and the recording keep going.
TEST_F(PanelRecording, ASlowDiskHoldsUpNoFrame) {
    SlowSync slow;
    syncWorker.emplace(slow.function());
    panel->recordingPlace.syncWorker = &*syncWorker;
    connected();
    panel->PushButtonRecord_Action();
    for (int tick = 1; tick < AudioRecordingClass::kTicksPerHeaderRewrite; ++tick)
        panel->Timer3_Action();
    EXPECT_EQ(slow.started(), 0);

    // Frames as the receiver sends them, about 23 a second, here every 20 ms.
    int fed = 0;
    int fedDuringTheSync = 0;
    QTimer receiver;
    receiver.setInterval(20);
    QObject::connect(&receiver, &QTimer::timeout, [&] {
        frames(ramp(512, fed));
        ++fed;
        if (slow.running() && ++fedDuringTheSync == 10)
            slow.release();
    });
    receiver.start();
    panel->Timer3_Action(); // the header's rewrite, once a second, and its sync
    EXPECT_TRUE(panel->Timer3->isActive());
    EXPECT_TRUE(waitFor([&] { return slow.finished() == 1; }, 20000));
    receiver.stop();
    EXPECT_GE(fedDuringTheSync, 10) << "frames were held up while the disk synced";
    const ino_t recording = SlowSync::inodeOf(panel->audioRecording->recordingStream->handle());
    for (const ino_t synced : slow.files())
        EXPECT_EQ(synced, recording);

    panel->PushButtonRecord_Action();
    QByteArray expected;
    for (int f = 0; f < fed; ++f)
        expected += littleEndian(ramp(512, f));
    EXPECT_EQ(file().mid(44), expected);
    expectFinished(file());
}

TEST_F(PanelRecording, TheTickRollsAFullFileOverToANewOne) {
    // The program's bound, and the tick that reaches it.
    EXPECT_EQ(panel->recordingPlace.sampleBound, 1'000'000'000);
    connected();
    panel->PushButtonRecord_Action();
    panel->audioRecording->recordedSamples = 999'999'999;
    panel->Timer3_Action();
    const QString first = panel->audioRecording->recordingFile;
    panel->audioRecording->recordedSamples = 1'000'000'000;
    services.clock.moment = services.clock.moment.addSecs(83333);
    panel->Timer3_Action();
    EXPECT_EQ(status(), "");
    EXPECT_NE(panel->audioRecording->recordingFile, first);
    EXPECT_TRUE(panel->audioRecording->recordingFile.contains("2021-03-05T04_15_00Z"));
    EXPECT_EQ(le32(readAll(first), 40), 2'000'000'000u) << "the old header is final";

    // With a small bound the same happens to real data, also at rate 0 (no time is shown).
    panel->DoDisconnect();
    panel->recordingPlace.sampleBound = 1000;
    for (double rate : {12000.0, 0.0}) {
        connected(rate);
        panel->PushButtonRecord_Action();
        const QString full = panel->audioRecording->recordingFile;
        frames(ramp(600));
        panel->Timer3_Action();
        EXPECT_EQ(panel->audioRecording->recordingFile, full);
        frames(ramp(600, 600));
        panel->Timer3_Action();
        ASSERT_NE(panel->audioRecording->recordingFile, full) << "rate " << rate;
        EXPECT_TRUE(panel->IsRecording());
        EXPECT_EQ(caption(), "Stop Recording");
        EXPECT_EQ(status(), "");
        expectFinished(readAll(full));
        EXPECT_EQ(readAll(full).mid(44), littleEndian(ramp(1200)));
        EXPECT_EQ(le32(readAll(full), 24), static_cast<uint32_t>(rate));
        frames(ramp(5, 9));
        EXPECT_EQ(file().mid(44), littleEndian(ramp(5, 9))) << "the sound goes on in the new file";
        panel->DoDisconnect();
    }
}

TEST_F(PanelRecording, PlayThruBoxMakesOpensAndEndsStreams) {
    panel->OpenPortAudio(false);
    EXPECT_FALSE(panel->echoToPortAudio);
    EXPECT_TRUE(outputs.calls.isEmpty()) << "no stream was ever made";

    panel->CheckBoxPlayThru->setChecked(true);
    EXPECT_EQ(record(1).prefsPlayThru, 1);
    EXPECT_TRUE(panel->echoToPortAudio);
    EXPECT_EQ(outputs.calls, QStringList{"open(1,12000)"});
    connected(20250); // a wideband receiver: its blocks go with their rate, to be converted
    frames(ramp(3));
    frames({});
    EXPECT_EQ(outputs.calls, (QStringList{"open(1,12000)", "add(3,20250)", "start", "add(0,20250)"}));
    EXPECT_EQ(outputs.made.back()->queued, littleEndian(ramp(3)));

    outputs.calls.clear();
    panel->CheckBoxPlayThru->setChecked(false);
    EXPECT_FALSE(panel->echoToPortAudio);
    EXPECT_EQ(outputs.calls, (QStringList{"stop", "close"}));
    EXPECT_NE(panel->thePortAudioStream, nullptr) << "kept, stopped and closed";
    frames(ramp(3));
    EXPECT_EQ(outputs.calls.size(), 2) << "no block goes to it";

    // Ticked again: a new stream; the old one goes. Replaced while open: the old one stops
    // and closes before the new one opens.
    outputs.calls.clear();
    panel->CheckBoxPlayThru->setChecked(true);
    EXPECT_EQ(outputs.calls, (QStringList{"stop", "close", "~", "open(1,12000)"}));
    outputs.calls.clear();
    panel->OpenPortAudio(true);
    EXPECT_EQ(outputs.calls, (QStringList{"stop", "close", "~", "open(1,12000)"}));
    EXPECT_EQ(outputs.made.size(), 3u);
}

TEST_F(PanelRecording, PlayThroughFailuresMakeTheHiddenLogWindowAndShowOnThePanel) {
    outputs.script.accept = false;
    outputs.script.problem = "more than 2 s of sound waiting; blocks are refused on \"pulse\"";
    panel->CheckBoxPlayThru->setChecked(true);
    EXPECT_EQ(SyslogWindow::existing(), nullptr);
    connected();
    panel->Timer3_Action();
    panel->PushButtonRecord_Action();
    frames(ramp(8));
    SyslogWindow* window = SyslogWindow::existing();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->TextArea1->toPlainText(), "");
    EXPECT_TRUE(sound.fake.blocks.size() == 1) << "the other outputs go on";
    EXPECT_EQ(file().mid(44), littleEndian(ramp(8))) << "the recording goes on";
    frames(ramp(8));
    EXPECT_EQ(SyslogWindow::existing(), window);
    EXPECT_FALSE(window->isVisible());
    // The panel says it where the user looks, while it holds.
    EXPECT_EQ(panel->NoticeText(PanelNotice::PlayThrough),
              "Play-thru: more than 2 s of sound waiting; blocks are refused on \"pulse\"");
    EXPECT_TRUE(panel->LabelNotice->text().startsWith(panel->NoticeText(PanelNotice::PlayThrough)));

    // Over: no longer said. A box cleared says nothing more of its stream.
    outputs.made.back()->script() = {};
    frames(ramp(8));
    EXPECT_EQ(panel->NoticeText(PanelNotice::PlayThrough), "");
    outputs.made.back()->script().problem = "cannot start \"pulse\": Device unavailable";
    frames(ramp(8));
    EXPECT_EQ(panel->NoticeText(PanelNotice::PlayThrough), "Play-thru: cannot start \"pulse\": Device unavailable");
    panel->CheckBoxPlayThru->setChecked(false);
    EXPECT_EQ(panel->NoticeText(PanelNotice::PlayThrough), "");

    // A stream that does not open says so at once, before any block; a new one that opens
    // takes its notice away.
    outputs.script.problem = "no default output device";
    panel->CheckBoxPlayThru->setChecked(true);
    EXPECT_EQ(panel->NoticeText(PanelNotice::PlayThrough), "Play-thru: no default output device");
    outputs.script.problem.clear();
    panel->OpenPortAudio(true);
    EXPECT_EQ(panel->NoticeText(PanelNotice::PlayThrough), "");
}

namespace {

// A sound system that finds no devices at all (as on a machine without sound).
class NoSoundSystem final : public sound::SoundBackend {
public:
    std::string description() const override { return "no sound system"; }
    bool initialise(std::string& error) override {
        error = "nothing to open";
        return false;
    }
    std::vector<sound::SoundDeviceDesc> devices() override { return {}; }
    sound::OpenResult openOutput(const sound::OutputStreamConfig&, sound::RenderCallback, void*) override {
        return {nullptr, "no device", false};
    }
    void terminate() override {}
};

} // namespace

TEST_F(PanelRecording, WithoutADeviceTheLogWindowHoldsTheSoundLayersLinesAboutIt) {
    struct Installed {
        std::unique_ptr<KiwiSupport> previous;
        ~Installed() { installKiwiSupport(std::move(previous)); }
    } layer{installKiwiSupport(std::make_unique<sound::SoundLayer>(std::make_unique<NoSoundSystem>()))};
    const auto fakes = sound::installPlayThroughFactory({}); // the program's own output
    panel->OpenPortAudio(true);
    EXPECT_EQ(panel->thePortAudioStream->openResult(), -9996);
    frames(ramp(8));
    SyslogWindow* window = SyslogWindow::existing();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    window->Timer1_Action();
    const QString text = window->TextArea1->toPlainText();
    EXPECT_TRUE(text.contains("did not start (nothing to open)")) << text.toStdString();
    EXPECT_TRUE(text.contains("play-through: no sound devices; the stream is not open"))
        << text.toStdString();
    EXPECT_EQ(panel->NoticeText(PanelNotice::PlayThrough), "Play-thru: no sound devices");
    EXPECT_FALSE(text.contains("Failed to play audio!"));
    panel->thePortAudioStream.reset();
    sound::installPlayThroughFactory(fakes);
}
