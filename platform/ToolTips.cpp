#include "platform/ToolTips.h"

#include <QCursor>
#include <QToolTip>

namespace vp {

namespace {

class QtToolTips final : public ToolTips {
public:
    QPoint pointer() override { return QCursor::pos(); }
    void show(const QPoint& at, const QString& text) override { QToolTip::showText(at, text); }
    void hide() override { QToolTip::hideText(); }
};

std::unique_ptr<ToolTips>& current() {
    static std::unique_ptr<ToolTips> service = std::make_unique<QtToolTips>();
    return service;
}

ScriptedToolTips& installScripted(std::unique_ptr<ToolTips>& previous) {
    auto scripted = std::make_unique<ScriptedToolTips>();
    ScriptedToolTips& tips = *scripted;
    previous = installToolTips(std::move(scripted));
    return tips;
}

} // namespace

ToolTips& toolTips() {
    return *current();
}

std::unique_ptr<ToolTips> installToolTips(std::unique_ptr<ToolTips> service) {
    if (!service)
        service = std::make_unique<QtToolTips>();
    std::swap(current(), service);
    return service;
}

ScopedScriptedToolTips::ScopedScriptedToolTips() : tips(installScripted(previous_)) {}

ScopedScriptedToolTips::~ScopedScriptedToolTips() {
    installToolTips(std::move(previous_));
}

} // namespace vp
