#pragma once
// Opening a web page for the user: the about box, the instructions item and the update check's
// download button all come here, so a system without a web browser gets the same message from
// each.

#include "platform/Services.h"

#include <QString>
#include <QUrl>

namespace vp {

// The message when no web browser opened `address`.
inline QString webPageNotOpenedText(const QUrl& address) {
    return QStringLiteral("Could not open \"%1\" in a web browser.").arg(address.toString());
}

// Opens `address` in the web browser; when none opens it, a message names the address, so the
// user can open it by hand. True when it was opened.
inline bool openWebPage(const QUrl& address) {
    if (webBrowser().open(address))
        return true;
    dialogs().message(webPageNotOpenedText(address));
    return false;
}

} // namespace vp
