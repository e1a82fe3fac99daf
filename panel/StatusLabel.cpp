#include "panel/StatusLabel.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace vp {

namespace {

// A tooltip line holds at most this many characters: a long text reads as a block of lines of
// about this width, whatever the screen, and a run without blanks (a long host name) is broken
// too, so its end can still be read.
constexpr qsizetype kToolTipLineLength = 80;

// How many UTF-16 units the first `characters` characters of `text` take (a character outside
// the Basic Multilingual Plane counts once and is never cut in two).
qsizetype unitsOf(QStringView text, qsizetype characters) {
    qsizetype units = 0;
    for (; characters > 0 && units < text.size(); --characters)
        units +=
            text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()
                ? 2
                : 1;
    return units;
}

// The text's lines of at most kToolTipLineLength characters, each ending where a character as
// shown ends (a letter with its marks, a flag, an emoji joined of several: a grapheme cluster),
// so that no mark starts a line on nothing: broken after the line's last blank that ends such a
// character, or else after its last whole character, or, for one character longer than a line,
// at the bound. Line ends in the text stay line ends.
QStringList toolTipLines(const QString& text) {
    QStringList lines;
    for (QStringView paragraph : QStringView(text).split(u'\n')) {
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, paragraph);
        const auto endsCluster = [&clusters](qsizetype at) {
            clusters.setPosition(at);
            return clusters.isAtBoundary();
        };
        qsizetype start = 0;
        do {
            const qsizetype fits = start + unitsOf(paragraph.sliced(start), kToolTipLineLength);
            qsizetype cut = fits;
            if (fits < paragraph.size()) {
                // A blank just past the bound may end the line too: it shows as nothing.
                qsizetype blank = fits;
                while (blank > start && !(paragraph.at(blank) == u' ' && endsCluster(blank + 1)))
                    --blank;
                if (blank > start) {
                    cut = blank + 1; // the blank ends its line
                } else if (!endsCluster(fits)) {
                    clusters.setPosition(fits);
                    const qsizetype end = clusters.toPreviousBoundary();
                    if (end > start)
                        cut = end;
                }
            }
            lines << paragraph.sliced(start, cut - start).toString();
            start = cut;
        } while (start < paragraph.size());
    }
    return lines;
}

// Qt draws a tooltip that looks like markup as rich text ("<b>" in a receiver's reason turns
// bold), and one that does not as plain text (an escaped "&quot;" would then show as such).
// So every tooltip is rich text that shows its text as written: escaped, its runs of blanks
// kept. Qt word-wraps rich tooltips to a narrow column of its own choosing and never breaks a
// run without blanks: the lines are broken here instead, and "white-space:pre" keeps Qt from
// wrapping them again.
QString toolTipShowing(const QString& text) {
    if (text.isEmpty())
        return text;
    QStringList lines = toolTipLines(text);
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    return QStringLiteral("<qt style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</qt>");
}

} // namespace

StatusLabel::StatusLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void StatusLabel::setText(const QString& text, const QString& detail) {
    QLabel::setText(text);
    const QString& whole = detail.isEmpty() ? text : detail;
    const QString tip = toolTipShowing(whole);
    if (toolTip() != tip)
        setToolTip(tip);
    // A screen reader reads the description, which Qt would otherwise take from the tooltip's
    // markup.
    if (accessibleDescription() != whole)
        setAccessibleDescription(whole);
}

} // namespace vp
