// The application's menu commands: bound by item name, they act from every window that shows
// the menu bar.
#include "app/App.h"
#include "app/MainMenuBar.h"
#include "app/WindowSettings.h"
#include "platform/Services.h"
#include "platform/WebPages.h"
#include "schedules/SkedWindow.h"

#include <QUrl>

namespace vp {

// Binds each item name through bindAppMenuHandler, which also refreshes every live menu bar, so
// each item gains its enabled state as its handler is bound. The two schedule items call static
// SkedWindow functions and capture nothing; the rest capture this. Each handler's bool is the
// "handled" result the menu dispatch returns.
void App::_ApplicationAddMenuHandlers() {
    bindAppMenuHandler(QStringLiteral("EditAboutVelmora"), [this] { return _EditAboutVelmora_Action(); });
    bindAppMenuHandler(QStringLiteral("FileFavorites"), [this] { return _FileFavorites_Action(); });
    bindAppMenuHandler(QStringLiteral("FileVisitWebsiteForInstructions"),
                       [this] { return _FileVisitWebsiteForInstructions_Action(); });
    bindAppMenuHandler(QStringLiteral("FileNewScheduleWindow"),
                       [] { return SkedWindow::NewScheduleWindow(); });
    bindAppMenuHandler(QStringLiteral("FileOpenSchedule"), [] { return SkedWindow::OpenScheduleWindow(); });
    bindAppMenuHandler(QStringLiteral("FileRolloverKiwiSDRs"),
                       [this] { return _FileRolloverKiwiSDRs_Action(); });
    bindAppMenuHandler(QStringLiteral("EditSetup"), [this] { return _EditSetup_Action(); });
    bindAppMenuHandler(QStringLiteral("FileOpenDefinitions"),
                       [this] { return _FileOpenDefinitions_Action(); });
    bindAppMenuHandler(QStringLiteral("FileSaveDefinitions"),
                       [this] { return _FileSaveDefinitions_Action(); });
}

// Only the alternate answer opens the product web page; any other answer just closes the box. It
// returns true in every case, so dispatch counts the item as handled.
bool App::_EditAboutVelmora_Action() {
    Question about;
    about.text = QStringLiteral("Velmora Pro ") + ShortVersion() +
                 QStringLiteral("\nListens to several KiwiSDR receivers at once.");
    about.actionCaption = QStringLiteral("OK");
    about.alternateCaption = QStringLiteral("Visit Website");
    if (dialogs().ask(about) == Answer::Alternate)
        openWebPage(QUrl(ProductWebPage()));
    return true;
}

bool App::_FileVisitWebsiteForInstructions_Action() {
    openWebPage(QUrl(ProductWebPage()));
    return true;
}

// Uses the single window from instance(); show, raise and activate together bring it to the front
// whether it was hidden, behind another window or already shown.
bool App::_EditSetup_Action() {
    WindowSettings& window = WindowSettings::instance();
    window.show();
    window.raise();
    window.activateWindow();
    return true;
}

} // namespace vp
