#pragma once
// One receiver panel: every control, socket and timer of one KiwiSDR receiver. The main window
// keeps one panel per tab; the panel's kiwiNum ties it to its tab, to its place in
// Window2::kiwis and to its settings record app().prefsModeSettings[kiwiNum].
//
// Assigning a control's value from code runs its change handler at once, exactly as a user's
// change does: each control has exactly one signal connected, the one Qt emits for code and
// user alike, and only when the value really changes. Pushing a button from code means calling
// its _Action method directly (QAbstractButton::click() does nothing on a disabled button).

#include "audio/AudioRecording.h"
#include "audio/SoundDelayLine.h"
#include "panel/StatusLabel.h"
#include "protocol/ConnectionTiming.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QUdpSocket;

namespace vp {

class PlayThroughStream;
class ReceiverSocket;
class UdpLink;
class WaterfallClass;
class WebsocketsClass;
struct ModeSettingsClass;

// A status refresh due this soon runs with a waterfall row's repaint (one paint pass, not two).
inline constexpr int kStatusShareMs = 50;
inline constexpr int kModeRows = 12; // "am" .. "sau"
inline constexpr const char* kModeNames[kModeRows] = {"am",   "amn", "lsb", "usb", "cw",  "cwn",
                                                      "nbfm", "lsn", "usn", "sam", "sal", "sau"};

// What a panel keeps saying on its notice line while it holds: the status line cannot, as the
// statistics rewrite it every second while connected. One text per kind.
enum class PanelNotice : int {
    SoundDevice = 0, // the panel's sound device cannot play, or is not the one chosen
    SoundRate,       // the receiver's sound comes at a rate that is not played
    PlayThrough,     // the play-through stream cannot play
    ScheduleEntry,   // a schedule entry that could not start
    Count
};

class KiwiContainerControl : public QWidget {
    Q_OBJECT
public:
    // Creates the panel and its controls. Nothing is sent, stored or set by the creation; the
    // panel then opens (mode rows added, waterfall pointed at its panel, Event_Open) so that
    // init can run.
    explicit KiwiContainerControl(int64_t kiwiNum, QWidget* parent = nullptr);
    ~KiwiContainerControl() override;

    // ---- Fields of the panel itself.
    int64_t kiwiNum = 0;
    bool okForPopupsToRecordChanges = false;
    bool okToSave = false;
    double waterfallGain = 0.0;
    int64_t waterfallOffsetDb = 0;
    // The delay line of the sound frames, set from TextFieldDelaySamples.
    SoundDelayLine soundDelayLine;

    // ---- Receiver connection state.
    double audioRate = 0.0;
    WebsocketsClass* audioWebsocket = nullptr;     // owned by the panel (QObject child)
    WebsocketsClass* waterfallWebsocket = nullptr; // owned by the panel (QObject child)
    double connectTime = 0.0;
    bool didManuallyDisconnect = false;
    int64_t hiCut = 0;
    int64_t lowCut = 0;
    bool isConnected = false;
    int64_t kiwiAudioSequence = 0;
    int64_t kiwiFlags = 0;
    int64_t lastKiwiAudioSequence = 0;
    int64_t numSoundBytes = 0;
    QString LFCR;
    double sMeter = 0.0;
    bool startRecordingWhenConnected = false;
    // How many schedule entries have started on the panel, of all windows bound to it.
    int64_t scheduledEntriesStarted = 0;
    QString theHost;
    int64_t thePort = 0;
    double tunedFreq = 0.0;
    double waterfallStartFreq = 0.0;
    // The receiver's whole span at zoom 0, in Hz: 30 MHz until the receiver announces its own
    // ("bandwidth=" in its "center_freq=" message). The waterfall's aim, its passband marker
    // and click-to-tune all scale with it.
    double waterfallSpanHz = 30000000.0;
    // The one pending connect of the panel: a single-shot timer whose timeout runs DoConnect.
    // RequestConnect (re)starts it; the Disconnect button and the end of a scheduled entry stop
    // it (StopPendingConnect). Created on first request.
    QTimer* pendingConnectTimer = nullptr;
    // T of the current connect ("/kiwi/T/SND" and "/kiwi/T/W/F"): one per DoConnect, shared
    // by both requests, so that the receiver pairs the two connections.
    int64_t connectStamp = 0;
    // When the audio connection opened, in milliseconds of the monotonic clock: the connected
    // time of the statistics does not follow steps of the wall clock.
    int64_t connectMonotonicMs = 0;
    // The receiver's true audio rate ("sample_rate=", bounded); audioRate is the nominal one.
    double receiverSampleRate = 0.0;
    // The connect limit, the silence limit and the reconnect delay (tests shorten them), and
    // the watch that applies the limits to the current connect (made by the first DoConnect).
    ConnectionTimings connectionTimings;
    ConnectionWatch* connectionWatch = nullptr;
    // The audio socket's TCP connection opened since the last connect: a failure after that
    // is a lost connection, one before it a connect that failed.
    bool audioSocketOpened = false;
    // Why the receiver said it would close ("Kiwi redirects to ..."): shown in place of the
    // bare loss when the close follows.
    QString receiverClosingReason;
    // The receiver refused the current connect (full, camping only, a password, a time limit, a
    // refused upgrade): set by the refusal's handling, cleared by the next connect.
    bool receiverRefused = false;
    // Whose connects the panel is making until audio runs: the user's own (or none), a schedule
    // entry's, or the automatic reconnect's after a lost connection. An entry's or a reconnect's
    // connect that cannot reach the receiver is tried again after the reconnect delay while
    // Reconnect is ticked. Every path that takes the panel elsewhere (Disconnect, Connect, a
    // rollover step, another entry, an entry's end, a refusal, Reconnect unticked) ends it.
    enum class Retrying { No, Entry, AfterLoss };
    Retrying retrying = Retrying::No;
    // What the pending connect is: a try again (after a lost connection or an unreachable
    // receiver), which unticking Reconnect withdraws; a rollover step's, which closing the window
    // of the entry whose connect was refused withdraws while that entry's recording has not
    // started; or any other. Set with each request; read only while one is pending.
    enum class PendingConnect { Plain, TryAgain, RolloverStep };
    PendingConnect pendingConnect = PendingConnect::Plain;
    // A recording ran when the connection was lost and a reconnect was to follow: the first of
    // the reconnect's attempts that gets audio from that same receiver starts a new recording.
    bool recordOnReconnect = false;
    QString recordOnReconnectHost;
    int64_t recordOnReconnectPort = 0;
    // What went wrong with the panel's connects since audio last ran (cannot connect, a
    // refusal, a lost connection), without the reconnect's "reconnecting in" part: an entry's end
    // keeps it on the status line. Cleared when audio runs and when the panel is taken elsewhere;
    // a rollover step keeps the refusal that sent it.
    QString connectionTrouble;
    QString connectionTroubleDetail;

    // ---- Sound output, recording and UDP link state.
    std::unique_ptr<AudioRecordingClass> audioRecording; // the current or the last recording
    RecordingPlace recordingPlace; // the documents folder and 1,000,000,000 samples per file
    bool echoToPortAudio = false;
    bool isSquelched = false;
    bool isStreaming = false;
    QByteArray kiwiSoundSamplesMB; // silence for priming the output
    // The UDP link: command socket, sender check and the audio stream's packets. Made by the
    // first InitNetworking; until then the panel has no link. Started while the Network box is
    // ticked, stopped when it is cleared.
    UdpLink* udpLink = nullptr;
    // At start-up the window holds each link's start until every panel is set up, then starts
    // the links in tab order (StartHeldUdpLink), so the lowest ticked tab owns the command port.
    bool udpLinkStartHeld = false;
    std::unique_ptr<PlayThroughStream> thePortAudioStream;
    // The saved sound device that was not there at start: the menu's row plays in its place for
    // this run and the saved name stays, until a row is chosen.
    QString missingSoundDevice;
    // The last sound block found the output's device unable to play.
    bool soundOutputCannotPlay = false;
    // The samples of the current sound frame, little-endian; the storage is reused.
    std::vector<int16_t> soundSamples;
    // The current sound frame came squelched by the receiver (flag 0x40): the recording counts
    // its block as quiet.
    bool soundBlockSquelched = false;

    // ---- Receiver lists state.
    int64_t rolloverIndex = 0;
    QString beforeRolloverUrl;
    QString beforeRolloverPort;

    // ---- Controls, in the order they are created.
    ReceiverSocket* TCPSocketAudio = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer3 = nullptr;
    ReceiverSocket* TCPSocketWaterfall = nullptr;
    QUdpSocket* RxUDPSocket = nullptr;
    QTimer* Timer4 = nullptr;
    QCheckBox* CheckBoxAgc = nullptr;
    QCheckBox* CheckBoxHang = nullptr;
    QCheckBox* CheckBoxNetwork = nullptr;
    QCheckBox* CheckBoxReconnect = nullptr;
    QCheckBox* CheckBoxUpdateWaterfall = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* LabelAgcDecay = nullptr;
    QLabel* LabelAgcManualGain = nullptr;
    QLabel* LabelAgcSlope = nullptr;
    QLabel* LabelAgcThreshold = nullptr;
    StatusLabel* LabelRecordingStatus = nullptr;
    QLabel* LabelSmeter = nullptr;
    QLabel* LabelSquelch = nullptr;
    StatusLabel* LabelStatus = nullptr;
    QLabel* LabelStreaming = nullptr;
    QLabel* LabelWaterfallGain = nullptr;
    QLabel* LabelWaterfallMinDb = nullptr;
    QSlider* OutputVolumeSlider = nullptr;
    QComboBox* PopupMenuDeEmphasis = nullptr;
    QComboBox* PopupMenuKiwiList = nullptr;
    QComboBox* PopupMenuMode = nullptr;
    QComboBox* PopupMenuSquelchTime = nullptr;
    QProgressBar* ProgressBarSmeter = nullptr;
    QPushButton* PushButtonConnect = nullptr;
    QPushButton* PushButtonDisconnect = nullptr;
    QPushButton* PushButtonRecord = nullptr;
    QSlider* SliderAgcDecay = nullptr;
    QSlider* SliderAgcManualGain = nullptr;
    QSlider* SliderAgcSlope = nullptr;
    QSlider* SliderAgcThreshold = nullptr;
    QSlider* SliderSquelch = nullptr;
    QSlider* SliderWaterfallGain = nullptr;
    QSlider* SliderWaterfallMinDb = nullptr;
    QComboBox* SoundOutputPopupMenu = nullptr;
    QLineEdit* TextFieldAddress = nullptr;
    QLineEdit* TextFieldFreq = nullptr;
    QLineEdit* TextFieldGeoLocation = nullptr;
    QLineEdit* TextFieldHighCut = nullptr;
    QLineEdit* TextFieldIdentity = nullptr;
    QLineEdit* TextFieldLowCut = nullptr;
    QLineEdit* TextFieldPort = nullptr;
    WaterfallClass* WaterfallCanvas = nullptr;
    QCheckBox* CheckBoxRollover = nullptr;
    QLineEdit* TextFieldSquelchedDeadSpace = nullptr;
    QLabel* Label8 = nullptr;
    QCheckBox* CheckBoxPlayThru = nullptr;
    QLineEdit* TextFieldDelaySamples = nullptr;
    QCheckBox* CheckBoxMute = nullptr;
    QLabel* Label9 = nullptr;
    // The notice line: the panel's notices (ShowNotice), most recent first; empty when none.
    StatusLabel* LabelNotice = nullptr;

    // The panel's own settings record.
    ModeSettingsClass& record() const;

    // ---- Control event handlers, in the order they are attached.
    void TCPSocketAudio_Connected();
    void TCPSocketAudio_DataAvailable();
    void TCPSocketAudio_Error(int64_t code);
    void Timer1_Action();
    void Timer3_Action();
    void TCPSocketWaterfall_Error(int64_t code);
    void TCPSocketWaterfall_Connected();
    void TCPSocketWaterfall_DataAvailable();
    void RxUDPSocket_DataAvailable();
    void Timer4_Action();
    void CheckBoxAgc_Action();
    void CheckBoxHang_Action();
    void CheckBoxNetwork_Action();
    void CheckBoxReconnect_Action();
    void CheckBoxUpdateWaterfall_Action();
    void OutputVolumeSlider_ValueChanged();
    bool OutputVolumeSlider_MouseWheel(int x, int y, int deltaX, int deltaY);
    void OutputVolumeSlider_MouseEnter();
    void OutputVolumeSlider_MouseExit();
    void PopupMenuDeEmphasis_Change();
    // A user's choice of a row in the receiver menu (QComboBox::activated).
    void PopupMenuKiwiList_Activated(int row);
    void PopupMenuMode_Open();
    void PopupMenuMode_Change();
    void PopupMenuSquelchTime_Change();
    void PushButtonConnect_Action();
    void PushButtonDisconnect_Action();
    void PushButtonRecord_Action();
    void SliderAgcDecay_ValueChanged();
    void SliderAgcManualGain_ValueChanged();
    void SliderAgcSlope_ValueChanged();
    void SliderAgcThreshold_ValueChanged();
    void SliderSquelch_ValueChanged();
    void SliderWaterfallGain_ValueChanged();
    void SliderWaterfallMinDb_ValueChanged();
    void SoundOutputPopupMenu_Change();
    // A user's choice of a row (QComboBox::activated, after any change it made): choosing the
    // row that stands in for a missing saved device makes it the panel's device, saved.
    void SoundOutputPopupMenu_Activated(int row);
    // The device menu set to `row` for the user (an ALE import, Duplicate, Copy To): as a pick
    // in the menu, the row shown in place of a missing device included, it is the panel's device.
    void ChooseSoundOutputRow(int row);
    void SoundOutputPopupMenu_MouseEnter();
    void SoundOutputPopupMenu_MouseExit();
    void TextFieldAddress_TextChange();
    void TextFieldAddress_EditingFinished();
    void TextFieldFreq_TextChange();
    bool TextFieldFreq_MouseWheel(int x, int y, int deltaX, int deltaY);
    void TextFieldGeoLocation_TextChange();
    void TextFieldHighCut_TextChange();
    bool TextFieldHighCut_MouseWheel(int x, int y, int deltaX, int deltaY);
    void TextFieldIdentity_TextChange();
    void TextFieldLowCut_TextChange();
    bool TextFieldLowCut_MouseWheel(int x, int y, int deltaX, int deltaY);
    void TextFieldPort_TextChange();
    bool WaterfallCanvas_MouseDown(int x, int y);
    void WaterfallCanvas_Open();
    void CheckBoxRollover_Action();
    void TextFieldSquelchedDeadSpace_TextChange();
    void CheckBoxPlayThru_Action();
    void TextFieldDelaySamples_TextChange();

    // ---- Notices. ShowNotice sets the text of its kind (an empty text clears it) and
    // ClearNotice clears it; the notice line shows the most recently set text first, the
    // others after it, and its tooltip each notice's detail (or text) on a line of its own.
    void ShowNotice(PanelNotice kind, const QString& text, const QString& detail = {});
    void ClearNotice(PanelNotice kind);
    QString NoticeText(PanelNotice kind) const;

    // ---- Panel events.
    void Event_Open();
    void Event_Close();

    // ---- Methods.
    void AudioRecordingStart();
    void AudioRecordingStop();
    void AudioRecordingWriteHeader();
    void ChangeSettingsForMode(int64_t mode);
    // A schedule entry's start: loads the entry into the panel's controls (the mode whatever its
    // letter case), disconnects, connects 1 s later and records once connected, and clears the
    // notice of an entry that could not start. Returns the entry's number among the entries
    // started on this panel (1, 2, ...), or 0 when the entry cannot run (entryPanelProblems: a
    // receiver the connect refuses, a Freq that is no number, a Mode of no menu row): then the
    // notice line says why, until the next entry starts, and nothing else changes.
    int64_t ConnectAndRecord(const QString& url, const QString& freq, const QString& mode,
                             const QString& ifFilter);
    // The end of the entry that started as number `entry`: a connect still pending is stopped,
    // the panel disconnects, the request to record is withdrawn and the trying again ends. The
    // status line says "Disconnected", or, when the entry's connects failed or were refused
    // since audio last ran, "Schedule entry ended: " and why. Nothing when the panel did not
    // take the entry (0), or when another entry, of any schedule window bound to the panel, has
    // started on it since.
    void EndScheduledEntry(int64_t entry);
    // The schedule window of the entry that started as number `entry` closes before the
    // entry's end: the recording it asked for and the connects it still has to make (its first
    // one, a try again) are withdrawn, as its end would; a connection, a recording, and the
    // reconnect of a connection that was lost, go on. The same "last started" rule as the end.
    void WithdrawScheduledEntry(int64_t entry);
    // Asks for DoConnect after `milliseconds`, replacing a connect already pending: Connect,
    // the rollover step, schedules and the automatic reconnect all come through here.
    void RequestConnect(int milliseconds, PendingConnect kind = PendingConnect::Plain);
    // Whether a connect of this kind is pending.
    bool IsConnectPending(PendingConnect kind) const;
    // Withdraws the pending connect, whoever asked for it; nothing when none is pending.
    void StopPendingConnect();
    // Asks for a try again after the panel's reconnect delay (60 s + 3 s x panel index) and
    // returns the delay.
    int RequestReconnect();
    // Ends the panel's trying again: no retry, no recording to resume, and no connect pending
    // (the connection trouble stays: it is still what happened).
    void ForgetReconnect();
    // The status line for a failed or lost connect: `text` (and `detail` for the tooltip) is the
    // reason, kept as the panel's connection trouble; ", reconnecting in <n> s" follows when
    // `reconnectMs` >= 0.
    void ShowConnectionTrouble(const QString& text, const QString& detail, int reconnectMs);
    // Audio runs: the trying again ends, a recording asked for by an entry or left by a lost
    // connection starts.
    void AudioStarted();
    void DoConnect();
    void DoDisconnect();
    // The ends of a connect other than Disconnect. A lost audio connection (a socket failure
    // after it opened, a stream that cannot go on, or silence beyond the limit) ends both
    // connections, says so and reconnects when Reconnect is ticked and the user did not end it.
    // A connect that never came up, and a refused upgrade on either connection, end both
    // connections, say why (the label's tooltip holds the whole reason) and never reconnect.
    void AudioConnectionLost(const QString& reason);
    // Reads and handles what the waterfall connection holds; true when it held a refusal.
    bool RefusalOnWaterfall();
    // The user's Disconnect (the button, Disconnect From All): the panel is left idle and its
    // status line says so. Code that pushes the button (Connect, the rollover step) calls
    // PushButtonDisconnect_Action and keeps the status it wrote.
    void DisconnectByUser();
    void ConnectFailed(const QString& reason);
    void UpgradeRefused(bool audio);
    // A refusal a reconnect would only repeat (a password, a time limit, a refused upgrade):
    // handled as if Disconnect were pressed, a reconnect already waiting included.
    void RefuseConnection(const QString& status, const QString& detail = {});
    // The status line, with the whole of a reason too long for it in the label's tooltip.
    void ShowConnectionStatus(const QString& text, const QString& detail = {});
    void init(int64_t mode);
    // Makes the UDP link, and starts it unless it runs already or the start-up holds it.
    void InitNetworking();
    void StartHeldUdpLink();
    void InitSoundStuff();
    void KiwiListReceived();
    void ParseMessage(const QString& message);
    void ParseSoundData(QByteArrayView body);
    void ParseWaterfallData(QByteArrayView body);
    void PrimeSoundOutputBuffer();
    void PushDisconnectButton();
    void SaveSettingsForMode();
    QString SecondsToTimeString(int64_t seconds);
    void SendFrequency(double hertz);
    void SendRequest(int64_t which, WebsocketsClass* connection);
    void SendSetAGC();
    void SendSetAudioOK();
    void SendSetAuthorization(WebsocketsClass* connection);
    void SendSetGeoLocation(const QString& location);
    void SendSetIdentity(const QString& name);
    void SendSetModulation();
    // The squelch as its two controls set it: the slider's level and the time row's seconds.
    void SendSetSquelch();
    void SendString(const QString& text, ReceiverSocket* socket);
    void SetDeEmphasis(int64_t row);
    void SetOutputVolume(double volume);
    void SetSoundOutputDevice();
    // Starts the receiver's output on the device of the menu's row (SetSoundOutputDevice without
    // storing the row as the saved device).
    void StartSoundOutput();
    // The notice line's word on the panel's sound device: missing, unable to play (with the
    // sound library's reason), or nothing.
    void ShowSoundDeviceNotice();
    // Says on the notice line when the receiver's announced rate is one the sound layer does not
    // play; a playable rate, or the next connect, takes the notice back.
    void ShowSoundRateNotice();
    void SetSquelch(int64_t level, double seconds);
    void SetWaterfall(int64_t speed, int64_t compression, int64_t zoom, double centreKHz,
                      WebsocketsClass* connection);
    void StreamSoundBlock(int64_t count, QByteArrayView samples);
    // Sends one datagram to `port` through the sound layer, where the UDP link's last accepted
    // command came from.
    void WriteDatagram(QByteArrayView datagram, int64_t port);
    void RolloverToAnotherKiwi();
    void UpdateFields();
    bool QuietSoundData(QByteArrayView samples, int64_t count);
    void AudioRecordingWriteSquelchDeadTime();
    void OpenPortAudio(bool on);
    void SendSetBrowser();
    void SetMute(bool on);
    // Where each sound block goes after the native output: the play-through stream (while
    // echoToPortAudio; the block's sound is at `rate` per second) and the recording rule (while
    // audioRecording is set; it acts only while that recording runs). ShowRecordingStatus is the
    // recording's part of the 100 ms status; IsRecording tells whether a recording runs.
    void FeedPlayThrough(QByteArrayView samples, double rate);
    void RecordSoundBlock(QByteArrayView samples);
    void ShowRecordingStatus();
    bool IsRecording() const;
    // The 100 ms status (Timer3) runs only while it can change: while the panel is on screen
    // with its audio connection open or opening, and while a recording runs. Showing the panel
    // refreshes the status at once.
    void KeepStatusTimer();
    // A waterfall row on screen repaints the panel anyway: a status refresh due within
    // kStatusShareMs runs now, in the same paint pass, and the next one is 100 ms from now.
    void ShareStatusRefresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Notice {
        QString text;
        QString detail;
        uint64_t order = 0; // when it was set: the most recent shows first
    };
    std::array<Notice, static_cast<size_t>(PanelNotice::Count)> notices_;
    uint64_t noticeOrder_ = 0;
    void showNotices();

    void createControls();
    void setTabOrderChain();
    // The steps init and UpdateFields share: the link, the switches, the fields and sliders.
    void loadSharedFields();
};

} // namespace vp
