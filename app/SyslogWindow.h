#pragma once
// The log window "SysLog": a hidden collector of the sound layer's log text. No menu opens it;
// the first failure of a play-through stream makes it. It shows itself when made and hides
// at once, and from then on, shown or hidden, pulls the sound layer's new log text once a
// second into its text area. Closing it ends it and its text; the next failure makes a new,
// empty one.
//
// The text is shown as plain text, appended exactly as it comes, and kept to a bound (the
// oldest lines go first). The text area keeps no undo history, so the bound holds for the
// memory behind it as well.

#include <QPointer>
#include <QWidget>
#include <vector>

class QPlainTextEdit;
class QTimer;

namespace vp {

class SyslogWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCharacters = 2'000'000;

    // The one log window, made (and shown) on the first call.
    static SyslogWindow* instance();
    // The window if there is one.
    static SyslogWindow* existing();

    QPlainTextEdit* TextArea1 = nullptr;
    QTimer* Timer1 = nullptr;

    // Once a second: the log text not fetched before goes to the end of the text area, which
    // then shows its last lines. An empty text changes nothing.
    void Timer1_Action();
    // Hide the window; the text is not kept.
    void AddString(const QString& text);
    void AddStringBuffered(const QString& text);

private:
    SyslogWindow();
    void dropOldest();

    std::vector<uint8_t> buffer_;
    static QPointer<SyslogWindow> instance_;
};

} // namespace vp
