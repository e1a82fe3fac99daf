// The panel's notice line: what the panel must go on saying while it holds (a sound device that
// cannot play, a play-through that fails, a schedule entry that could not start), where the
// status line, rewritten every second while connected, would lose it.
#include "panel/KiwiContainerControl.h"

#include <QStringList>
#include <algorithm>

namespace vp {

void KiwiContainerControl::ShowNotice(PanelNotice kind, const QString& text, const QString& detail) {
    Notice& notice = notices_.at(static_cast<size_t>(kind));
    if (notice.text == text && notice.detail == detail)
        return; // said already: a failure that goes on is told once
    notice.text = text;
    notice.detail = text.isEmpty() ? QString() : detail;
    notice.order = ++noticeOrder_;
    showNotices();
}

void KiwiContainerControl::ClearNotice(PanelNotice kind) {
    ShowNotice(kind, QString());
}

QString KiwiContainerControl::NoticeText(PanelNotice kind) const {
    return notices_.at(static_cast<size_t>(kind)).text;
}

void KiwiContainerControl::showNotices() {
    std::vector<const Notice*> shown;
    for (const Notice& notice : notices_)
        if (!notice.text.isEmpty())
            shown.push_back(&notice);
    std::sort(shown.begin(), shown.end(), [](const Notice* a, const Notice* b) { return a->order > b->order; });
    QStringList texts;
    QStringList details;
    for (const Notice* notice : shown) {
        texts << notice->text;
        details << (notice->detail.isEmpty() ? notice->text : notice->detail);
    }
    LabelNotice->setText(texts.join(QStringLiteral("; ")), details.join(QLatin1Char('\n')));
}

} // namespace vp
