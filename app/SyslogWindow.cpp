#include "app/SyslogWindow.h"

#include "platform/sound/KiwiSupport.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vp {

QPointer<SyslogWindow> SyslogWindow::instance_;

SyslogWindow* SyslogWindow::instance() {
    if (!instance_) {
        instance_ = new SyslogWindow;
        instance_->show();
    }
    return instance_;
}

SyslogWindow* SyslogWindow::existing() {
    return instance_;
}

SyslogWindow::SyslogWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("SyslogWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("SysLog"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(600, 400);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    TextArea1 = new QPlainTextEdit(this);
    TextArea1->setObjectName(QStringLiteral("TextArea1"));
    TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextArea1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A log keeps no undo history: every append and every cut of the oldest lines would
    // otherwise stay in the document's undo stack, and its memory would grow without bound.
    TextArea1->setUndoRedoEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TextArea1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });
    Timer1->start();
}

void SyslogWindow::Timer1_Action() {
    // The layer writes at most kSyslogBufferSize bytes, its terminating NUL included.
    buffer_.resize(kSyslogBufferSize);
    buffer_[0] = 0;
    kiwiSupport().get_syslog_text(buffer_.data());
    buffer_.back() = 0;
    const auto* text = reinterpret_cast<const char*>(buffer_.data());
    if (text[0] == 0)
        return;
    TextArea1->moveCursor(QTextCursor::End);
    TextArea1->insertPlainText(QString::fromUtf8(text));
    dropOldest();
    TextArea1->verticalScrollBar()->setValue(TextArea1->verticalScrollBar()->maximum());
}

void SyslogWindow::dropOldest() {
    QTextDocument* document = TextArea1->document();
    const int excess = document->characterCount() - kMaxCharacters;
    if (excess <= 0)
        return;
    // Whole lines from the top, as many as make up the excess (a line longer than half the
    // bound is cut inside).
    const QTextBlock block = document->findBlock(excess);
    int cut = excess;
    if (block.isValid() && block.position() < excess && block.position() + block.length() - excess < kMaxCharacters / 2)
        cut = block.position() + block.length();
    QTextCursor cursor(document);
    cursor.setPosition(0);
    cursor.setPosition(std::min(cut, document->characterCount() - 1), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void SyslogWindow::AddString(const QString&) {
    hide();
}

void SyslogWindow::AddStringBuffered(const QString& text) {
    AddString(text);
}

} // namespace vp
