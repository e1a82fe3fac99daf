#include "panel/StatusLabel.h"

namespace vp {

namespace {

// Qt draws a tooltip that looks like markup as rich text ("<b>" in a receiver's reason turns
// bold), and one that does not as plain text (an escaped "&quot;" would then show as such).
// So every tooltip is rich text that shows its text as written: escaped, its runs of blanks
// kept, and wrapped at blanks where it is long.
QString toolTipShowing(const QString& text) {
    if (text.isEmpty())
        return text;
    return QStringLiteral("<qt style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</qt>");
}

} // namespace

StatusLabel::StatusLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void StatusLabel::setText(const QString& text, const QString& detail) {
    QLabel::setText(text);
    const QString tip = toolTipShowing(detail.isEmpty() ? text : detail);
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace vp
