// The panel's handlers at work: what each edit sends to the receiver and what it stores.
#include "AppFixture.h"
#include "ReceiverWire.h"
#include "storage/SettingsRecordImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <functional>

using namespace vp;
using namespace vp::test;

namespace {

// Fixture for the handler tests: each test gets fresh settings records from makeRecords, and each
// panel is built with its own number k, so edits made by one panel's handlers land only in
// record(k) and never in another case's record.
class PanelHandlers : public AppFixture {
protected:
    // The base SetUp runs first, and the records are made before any test body calls record(k) or
    // builds a panel that reads its last mode from one.
    void SetUp() override {
        AppFixture::SetUp();
        makeRecords();
    }

    // A started panel (defaults: "am", -5000..5000, frequency 10000) joined to a receiver.
    std::unique_ptr<KiwiContainerControl> connectedPanel(int k, ReceiverWire& wire) {
        // The panel is built first, started with the mode last stored for k, and only then
        // attached to the wire. Tests compare the wire's frames with exactly what their own edits
        // send, so nothing sent while starting shows up in those lists.
        auto panel = std::make_unique<KiwiContainerControl>(k);
        panel->init(record(k).prefsLastMode);
        wire.attach(*panel);
        return panel;
    }

    // A wheel turn of `notches` over a widget, as the window system delivers it.
    static bool wheel(QWidget* widget, int notches) {
        // The positions (5, 5) fall inside any of the small widgets used. The pixel delta is empty
        // and the angle delta is vertical; 120 is one notch in Qt's eighths of a degree, so
        // notches = 3 gives 360. The returned flag tells whether the widget accepted the event.
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
        return event.isAccepted();
    }
};

// Passed to ReceiverWire::aim to build the waterfall frames expected from a panel left at the
// default 10000 kHz.
const QString kFreqAim = "5588305"; // the waterfall start for 10000 kHz

} // namespace

// Switching from "am" to "usb" (index 3) sends the modulation after each cut is loaded into its
// field, and once more at the end. Low cut 100 goes out with the old high cut 5000, then high cut
// 2700. The AGC values match the defaults, so no AGC frame is sent between them.
TEST_F(PanelHandlers, ModeSwitchWithTheDefaultsSendsThreeModulationsEachWithItsWaterfall) {
    ReceiverWire wire;
    auto panel = connectedPanel(1, wire);
    const ModeSettingsClass before = record(1);

    // Only the mode popup changes here; every frame below comes from its change handler.
    panel->PopupMenuMode->setCurrentIndex(3); // am -> usb: both cuts differ, the AGC values do not

    EXPECT_EQ(wire.audioFrames(*panel), (QStringList{"SET mod=usb low_cut=100 high_cut=5000 freq=10000",
                                                     "SET mod=usb low_cut=100 high_cut=2700 freq=10000",
                                                     "SET mod=usb low_cut=100 high_cut=2700 freq=10000"}));
    const QStringList aim = ReceiverWire::aim(kFreqAim);
    EXPECT_EQ(wire.waterfallFrames(*panel), aim + aim + aim);
    // The new mode index is stored, yet the per-mode cut arrays keep their old contents: loading a
    // mode reads them but never writes them back.
    EXPECT_EQ(record(1).prefsLastMode, 3);
    // The switch wrote nothing into the new mode's entries.
    EXPECT_EQ(record(1).lowCut, before.lowCut);
    EXPECT_EQ(record(1).hiCut, before.hiCut);
    // After the load the panel may store again, and lowCut/hiCut hold the values last sent, not
    // the values last typed.
    EXPECT_TRUE(panel->okToSave);
    EXPECT_EQ(panel->lowCut, 100);
    EXPECT_EQ(panel->hiCut, 2700);
}

// With all six AGC values of mode 3 set apart from the defaults, the load sends one frame per
// changed control. Two cut frames are followed by six AGC frames (agc, hang, thresh, slope, decay,
// manGain), each adding one new value to the one before it, and then the final modulation frame,
// nine in all.
TEST_F(PanelHandlers, ModeSwitchWithEveryValueDifferentSendsTheNineSteps) {
    ModeSettingsClass& r = record(2);
    r.agc[3] = false;
    r.hang[3] = true;
    r.threshold[3] = -90;
    r.slope[3] = 3.7;
    r.decay[3] = 250;
    r.manualGain[3] = 80;
    // A copy taken before the panel exists, so the cut arrays can be checked as untouched after
    // the switch.
    const ModeSettingsClass before = r;
    ReceiverWire wire;
    auto panel = connectedPanel(2, wire);

    panel->PopupMenuMode->setCurrentIndex(3);

    EXPECT_EQ(wire.audioFrames(*panel), (QStringList{
                                            "SET mod=usb low_cut=100 high_cut=5000 freq=10000",
                                            "SET mod=usb low_cut=100 high_cut=2700 freq=10000",
                                            "SET agc=0 hang=0 thresh=-130 slope=6 decay=1000 manGain=50",
                                            "SET agc=0 hang=1 thresh=-130 slope=6 decay=1000 manGain=50",
                                            "SET agc=0 hang=1 thresh=-90 slope=6 decay=1000 manGain=50",
                                            "SET agc=0 hang=1 thresh=-90 slope=3 decay=1000 manGain=50",
                                            "SET agc=0 hang=1 thresh=-90 slope=3 decay=250 manGain=50",
                                            "SET agc=0 hang=1 thresh=-90 slope=3 decay=250 manGain=80",
                                            "SET mod=usb low_cut=100 high_cut=2700 freq=10000",
                                        }));
    // There are three modulation frames, as in the test above, each with its waterfall frames;
    // this checks only the total count.
    EXPECT_EQ(wire.waterfallFrames(*panel).size(), 12);
    // The slider holds integers, so 3.7 goes out as slope=3. Because the load does not store, the
    // record still holds 3.7 until a later edit stores the panel's values.
    EXPECT_EQ(r.slope[3], 3.7) << "values sent half-way through the load are never stored";
    EXPECT_EQ(r.lowCut, before.lowCut);
    EXPECT_EQ(panel->LabelAgcThreshold->text(), "Threshold -90 dB");
    EXPECT_EQ(panel->LabelAgcSlope->text(), "Slope 3 dB");
    EXPECT_EQ(panel->LabelAgcDecay->text(), "Decay 250 ms");
    EXPECT_EQ(panel->LabelAgcManualGain->text(), "Manual Gain 80 dB");

    // After the switch one slider stores all eight values under the new mode.
    panel->SliderAgcManualGain->setValue(81);
    EXPECT_EQ(r.manualGain[3], 81);
    EXPECT_EQ(r.slope[3], 3.0);
    EXPECT_EQ(r.hang[3], true);
    EXPECT_EQ(r.lowCut[3], 100);
    // Away and back shows what was last stored.
    panel->PopupMenuMode->setCurrentIndex(0);
    // Mode 0 still has its default manual gain of 50, and going back to mode 3 shows the 81 stored
    // above.
    EXPECT_EQ(panel->SliderAgcManualGain->value(), 50);
    panel->PopupMenuMode->setCurrentIndex(3);
    EXPECT_EQ(panel->SliderAgcManualGain->value(), 81);
    EXPECT_EQ(panel->SliderAgcSlope->value(), 3);
}

// Without a wire, the mode handler still fills the cut fields and stores the mode index. The tuned
// and sent fields stay 0, because they are written only when a frame goes out.
TEST_F(PanelHandlers, ModeSwitchBeforeAnyConnectChangesControlsAndRecordOnly) {
    KiwiContainerControl panel(3);
    panel.init(0);
    panel.PopupMenuMode->setCurrentIndex(2);
    EXPECT_EQ(panel.TextFieldLowCut->text(), "-2700");
    EXPECT_EQ(panel.TextFieldHighCut->text(), "-100");
    EXPECT_EQ(record(3).prefsLastMode, 2);
    // Nothing was sent, so nothing was recorded as sent.
    EXPECT_EQ(panel.lowCut, 0);
    EXPECT_EQ(panel.hiCut, 0);
    EXPECT_EQ(panel.tunedFreq, 0.0);
    EXPECT_EQ(panel.waterfallStartFreq, 0.0);
}

TEST_F(PanelHandlers, EachEditSendsItsCommandAndStoresItsValue) {
    // One row per control: the edit made, the audio and waterfall frames it must send, and a check
    // on the panel and its record afterwards.
    struct Case {
        const char* name;
        std::function<void(KiwiContainerControl&)> edit;
        QStringList audio;
        QStringList waterfall;
        std::function<void(const KiwiContainerControl&, const ModeSettingsClass&)> check;
    };
    const QStringList aim = ReceiverWire::aim(kFreqAim);
    const std::vector<Case> cases = {
        {"AGC box cleared",
         [](auto& p) { p.CheckBoxAgc->setChecked(false); },
         {"SET agc=0 hang=0 thresh=-130 slope=6 decay=1000 manGain=50"},
         {},
         [](auto&, auto& r) { EXPECT_FALSE(r.agc[0]); }},
        {"Hang box ticked",
         [](auto& p) { p.CheckBoxHang->setChecked(true); },
         {"SET agc=1 hang=1 thresh=-130 slope=6 decay=1000 manGain=50"},
         {},
         [](auto&, auto& r) { EXPECT_TRUE(r.hang[0]); }},
        {"threshold",
         [](auto& p) { p.SliderAgcThreshold->setValue(-77); },
         {"SET agc=1 hang=0 thresh=-77 slope=6 decay=1000 manGain=50"},
         {},
         [](auto& p, auto& r) {
             EXPECT_EQ(p.LabelAgcThreshold->text(), "Threshold -77 dB");
             EXPECT_EQ(r.threshold[0], -77);
         }},
        {"slope",
         [](auto& p) { p.SliderAgcSlope->setValue(2); },
         {"SET agc=1 hang=0 thresh=-130 slope=2 decay=1000 manGain=50"},
         {},
         [](auto& p, auto& r) {
             EXPECT_EQ(p.LabelAgcSlope->text(), "Slope 2 dB");
             EXPECT_EQ(r.slope[0], 2.0);
         }},
        {"decay",
         [](auto& p) { p.SliderAgcDecay->setValue(250); },
         {"SET agc=1 hang=0 thresh=-130 slope=6 decay=250 manGain=50"},
         {},
         [](auto& p, auto& r) {
             EXPECT_EQ(p.LabelAgcDecay->text(), "Decay 250 ms");
             EXPECT_EQ(r.decay[0], 250);
         }},
        {"manual gain",
         [](auto& p) { p.SliderAgcManualGain->setValue(0); },
         {"SET agc=1 hang=0 thresh=-130 slope=6 decay=1000 manGain=0"},
         {},
         [](auto& p, auto& r) {
             EXPECT_EQ(p.LabelAgcManualGain->text(), "Manual Gain 0 dB");
             EXPECT_EQ(r.manualGain[0], 0);
         }},
        {"low cut with a fraction",
         [](auto& p) { p.TextFieldLowCut->setText("-2500.9"); },
         {"SET mod=am low_cut=-2500 high_cut=5000 freq=10000"},
         aim,
         [](auto& p, auto& r) {
             EXPECT_EQ(r.lowCut[0], -2500);
             EXPECT_EQ(p.lowCut, -2500);
         }},
        {"high cut without a number",
         [](auto& p) { p.TextFieldHighCut->setText("x"); },
         {"SET mod=am low_cut=-5000 high_cut=0 freq=10000"},
         aim,
         [](auto&, auto& r) { EXPECT_EQ(r.hiCut[0], 0); }},
        {"frequency with a fraction",
         [](auto& p) {
             // The record is set to 1 while the field still shows -5000. Seeing -5000 afterwards
             // proves that a frequency edit stores every per-mode value again from the controls.
             app().settings(p.kiwiNum).lowCut[0] = 1; // the field still shows -5000
             p.TextFieldFreq->setText("7150.5");
         },
         {"SET mod=am low_cut=-5000 high_cut=5000 freq=7150.5"},
         ReceiverWire::aim("3994750"),
         [](auto& p, auto& r) {
             EXPECT_EQ(r.prefsLastFreq, 7150.5);
             EXPECT_EQ(p.tunedFreq, 7150.5);
             // 7150.5 - 7.328 = 7143.172: the waterfall's left edge sits 7.328 kHz below the tuned
             // frequency at the default span, the same offset the span test scales by 32/30.
             EXPECT_NEAR(p.waterfallStartFreq, 7143.172, 1e-9);
             EXPECT_EQ(r.lowCut[0], -5000) << "the mode's eight values are stored again";
         }},
        {"frequency of 30 MHz",
         [](auto& p) { p.TextFieldFreq->setText("30000"); },
         {"SET mod=am low_cut=-5000 high_cut=5000 freq=30000"},
         ReceiverWire::aim("16773112"),
         [](auto&, auto& r) { EXPECT_EQ(r.prefsLastFreq, 30000.0); }},
        // The receiver refuses a modulation it cannot read: the number the text starts with goes out.
        {"frequency text with a tail",
         [](auto& p) { p.TextFieldFreq->setText("1280 kHz"); },
         {"SET mod=am low_cut=-5000 high_cut=5000 freq=1280"},
         ReceiverWire::aim("711730"),
         [](auto&, auto& r) { EXPECT_EQ(r.prefsLastFreq, 1280.0); }},
        {"frequency text without a number",
         [](auto& p) { p.TextFieldFreq->setText("abc"); },
         {"SET mod=am low_cut=-5000 high_cut=5000 freq=0"},
         ReceiverWire::aim("-4098"),
         [](auto&, auto& r) { EXPECT_EQ(r.prefsLastFreq, 0.0); }},
        {"squelch level",
         [](auto& p) { p.SliderSquelch->setValue(21); },
         {"SET squelch=21 param=0"},
         {},
         [](auto& p, auto& r) {
             EXPECT_EQ(p.LabelSquelch->text(), "Squelch 21 dB");
             EXPECT_EQ(r.prefsSquelch, 21);
         }},
        {"squelch time 0.5 sec",
         [](auto& p) { p.PopupMenuSquelchTime->setCurrentIndex(2); },
         {"SET squelch=0 param=0.5"},
         {},
         [](auto&, auto& r) { EXPECT_EQ(r.prefsSquelchTime, 2); }},
        {"squelch time 1 sec with the level at 21",
         [](auto& p) {
             // The level is set first, so the time change sends squelch=21. The level's own frame
             // shows param=0 because the time is still at index 0.
             p.SliderSquelch->setValue(21);
             p.PopupMenuSquelchTime->setCurrentIndex(3);
         },
         {"SET squelch=21 param=0", "SET squelch=21 param=1"},
         {},
         [](auto&, auto& r) { EXPECT_EQ(r.prefsSquelchTime, 3); }},
        {"de-emphasis 75 us",
         [](auto& p) { p.PopupMenuDeEmphasis->setCurrentIndex(1); },
         {"SET de_emp=1"},
         {},
         [](auto&, auto&) {}},
        {"name",
         [](auto& p) { p.TextFieldIdentity->setText("John Smith"); },
         {},
         {},
         [](auto&, auto& r) { EXPECT_EQ(r.prefsUserName, "John Smith"); }},
        {"location",
         [](auto& p) { p.TextFieldGeoLocation->setText("Paris"); },
         {},
         {},
         [](auto&, auto& r) { EXPECT_EQ(r.prefsUserQTH, "Paris"); }},
        {"port with a tail",
         [](auto& p) { p.TextFieldPort->setText("8074/"); },
         {},
         {},
         [](auto&, auto& r) { EXPECT_EQ(r.prefsLastPort, 8074); }},
        {"address",
         [](auto& p) { p.TextFieldAddress->setText("kiwi.example"); },
         {},
         {},
         [](auto&, auto& r) { EXPECT_EQ(r.prefsLastURL, "kiwi.example"); }},
        {"waterfall gain",
         [](auto& p) { p.SliderWaterfallGain->setValue(222); },
         {},
         {},
         [](auto& p, auto& r) {
             EXPECT_DOUBLE_EQ(p.waterfallGain, 2.22);
             EXPECT_EQ(p.LabelWaterfallGain->text(), "Waterfall Gain: 2.22");
             EXPECT_EQ(r.prefsWaterfallGain, 222);
         }},
        {"waterfall minimum",
         [](auto& p) { p.SliderWaterfallMinDb->setValue(137); },
         {},
         {},
         [](auto& p, auto& r) {
             EXPECT_EQ(p.waterfallOffsetDb, 63);
             EXPECT_EQ(p.LabelWaterfallMinDb->text(), "Waterfall min -57 db");
             EXPECT_EQ(r.prefsWaterfallOffset, 137);
         }},
    };
    // Records 10 and up keep the rows apart. Each row gets a new wire and panel, so frames and
    // stored values never carry over from the row before.
    int k = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverWire wire;
        auto panel = connectedPanel(k, wire);
        // A copy of the whole record, used only by the de-emphasis row to show that its edit
        // changed nothing stored.
        const ModeSettingsClass before = record(k);
        c.edit(*panel);
        EXPECT_EQ(wire.audioFrames(*panel), c.audio);
        EXPECT_EQ(wire.waterfallFrames(*panel), c.waterfall);
        c.check(*panel, record(k));
        // Only this row checks the whole record; its check function above has nothing to look at.
        if (QString(c.name) == "de-emphasis 75 us") {
            EXPECT_EQ(record(k), before) << "the de-emphasis is stored nowhere";
        }
        ++k;
    }
}

// Typing a name or location sends nothing. Each sender called by hand here adds its frames in call
// order: the audio-OK call alone sends five frames. The name and location go out percent-encoded
// (a space as %20, a comma as %2C), and the authorization goes to the waterfall connection, not
// the audio one.
TEST_F(PanelHandlers, TheConnectionStartBatchAndTheUnusedSenders) {
    ReceiverWire wire;
    auto panel = connectedPanel(4, wire);
    panel->TextFieldIdentity->setText("John Smith");
    panel->TextFieldGeoLocation->setText("Paris, FR");
    EXPECT_TRUE(wire.audioFrames(*panel).isEmpty()) << "name and location go out only at the start";

    panel->SendSetAudioOK();
    panel->SendSetIdentity(panel->TextFieldIdentity->text());
    panel->SendSetGeoLocation(panel->TextFieldGeoLocation->text());
    panel->SendSetAuthorization(panel->waterfallWebsocket);
    panel->SendSetBrowser();
    panel->SetMute(true);
    panel->SetMute(false);
    EXPECT_EQ(wire.audioFrames(*panel),
              (QStringList{"SET AR OK in=12000 out=44100", "SET genattn=0", "SET gen=0 mix=-1",
                           "SET squelch=0 param=0", "SET compression=0", "SET ident_user=John%20Smith",
                           "SET geoloc=Paris%2C%20FR", "SET browser=Mozilla", "SET mute=1", "SET mute=0"}));
    EXPECT_EQ(wire.waterfallFrames(*panel), QStringList{"SET auth t=kiwi p=#"});
}

TEST_F(PanelHandlers, TheWaterfallFollowsTheReceiversAnnouncedSpan) {
    ReceiverWire wire;
    auto panel = connectedPanel(5, wire);
    // Setting the span field by hand stands in for a receiver's announcement; the next frequency
    // edit is computed from it.
    panel->waterfallSpanHz = 32000000.0; // a receiver announcing 32 MHz
    panel->TextFieldFreq->setText("7200");
    // The left edge lies 7.328 x 32/30 kHz below the centre; one start unit is 32 MHz / 2^24.
    EXPECT_NEAR(panel->waterfallStartFreq, 7200 - 7.328 * 32 / 30, 1e-9);
    EXPECT_EQ(wire.waterfallFrames(*panel), ReceiverWire::aim("3770774"));
}

TEST_F(PanelHandlers, AddressFieldTakesApartHostAndPort) {
    struct Case {
        QString typed;
        QString field;
        QString portField;
        QString storedUrl;
        int64_t storedPort;
    };
    // 7 + 201 characters put the colon past the first 200 characters the handler looks at, so this
    // address is kept whole.
    const QString longHost = "http://" + QString(201, 'a') + ":8073";
    const std::vector<Case> cases = {
        {"http://kiwi.example:8073/", "kiwi.example", "8073", "kiwi.example", 8073},
        {"http://kiwi.example", "http://kiwi.example", "8073", "http://kiwi.example", 8073},
        {"http://a:1:2", "http://a:1:2", "8073", "http://a:1:2", 8073},
        {"https://a:8073", "https://a:8073", "8073", "https://a:8073", 8073},
        {"a:8073", "a:8073", "8073", "a:8073", 8073},
        {"http://a:80.9", "a", "80.9", "a", 80},
        {"http://a:9999x", "a", "9999", "a", 9999},
        // A colon typed before the port's digits keeps the text as it is.
        {"http://kiwi.example:", "http://kiwi.example:", "8073", "http://kiwi.example:", 8073},
        // The colon lies beyond the 200 characters looked at.
        {longHost, longHost, "8073", longHost, 8073},
    };
    // Records 20 to 29 hold the ten cases; record 40 below is kept apart from them.
    int k = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.left(40).toStdString());
        KiwiContainerControl panel(k);
        panel.init(0);
        panel.TextFieldAddress->setText(c.typed);
        EXPECT_EQ(panel.TextFieldAddress->text(), c.field);
        EXPECT_EQ(panel.TextFieldPort->text(), c.portField);
        EXPECT_EQ(record(k).prefsLastURL, c.storedUrl);
        EXPECT_EQ(record(k).prefsLastPort, c.storedPort);
        ++k;
    }

    // A stored "http://host:port" is taken apart at start-up; the port from the address wins.
    record(40).prefsLastURL = "http://kiwi.example:8074";
    record(40).prefsLastPort = 8073;
    KiwiContainerControl started(40);
    started.init(0);
    EXPECT_EQ(started.TextFieldAddress->text(), "kiwi.example");
    EXPECT_EQ(started.TextFieldPort->text(), "8074");
    EXPECT_EQ(record(40).prefsLastPort, 8074);
}

// Typed text is stored as it stands on each keystroke and split only when editing ends. That
// happens on Enter, on focus moving away, or on Connect. Pasted text is split at once.
TEST_F(PanelHandlers, TypedAddressIsSplitWhenItsEditingEndsPastedOneAtOnce) {
    const QString typed = "http://127.0.0.1:18073/";
    struct Case {
        const char* name;
        std::function<void(KiwiContainerControl&)> endEditing;
    };
    const std::vector<Case> cases = {
        {"Enter", [](KiwiContainerControl& p) { QTest::keyClick(p.TextFieldAddress, Qt::Key_Return); }},
        {"leaving the field", [](KiwiContainerControl& p) { p.TextFieldPort->setFocus(); }},
        {"Connect", [](KiwiContainerControl& p) { p.PushButtonConnect_Action(); }},
    };
    int k = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KiwiContainerControl panel(k);
        panel.init(0);
        // The panel must be shown and active for keyboard focus to move, which the "leaving the
        // field" case relies on.
        panel.show();
        QApplication::setActiveWindow(&panel);
        panel.TextFieldAddress->setFocus();
        QTest::keyClicks(panel.TextFieldAddress, typed);
        // Splitting mid-typing would break the text at the first colon, after "http".
        EXPECT_EQ(panel.TextFieldAddress->text(), typed) << "never split while it is typed";
        EXPECT_EQ(panel.TextFieldPort->text(), "8073");
        EXPECT_EQ(record(k).prefsLastURL, typed);
        c.endEditing(panel);
        EXPECT_EQ(panel.TextFieldAddress->text(), "127.0.0.1");
        EXPECT_EQ(panel.TextFieldPort->text(), "18073");
        EXPECT_EQ(record(k).prefsLastURL, "127.0.0.1");
        EXPECT_EQ(record(k).prefsLastPort, 18073);
        ++k;
    }

    // Pasted, the same text is taken apart at once, also over a selection and in the middle of
    // typing.
    KiwiContainerControl panel(k);
    panel.init(0);
    panel.TextFieldAddress->setText("old.example");
    panel.TextFieldAddress->selectAll();
    QGuiApplication::clipboard()->setText(typed);
    QTest::keyClick(panel.TextFieldAddress, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(panel.TextFieldAddress->text(), "127.0.0.1");
    EXPECT_EQ(panel.TextFieldPort->text(), "18073");
    QTest::keyClicks(panel.TextFieldAddress, "x");
    panel.TextFieldAddress->clear();
    QTest::keyClicks(panel.TextFieldAddress, "http://");
    QGuiApplication::clipboard()->setText("kiwi.example:8074");
    QTest::keyClick(panel.TextFieldAddress, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(panel.TextFieldAddress->text(), "kiwi.example");
    EXPECT_EQ(panel.TextFieldPort->text(), "8074");
}

// Each wheel notch steps the frequency by 1 (980 + 3 notches = 983) and a cut by 10 (-2500 + 2
// notches = -2480). An empty cut is taken as 0, so one notch gives 10. A fraction in the frequency
// is kept: 7000.25 becomes 7001.25.
TEST_F(PanelHandlers, WheelStepsFrequencyAndCuts) {
    ReceiverWire wire;
    auto panel = connectedPanel(6, wire);
    panel->TextFieldFreq->setText("980");
    // Clears the frames sent by setting the frequency above, so only the wheel's frames are
    // compared.
    wire.reset(*panel);

    wheel(panel->TextFieldFreq, 3);
    EXPECT_EQ(panel->TextFieldFreq->text(), "983");
    EXPECT_EQ(wire.audioFrames(*panel), QStringList{"SET mod=am low_cut=-5000 high_cut=5000 freq=983"});
    EXPECT_EQ(wire.waterfallFrames(*panel), ReceiverWire::aim("545635"));
    EXPECT_EQ(record(6).prefsLastFreq, 983.0);
    wheel(panel->TextFieldFreq, -1);
    EXPECT_EQ(panel->TextFieldFreq->text(), "982");

    panel->TextFieldLowCut->setText("-2500");
    wheel(panel->TextFieldLowCut, 2);
    EXPECT_EQ(panel->TextFieldLowCut->text(), "-2480");
    EXPECT_EQ(record(6).lowCut[0], -2480);
    panel->TextFieldHighCut->setText("");
    wheel(panel->TextFieldHighCut, 1);
    EXPECT_EQ(panel->TextFieldHighCut->text(), "10");
    EXPECT_EQ(record(6).hiCut[0], 10);
    panel->TextFieldFreq->setText("7000.25");
    wheel(panel->TextFieldFreq, 1);
    EXPECT_EQ(panel->TextFieldFreq->text(), "7001.25");
}

// There is no wait for editing to end: "9", "98" and "980" each retune and send a modulation frame
// and a waterfall aim.
TEST_F(PanelHandlers, EveryKeystrokeInTheFrequencyFieldRetunes) {
    ReceiverWire wire;
    auto panel = connectedPanel(9, wire);
    // Clearing the field sends its own retune; the reset throws that frame away before the
    // keystrokes.
    panel->TextFieldFreq->clear();
    wire.reset(*panel);
    QTest::keyClicks(panel->TextFieldFreq, "980");
    EXPECT_EQ(wire.audioFrames(*panel), (QStringList{"SET mod=am low_cut=-5000 high_cut=5000 freq=9",
                                                     "SET mod=am low_cut=-5000 high_cut=5000 freq=98",
                                                     "SET mod=am low_cut=-5000 high_cut=5000 freq=980"}));
    EXPECT_EQ(wire.waterfallFrames(*panel),
              ReceiverWire::aim("935") + ReceiverWire::aim("50707") + ReceiverWire::aim("543957"));
    EXPECT_EQ(record(9).prefsLastFreq, 980.0);
}

// Three notches move the volume slider from 500 to 503, once, and the event is accepted so the
// slider does not also move by itself. The sound layer sees a single Volume call and the record
// stores 503.
TEST_F(PanelHandlers, VolumeWheelMovesTheSliderOnceAndConsumesTheEvent) {
    KiwiContainerControl panel(7);
    panel.init(0);
    panel.OutputVolumeSlider->setValue(500);
    // Drops the Volume call made by setValue(500), so only the wheel's call is counted.
    sound.fake.calls.clear();

    wheel(panel.OutputVolumeSlider, 3);
    EXPECT_EQ(panel.OutputVolumeSlider->value(), 503) << "the slider does not move a second time by itself";
    EXPECT_EQ(sound.fake.callsStartingWith("Volume"), QStringList{"Volume(7,2.012)"});
    EXPECT_EQ(record(7).prefsLastVolume, 503);

    panel.OutputVolumeSlider->setValue(999);
    wheel(panel.OutputVolumeSlider, 3);
    // 999 + 3 stops at the slider's maximum of 1000.
    EXPECT_EQ(panel.OutputVolumeSlider->value(), 1000) << "held to the slider's range";
}

// The check boxes store their flags directly. Play-thru stores 1 or 0, and networking also starts
// or stops the repeating Timer4. The dead-space field is read as a number, with text that is not a
// number giving 0. The delay field is read as its integer part, and values above 511999 are held
// at 511999, even one too large for 64 bits. A negative value such as -5 is kept as typed.
TEST_F(PanelHandlers, SwitchesStoreAndDelayStaysInsideTheRing) {
    KiwiContainerControl panel(8);
    panel.init(0);
    ModeSettingsClass& r = record(8);

    panel.CheckBoxReconnect->setChecked(true);
    panel.CheckBoxRollover->setChecked(true);
    panel.CheckBoxUpdateWaterfall->setChecked(false);
    EXPECT_TRUE(r.prefsReconnect);
    EXPECT_TRUE(r.prefsRollover);
    EXPECT_FALSE(r.prefsUpdateWaterfall);

    panel.CheckBoxPlayThru->setChecked(true);
    EXPECT_EQ(r.prefsPlayThru, 1);
    panel.CheckBoxPlayThru->setChecked(false);
    EXPECT_EQ(r.prefsPlayThru, 0);

    panel.CheckBoxNetwork->setChecked(true);
    EXPECT_TRUE(r.prefsUseNetworking);
    EXPECT_TRUE(panel.Timer4->isActive());
    EXPECT_FALSE(panel.Timer4->isSingleShot());
    panel.CheckBoxNetwork->setChecked(false);
    EXPECT_FALSE(r.prefsUseNetworking);
    EXPECT_FALSE(panel.Timer4->isActive());

    for (auto [text, seconds] :
         std::vector<std::pair<const char*, double>>{{"1.5", 1.5}, {"abc", 0.0}, {"7", 7.0}}) {
        panel.TextFieldSquelchedDeadSpace->setText(text);
        EXPECT_EQ(r.prefsSquelchedDeadSpace, seconds) << text;
    }
    for (auto [text, samples] :
         std::vector<std::pair<const char*, int64_t>>{{"12000.9", 12000},
                                                      {"-5", -5},
                                                      {"abc", 0},
                                                      {"511999", 511999},
                                                      {"600000", 511999},
                                                      {"99999999999999999999999", 511999}}) {
        panel.TextFieldDelaySamples->setText(text);
        // The delay is read back from the panel's delay line, not from the record, because the
        // clamp is applied there.
        EXPECT_EQ(panel.soundDelayLine.delay(), samples) << text;
    }
}
