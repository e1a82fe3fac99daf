// The text of a receiver's "MSG" frame: split into items, and every question the panel asks of
// it answered within its bounds.
#include "FuzzCheck.h"
#include "protocol/ReceiverMessage.h"

#include <cmath>

using namespace vp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The panel takes the body as UTF-8 text and reads the message from that text's bytes.
    const QByteArray bytes = QString::fromUtf8(body).toUtf8();
    const ReceiverMessage message(bytes);

    qsizetype itemBytes = 0;
    for (const auto& item : message.items()) {
        FUZZ_CHECK(!item.key.isEmpty() || item.value.has_value());
        for (char c : item.key)
            FUZZ_CHECK(c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0' && c != '=');
        itemBytes += item.key.size() + (item.value ? item.value->size() + 1 : 0);
        FUZZ_CHECK(message.has(item.key));
        message.text(item.key);
        message.number(item.key);
    }
    FUZZ_CHECK(itemBytes <= bytes.size());

    for (const double rate : {message.audioRate(), message.sampleRate()})
        FUZZ_CHECK(rate >= 0.0 && rate <= kMaxAnnouncedRate);
    if (const auto span = message.receiverSpanHz())
        FUZZ_CHECK(*span >= 100000.0 && *span <= 1000000000.0);
    (void)message.isTooBusy();
    (void)message.isMonitor();
    (void)message.isPasswordRefused();
    (void)message.isIpLimit();
    (void)message.isInactivityTimeout();
    (void)message.isDown();
    FUZZ_CHECK(std::isfinite(message.number("ip_limit")));
    message.text("redirect");
    message.text("reason_disabled");
    return 0;
}
