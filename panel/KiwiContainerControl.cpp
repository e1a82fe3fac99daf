/*
 * Builds one receiver panel: its sockets, timers and widgets, each placed at fixed layout values,
 * with every signal routed to a handler method of the panel. The constructor runs a set order: it
 * creates the controls, chains their keyboard tab order, then runs the open handlers. An event
 * filter on the volume slider, the sound-output menu and three frequency fields turns wheel
 * notches and mouse enter/leave into handler calls. The destructor removes the UDP link first and
 * silences the address field before the widgets go. record() gives the settings entry of this
 * panel's number, the same entry Window2 reads when it builds the panel.
 */
#include "panel/KiwiContainerControl.h"

#include "app/App.h"
#include "audio/PlayThroughStream.h"
#include "audio/UdpLink.h"
#include "panel/WaterfallClass.h"
#include "platform/ReceiverSocket.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUdpSocket>
#include <QWheelEvent>

namespace vp {

namespace {

// Sets the object name and geometry and returns the same pointer with its own type, so each maker
// below can go on to set type-specific properties.
template <class W> W* place(W* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// The range is set before the value because QSlider clamps a value into its current range:
// SliderAgcThreshold's -77, set against the default 0..99, would become 0 and stay 0 after
// setRange(-130, 0).
QSlider* makeSlider(QWidget* parent, const char* name, int x, int y, int w, int h, int minimum, int maximum,
                    int value) {
    auto* slider = place(new QSlider(Qt::Horizontal, parent), name, x, y, w, h);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setSingleStep(1);
    // A click in the track moves the slider by 20; an arrow key moves it by 1.
    slider->setPageStep(20);
    // With tracking on, valueChanged fires at each step of a drag, so the connected handler runs
    // many times during one drag, not once at release.
    slider->setTracking(true);
    slider->setTickPosition(QSlider::NoTicks);
    return slider;
}

// With an empty row list the box has no selection and currentIndex() is -1 until rows are added
// elsewhere.
QComboBox* makePopup(QWidget* parent, const char* name, int x, int y, int w, int h, const QStringList& rows) {
    auto* popup = place(new QComboBox(parent), name, x, y, w, h);
    popup->addItems(rows); // the first row is selected as the rows arrive
    return popup;
}

// The tick is set before any toggled handler is connected, so a box that starts ticked (AGC) runs
// no handler here.
QCheckBox* makeCheckBox(QWidget* parent, const char* name, int x, int y, int w, int h, const char* caption,
                        bool ticked = false) {
    auto* box = place(new QCheckBox(QString::fromLatin1(caption), parent), name, x, y, w, h);
    box->setChecked(ticked);
    return box;
}

// Every label of the panel is built here, so plain-text display applies to all of them.
QLabel* makeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
    auto* label = place(new QLabel(QString::fromLatin1(text), parent), name, x, y, w, h);
    label->setTextFormat(Qt::PlainText); // receiver texts are shown as they are, never as markup
    return label;
}

// Takes the same layout values as the other makers; only the widget type differs.
StatusLabel* makeStatusLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
    return place(new StatusLabel(QString::fromLatin1(text), parent), name, x, y, w, h);
}

// For a label whose text changes several times a second: Latin text is drawn from the font's
// own glyphs and advances without the shaping pass, which is most of the cost of drawing a short
// label. Kerning pairs are then not applied, so this suits only texts of digits and units
// (the S-meter's "-73.3 dBm 0 12345" draws pixel for pixel as it does shaped).
void drawsWithoutShaping(QLabel* label) {
    QFont font = label->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    label->setFont(font);
}

// No validator or input mask is set: any text reaches the field's textChanged handler.
QLineEdit* makeField(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
    auto* field = place(new QLineEdit(QString::fromLatin1(text), parent), name, x, y, w, h);
    return field;
}

// Both default flags are off, so the button is never the one a Return press activates for its
// window.
QPushButton* makeButton(QWidget* parent, const char* name, int x, int y, int w, int h, const char* caption) {
    auto* button = place(new QPushButton(QString::fromLatin1(caption), parent), name, x, y, w, h);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// A running timer starts here, before any timeout handler is connected; its first tick comes one
// period later, by which time createControls has connected it.
QTimer* makeTimer(QObject* parent, const char* name, int period, bool running) {
    auto* timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(period);
    if (running)
        timer->start();
    return timer;
}

int64_t socketErrorCode(QAbstractSocket::SocketError error) {
    // 102 is "connection lost": the peer closed or reset the connection. Other failures keep
    // Qt's own numbering, offset so that none of them reads as 102.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return 102;
    // Worked example: Qt numbers ConnectionRefusedError 0 and HostNotFoundError 2, giving 1000 and
    // 1002; RemoteHostClosedError (1) never reaches this line, so 1001 does not occur.
    return 1000 + static_cast<int64_t>(error);
}

} // namespace

// The number is the panel's tab index: 0 for the designed panel and 1 upward for those Window2
// adds; record() uses it to pick the settings entry.
KiwiContainerControl::KiwiContainerControl(int64_t number, QWidget* parent)
    : QWidget(parent), kiwiNum(number) {
    setObjectName(QStringLiteral("KiwiContainerControl"));
    // Window2 sets the designed panel to 350 high and every added panel to 1040 wide again after
    // this.
    resize(1040, 353);
    // The panel itself takes no focus, so tabbing moves only among the controls in
    // setTabOrderChain.
    setFocusPolicy(Qt::NoFocus);
    createControls();
    // The tab chain needs every control to exist, so it must follow createControls.
    setTabOrderChain();
    // The panel opens: its controls' open events first, then its own.
    PopupMenuMode_Open();
    // This is where the canvas's TheParent is set, so the canvas's mouse-downs reach
    // WaterfallCanvas_MouseDown only after this call.
    WaterfallCanvas_Open();
    Event_Open();
}

KiwiContainerControl::~KiwiContainerControl() {
    // The link goes before its socket: a port it holds passes to the lowest-numbered tab still
    // ticked.
    delete udpLink;
    udpLink = nullptr;
    // The widget destructor below takes the focus from a field that still holds it, and the
    // address field then reports the end of its editing: this panel is gone by then, so its
    // handler must not hear that.
    TextFieldAddress->disconnect(this);
}

// The entry lives in the app, not the panel, so it outlives the panel and is shared with code that
// calls app().settings with the same number.
ModeSettingsClass& KiwiContainerControl::record() const {
    return app().settings(kiwiNum);
}

void KiwiContainerControl::createControls() {
    // Each control takes its layout values first and gets its handlers afterwards, so that
    // creating a panel sends nothing, stores nothing and sets no field.
    TCPSocketAudio = new ReceiverSocket(this);
    TCPSocketAudio->setObjectName(QStringLiteral("TCPSocketAudio"));
    // Each handler is a lambda bound to this panel as context, so the connection ends when the
    // panel is destroyed.
    connect(TCPSocketAudio, &ReceiverSocket::connected, this, [this] { TCPSocketAudio_Connected(); });
    connect(TCPSocketAudio, &ReceiverSocket::readyRead, this, [this] { TCPSocketAudio_DataAvailable(); });
    connect(TCPSocketAudio, &ReceiverSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { TCPSocketAudio_Error(socketErrorCode(e)); });

    // One-second timer, created stopped; it ticks only once some handler starts it.
    Timer1 = makeTimer(this, "Timer1", 1000, false);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });

    // Unlike Timer1 and Timer4, this 100 ms timer runs from construction on, connected or not.
    Timer3 = makeTimer(this, "Timer3", 100, true);
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3_Action(); });

    TCPSocketWaterfall = new ReceiverSocket(this);
    TCPSocketWaterfall->setObjectName(QStringLiteral("TCPSocketWaterfall"));
    connect(TCPSocketWaterfall, &ReceiverSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { TCPSocketWaterfall_Error(socketErrorCode(e)); });
    connect(TCPSocketWaterfall, &ReceiverSocket::connected, this, [this] { TCPSocketWaterfall_Connected(); });
    connect(TCPSocketWaterfall, &ReceiverSocket::readyRead, this, [this] { TCPSocketWaterfall_DataAvailable(); });

    RxUDPSocket = new QUdpSocket(this);
    RxUDPSocket->setObjectName(QStringLiteral("RxUDPSocket"));
    // Multicast packets get a TTL of 32 hops, and loopback is off, so datagrams this host sends to
    // a multicast group are not delivered back to its own sockets.
    RxUDPSocket->setSocketOption(QAbstractSocket::MulticastTtlOption, 32);
    RxUDPSocket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
    connect(RxUDPSocket, &QUdpSocket::readyRead, this, [this] { RxUDPSocket_DataAvailable(); });

    // A 20 ms timer, created stopped; at 50 ticks a second its handler must stay short to keep the
    // event loop responsive.
    Timer4 = makeTimer(this, "Timer4", 20, false);
    connect(Timer4, &QTimer::timeout, this, [this] { Timer4_Action(); });

    // Only the AGC box starts ticked; the other boxes here start clear.
    CheckBoxAgc = makeCheckBox(this, "CheckBoxAgc", 1, 105, 58, 20, "AGC", true);
    connect(CheckBoxAgc, &QCheckBox::toggled, this, [this] { CheckBoxAgc_Action(); });
    CheckBoxHang = makeCheckBox(this, "CheckBoxHang", 1, 137, 61, 20, "Hang");
    connect(CheckBoxHang, &QCheckBox::toggled, this, [this] { CheckBoxHang_Action(); });
    CheckBoxNetwork = makeCheckBox(this, "CheckBoxNetwork", 1, 169, 100, 20, "Network");
    connect(CheckBoxNetwork, &QCheckBox::toggled, this, [this] { CheckBoxNetwork_Action(); });
    CheckBoxReconnect = makeCheckBox(this, "CheckBoxReconnect", 859, 40, 93, 20, "Reconnect");
    connect(CheckBoxReconnect, &QCheckBox::toggled, this, [this] { CheckBoxReconnect_Action(); });
    CheckBoxUpdateWaterfall = makeCheckBox(this, "CheckBoxUpdateWaterfall", 953, 196, 80, 20, "Update");
    connect(CheckBoxUpdateWaterfall, &QCheckBox::toggled, this, [this] { CheckBoxUpdateWaterfall_Action(); });

    Label1 = makeLabel(this, "Label1", 191, 72, 35, 20, "kHz");
    Label2 = makeLabel(this, "Label2", 255, 72, 58, 20, "IF Filter:");
    Label3 = makeLabel(this, "Label3", 540, 73, 30, 20, "Hz");
    Label4 = makeLabel(this, "Label4", 423, 72, 20, 20, "-");
    Label5 = makeLabel(this, "Label5", 1, 3, 49, 20, "Name:");
    Label6 = makeLabel(this, "Label6", 568, 3, 89, 20, "Audio Device:");
    Label7 = makeLabel(this, "Label7", 404, 3, 59, 20, "Pre-Emp:");
    LabelAgcDecay = makeLabel(this, "LabelAgcDecay", 457, 105, 132, 20, "Untitled");
    LabelAgcManualGain = makeLabel(this, "LabelAgcManualGain", 457, 137, 132, 20, "Untitled");
    LabelAgcSlope = makeLabel(this, "LabelAgcSlope", 189, 137, 130, 20, "Untitled");
    LabelAgcThreshold = makeLabel(this, "LabelAgcThreshold", 189, 105, 133, 20, "Untitled");
    // Recording status starts empty; the other status line starts with "-".
    LabelRecordingStatus = makeStatusLabel(this, "LabelRecordingStatus", 801, 137, 225, 20, "");
    LabelSmeter = makeLabel(this, "LabelSmeter", 843, 72, 182, 20, "-");
    // Shaping is dropped for this label only; the other labels keep normal text shaping.
    drawsWithoutShaping(LabelSmeter); // its text changes at every status refresh
    LabelSquelch = makeLabel(this, "LabelSquelch", 676, 105, 100, 20, "Untitled");
    LabelStatus = makeStatusLabel(this, "LabelStatus", 1, 196, 420, 20, "-");
    LabelStreaming = makeLabel(this, "LabelStreaming", 113, 169, 100, 20, "Streaming");
    LabelWaterfallGain = makeLabel(this, "LabelWaterfallGain", 553, 196, 124, 20, "Untitled");
    LabelWaterfallMinDb = makeLabel(this, "LabelWaterfallMinDb", 801, 196, 136, 20, "Untitled");

    // The volume runs 0..1000 and starts at the top of its range.
    OutputVolumeSlider = makeSlider(this, "OutputVolumeSlider", 869, 3, 100, 23, 0, 1000, 1000);
    connect(OutputVolumeSlider, &QSlider::valueChanged, this, [this] { OutputVolumeSlider_ValueChanged(); });
    OutputVolumeSlider->installEventFilter(this); // MouseWheel, MouseEnter, MouseExit

    // CopyReceiverAToB copies this menu by row index, so every panel must list these rows in the
    // same order.
    PopupMenuDeEmphasis = makePopup(this, "PopupMenuDeEmphasis", 472, 2, 80, 20, {"Off", "75 us", "50 us"});
    connect(PopupMenuDeEmphasis, &QComboBox::currentIndexChanged, this,
            [this] { PopupMenuDeEmphasis_Change(); });

    PopupMenuKiwiList = makePopup(this, "PopupMenuKiwiList", 457, 39, 399, 20, {});
    // The list starts disabled and empty; it can be used only after code elsewhere fills and
    // enables it.
    PopupMenuKiwiList->setEnabled(false);
    // Only the user's choices fill the address and port (a change by code fills nothing).
    connect(PopupMenuKiwiList, &QComboBox::activated, this,
            [this](int row) { PopupMenuKiwiList_Activated(row); });

    // The mode menu starts with no rows; its rows come later, and a copy between panels selects
    // them by index.
    PopupMenuMode = makePopup(this, "PopupMenuMode", 1, 72, 80, 20, {});
    connect(PopupMenuMode, &QComboBox::currentIndexChanged, this, [this] { PopupMenuMode_Change(); });

    PopupMenuSquelchTime = makePopup(this, "PopupMenuSquelchTime", 788, 104, 80, 20,
                                     {"0 sec", "0.2 sec", "0.5 sec", "1 sec", "2 sec"});
    connect(PopupMenuSquelchTime, &QComboBox::currentIndexChanged, this,
            [this] { PopupMenuSquelchTime_Change(); });

    ProgressBarSmeter = place(new QProgressBar(this), "ProgressBarSmeter", 601, 73, 215, 20);
    // The S-meter bar spans 0..1300 with no percentage text drawn over it.
    ProgressBarSmeter->setRange(0, 1300);
    ProgressBarSmeter->setValue(0);
    ProgressBarSmeter->setTextVisible(false);

    PushButtonConnect = makeButton(this, "PushButtonConnect", 254, 38, 80, 20, "Connect");
    connect(PushButtonConnect, &QPushButton::clicked, this, [this] { PushButtonConnect_Action(); });
    PushButtonDisconnect = makeButton(this, "PushButtonDisconnect", 346, 38, 91, 20, "Disconnect");
    // Disconnect-all in Window2 calls the same DisconnectByUser, so a click and the menu command
    // take one path.
    connect(PushButtonDisconnect, &QPushButton::clicked, this, [this] { DisconnectByUser(); });
    PushButtonRecord = makeButton(this, "PushButtonRecord", 664, 137, 125, 20, "Start Recording");
    connect(PushButtonRecord, &QPushButton::clicked, this, [this] { PushButtonRecord_Action(); });

    // Decay runs 0..5000 and manual gain 0..120, both starting at 0; none of these setValue calls
    // runs a handler, as none is connected yet.
    SliderAgcDecay = makeSlider(this, "SliderAgcDecay", 345, 105, 100, 23, 0, 5000, 0);
    connect(SliderAgcDecay, &QSlider::valueChanged, this, [this] { SliderAgcDecay_ValueChanged(); });
    SliderAgcManualGain = makeSlider(this, "SliderAgcManualGain", 345, 141, 100, 23, 0, 120, 0);
    connect(SliderAgcManualGain, &QSlider::valueChanged, this,
            [this] { SliderAgcManualGain_ValueChanged(); });
    SliderAgcSlope = makeSlider(this, "SliderAgcSlope", 74, 137, 100, 23, 0, 10, 0);
    connect(SliderAgcSlope, &QSlider::valueChanged, this, [this] { SliderAgcSlope_ValueChanged(); });
    SliderAgcThreshold = makeSlider(this, "SliderAgcThreshold", 74, 106, 100, 23, -130, 0, -77);
    connect(SliderAgcThreshold, &QSlider::valueChanged, this, [this] { SliderAgcThreshold_ValueChanged(); });
    SliderSquelch = makeSlider(this, "SliderSquelch", 564, 105, 100, 23, 0, 40, 21);
    connect(SliderSquelch, &QSlider::valueChanged, this, [this] { SliderSquelch_ValueChanged(); });
    SliderWaterfallGain = makeSlider(this, "SliderWaterfallGain", 441, 196, 100, 23, 0, 500, 222);
    connect(SliderWaterfallGain, &QSlider::valueChanged, this,
            [this] { SliderWaterfallGain_ValueChanged(); });
    // The waterfall minimum runs 137..200 and starts at its top, 200.
    SliderWaterfallMinDb = makeSlider(this, "SliderWaterfallMinDb", 689, 196, 100, 23, 137, 200, 200);
    connect(SliderWaterfallMinDb, &QSlider::valueChanged, this,
            [this] { SliderWaterfallMinDb_ValueChanged(); });

    SoundOutputPopupMenu = makePopup(this, "SoundOutputPopupMenu", 661, 2, 196, 20, {});
    // A user's pick of a different row emits both currentIndexChanged and activated, so both
    // connected handlers run for it; a change made by code emits only the first.
    connect(SoundOutputPopupMenu, &QComboBox::currentIndexChanged, this,
            [this] { SoundOutputPopupMenu_Change(); });
    // A user's choice of the row already shown changes no index: it still confirms a device
    // that stands in for a missing one.
    connect(SoundOutputPopupMenu, &QComboBox::activated, this,
            [this](int row) { SoundOutputPopupMenu_Activated(row); });
    SoundOutputPopupMenu->installEventFilter(this); // MouseEnter, MouseExit

    // This field has two connected handlers, one per keystroke and one at the end of editing; the
    // destructor cuts both before the widgets are torn down.
    TextFieldAddress = makeField(this, "TextFieldAddress", 1, 39, 183, 22, "");
    connect(TextFieldAddress, &QLineEdit::textChanged, this, [this] { TextFieldAddress_TextChange(); });
    connect(TextFieldAddress, &QLineEdit::editingFinished, this,
            [this] { TextFieldAddress_EditingFinished(); });
    // The starting text 1280 is set before textChanged is connected, so it sends and stores
    // nothing.
    TextFieldFreq = makeField(this, "TextFieldFreq", 99, 71, 80, 22, "1280");
    connect(TextFieldFreq, &QLineEdit::textChanged, this, [this] { TextFieldFreq_TextChange(); });
    TextFieldFreq->installEventFilter(this); // MouseWheel
    TextFieldGeoLocation = makeField(this, "TextFieldGeoLocation", 172, 2, 213, 22, "");
    connect(TextFieldGeoLocation, &QLineEdit::textChanged, this,
            [this] { TextFieldGeoLocation_TextChange(); });
    TextFieldHighCut = makeField(this, "TextFieldHighCut", 441, 71, 80, 22, "");
    connect(TextFieldHighCut, &QLineEdit::textChanged, this, [this] { TextFieldHighCut_TextChange(); });
    TextFieldHighCut->installEventFilter(this); // MouseWheel
    TextFieldIdentity = makeField(this, "TextFieldIdentity", 62, 2, 102, 22, "");
    connect(TextFieldIdentity, &QLineEdit::textChanged, this, [this] { TextFieldIdentity_TextChange(); });
    TextFieldLowCut = makeField(this, "TextFieldLowCut", 334, 71, 80, 22, "-2500");
    connect(TextFieldLowCut, &QLineEdit::textChanged, this, [this] { TextFieldLowCut_TextChange(); });
    TextFieldLowCut->installEventFilter(this); // MouseWheel
    TextFieldPort = makeField(this, "TextFieldPort", 196, 37, 52, 22, "8073");
    connect(TextFieldPort, &QLineEdit::textChanged, this, [this] { TextFieldPort_TextChange(); });

    // The canvas passes its mouse-down to WaterfallCanvas_MouseDown through TheParent, which
    // WaterfallCanvas_Open sets.
    WaterfallCanvas = place(new WaterfallClass(this), "WaterfallCanvas", 9, 228, 1024, 105);

    // These controls are created after the canvas, out of their on-screen order; setTabOrderChain
    // puts them back into sequence for the keyboard.
    CheckBoxRollover = makeCheckBox(this, "CheckBoxRollover", 965, 40, 75, 20, "Rollover");
    connect(CheckBoxRollover, &QCheckBox::toggled, this, [this] { CheckBoxRollover_Action(); });
    TextFieldSquelchedDeadSpace = makeField(this, "TextFieldSquelchedDeadSpace", 875, 104, 44, 22, "");
    connect(TextFieldSquelchedDeadSpace, &QLineEdit::textChanged, this,
            [this] { TextFieldSquelchedDeadSpace_TextChange(); });
    Label8 = makeLabel(this, "Label8", 931, 104, 102, 20, "Squelched dead");
    CheckBoxPlayThru = makeCheckBox(this, "CheckBoxPlayThru", 346, 169, 93, 20, "Play-thru");
    connect(CheckBoxPlayThru, &QCheckBox::toggled, this, [this] { CheckBoxPlayThru_Action(); });
    TextFieldDelaySamples = makeField(this, "TextFieldDelaySamples", 582, 168, 80, 22, "");
    connect(TextFieldDelaySamples, &QLineEdit::textChanged, this,
            [this] { TextFieldDelaySamples_TextChange(); });
    // Nothing is connected to the mute box here; it takes part only in the tab chain.
    CheckBoxMute = makeCheckBox(this, "CheckBoxMute", 981, 3, 58, 20, "Mute");
    Label9 = makeLabel(this, "Label9", 489, 169, 88, 20, "Sample delay:");
    LabelNotice = makeStatusLabel(this, "LabelNotice", 672, 169, 361, 20, "");
    LabelNotice->setAccessibleName(QStringLiteral("Notice"));
    QPalette warning = LabelNotice->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00)); // a dark red that reads on light and grey
    LabelNotice->setPalette(warning);
}

// The 33 listed controls give 32 setTabOrder calls, each linking a control to the next; labels,
// the S-meter bar and the canvas are left out of the chain.
void KiwiContainerControl::setTabOrderChain() {
    QWidget* const order[] = {
        TextFieldIdentity,
        TextFieldGeoLocation,
        PopupMenuDeEmphasis,
        SoundOutputPopupMenu,
        OutputVolumeSlider,
        TextFieldAddress,
        TextFieldPort,
        PushButtonConnect,
        PushButtonDisconnect,
        PopupMenuKiwiList,
        CheckBoxReconnect,
        CheckBoxRollover,
        PopupMenuMode,
        TextFieldFreq,
        TextFieldLowCut,
        TextFieldHighCut,
        CheckBoxAgc,
        SliderAgcThreshold,
        SliderAgcDecay,
        SliderSquelch,
        PopupMenuSquelchTime,
        CheckBoxHang,
        SliderAgcSlope,
        SliderAgcManualGain,
        PushButtonRecord,
        CheckBoxNetwork,
        SliderWaterfallGain,
        SliderWaterfallMinDb,
        CheckBoxUpdateWaterfall,
        TextFieldSquelchedDeadSpace,
        CheckBoxPlayThru,
        TextFieldDelaySamples,
        CheckBoxMute,
    };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Watches only the widgets that installed this filter: the volume slider, the sound-output menu
// and the frequency, low-cut and high-cut fields.
bool KiwiContainerControl::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // One unit of deltaY per wheel notch (120 eighths of a degree); a positive value raises
        // the field's value. Touchpads and fine wheels report parts of a notch: they add up.
        const QPoint rest = watched->property("wheelRest").toPoint();
        const QPoint total = wheel->angleDelta() + rest;
        // Worked example: a touchpad sending 40, 40, then 50 gives totals 40, 80 and 130, so the
        // first two produce no notch and the third produces one, leaving 10; C++ division
        // truncates toward zero, so -130 gives -1 with -10 kept.
        const int deltaY = total.y() / 120;
        const int deltaX = total.x() / 120;
        watched->setProperty("wheelRest", QPoint(total.x() % 120, total.y() % 120));
        const QPoint at = wheel->position().toPoint();
        // With no whole notch yet, the slider's event is still consumed so a partial scroll cannot
        // move it on its own; a text field gets false and receives the event as usual.
        if (deltaY == 0 && deltaX == 0)
            return watched == OutputVolumeSlider;
        if (watched == OutputVolumeSlider) {
            OutputVolumeSlider_MouseWheel(at.x(), at.y(), deltaX, deltaY);
            return true; // the slider must not move a second time on its own
        }
        // For the three fields the handler's return value decides whether the field also sees the
        // event.
        if (watched == TextFieldFreq)
            return TextFieldFreq_MouseWheel(at.x(), at.y(), deltaX, deltaY);
        if (watched == TextFieldLowCut)
            return TextFieldLowCut_MouseWheel(at.x(), at.y(), deltaX, deltaY);
        if (watched == TextFieldHighCut)
            return TextFieldHighCut_MouseWheel(at.x(), at.y(), deltaX, deltaY);
        // A wheel over the sound-output menu lands here and goes on to the base filter, so the
        // menu scrolls its rows as usual.
        break;
    }
    // Enter and Leave are only reported to the handlers, never consumed.
    case QEvent::Enter:
        if (watched == OutputVolumeSlider)
            OutputVolumeSlider_MouseEnter();
        else if (watched == SoundOutputPopupMenu)
            SoundOutputPopupMenu_MouseEnter();
        break;
    case QEvent::Leave:
        if (watched == OutputVolumeSlider)
            OutputVolumeSlider_MouseExit();
        else if (watched == SoundOutputPopupMenu)
            SoundOutputPopupMenu_MouseExit();
        break;
    default:
        break;
    }
    // The base filter keeps the event going to the watched control.
    return QWidget::eventFilter(watched, event);
}

// Runs last in the constructor, after PopupMenuMode_Open and WaterfallCanvas_Open, so the flag is
// set only once those open handlers have finished.
void KiwiContainerControl::Event_Open() {
    okForPopupsToRecordChanges = true;
}

} // namespace vp
