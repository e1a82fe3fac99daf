/*
 * Puts the service interfaces into practice with Qt widgets and application calls. Each dialog is
 * modal: exec blocks until the user answers, with the active window as parent when there is one.
 * Text is always shown as plain text, so markup in a message is displayed as written. qtServices
 * builds a ServiceSet holding one instance of each implementation.
 */
#include "platform/QtServices.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace vp {

void QtDialogs::message(const QString& text) {
    QMessageBox box(QApplication::activeWindow());
    // Plain text keeps characters such as < and & in messages from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool QtDialogs::confirm(const QString& title, const QString& text, const QString& explanation,
                        const QString& actionCaption) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(explanation);
    QPushButton* action = box.addButton(actionCaption, QMessageBox::AcceptRole);
    // Any outcome other than pressing the action button, Cancel or closing the box included,
    // returns false.
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(action);
    box.exec();
    return box.clickedButton() == action;
}

Answer QtDialogs::ask(const Question& question) {
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::NoIcon);
    if (!question.title.isEmpty())
        box.setWindowTitle(question.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(question.text);
    box.setInformativeText(question.explanation);
    QPushButton* action = box.addButton(question.actionCaption, QMessageBox::AcceptRole);
    // A cancel or alternate button is added only when its caption is given; otherwise the pointer
    // stays null.
    QPushButton* cancel =
        question.cancelCaption.isEmpty() ? nullptr : box.addButton(question.cancelCaption, QMessageBox::RejectRole);
    QPushButton* alternate = question.alternateCaption.isEmpty()
                                 ? nullptr
                                 : box.addButton(question.alternateCaption, QMessageBox::ActionRole);
    box.setDefaultButton(action);
    // Escape picks Cancel, or the action itself when the question has no cancel button.
    box.setEscapeButton(cancel ? cancel : action);
    box.exec();
    const QAbstractButton* chosen = box.clickedButton();
    // chosen is checked first because alternate is null when there is no such button.
    if (chosen && chosen == alternate)
        return Answer::Alternate;
    // Without a cancel button, every outcome other than the alternate one counts as the action,
    // including a box closed without any button.
    if (chosen == action || !cancel)
        return Answer::Action;
    return Answer::Cancel;
}

// Qt's own dialogs, never the desktop's: they look and behave the same on every desktop, and a
// test drives them on a bare X display by typing the path into their name field.
QString QtFileDialogs::openFile(const QString& caption, const QString& nameFilter) {
    // No starting directory is given, and the chosen filter is not reported back; cancelling gives
    // an empty string.
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(), nameFilter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString QtFileDialogs::saveFile(const QString& caption, const QString& defaultName) {
    // The dialog opens on defaultName inside the user's documents folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption,
                                        QDir(documents).filePath(defaultName), QString(), nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

bool QtWebBrowser::open(const QUrl& address) {
    // Returns whether Qt could hand the address to a handler, not whether a page loaded.
    return QDesktopServices::openUrl(address);
}

QString QtClipboard::text() {
    return QGuiApplication::clipboard()->text();
}

void QtClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QDateTime SystemUtcClock::now() {
    return QDateTime::currentDateTimeUtc();
}

Qt::KeyboardModifiers QtKeyboardState::modifiers() {
    return QGuiApplication::queryKeyboardModifiers();
}

// The dialogs, file dialogs, web browser, clipboard, clock and keyboard-state members each get
// their Qt-backed instance.
ServiceSet qtServices() {
    ServiceSet set;
    set.dialogs = std::make_unique<QtDialogs>();
    set.fileDialogs = std::make_unique<QtFileDialogs>();
    set.webBrowser = std::make_unique<QtWebBrowser>();
    set.clipboard = std::make_unique<QtClipboard>();
    set.utcClock = std::make_unique<SystemUtcClock>();
    set.keyboardState = std::make_unique<QtKeyboardState>();
    return set;
}

} // namespace vp
