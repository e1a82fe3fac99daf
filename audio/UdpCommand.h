#pragma once
// The UDP link's language, as pure functions: commands other programs send to a panel, the
// replies and frequency reports it sends back, and which senders it listens to.
//
// A command is one datagram of single-byte characters: an optional two-digit prefix (ignored),
// a word ("vrxct:", "staud:", "ofreq:" or "mode:") and a value read as its leading number.
// Replies and reports are text followed by exactly one zero byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QHostAddress;
class QNetworkAddressEntry;

namespace vp {

enum class UdpCommandWord {
    None,        // not a command: dropped without a reply
    StatusQuery, // "vrxct:"
    Stream,      // "staud:"
    Frequency,   // "ofreq:"
    Mode,        // "mode:"
};

struct UdpCommand {
    UdpCommandWord word = UdpCommandWord::None;
    QString value; // at most 100 characters after the word
};

inline constexpr int kUdpKeptAfterPrefix = 100;
inline constexpr int kUdpValueLength = 100;
inline constexpr double kUdpSubstituteAudioRate = 12001.0;

// Reads one datagram. A prefix is there exactly when the first two bytes are both digits; it
// is dropped and only the next 100 characters count. Command words match as written.
UdpCommand parseUdpCommand(QByteArrayView datagram);

// What a command does to its panel, in the order the panel applies it: the replies (to the
// report port), then the stream switch, the frequency field's new text, the mode menu's row.
struct UdpCommandEffect {
    std::vector<QByteArray> replies;
    std::optional<bool> streaming;
    std::optional<QString> frequencyText;
    std::optional<int> modeRow;
};

// `audioRate` is the panel's: a status query or a stream start while it is still 0 sets it to
// 12001, which the receiver's next rate report replaces.
UdpCommandEffect udpCommandEffect(const UdpCommand& command, double& audioRate);

// Mode menu row for a mode code 0..7 (0 am, 1 sam, 2 nbfm, 3 usb, 4 lsb, 5 and 6 cw, 7 nbfm);
// nullopt for any other code.
std::optional<int> modeRowForUdpCode(int64_t code);

// "vrxcount:1" and its zero byte.
QByteArray udpCountReply();
// "streamrate:" + the rate as plain decimal text (12001, not 12001.0) + a zero byte.
QByteArray udpStreamRateReply(double audioRate);
// "freq:" + the frequency rounded to the nearest hertz, nine digits with leading zeros (more
// when it has more; a "-" counts as one of the nine), never an exponent + a zero byte.
QByteArray udpFrequencyReport(double hertz);
// The frequency field's text for a frequency in hertz: kilohertz, whole ones without a point,
// others with the shortest exact fraction ("4096.003"), never an exponent.
QString udpKilohertzText(double hertz);

// Whether a command from `sender` is taken: from a loopback address, or from an address inside
// the subnet of one of the given interface entries (address and prefix length).
bool udpSenderAccepted(const QHostAddress& sender, const QList<QNetworkAddressEntry>& networks);

} // namespace vp
