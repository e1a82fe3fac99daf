#pragma once
// The text a tooltip shows. Qt draws a tooltip that looks like markup as rich text ("<b>" and
// "&lt;" are rendered, not shown), and any other as it is.

#include <QString>
#include <QTextDocument>

namespace vp::test {

inline QString shownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

} // namespace vp::test
