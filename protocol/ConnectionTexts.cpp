#include "protocol/ConnectionTexts.h"

namespace vp {

namespace {
constexpr qsizetype kShownTextLength = 120;
}

QString statusLineText(QString text) {
    text.truncate(kShownTextLength);
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return text;
}

QString passwordRefusalText(const QByteArray& code) {
    if (code == "1")
        return QStringLiteral("Kiwi needs a password, disconnecting");
    if (code == "5")
        return QStringLiteral("Kiwi takes no second connection from this address, disconnecting");
    return QStringLiteral("Kiwi refused the connection (code %1), disconnecting")
        .arg(statusLineText(QString::fromLatin1(code)));
}

QString socketHostName(const QString& host) {
    if (host.size() >= 2 && host.front() == QLatin1Char('[') && host.back() == QLatin1Char(']'))
        return host.mid(1, host.size() - 2);
    return host;
}

} // namespace vp
