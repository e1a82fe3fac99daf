#include "platform/Services.h"

namespace vp {
namespace {

ServiceSet& current() {
    static ServiceSet set = qtServices();
    return set;
}

} // namespace

Dialogs& dialogs() {
    return *current().dialogs;
}
FileDialogs& fileDialogs() {
    return *current().fileDialogs;
}
WebBrowser& webBrowser() {
    return *current().webBrowser;
}
Clipboard& clipboard() {
    return *current().clipboard;
}
UtcClock& utcClock() {
    return *current().utcClock;
}
KeyboardState& keyboardState() {
    return *current().keyboardState;
}

ServiceSet installServices(ServiceSet services) {
    ServiceSet& set = current();
    std::swap(set, services);
    // A partial set keeps the services it does not name.
    if (!set.dialogs)
        set.dialogs = std::move(services.dialogs);
    if (!set.fileDialogs)
        set.fileDialogs = std::move(services.fileDialogs);
    if (!set.webBrowser)
        set.webBrowser = std::move(services.webBrowser);
    if (!set.clipboard)
        set.clipboard = std::move(services.clipboard);
    if (!set.utcClock)
        set.utcClock = std::move(services.utcClock);
    if (!set.keyboardState)
        set.keyboardState = std::move(services.keyboardState);
    return services;
}

} // namespace vp
