/*
 * Wraps each event delivery in guardedStep; a throwing handler is reported and reads as not
 * handled.
 */
#include "app/StartupGuard.h"

namespace vp {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    guardedStep("handling an event", [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace vp
