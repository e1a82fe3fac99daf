// The main window's commands on the whole receiver set, bound by menu-item name: connect-all
// and disconnect-all, duplicate and copy between receivers.
#include "app/MainMenuBar.h"
#include "mainwindow/Window2.h"

#include <QAction>
#include <QTabWidget>

namespace vp {

void Window2::AddMenuHandlers() {
    MainMenuBar* bar = MainMenuBar::of(this);
    bar->setEnabler([this] { Event_EnableMenuItems(); });
    bar->bind(QStringLiteral("FileLoadCorvaneALEDefinitions"), [this] { return _FileLoadCorvaneALEDefinitions_Action(); });
    connect(TabPanel1, &QTabWidget::currentChanged, bar, &MainMenuBar::refresh);
}

void Window2::Event_EnableMenuItems() {
    QAction* copyTo = MainMenuBar::of(this)->item(QStringLiteral("EditCopyToThisReceiver"));
    copyTo->setEnabled(rxCopyFrom > -1 && rxCopyFrom != TabPanel1->currentIndex());
}

} // namespace vp
