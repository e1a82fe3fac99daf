#include "panel/StatusLabel.h"

namespace vp {

StatusLabel::StatusLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void StatusLabel::setText(const QString& text, const QString& detail) {
    QLabel::setText(text);
    const QString tip = detail.isEmpty() ? text : detail;
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace vp
