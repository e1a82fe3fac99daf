/*
 * Returns the descriptor of the X11 XCB connection held by the running QGuiApplication, or -1 when
 * there is no GUI application, no X11 interface, or the connection has failed.
 */
#include "platform/DisplayInput.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

namespace vp {

int displayInputDescriptor() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return -1;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return -1;
    return xcb_get_file_descriptor(connection);
}

} // namespace vp
