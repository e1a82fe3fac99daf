// The panel's part in scheduled recordings. Schedules arrive with their own change.
#include "panel/KiwiContainerControl.h"

namespace vp {

void KiwiContainerControl::ConnectAndRecord(const QString&, const QString&, const QString&, const QString&) {}

} // namespace vp
