// The log window: made shown, hidden by every failure text, fed once a second from the sound
// layer's log text as plain text, bounded (no undo history), and made anew after the user closed it.
#include "FakeKiwiSupport.h"
#include "app/SyslogWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vp;
using namespace vp::test;

namespace {

struct LogWindow : ::testing::Test {
    ScopedFakeKiwiSupport sound;

    void TearDown() override { delete SyslogWindow::existing(); }

    static void closeByUser(SyslogWindow* window) {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(LogWindow, FirstFailureMakesItShownThenHiddenAndItKeepsCollecting) {
    EXPECT_EQ(SyslogWindow::existing(), nullptr);
    SyslogWindow* window = SyslogWindow::instance();
    EXPECT_TRUE(window->isVisible()) << "shown when made";
    EXPECT_EQ(window->windowTitle(), "SysLog");
    EXPECT_EQ(window->size(), QSize(600, 400));
    EXPECT_TRUE(window->Timer1->isActive());
    EXPECT_EQ(window->Timer1->interval(), 1000);

    window->AddString("Failed to play audio!");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->Timer1->isActive()) << "hidden, it still collects";
    EXPECT_EQ(window->TextArea1->toPlainText(), "") << "the failure text is not kept";

    // Later failures neither show it again nor keep their text.
    EXPECT_EQ(SyslogWindow::instance(), window);
    window->AddString("Audio Error: -9996");
    window->AddStringBuffered("Audio Error: -9996");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->TextArea1->toPlainText(), "");
}

TEST_F(LogWindow, TicksAppendNewTextExactlyAsPlainText) {
    SyslogWindow* window = SyslogWindow::instance();
    window->AddString("Failed to play audio!");
    sound.fake.syslogTexts = {"abc", "", "def\n", "ghi", "<b>not bold</b> &amp;\n"};
    for (int tick = 0; tick < 6; ++tick)
        window->Timer1_Action();
    EXPECT_EQ(window->TextArea1->toPlainText(), "abcdef\nghi<b>not bold</b> &amp;\n");
}

TEST_F(LogWindow, OnlyANonEmptyTickScrollsToTheEnd) {
    SyslogWindow* window = SyslogWindow::instance();
    QString lines;
    for (int i = 0; i < 300; ++i)
        lines += QString("line %1\n").arg(i);
    sound.fake.syslogTexts = {lines};
    window->Timer1_Action();
    QScrollBar* bar = window->TextArea1->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(10);
    window->Timer1_Action(); // nothing new
    EXPECT_EQ(bar->value(), 10);
    sound.fake.syslogTexts = {"one more\n"};
    window->Timer1_Action();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogWindow, OldestLinesGoBeyondTheBound) {
    SyslogWindow* window = SyslogWindow::instance();
    const QString line = QString(99, 'x') + '\n';
    const QString chunk = line.repeated(5000); // 500,000 characters
    const int chunks = SyslogWindow::kMaxCharacters / chunk.size() + 2;
    for (int i = 0; i < chunks; ++i)
        sound.fake.syslogTexts << chunk;
    sound.fake.syslogTexts << "the newest line\n";
    for (int i = 0; i <= chunks; ++i)
        window->Timer1_Action();
    const QString text = window->TextArea1->toPlainText();
    EXPECT_LE(text.size(), SyslogWindow::kMaxCharacters);
    EXPECT_GE(text.size(), SyslogWindow::kMaxCharacters - line.size());
    EXPECT_TRUE(text.endsWith("the newest line\n"));
    EXPECT_TRUE(text.startsWith(line)) << "whole lines are dropped";

    // Nothing of the appends and cuts stays behind as undo history (it would hold every
    // character that ever went through the window), and the user can still type in it.
    EXPECT_EQ(window->TextArea1->document()->availableUndoSteps(), 0);
    window->TextArea1->undo();
    EXPECT_TRUE(window->TextArea1->toPlainText() == text) << "nothing can be undone";
    EXPECT_FALSE(window->TextArea1->isReadOnly());
}

TEST_F(LogWindow, ClosedByTheUserItIsGoneAndTheNextFailureMakesANewEmptyOne) {
    SyslogWindow* window = SyslogWindow::instance();
    sound.fake.syslogTexts = {"old text\n"};
    window->Timer1_Action();
    closeByUser(window);
    EXPECT_EQ(SyslogWindow::existing(), nullptr);

    SyslogWindow* fresh = SyslogWindow::instance();
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_EQ(fresh->TextArea1->toPlainText(), "");
}
