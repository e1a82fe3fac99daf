// The panel's receiver menu and its rollover step. The receiver lists arrive with their own
// change; until then the menu stays empty and disabled and there is nothing to roll over to.
#include "panel/KiwiContainerControl.h"

namespace vp {

void KiwiContainerControl::KiwiListReceived() {}
void KiwiContainerControl::PopupMenuKiwiList_Change() {}
bool KiwiContainerControl::PopupMenuKiwiList_MouseDown(int, int) {
    return false;
}
void KiwiContainerControl::RolloverToAnotherKiwi() {}

} // namespace vp
