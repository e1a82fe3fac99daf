#pragma once
// Opening a web page for the user: the about box, the instructions item and the update check's
// download button all come here, so a system where no program to open web pages can be started
// gets the same message from each.

#include "platform/Services.h"

#include <QString>
#include <QUrl>

namespace vp {

// The message when no program to open `address` could be started.
inline QString webPageNotOpenedText(const QUrl& address) {
    return QStringLiteral("Could not open \"%1\" in a web browser.").arg(address.toString());
}

// Hands `address` to the desktop's program for web pages; when no such program can be started, a
// message names the address, so the user can open it by hand. The desktop tells only whether that
// program started, not whether it then showed the page: one that starts and finds no browser
// (an xdg-open with nothing to call) brings no message. True when the program started.
inline bool openWebPage(const QUrl& address) {
    if (webBrowser().open(address))
        return true;
    dialogs().message(webPageNotOpenedText(address));
    return false;
}

} // namespace vp
