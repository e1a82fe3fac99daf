/*
 * Splits a message body into key or key=value items once, in the constructor, and answers every
 * lookup by exact key over that list in order, so the first item with a key wins. Numbers are read
 * with leadingNumber, and rates are then held in range by boundedRate.
 */
#include "protocol/ReceiverMessage.h"

#include "app/Numbers.h"

#include <cmath>

namespace vp {

double boundedRate(double rate) {
    // Written as a negated comparison so NaN, which compares false with everything, lands here
    // together with zero and negatives.
    if (!(rate > 0.0)) // also NaN
        return 0.0;
    // For example, 300000 gives 250000 and 48000 stays 48000.
    return rate > kMaxAnnouncedRate ? kMaxAnnouncedRate : rate;
}

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}
} // namespace

ReceiverMessage::ReceiverMessage(QByteArrayView body) {
    qsizetype i = 0;
    const qsizetype n = body.size();
    while (i < n) {
        while (i < n && isBlank(body[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && !isBlank(body[i]))
            ++i;
        // Reached only at the end of the body, after trailing blanks, so no empty item is ever
        // stored.
        if (i == start)
            continue;
        const QByteArrayView item = body.sliced(start, i - start);
        Item parsed;
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c", and "=x" gives an
        // empty key.
        const qsizetype equals = item.indexOf('=');
        if (equals < 0) {
            parsed.key = item.toByteArray();
        } else {
            parsed.key = item.first(equals).toByteArray();
            parsed.value = item.sliced(equals + 1).toByteArray();
        }
        items_.push_back(std::move(parsed));
    }
}

bool ReceiverMessage::has(QByteArrayView key) const {
    for (const Item& item : items_)
        if (item.key == key)
            return true;
    return false;
}

std::optional<QByteArray> ReceiverMessage::value(QByteArrayView key) const {
    for (const Item& item : items_)
        if (item.key == key)
            return item.value.value_or(QByteArray());
    return std::nullopt;
}

QString ReceiverMessage::text(QByteArrayView key) const {
    const auto v = value(key);
    if (!v)
        return {};
    return QString::fromUtf8(QByteArray::fromPercentEncoding(*v));
}

double ReceiverMessage::number(QByteArrayView key) const {
    const auto v = value(key);
    if (!v)
        return 0.0;
    return leadingNumber(QString::fromLatin1(*v));
}

std::optional<double> ReceiverMessage::receiverSpanHz() const {
    if (!has("bandwidth"))
        return std::nullopt;
    const double span = number("bandwidth");
    // The negated test also refuses NaN and the 0 that a non-numeric value gives; 30000000 passes
    // and 50000 does not.
    if (!(span >= 100000.0 && span <= 1000000000.0))
        return std::nullopt;
    return span;
}

} // namespace vp
