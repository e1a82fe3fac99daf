#include "app/MenuHandlers.h"

namespace vp {

void MenuHandlers::bind(const QString& itemName, MenuHandler handler) {
    if (handler)
        handlers_[itemName] = std::move(handler);
    else
        handlers_.erase(itemName);
}

MenuHandlers::Outcome MenuHandlers::run(const QString& itemName) const {
    const auto found = handlers_.find(itemName);
    if (found == handlers_.end())
        return {};
    // A copy: the handler may rebind its own name while it runs.
    const MenuHandler handler = found->second;
    return {true, handler()};
}

} // namespace vp
