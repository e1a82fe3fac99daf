#pragma once
// The texts of the receiver's SET commands, built from plain values. Each text goes out as one
// WebSocket frame; the panel decides when and on which connection.
//
// Numbers are plain decimal: integers as they are, fractions in their shortest exact form,
// never an exponent. The user's name and location are percent-encoded as a browser's
// encodeURIComponent does: the receiver reads each item up to the first blank and decodes it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>

namespace vp {

// "SET keepalive"
QString keepAliveCommand();
// "SET auth t=kiwi p=#": the authorisation without a password.
QString authorisationCommand();
// The five fixed frames that start the audio: "SET AR OK in=12000 out=44100", "SET genattn=0",
// "SET gen=0 mix=-1", "SET squelch=0 param=0", "SET compression=0".
QStringList audioOkCommands();

// The modulation command and the values it was built from.
struct Modulation {
    int64_t lowCut = 0;     // leading number of the low cut text, cut toward zero
    int64_t hiCut = 0;      // leading number of the high cut text, cut toward zero
    double tunedFreq = 0.0; // leading number of the frequency text (kHz)
    QString text;           // "SET mod=<mode> low_cut=<lo> high_cut=<hi> freq=<kHz>"
};
// modeText is the selected mode row ("" when none); the frequency goes out as the number the
// field starts with ("7150.5", "1280", "0" for a text without one), as the receiver accepts
// only a number there.
Modulation modulationCommand(QStringView modeText, QStringView lowCutText, QStringView highCutText,
                             QStringView freqText);

// "SET agc=<0|1> hang=<0|1> thresh=<t> slope=<s> decay=<d> manGain=<g>"
QString agcCommand(bool agc, bool hang, int64_t threshold, int64_t slope, int64_t decay, int64_t manualGain);

// "SET ident_user=<name>" and "SET geoloc=<location>", percent-encoded and cut (whole
// characters only) so the command fits one client frame (125 bytes).
QString identityCommand(QStringView userName);
QString geoLocationCommand(QStringView location);

// The receiver's span of the waterfall at zoom 0: 30 MHz unless the receiver announces another
// ("bandwidth=" in its "center_freq=" message).
constexpr double kDefaultReceiverSpanHz = 30000000.0;

// Where the waterfall is aimed for a centre frequency: its left edge in kHz and the receiver's
// start value (units of span / 2^24 Hz, nearest whole number). With the 30 MHz span the edge
// lies 7.328 kHz below the centre and one unit is 1.78814 Hz; other spans scale both.
struct WaterfallAim {
    double startFreqKHz = 0.0;
    int64_t start = 0;
};
WaterfallAim waterfallAim(double centreKHz, double spanHz = kDefaultReceiverSpanHz);

// The four waterfall frames: "SET maxdb=0 mindb=-200", "SET zoom=<z> start=<start>",
// "SET wf_speed=<speed>", "SET wf_comp=<comp>".
QStringList waterfallCommands(int64_t speed, int64_t compression, int64_t zoom, double centreKHz,
                              double spanHz = kDefaultReceiverSpanHz);

// "SET de_emp=<row>" (0 off, 1 75 us, 2 50 us)
QString deEmphasisCommand(int64_t row);
// "SET squelch=<level> param=<seconds>"
QString squelchCommand(int64_t level, double seconds);
// "SET browser=Mozilla"
QString browserCommand();
// "SET mute=1" / "SET mute=0"
QString muteCommand(bool on);

// Percent-encoding as encodeURIComponent: UTF-8, every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( )
// as %XX (upper-case hex).
QByteArray encodeUriComponent(QStringView text);

} // namespace vp
