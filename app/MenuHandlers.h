#pragma once
// Menu command handlers by item name (no widgets here). The application keeps one set, every
// window that shows the menu bar keeps its own; MainMenuBar.h routes a chosen item to them.

#include <QString>
#include <functional>
#include <map>

namespace vp {

// A menu command's handler: true when it handled the command. A false result passes the
// command on to the application's handler of the same name, if there is one.
using MenuHandler = std::function<bool()>;

class MenuHandlers {
public:
    // Binds (or replaces) the handler of an item name; an empty handler unbinds it.
    void bind(const QString& itemName, MenuHandler handler);
    bool has(const QString& itemName) const { return handlers_.count(itemName) != 0; }
    // Runs the handler bound under the name, if any: `ran` tells whether one was bound,
    // `handled` what it returned.
    struct Outcome {
        bool ran = false;
        bool handled = false;
    };
    Outcome run(const QString& itemName) const;

private:
    std::map<QString, MenuHandler> handlers_;
};

} // namespace vp
