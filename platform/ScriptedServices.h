#pragma once
// Scripted stand-ins for the desktop services, for tests: dialogs record what they were asked
// and answer from a script; the clock, keyboard and clipboard hold what the test sets.
// A ScriptedServices object installs itself on construction and restores the previous
// services when it is destroyed.

#include "platform/Services.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

namespace vp {

class ScriptedDialogs final : public Dialogs {
public:
    struct Confirmation {
        QString title, text, explanation, actionCaption;
    };
    QStringList messages;
    QList<Confirmation> confirmations;
    std::deque<bool> confirmAnswers; // answers in order; `defaultConfirm` once used up
    bool defaultConfirm = false;
    QList<Question> questions;
    std::deque<Answer> askAnswers; // answers in order; once used up, what Esc gives
    // Runs while any dialog is open, as a modal box's own event loop runs timers and sockets.
    std::function<void()> whileOpen;
    // When set, an open dialog waits in an event loop of its own, as a real modal box does
    // (`whileOpen` then runs from that loop), until the program ends every event loop
    // (QCoreApplication::exit: the box ends unanswered, as with Esc, and a box opened after that
    // returns at once) or `modalTimeoutMs` passes (the box then takes its scripted answer, as if
    // somebody had answered it).
    bool modal = false;
    int modalTimeoutMs = 10000;
    int endedByProgram = 0; // modal boxes that the program ended unanswered
    int timedOut = 0;       // modal boxes answered after the time-out

    void message(const QString& text) override;
    bool confirm(const QString& title, const QString& text, const QString& explanation,
                 const QString& actionCaption) override;
    Answer ask(const Question& question) override;

private:
    // Shows the box: true when it was answered, false when the program ended it.
    bool open();
};

class ScriptedFileDialogs final : public FileDialogs {
public:
    struct Request {
        bool save;
        QString caption, filterOrDefaultName;
    };
    QList<Request> requests;
    std::deque<QString> answers; // "" answers "cancelled"; an empty script cancels too

    QString openFile(const QString& caption, const QString& nameFilter) override;
    QString saveFile(const QString& caption, const QString& defaultName) override;
};

class ScriptedWebBrowser final : public WebBrowser {
public:
    QList<QUrl> opened;  // every address asked for, whether a program to open it started or not
    bool canOpen = true; // false: as where no program to open web pages can be started
    bool open(const QUrl& address) override;
};

class ScriptedClipboard final : public Clipboard {
public:
    QString content;
    QString text() override { return content; }
    void setText(const QString& text) override { content = text; }
};

class ScriptedUtcClock final : public UtcClock {
public:
    QDateTime moment = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    QDateTime now() override { return moment; }
};

class ScriptedKeyboardState final : public KeyboardState {
public:
    Qt::KeyboardModifiers held = Qt::NoModifier;
    Qt::KeyboardModifiers modifiers() override { return held; }
};

class ScriptedServices {
public:
    ScriptedServices();
    ~ScriptedServices();
    ScriptedServices(const ScriptedServices&) = delete;
    ScriptedServices& operator=(const ScriptedServices&) = delete;

    ScriptedDialogs& dialogs;
    ScriptedFileDialogs& fileDialogs;
    ScriptedWebBrowser& webBrowser;
    ScriptedClipboard& clipboard;
    ScriptedUtcClock& clock;
    ScriptedKeyboardState& keyboard;

private:
    ScriptedServices(ServiceSet set, ScriptedDialogs& d, ScriptedFileDialogs& f, ScriptedWebBrowser& w,
                     ScriptedClipboard& c, ScriptedUtcClock& u, ScriptedKeyboardState& k);
    ServiceSet previous_;
};

} // namespace vp
