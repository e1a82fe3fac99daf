/*
 * Scripted dialogs record each request, then answer from the front of their scripts, falling back
 * to a default once a script is empty. Every box goes through open(), which either runs whileOpen
 * at once or, when modal, waits in a private event loop until a timer or the program ends it.
 * ScriptedServices installs the objects it creates and reinstalls the replaced set when destroyed.
 */
#include "platform/ScriptedServices.h"

#include <QEventLoop>
#include <QTimer>

namespace vp {

bool ScriptedDialogs::open() {
    if (!modal) {
        if (whileOpen)
            whileOpen();
        return true;
    }
    // Any other exit code counts as ended by the program, including the -1 from a loop started
    // after the program ended its event loops.
    constexpr int kTimedOut = 0x7e57;
    QEventLoop loop;
    // The timer's context is the loop, so a timer still pending when open() returns is dropped
    // with the loop and cannot end a later one.
    QTimer::singleShot(modalTimeoutMs, &loop, [&loop] { loop.exit(kTimedOut); });
    if (whileOpen)
        QTimer::singleShot(0, &loop, whileOpen);
    // Returns at once (-1) when the program has already ended its event loops.
    if (loop.exec() == kTimedOut) {
        ++timedOut;
        return true;
    }
    ++endedByProgram;
    return false;
}

void ScriptedDialogs::message(const QString& text) {
    messages.append(text);
    open();
}

bool ScriptedDialogs::confirm(const QString& title, const QString& text, const QString& explanation,
                              const QString& actionCaption) {
    confirmations.append({title, text, explanation, actionCaption});
    if (!open())
        return false; // ended unanswered, as Esc: the cancel button
    if (confirmAnswers.empty())
        return defaultConfirm;
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

Answer ScriptedDialogs::ask(const Question& question) {
    questions.append(question);
    // An unanswered box or an empty script gives what Esc gives: with cancelCaption "No" the
    // answer is Cancel, with it empty Action.
    if (!open() || askAnswers.empty())
        return question.cancelCaption.isEmpty() ? Answer::Action : Answer::Cancel;
    const Answer answer = askAnswers.front();
    askAnswers.pop_front();
    return answer;
}

namespace {
QString nextAnswer(std::deque<QString>& answers) {
    if (answers.empty())
        return QString();
    QString answer = answers.front();
    answers.pop_front();
    return answer;
}
} // namespace

QString ScriptedFileDialogs::openFile(const QString& caption, const QString& nameFilter) {
    requests.append({false, caption, nameFilter});
    return nextAnswer(answers);
}

QString ScriptedFileDialogs::saveFile(const QString& caption, const QString& defaultName) {
    requests.append({true, caption, defaultName});
    return nextAnswer(answers);
}

bool ScriptedWebBrowser::open(const QUrl& address) {
    opened.append(address);
    return canOpen;
}

ScriptedServices::ScriptedServices()
    : ScriptedServices(ServiceSet{}, *new ScriptedDialogs, *new ScriptedFileDialogs, *new ScriptedWebBrowser,
                       *new ScriptedClipboard, *new ScriptedUtcClock, *new ScriptedKeyboardState) {}

ScriptedServices::ScriptedServices(ServiceSet set, ScriptedDialogs& d, ScriptedFileDialogs& f,
                                   ScriptedWebBrowser& w, ScriptedClipboard& c, ScriptedUtcClock& u,
                                   ScriptedKeyboardState& k)
    : dialogs(d), fileDialogs(f), webBrowser(w), clipboard(c), clock(u), keyboard(k) {
    set.dialogs.reset(&d);
    set.fileDialogs.reset(&f);
    set.webBrowser.reset(&w);
    set.clipboard.reset(&c);
    set.utcClock.reset(&u);
    set.keyboardState.reset(&k);
    previous_ = installServices(std::move(set));
}

ScriptedServices::~ScriptedServices() {
    // The set returned here holds the scripted objects; as a temporary it is destroyed at once,
    // deleting them.
    installServices(std::move(previous_));
}

} // namespace vp
