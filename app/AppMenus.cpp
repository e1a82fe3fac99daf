// The application's menu commands: bound by item name, they act from every window that shows
// the menu bar.
#include "app/App.h"
#include "app/MainMenuBar.h"

namespace vp {

void App::_ApplicationAddMenuHandlers() {}

} // namespace vp
