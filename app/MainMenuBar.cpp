/*
 * Builds the same menu bar for every window from one table of item rows and routes each item:
 * ordinary and About items go first to the window's own handlers and then to the application's,
 * Edit items act on the focused text field, and Quit asks the application to quit. Every bar joins
 * a shared list, so binding an application handler re-enables matching items in all bars at once.
 * Enabled states are recomputed when a menu opens, on bind and setEnabler, and, for the Edit
 * items, on every shortcut override through one application-wide event filter.
 */
#include "app/MainMenuBar.h"

#include "app/App.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <array>
#include <stdexcept>

namespace vp {

namespace {

using K = MenuItemKind;

// The constructor reads the rows in order and finds each item's menu with at(), so a Menu row must
// come before every row that names it, or construction throws. The name is the key for handlers
// and lookups; an empty shortcut string gives an item no key.
constexpr std::array kItems = {
    MenuItemSpec{"FileMenu", "FileMenu", K::Menu, "&File", ""},
    MenuItemSpec{"FileMenu", "FileFavorites", K::Item, "Favorites...", ""},
    MenuItemSpec{"FileMenu", "FileRolloverKiwiSDRs", K::Item, "Rollover KiwiSDRs...", ""},
    MenuItemSpec{"FileMenu", "FileClose", K::Item, "Close", "Ctrl+W"},
    MenuItemSpec{"FileMenu", "FileNewScheduleWindow", K::Item, "New Schedule Window", "Ctrl+N"},
    MenuItemSpec{"FileMenu", "FileOpenSchedule", K::Item, "Open Schedule...", ""},
    MenuItemSpec{"FileMenu", "FileSaveSchedule", K::Item, "Save Schedule...", ""},
    MenuItemSpec{"FileMenu", "FileOpenDefinitions", K::Item, "Open Definitions...", "Ctrl+O"},
    MenuItemSpec{"FileMenu", "FileSaveDefinitions", K::Item, "Save Definitions...", "Ctrl+S"},
    MenuItemSpec{"FileMenu", "FileLoadCorvaneALEDefinitions", K::Item, "Load Corvane ALE Definitions...", ""},
    MenuItemSpec{"FileMenu", "FileQuit", K::QuitItem, "&Quit", "Ctrl+Q"},
    MenuItemSpec{"EditMenu", "EditMenu", K::Menu, "&Edit", ""},
    MenuItemSpec{"EditMenu", "EditSetup", K::Item, "Setup...", ""},
    MenuItemSpec{"EditMenu", "FileVisitWebsiteForInstructions", K::Item, "Visit Website For Instructions",
                 ""},
    MenuItemSpec{"EditMenu", "EditAboutVelmora", K::AboutItem, "About Velmora Pro", ""},
    MenuItemSpec{"EditMenu", "EditUndo", K::EditItem, "&Undo", "Ctrl+Z"},
    MenuItemSpec{"EditMenu", "EditSeparator1", K::Separator, "", ""},
    MenuItemSpec{"EditMenu", "EditCut", K::EditItem, "Cu&t", "Ctrl+X"},
    MenuItemSpec{"EditMenu", "EditCopy", K::EditItem, "&Copy", "Ctrl+C"},
    MenuItemSpec{"EditMenu", "EditPaste", K::EditItem, "&Paste", "Ctrl+V"},
    MenuItemSpec{"EditMenu", "EditClear", K::EditItem, "&Delete", ""},
    MenuItemSpec{"EditMenu", "EditSeparator2", K::Separator, "", ""},
    MenuItemSpec{"EditMenu", "EditSelectAll", K::EditItem, "Select &All", "Ctrl+A"},
    MenuItemSpec{"EditMenu", "UntitledSeparator", K::Separator, "", ""},
    MenuItemSpec{"EditMenu", "EditConnectToAllKiwiSDRs", K::Item, "Connect To All KiwiSDRs", "Ctrl+K"},
    MenuItemSpec{"EditMenu", "EditDisconnectFromAllKiwiSDRs", K::Item, "Disconnect From All KiwiSDRs",
                 "Ctrl+D"},
    MenuItemSpec{"EditMenu", "EditDuplicateThisRxToOthers", K::Item, "Duplicate This Rx To Others", ""},
    MenuItemSpec{"EditMenu", "EditCopyFromThisReceiver", K::Item, "Copy From This Receiver", ""},
    MenuItemSpec{"EditMenu", "EditCopyToThisReceiver", K::Item, "Copy To This Receiver", ""},
};

// Function-local static, so it exists before the first bar is built. The destructor removes its
// bar, and refreshAll also skips any entry whose QPointer has gone null.
QList<QPointer<MainMenuBar>>& liveBars() {
    static QList<QPointer<MainMenuBar>> bars;
    return bars;
}

// The application's handlers; none while no application object exists (some widget tests).
MenuHandlers* appHandlers() {
    // app() throws std::logic_error when no application object exists; catching it here turns that
    // case into null, so bars still build and refresh without one.
    try {
        return &app().menuHandlers;
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

// True only when an application object exists and has a handler bound under this name; refresh
// enables an item on this or on a window handler.
bool appHandles(const QString& name) {
    const MenuHandlers* handlers = appHandlers();
    return handlers && handlers->has(name);
}

// The text field the Edit items act on: the window's focused line edit, text area or
// editable combo box.
QWidget* editTarget(const QWidget* window) {
    // A focused combo box is replaced by its line edit. A combo that is not editable has no line
    // edit, so null falls through the casts and gives nullptr.
    QWidget* focus = window->focusWidget();
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        focus = combo->lineEdit();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// Whether each Edit item may be enabled at this moment; all false, as for no target, unless set.
struct EditState {
    bool undo = false, cut = false, copy = false, paste = false, clear = false, selectAll = false;
};

// Serves QTextEdit and QPlainTextEdit alike, as both offer textCursor, isReadOnly and document.
// Undo needs a writable area; paste needs only writability (the clipboard is not checked); Select
// All needs a document that is not empty.
template <typename TextArea> EditState textAreaState(const TextArea* area) {
    const bool selected = area->textCursor().hasSelection();
    const bool writable = !area->isReadOnly();
    return {area->document()->isUndoAvailable() && writable,
            selected && writable,
            selected,
            writable,
            selected && writable,
            !area->document()->isEmpty()};
}

// For a line edit, cut and copy also need Normal echo mode, so a password field never puts its
// text on the clipboard. Example: a password field with a selection gives copy false but clear
// true.
EditState editState(const QWidget* target) {
    if (const auto* line = qobject_cast<const QLineEdit*>(target)) {
        const bool selected = line->hasSelectedText();
        const bool writable = !line->isReadOnly();
        const bool shown = line->echoMode() == QLineEdit::Normal;
        return {line->isUndoAvailable() && writable,
                selected && writable && shown,
                selected && shown,
                writable,
                selected && writable,
                !line->text().isEmpty()};
    }
    if (const auto* area = qobject_cast<const QTextEdit*>(target))
        return textAreaState(area);
    if (const auto* area = qobject_cast<const QPlainTextEdit*>(target))
        return textAreaState(area);
    return {};
}

// Every key reaches the focused control as a shortcut override before its shortcut is looked
// for. The Edit items are enabled only when the menu opens; here they are brought up to date
// with the focus and the selection of this moment, else an item enabled for an earlier focus
// would take its keys from a control that now has nothing for it (Ctrl+C in a table).
//
// Ctrl+K and Ctrl+D are a line edit's own editing keys on X11 (delete to the end, delete a
// character): while the window's Connect-all and Disconnect-all items are enabled, the line
// edit refuses them so that the menu command runs and no typed text is lost.
class MenuKeyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        if (MainMenuBar* bar = MainMenuBar::of(static_cast<QWidget*>(watched)->window()))
            bar->refreshEditItems();
        // Only line edits get the Ctrl+K and Ctrl+D handling below; every other widget keeps its
        // key after the refresh.
        if (!qobject_cast<QLineEdit*>(watched))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so Ctrl alone qualifies; Ctrl+Shift+K, for example, stays
        // with the line edit.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
            return false;
        const char* itemName = key->key() == Qt::Key_K   ? "EditConnectToAllKiwiSDRs"
                               : key->key() == Qt::Key_D ? "EditDisconnectFromAllKiwiSDRs"
                                                         : nullptr;
        if (!itemName)
            return false;
        const MainMenuBar* bar = MainMenuBar::of(static_cast<QWidget*>(watched)->window());
        const QAction* action = bar ? bar->item(QString::fromLatin1(itemName)) : nullptr;
        if (!action || !action->isEnabled())
            return false;
        event->ignore(); // not taken by the line edit: the shortcut goes to the menu
        return true;
    }
};

// The filter is parented to qApp, so it lives as long as the application. The QPointer lets a
// later call install a new one if it was destroyed, and nothing is installed before a QApplication
// exists.
void installKeyFilterOnce() {
    static QPointer<MenuKeyFilter> filter;
    if (!filter && qApp) {
        filter = new MenuKeyFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace

std::span<const MenuItemSpec> mainMenuItems() {
    return kItems;
}

MainMenuBar::MainMenuBar(QWidget* window) : QMenuBar(window) {
    setObjectName(QStringLiteral("MainMenuBar"));
    for (const MenuItemSpec& row : kItems) {
        const QString name = QString::fromLatin1(row.name);
        const QString caption = QString::fromUtf8(row.caption);
        if (row.kind == K::Menu) {
            QMenu* created = addMenu(caption);
            created->setObjectName(name);
            created->menuAction()->setObjectName(name);
            menus_[name] = created;
            connect(created, &QMenu::aboutToShow, this, &MainMenuBar::refresh);
            continue;
        }
        QMenu* owner = menus_.at(QString::fromLatin1(row.menu));
        // A separator has no text: styles draw a separator's text as a section title.
        auto* action = new QAction(row.kind == K::Separator ? QString() : caption, owner);
        action->setObjectName(name);
        if (row.kind == K::Separator) {
            action->setSeparator(true);
        } else {
            action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Quit and About get their roles so the platform may place them in its own application
        // menu; every other item gets NoRole, so no item is moved because of its caption.
        action->setMenuRole(row.kind == K::QuitItem    ? QAction::QuitRole
                            : row.kind == K::AboutItem ? QAction::AboutRole
                                                        : QAction::NoRole);
        owner->addAction(action);
        items_[name] = action;
        switch (row.kind) {
        case K::Item:
        case K::AboutItem:
            connect(action, &QAction::triggered, this, [this, name] { dispatch(name); });
            break;
        case K::EditItem:
            connect(action, &QAction::triggered, this, [this, name] { runEditItem(name); });
            break;
        case K::QuitItem:
            connect(action, &QAction::triggered, this, [] { app().requestQuit(0); });
            break;
        // Menu rows continued above; separators trigger nothing.
        default:
            break;
        }
    }
    // The bar joins the shared list before the first refresh, so later application bindings reach
    // it too.
    liveBars().append(this);
    installKeyFilterOnce();
    refresh();
}

MainMenuBar::~MainMenuBar() {
    liveBars().removeAll(this);
}

// A QMainWindow takes the bar with setMenuBar; another widget puts it in its layout's menu-bar
// place. Without a layout the bar stays only as a child of the window, which of() still finds.
MainMenuBar* MainMenuBar::install(QWidget* window) {
    auto* bar = new MainMenuBar(window);
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    else if (window->layout())
        window->layout()->setMenuBar(bar);
    return bar;
}

// Tries the main window's menu widget first, then a direct child MainMenuBar; a null window gives
// null.
MainMenuBar* MainMenuBar::of(const QWidget* window) {
    if (!window)
        return nullptr;
    if (const auto* main = qobject_cast<const QMainWindow*>(window))
        if (auto* bar = qobject_cast<MainMenuBar*>(main->menuWidget()))
            return bar;
    return window->findChild<MainMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
}

// A window-level handler for this bar only; the refresh enables the item now that it has one.
void MainMenuBar::bind(const QString& itemName, MenuHandler handler) {
    handlers_.bind(itemName, std::move(handler));
    refresh();
}

// Example: a window handler for "FileFavorites" that returns false falls through to the
// application's handler, and the application's "handled" flag becomes the result.
bool MainMenuBar::dispatch(const QString& itemName) {
    const MenuHandlers::Outcome own = handlers_.run(itemName);
    if (own.handled)
        return true;
    // A window's false result, or no handler of the window: the application's handler.
    if (MenuHandlers* handlers = appHandlers())
        return handlers->run(itemName).handled;
    return false;
}

// A menu name resolves to its menu action, so a whole menu can be enabled or hidden by name.
QAction* MainMenuBar::item(const QString& itemName) const {
    if (const auto found = items_.find(itemName); found != items_.end())
        return found->second;
    if (const auto found = menus_.find(itemName); found != menus_.end())
        return found->second->menuAction();
    return nullptr;
}

QMenu* MainMenuBar::menu(const QString& menuName) const {
    const auto found = menus_.find(menuName);
    return found == menus_.end() ? nullptr : found->second;
}

// Ordinary and About items are enabled exactly when the window or the application has a handler
// for them; Quit and menu rows are never touched here. The enabler runs last, so it may override
// these states, for example disabling an item that has a handler.
void MainMenuBar::refresh() {
    for (const MenuItemSpec& row : kItems) {
        if (row.kind != K::Item && row.kind != K::AboutItem)
            continue;
        const QString name = QString::fromLatin1(row.name);
        items_.at(name)->setEnabled(handlers_.has(name) || appHandles(name));
    }
    refreshEditItems();
    if (enabler_)
        enabler_();
}

void MainMenuBar::setEnabler(std::function<void()> enabler) {
    enabler_ = std::move(enabler);
    refresh();
}

// Each bar's enabled states depend on the application's handlers, so a change to them refreshes
// every live bar.
void MainMenuBar::refreshAll() {
    for (const QPointer<MainMenuBar>& bar : liveBars())
        if (bar)
            bar->refresh();
}

// at() throws if a name is missing; kItems has all six Edit rows.
void MainMenuBar::refreshEditItems() {
    const EditState state = editState(editTarget(window()));
    items_.at(QStringLiteral("EditUndo"))->setEnabled(state.undo);
    items_.at(QStringLiteral("EditCut"))->setEnabled(state.cut);
    items_.at(QStringLiteral("EditCopy"))->setEnabled(state.copy);
    items_.at(QStringLiteral("EditPaste"))->setEnabled(state.paste);
    items_.at(QStringLiteral("EditClear"))->setEnabled(state.clear);
    items_.at(QStringLiteral("EditSelectAll"))->setEnabled(state.selectAll);
}

void MainMenuBar::runEditItem(const QString& itemName) {
    QWidget* target = editTarget(window());
    if (!target)
        return;
    // Delete goes to the field as a plain key press, so each of the three field kinds removes its
    // selection by its own key handling.
    if (itemName == QLatin1String("EditClear")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        return;
    }
    // QLineEdit, QTextEdit and QPlainTextEdit each have slots with these names, so invokeMethod
    // finds the same slot on any target.
    static const std::map<QString, const char*> editSlots = {
        {QStringLiteral("EditUndo"), "undo"},           {QStringLiteral("EditCut"), "cut"},
        {QStringLiteral("EditCopy"), "copy"},           {QStringLiteral("EditPaste"), "paste"},
        {QStringLiteral("EditSelectAll"), "selectAll"},
    };
    if (const auto found = editSlots.find(itemName); found != editSlots.end())
        QMetaObject::invokeMethod(target, found->second);
}

// app() throws when no application object exists, so this must only run while one exists, as from
// its constructor; every live bar is then refreshed.
void bindAppMenuHandler(const QString& itemName, MenuHandler handler) {
    app().menuHandlers.bind(itemName, std::move(handler));
    MainMenuBar::refreshAll();
}

} // namespace vp
