/*
 * Tests one KiwiContainerControl panel on its own: its widgets' layout and initial values checked
 * against the kControls table, the Tab focus order, how fractional wheel steps add up, and how the
 * notice line stacks and clears notices. The fixture creates the settings records before each
 * test. Each test builds its own panel on the stack. Only the wheel test calls init(0); the others
 * test a panel just after construction.
 */
#include "AppFixture.h"
#include "panel/WaterfallClass.h"
#include "platform/ReceiverSocket.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QWheelEvent>

using namespace vp;
using namespace vp::test;

namespace {

class PanelControls : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The base SetUp runs first, so makeRecords acts on the application the base fixture has
        // already set up.
        makeRecords();
    }
};

// Kind decides which widget class a table row is cast to and which Control fields are compared for
// it.
enum Kind { Label, Field, Popup, Slider, Check, Button, Progress, Canvas };

// One expected widget. name must match the widget's objectName, because the test finds it with
// findChild.
struct Control {
    const char* name;
    Kind kind;
    QRect geometry;
    // Popup rows use this for their rows joined by "|"; an empty string means the popup has no
    // rows at all.
    const char* text; // caption or text; rows joined by "|" for popups
    // minimum, maximum and value are read for sliders; popups read only value, as the current
    // index, where -1 means nothing is selected. Progress rows carry 0 and 1300, but the test
    // checks those limits directly.
    int minimum = 0, maximum = 0, value = 0;
    // Read only for Check rows; the AGC box is the one row that starts ticked.
    bool ticked = false;
};

// Rows run top to bottom in the panel's visual rows. The test asserts there are 56 of them, so a
// widget added to the panel needs a row here and an updated count.
const Control kControls[] = {
    {"Label5", Label, {1, 3, 49, 20}, "Name:"},
    {"TextFieldIdentity", Field, {62, 2, 102, 22}, ""},
    {"TextFieldGeoLocation", Field, {172, 2, 213, 22}, ""},
    {"Label7", Label, {404, 3, 59, 20}, "Pre-Emp:"},
    {"PopupMenuDeEmphasis", Popup, {472, 2, 80, 20}, "Off|75 us|50 us", 0, 0, 0},
    {"Label6", Label, {568, 3, 89, 20}, "Audio Device:"},
    {"SoundOutputPopupMenu", Popup, {661, 2, 196, 20}, "", 0, 0, -1},
    {"OutputVolumeSlider", Slider, {869, 3, 100, 23}, "", 0, 1000, 1000},
    {"CheckBoxMute", Check, {981, 3, 58, 20}, "Mute"},
    {"TextFieldAddress", Field, {1, 39, 183, 22}, ""},
    {"TextFieldPort", Field, {196, 37, 52, 22}, "8073"},
    {"PushButtonConnect", Button, {254, 38, 80, 20}, "Connect"},
    {"PushButtonDisconnect", Button, {346, 38, 91, 20}, "Disconnect"},
    {"PopupMenuKiwiList", Popup, {457, 39, 399, 20}, "", 0, 0, -1},
    {"CheckBoxReconnect", Check, {859, 40, 93, 20}, "Reconnect"},
    {"CheckBoxRollover", Check, {965, 40, 75, 20}, "Rollover"},
    {"PopupMenuMode", Popup, {1, 72, 80, 20}, "am|amn|lsb|usb|cw|cwn|nbfm|lsn|usn|sam|sal|sau", 0, 0, 0},
    {"TextFieldFreq", Field, {99, 71, 80, 22}, "1280"},
    {"Label1", Label, {191, 72, 35, 20}, "kHz"},
    {"Label2", Label, {255, 72, 58, 20}, "IF Filter:"},
    {"TextFieldLowCut", Field, {334, 71, 80, 22}, "-2500"},
    {"Label4", Label, {423, 72, 20, 20}, "-"},
    {"TextFieldHighCut", Field, {441, 71, 80, 22}, ""},
    {"Label3", Label, {540, 73, 30, 20}, "Hz"},
    {"ProgressBarSmeter", Progress, {601, 73, 215, 20}, "", 0, 1300, 0},
    {"LabelSmeter", Label, {843, 72, 182, 20}, "-"},
    {"CheckBoxAgc", Check, {1, 105, 58, 20}, "AGC", 0, 0, 0, true},
    {"SliderAgcThreshold", Slider, {74, 106, 100, 23}, "", -130, 0, -77},
    {"LabelAgcThreshold", Label, {189, 105, 133, 20}, "Untitled"},
    {"SliderAgcDecay", Slider, {345, 105, 100, 23}, "", 0, 5000, 0},
    {"LabelAgcDecay", Label, {457, 105, 132, 20}, "Untitled"},
    {"SliderSquelch", Slider, {564, 105, 100, 23}, "", 0, 40, 21},
    {"LabelSquelch", Label, {676, 105, 100, 20}, "Untitled"},
    {"PopupMenuSquelchTime", Popup, {788, 104, 80, 20}, "0 sec|0.2 sec|0.5 sec|1 sec|2 sec", 0, 0, 0},
    {"TextFieldSquelchedDeadSpace", Field, {875, 104, 44, 22}, ""},
    {"Label8", Label, {931, 104, 102, 20}, "Squelched dead"},
    {"CheckBoxHang", Check, {1, 137, 61, 20}, "Hang"},
    {"SliderAgcSlope", Slider, {74, 137, 100, 23}, "", 0, 10, 0},
    {"LabelAgcSlope", Label, {189, 137, 130, 20}, "Untitled"},
    {"SliderAgcManualGain", Slider, {345, 141, 100, 23}, "", 0, 120, 0},
    {"LabelAgcManualGain", Label, {457, 137, 132, 20}, "Untitled"},
    {"PushButtonRecord", Button, {664, 137, 125, 20}, "Start Recording"},
    {"LabelRecordingStatus", Label, {801, 137, 225, 20}, ""},
    {"CheckBoxNetwork", Check, {1, 169, 100, 20}, "Network"},
    {"LabelStreaming", Label, {113, 169, 100, 20}, "Streaming"},
    {"CheckBoxPlayThru", Check, {346, 169, 93, 20}, "Play-thru"},
    {"Label9", Label, {489, 169, 88, 20}, "Sample delay:"},
    {"TextFieldDelaySamples", Field, {582, 168, 80, 22}, ""},
    {"LabelNotice", Label, {672, 169, 361, 20}, ""},
    {"LabelStatus", Label, {1, 196, 420, 20}, "-"},
    {"SliderWaterfallGain", Slider, {441, 196, 100, 23}, "", 0, 500, 222},
    {"LabelWaterfallGain", Label, {553, 196, 124, 20}, "Untitled"},
    {"SliderWaterfallMinDb", Slider, {689, 196, 100, 23}, "", 137, 200, 200},
    {"LabelWaterfallMinDb", Label, {801, 196, 136, 20}, "Untitled"},
    {"CheckBoxUpdateWaterfall", Check, {953, 196, 80, 20}, "Update"},
    {"WaterfallCanvas", Canvas, {9, 228, 1024, 105}, ""},
};

} // namespace

TEST_F(PanelControls, AFreshPanelShowsTheLayoutAndHasDoneNothing) {
    // The slot-2 settings are copied before the panel is built, so the comparison at the end shows
    // that construction alone writes nothing to that record.
    const ModeSettingsClass before = application->settings(2);
    KiwiContainerControl panel(2);
    EXPECT_EQ(panel.size(), QSize(1040, 353));
    EXPECT_EQ(std::size(kControls), 56u);

    for (const Control& c : kControls) {
        SCOPED_TRACE(c.name);
        // Each widget must be a direct child of the panel, not nested in a container, or the
        // parentWidget check below fails.
        QWidget* widget = panel.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), &panel);
        EXPECT_EQ(widget->geometry(), c.geometry);
        // PopupMenuKiwiList is the only control that starts disabled.
        EXPECT_EQ(widget->isEnabled(), QString(c.name) != "PopupMenuKiwiList");
        switch (c.kind) {
        case Label:
            ASSERT_TRUE(qobject_cast<QLabel*>(widget));
            EXPECT_EQ(qobject_cast<QLabel*>(widget)->text(), c.text);
            break;
        case Field:
            ASSERT_TRUE(qobject_cast<QLineEdit*>(widget));
            EXPECT_EQ(qobject_cast<QLineEdit*>(widget)->text(), c.text);
            break;
        case Popup: {
            auto* popup = qobject_cast<QComboBox*>(widget);
            ASSERT_TRUE(popup);
            QStringList rows;
            for (int i = 0; i < popup->count(); ++i)
                rows << popup->itemText(i);
            EXPECT_EQ(rows.join('|'), c.text);
            // SoundOutputPopupMenu and PopupMenuKiwiList have no rows, so -1 is expected for them;
            // the other popups start on row 0.
            EXPECT_EQ(popup->currentIndex(), c.value);
            break;
        }
        case Slider: {
            auto* slider = qobject_cast<QSlider*>(widget);
            ASSERT_TRUE(slider);
            EXPECT_EQ(slider->minimum(), c.minimum);
            EXPECT_EQ(slider->maximum(), c.maximum);
            EXPECT_EQ(slider->value(), c.value);
            // Every slider shares these step sizes, whatever its range: for example, 0..40 for
            // squelch and -130..0 for the AGC threshold.
            EXPECT_EQ(slider->singleStep(), 1);
            EXPECT_EQ(slider->pageStep(), 20);
            break;
        }
        case Check:
            ASSERT_TRUE(qobject_cast<QCheckBox*>(widget));
            EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->text(), c.text);
            EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->isChecked(), c.ticked);
            break;
        case Button:
            ASSERT_TRUE(qobject_cast<QPushButton*>(widget));
            EXPECT_EQ(qobject_cast<QPushButton*>(widget)->text(), c.text);
            break;
        case Progress:
            ASSERT_TRUE(qobject_cast<QProgressBar*>(widget));
            EXPECT_EQ(qobject_cast<QProgressBar*>(widget)->maximum(), 1300);
            EXPECT_EQ(qobject_cast<QProgressBar*>(widget)->value(), 0);
            break;
        case Canvas:
            ASSERT_TRUE(qobject_cast<WaterfallClass*>(widget));
            // The canvas must hold a back-pointer to the panel that owns it.
            EXPECT_EQ(qobject_cast<WaterfallClass*>(widget)->TheParent, &panel);
            break;
        }
    }

    // The six controls without a visible part.
    EXPECT_EQ(panel.Timer1->interval(), 1000);
    EXPECT_FALSE(panel.Timer1->isActive());
    EXPECT_EQ(panel.Timer3->interval(), 100);
    // Timer3 is the only timer that is already running after construction.
    EXPECT_TRUE(panel.Timer3->isActive());
    EXPECT_EQ(panel.Timer4->interval(), 20);
    EXPECT_FALSE(panel.Timer4->isActive());
    // The sockets exist as objects, but none of them is bound or connected.
    EXPECT_EQ(panel.TCPSocketAudio->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(panel.TCPSocketWaterfall->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(panel.RxUDPSocket->state(), QAbstractSocket::UnconnectedState);

    // Opened, but nothing sent, stored or started.
    EXPECT_TRUE(panel.okForPopupsToRecordChanges);
    // okForPopupsToRecordChanges is already true here, while okToSave is still false.
    EXPECT_FALSE(panel.okToSave);
    EXPECT_EQ(panel.kiwiNum, 2);
    // This relies on ModeSettingsClass equality, comparing against the copy taken before
    // construction.
    EXPECT_EQ(application->settings(2), before);
    EXPECT_TRUE(sound.fake.calls.isEmpty());
    EXPECT_EQ(panel.waterfallGain, 0.0);
    EXPECT_EQ(panel.audioWebsocket, nullptr);
}

// Only consecutive pairs are compared, so the chain from CheckBoxMute back to the start is not
// checked.
TEST_F(PanelControls, FocusMovesInTheDesignedOrder) {
    KiwiContainerControl panel(0);
    const char* order[] = {
        "TextFieldIdentity",
        "TextFieldGeoLocation",
        "PopupMenuDeEmphasis",
        "SoundOutputPopupMenu",
        "OutputVolumeSlider",
        "TextFieldAddress",
        "TextFieldPort",
        "PushButtonConnect",
        "PushButtonDisconnect",
        "PopupMenuKiwiList",
        "CheckBoxReconnect",
        "CheckBoxRollover",
        "PopupMenuMode",
        "TextFieldFreq",
        "TextFieldLowCut",
        "TextFieldHighCut",
        "CheckBoxAgc",
        "SliderAgcThreshold",
        "SliderAgcDecay",
        "SliderSquelch",
        "PopupMenuSquelchTime",
        "CheckBoxHang",
        "SliderAgcSlope",
        "SliderAgcManualGain",
        "PushButtonRecord",
        "CheckBoxNetwork",
        "SliderWaterfallGain",
        "SliderWaterfallMinDb",
        "CheckBoxUpdateWaterfall",
        "TextFieldSquelchedDeadSpace",
        "CheckBoxPlayThru",
        "TextFieldDelaySamples",
        "CheckBoxMute",
    };
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget* from = panel.findChild<QWidget*>(order[i - 1]);
        QWidget* to = panel.findChild<QWidget*>(order[i]);
        ASSERT_TRUE(from && to);
        // Widgets without Tab focus, such as labels, the progress bar and the canvas, are skipped,
        // so only tab stops are compared. If the walk comes back to from, the loop ends and the
        // expectation fails.
        QWidget* next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, to) << order[i - 1] << " -> " << order[i];
    }
}

TEST_F(PanelControls, FineWheelStepsAddUpToWholeNotches) {
    KiwiContainerControl panel(1);
    panel.init(0);
    // Sends a vertical wheel event with angleDelta (0, angle); in Qt, one notch is 120 units.
    auto wheel = [](QWidget* target, int angle) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    const QString before = panel.TextFieldFreq->text();
    wheel(panel.TextFieldFreq, 40);
    wheel(panel.TextFieldFreq, 40);
    // After 40 + 40 = 80 units there is not yet a whole notch of 120, so the frequency has not
    // moved.
    EXPECT_EQ(panel.TextFieldFreq->text(), before) << "two thirds of a notch do not step yet";
    wheel(panel.TextFieldFreq, 40);
    // The third 40 brings the total to 120, one notch, which raises the frequency by exactly 1.
    EXPECT_EQ(panel.TextFieldFreq->text().toDouble(), before.toDouble() + 1);

    panel.OutputVolumeSlider->setValue(500);
    wheel(panel.OutputVolumeSlider, 60);
    wheel(panel.OutputVolumeSlider, 60);
    // 60 + 60 = 120 is one notch, so 500 becomes 501. Only the panel's own step of 1 is applied,
    // not the slider's built-in wheel scrolling.
    EXPECT_EQ(panel.OutputVolumeSlider->value(), 501) << "the slider itself never moves on its own";
}

// Each PanelNotice kind keeps at most one entry. The label shows the entries newest first, and the
// accessible description holds their longer details.
TEST_F(PanelControls, TheNoticeLineShowsTheLatestNoticeFirstAndEachUntilItIsCleared) {
    KiwiContainerControl panel(0);
    // The short text goes to the label; the detail goes to accessibleDescription.
    panel.ShowNotice(PanelNotice::SoundDevice, "Sound device \"USB\" cannot play", "Sound device \"USB\": busy");
    EXPECT_EQ(panel.LabelNotice->text(), "Sound device \"USB\" cannot play");
    EXPECT_EQ(panel.LabelNotice->accessibleDescription(), "Sound device \"USB\": busy");

    panel.ShowNotice(PanelNotice::ScheduleEntry, "Schedule entry not started");
    // The newer notice comes first: texts are joined with "; " on the label and details with a
    // newline in the description.
    EXPECT_EQ(panel.LabelNotice->text(), "Schedule entry not started; Sound device \"USB\" cannot play");
    EXPECT_EQ(panel.LabelNotice->accessibleDescription(),
              "Schedule entry not started\nSound device \"USB\": busy");

    // The same notice again is no news: it keeps its place.
    panel.ShowNotice(PanelNotice::SoundDevice, "Sound device \"USB\" cannot play", "Sound device \"USB\": busy");
    // Showing an existing kind again with the same text does not move it to the front.
    EXPECT_EQ(panel.LabelNotice->text(), "Schedule entry not started; Sound device \"USB\" cannot play");

    panel.ClearNotice(PanelNotice::ScheduleEntry);
    EXPECT_EQ(panel.LabelNotice->text(), "Sound device \"USB\" cannot play");
    // NoticeText returns an empty string for a kind that has been cleared.
    EXPECT_EQ(panel.NoticeText(PanelNotice::ScheduleEntry), "");
    panel.ClearNotice(PanelNotice::SoundDevice);
    EXPECT_EQ(panel.LabelNotice->text(), "");
    // Clearing the last notice empties both the label text and its tooltip.
    EXPECT_EQ(panel.LabelNotice->toolTip(), "");
}
