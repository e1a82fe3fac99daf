// The application's menu commands: bound by item name, they act from every window that shows
// the menu bar.
#include "app/App.h"
#include "app/MainMenuBar.h"
#include "schedules/SkedWindow.h"

namespace vp {

void App::_ApplicationAddMenuHandlers() {
    bindAppMenuHandler(QStringLiteral("FileNewScheduleWindow"), [] { return SkedWindow::NewScheduleWindow(); });
    bindAppMenuHandler(QStringLiteral("FileOpenSchedule"), [] { return SkedWindow::OpenScheduleWindow(); });
    bindAppMenuHandler(QStringLiteral("FileFavorites"), [this] { return _FileFavorites_Action(); });
    bindAppMenuHandler(QStringLiteral("FileRolloverKiwiSDRs"), [this] { return _FileRolloverKiwiSDRs_Action(); });
    bindAppMenuHandler(QStringLiteral("FileOpenDefinitions"), [this] { return _FileOpenDefinitions_Action(); });
    bindAppMenuHandler(QStringLiteral("FileSaveDefinitions"), [this] { return _FileSaveDefinitions_Action(); });
}

} // namespace vp
