#pragma once
// A window that shows the menu bar and binds nothing itself (as the list editors do), with one
// line edit.

#include "app/MainMenuBar.h"

#include <QLineEdit>
#include <QMainWindow>

namespace vp::test {

class PlainWindow : public QMainWindow {
public:
    PlainWindow() {
        MainMenuBar::install(this);
        setCentralWidget(new QLineEdit(this));
    }
    QLineEdit* field() { return static_cast<QLineEdit*>(centralWidget()); }
};

} // namespace vp::test
