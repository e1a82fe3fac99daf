#pragma once
// A one-line label for texts that may be longer than the label is wide (a status line, a
// recording's failure). Its tooltip always goes with the text shown: the detail given with the
// text, or else the whole text, so a cut text can still be read in full, and a later text never
// leaves an earlier one's tooltip behind. Texts are plain, never markup, on the line and in the
// tooltip alike; the tooltip's lines hold at most 80 characters and end only where a character
// as shown ends (a letter keeps its marks, a flag both halves, a joined emoji all its parts), and
// the label's accessible description is the tooltip's text.

#include <QLabel>
#include <QString>

namespace vp {

class StatusLabel : public QLabel {
public:
    explicit StatusLabel(const QString& text, QWidget* parent = nullptr);
    // Shows `text`; the tooltip shows `detail` as written, or `text` itself when there is no
    // detail.
    // Hides QLabel::setText: through a StatusLabel pointer every text brings its tooltip.
    void setText(const QString& text, const QString& detail = QString());
};

} // namespace vp
