/*
 * Declares the Qt-backed classes behind the Dialogs, FileDialogs, WebBrowser, Clipboard, UtcClock
 * and KeyboardState interfaces. Each is final and only overrides the interface's methods, holding
 * no state of its own. qtServices bundles one of each.
 */
#pragma once
#include "platform/Services.h"

namespace vp {

class QtDialogs final : public Dialogs {
public:
    void message(const QString& text) override;
    bool confirm(const QString& title, const QString& text, const QString& explanation,
                 const QString& actionCaption) override;
    Answer ask(const Question& question) override;
};

class QtFileDialogs final : public FileDialogs {
public:
    QString openFile(const QString& caption, const QString& nameFilter) override;
    QString saveFile(const QString& caption, const QString& defaultName) override;
};

class QtWebBrowser final : public WebBrowser {
public:
    bool open(const QUrl& address) override;
};

class QtClipboard final : public Clipboard {
public:
    QString text() override;
    void setText(const QString& text) override;
};

class SystemUtcClock final : public UtcClock {
public:
    // Always answers in UTC, taken from the system clock when called.
    QDateTime now() override;
};

class QtKeyboardState final : public KeyboardState {
public:
    Qt::KeyboardModifiers modifiers() override;
};

} // namespace vp
