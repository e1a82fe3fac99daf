#pragma once
// The program's seams to the desktop: modal dialogs, file dialogs, the web browser, the
// clipboard, the UTC clock and the keyboard state. Production code calls the accessors below;
// the Qt implementations are used unless a test installed scripted ones (ScriptedServices.h).

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <Qt>
#include <memory>

namespace vp {

// A modal message box of up to three buttons; an empty caption leaves that button out.
struct Question {
    QString title;                                // empty: no title
    QString text;                                 // shown as plain text
    QString explanation;                          // below the text; empty: none
    QString actionCaption = QStringLiteral("OK"); // the default button
    QString cancelCaption;                        // empty: no cancel button
    QString alternateCaption;                     // empty: no alternate button
};
enum class Answer { Action, Cancel, Alternate };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box with the text and one OK button.
    virtual void message(const QString& text) = 0;
    // A modal box with a title, a message, an explanation, an action button and a cancel
    // button. True when the action button was chosen.
    virtual bool confirm(const QString& title, const QString& text, const QString& explanation,
                         const QString& actionCaption) = 0;
    // The button chosen. Esc and the close box mean Cancel, or Action without a cancel button.
    virtual Answer ask(const Question& question) = 0;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file's path, or an empty text when the user cancelled.
    virtual QString openFile(const QString& caption, const QString& nameFilter) = 0;
    virtual QString saveFile(const QString& caption, const QString& defaultName) = 0;
};

class WebBrowser {
public:
    virtual ~WebBrowser() = default;
    // True when a program to open the page could be started (what it then does is not known).
    virtual bool open(const QUrl& address) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual QString text() = 0;
    virtual void setText(const QString& text) = 0;
};

class UtcClock {
public:
    virtual ~UtcClock() = default;
    // The current moment with its fields read in UTC.
    virtual QDateTime now() = 0;
};

class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    // The modifier keys held down at this moment.
    virtual Qt::KeyboardModifiers modifiers() = 0;
};

Dialogs& dialogs();
FileDialogs& fileDialogs();
WebBrowser& webBrowser();
Clipboard& clipboard();
UtcClock& utcClock();
KeyboardState& keyboardState();

// The set of services in use (every member set). Installing a set returns the one it replaces.
struct ServiceSet {
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<FileDialogs> fileDialogs;
    std::unique_ptr<WebBrowser> webBrowser;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<UtcClock> utcClock;
    std::unique_ptr<KeyboardState> keyboardState;
};
ServiceSet installServices(ServiceSet services);
ServiceSet qtServices();

} // namespace vp
