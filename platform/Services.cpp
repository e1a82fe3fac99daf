/*
 * Keeps the service set in use in a function-local static, filled with the Qt services on first
 * use; each accessor dereferences its member, so an installed set needs every member set.
 */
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
    std::swap(current(), services);
    return services;
}

} // namespace vp
