#include "platform/ToolTips.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QToolTip>
#include <algorithm>

namespace vp {

namespace {

// Qt's tooltip window showing `text` (visible ones first; one fading out may still exist).
QWidget* tipWindow(const QString& text) {
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (!label || !widget->inherits("QTipLabel") || label->text() != text)
            continue;
        if (widget->isVisible())
            return widget;
        found = widget;
    }
    return found;
}

// The tip's top-left corner at `at`, on the screen: past the right or bottom edge it goes to
// the other side of `at`, as Qt's own placement does, then within the screen.
QPoint placed(const QPoint& at, const QSize& size) {
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return at;
    const QRect area = screen->geometry();
    QPoint p = at;
    if (p.x() + size.width() > area.x() + area.width())
        p.rx() -= 4 + size.width();
    if (p.y() + size.height() > area.y() + area.height())
        p.ry() -= 24 + size.height();
    p.setX(std::max(area.x(), std::min(p.x(), area.x() + area.width() - size.width())));
    p.setY(std::max(area.y(), std::min(p.y(), area.y() + area.height() - size.height())));
    return p;
}

class QtToolTips final : public ToolTips {
public:
    QPoint pointer() override { return QCursor::pos(); }
    void show(const QPoint& at, const QString& text) override {
        QToolTip::showText(at, text);
        // Qt places the tip below the pointer's picture (2 px right, the cursor's height down)
        // from the point it is given: move it to the point itself.
        if (QWidget* tip = tipWindow(text))
            tip->move(placed(at, tip->size()));
    }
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
