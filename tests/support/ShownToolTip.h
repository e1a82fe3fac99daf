#pragma once
// The text a tooltip shows. Qt draws a tooltip that looks like markup as rich text ("<b>" and
// "&lt;" are rendered, not shown), and any other as it is.

#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace vp::test {

// The lines the tooltip shows, as Qt lays its text out before any wrapping of its own.
inline QStringList shownToolTipLines(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip))
        return toolTip.split(u'\n');
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText().split(u'\n');
}

// The whole text the tooltip shows, its lines joined (a long text is shown in lines broken after
// a blank, or within a run without blanks).
inline QString shownToolTip(const QString& toolTip) {
    return shownToolTipLines(toolTip).join(QString());
}

} // namespace vp::test
