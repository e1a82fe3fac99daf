#pragma once
// The program's menu bar: File and Edit, built from the one table kMainMenuItems. Every window
// that shows the bar (main window, schedule windows, the two list editors, the settings
// window; not the log window) gets its own copy, and a chosen item reaches its handler by the
// item's name: the window's own handler first, else the application's.
//
// How to use it:
//  - A new top-level window gets its bar once, in its constructor:
//        MainMenuBar* bar = MainMenuBar::install(this);
//    (a QMainWindow takes it as its menu bar; another widget gets it at the top of its layout).
//  - A window binds its own commands on its bar; they act only while that window is in front:
//        bar->bind("FileSaveSchedule", [this] { return _FileSaveSchedule_Action(); });
//    From outside the window: MainMenuBar::of(window)->bind(...).
//  - An application-wide command acts from every window that shows the bar:
//        bindAppMenuHandler("FileFavorites", [] { return app()._FileFavorites_Action(); });
//    The application's own bindings are made in App::_ApplicationAddMenuHandlers.
//  - A handler returns true when it handled the command; false passes it on to the
//    application's handler of the same name, if any.
//  - An item is enabled while a handler for its name is bound on the window or on the
//    application; an item nobody handles is disabled and does nothing. A window with a rule of
//    its own sets bar->setEnabler(...), which runs after every refresh (before a menu opens,
//    after a binding, and whenever the window calls bar->refresh()).
//  - The Edit items (Undo, Cut, Copy, Paste, Delete, Select All) act on the window's focused
//    text field; Quit asks App::requestQuit. Ctrl+K and Ctrl+D reach their menu commands even
//    while a line edit has the focus (which would otherwise take them as editing keys).

#include "app/MenuHandlers.h"

#include <QMenuBar>
#include <QString>
#include <functional>
#include <map>
#include <span>

class QAction;
class QMenu;

namespace vp {

enum class MenuItemKind {
    Menu,      // a menu of the bar
    Item,      // a command routed by name
    AboutItem, // the "About" command, routed by name
    EditItem,  // acts on the focused text field
    QuitItem,  // asks the application to quit
    Separator,
};

struct MenuItemSpec {
    const char* menu; // the name of the menu the row belongs to
    const char* name;
    MenuItemKind kind;
    const char* caption;  // "&" marks the access key; "" for a separator
    const char* shortcut; // "" for none
};

// The bar, in order: each menu's row, then its items.
std::span<const MenuItemSpec> mainMenuItems();

class MainMenuBar : public QMenuBar {
    Q_OBJECT
public:
    // Builds a bar from the table and installs it on the window; returns it.
    static MainMenuBar* install(QWidget* window);
    // The bar installed on a window, or nullptr.
    static MainMenuBar* of(const QWidget* window);

    // The window's own handler of an item name (an empty handler unbinds it).
    void bind(const QString& itemName, MenuHandler handler);
    bool hasOwnHandler(const QString& itemName) const { return handlers_.has(itemName); }
    // Routes an item name as a menu choice or shortcut does. True when a handler handled it.
    bool dispatch(const QString& itemName);

    // The item (or a menu's own action) named so; nullptr for an unknown name.
    QAction* item(const QString& itemName) const;
    QMenu* menu(const QString& menuName) const;

    // Recomputes which items are enabled, then runs the window's enabler.
    void refresh();
    void setEnabler(std::function<void()> enabler);
    // Refreshes every bar (after an application-wide binding).
    static void refreshAll();
    // Enables the Edit items by what the window's focused field allows now. Run at every key
    // before its shortcut is looked for, so that an item's keys act as the open menu would show
    // it: a disabled item's keys go to the focused control (a table copies its current cell).
    void refreshEditItems();

    ~MainMenuBar() override;

private:
    explicit MainMenuBar(QWidget* window);
    void runEditItem(const QString& itemName);

    MenuHandlers handlers_;
    std::map<QString, QAction*> items_;
    std::map<QString, QMenu*> menus_;
    std::function<void()> enabler_;
};

// Binds an application-wide handler and refreshes every bar.
void bindAppMenuHandler(const QString& itemName, MenuHandler handler);

} // namespace vp
