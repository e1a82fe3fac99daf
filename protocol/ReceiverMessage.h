#pragma once
// A receiver's text message (the body of an "MSG" frame): items separated by blanks, each a
// key, or a key=value pair. Messages are tested by key, never by substring: a configuration
// text that mentions "monitoring" is not the message "monitor".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace vp {

// Rates announced by a receiver are held to 0..kMaxAnnouncedRate before they size anything.
constexpr double kMaxAnnouncedRate = 250000.0;
double boundedRate(double rate);

class ReceiverMessage {
public:
    explicit ReceiverMessage(QByteArrayView body);

    // An item with this key ("too_busy" matches "too_busy=4"; "monitor" matches "monitor").
    bool has(QByteArrayView key) const;
    // The value of the first item with this key ("" for a key without "="); nullopt if none.
    std::optional<QByteArray> value(QByteArrayView key) const;
    // The value percent-decoded, as text ("" if none).
    QString text(QByteArrayView key) const;
    // The leading number of the value of the first item with this key; 0 if none.
    double number(QByteArrayView key) const;

    // The receiver is full: "too_busy=<n>".
    bool isTooBusy() const { return has("too_busy"); }
    // The connection only camps on a full receiver: the message "monitor".
    bool isMonitor() const { return has("monitor"); }
    // The audio starts: "audio_init=<n>" (usually with "audio_rate=" in the same message).
    bool hasAudioInit() const { return has("audio_init"); }
    bool hasAudioRate() const { return has("audio_rate"); }
    // "audio_rate=": the nominal rate, bounded; 0 when the value is not a number.
    double audioRate() const { return boundedRate(number("audio_rate")); }
    // "sample_rate=": the true rate of the receiver's sound, bounded.
    bool hasSampleRate() const { return has("sample_rate"); }
    double sampleRate() const { return boundedRate(number("sample_rate")); }
    // "badp=<n>": the reply to the authorisation; anything but 0 refuses it (a password is
    // needed, or the receiver takes no second connection from this address).
    bool hasPasswordReply() const { return has("badp"); }
    bool isPasswordRefused() const { return has("badp") && value("badp") != QByteArray("0"); }
    // "ip_limit=<minutes>,<address>": this address has used up its time on the receiver.
    bool isIpLimit() const { return has("ip_limit"); }
    // "inactivity_timeout=<minutes>": the receiver dropped an idle listener.
    bool isInactivityTimeout() const { return has("inactivity_timeout"); }
    // "redirect=<address>": the receiver sends its listeners elsewhere.
    bool isRedirect() const { return has("redirect"); }
    // "down=<n>": the receiver is out of service (reason in "reason_disabled=").
    bool isDown() const { return has("down"); }
    // "center_freq=<Hz> bandwidth=<Hz>": the receiver's span; nullopt without a usable
    // bandwidth (outside 100 kHz .. 1 GHz).
    std::optional<double> receiverSpanHz() const;

    struct Item {
        QByteArray key;
        std::optional<QByteArray> value;
    };
    const std::vector<Item>& items() const { return items_; }

private:
    std::vector<Item> items_;
};

} // namespace vp
