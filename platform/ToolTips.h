#pragma once
// The tooltip beside the mouse pointer: where the pointer is, show a text at a place, hide it.
// Production code calls toolTips(); a test installs ScriptedToolTips to see what was shown
// where without a mouse.

#include <QList>
#include <QPoint>
#include <QString>
#include <memory>

namespace vp {

class ToolTips {
public:
    virtual ~ToolTips() = default;
    // The mouse pointer's position on the screen.
    virtual QPoint pointer() = 0;
    // Shows `text` with the tooltip's top-left corner at `at` on the screen (on the other side
    // of `at` where it would leave the screen).
    virtual void show(const QPoint& at, const QString& text) = 0;
    virtual void hide() = 0;
};

ToolTips& toolTips();
// Replaces the tooltip service (nullptr restores Qt's); returns the previous one.
std::unique_ptr<ToolTips> installToolTips(std::unique_ptr<ToolTips> service);

class ScriptedToolTips final : public ToolTips {
public:
    struct Shown {
        QPoint at;
        QString text;
    };
    QPoint pointerAt;
    QList<Shown> shown;
    int hides = 0;

    QPoint pointer() override { return pointerAt; }
    void show(const QPoint& at, const QString& text) override { shown.append({at, text}); }
    void hide() override { ++hides; }
};

// Installs a ScriptedToolTips for the lifetime of the object.
class ScopedScriptedToolTips {
    std::unique_ptr<ToolTips> previous_; // first: set while `tips` is initialised

public:
    ScopedScriptedToolTips();
    ~ScopedScriptedToolTips();
    ScopedScriptedToolTips(const ScopedScriptedToolTips&) = delete;
    ScopedScriptedToolTips& operator=(const ScopedScriptedToolTips&) = delete;
    ScriptedToolTips& tips;
};

} // namespace vp
