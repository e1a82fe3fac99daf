#include "mainwindow/Window2.h"

#include "app/App.h"
#include "app/MainMenuBar.h"
#include "app/Numbers.h"
#include "app/StartupGuard.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

namespace vp {

QPointer<Window2> Window2::current_;

namespace {
constexpr int kPanelLeft = 5; // inside a tab page
constexpr int kPanelTop = 8;  // inside a tab page, below the tabs
constexpr int kDesignedPanelHeight = 350;
} // namespace

Window2& Window2::instance() {
    if (!current_)
        current_ = new Window2; // the constructor opens the window
    return *current_;
}

Window2* Window2::existing() {
    return current_.data();
}

Window2::Window2() {
    setObjectName(QStringLiteral("Window2"));
    // Menu bar first, then the layout values.
    MainMenuBar::install(this);

    setWindowTitle(QStringLiteral("Velmora Pro"));
    setMinimumSize(1093, 250);
    setMaximumSize(2064, 32000);
    resize(1093, 448);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Window2Content"));
    setCentralWidget(central);

    TabPanel1 = new QTabWidget(central);
    TabPanel1->setObjectName(QStringLiteral("TabPanel1"));
    TabPanel1->setGeometry(20, 20, 1053, 408);
    auto* firstPage = new QWidget;
    TabPanel1->addTab(firstPage, QStringLiteral("1"));

    theKiwiContainerControl = new KiwiContainerControl(0, firstPage);
    theKiwiContainerControl->setGeometry(kPanelLeft, kPanelTop, 1040, kDesignedPanelHeight);

    TimerConnectToAll = new QTimer(this);
    TimerConnectToAll->setObjectName(QStringLiteral("TimerConnectToAll"));
    TimerConnectToAll->setInterval(2000);

    LabelStatus = new StatusLabel(QStringLiteral("Untitled"), central);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setGeometry(20, 0, 1053, 20);

    AddMenuHandlers();
    show();
    Event_Open();
}

Window2::~Window2() = default;

void Window2::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The tab panel and the status line are anchored left, top and right: they keep their
    // distance to the window's right edge and their height.
    const QWidget* content = centralWidget();
    const int width = std::max(0, content->width() - 40);
    LabelStatus->resize(width, LabelStatus->height());
    TabPanel1->resize(width, TabPanel1->height());
}

void Window2::init() {
    rxCopyFrom = -1;
    numberKiwis = 1;
    // The start-up sets the designed panel (tab 1) up after the others: every panel's link
    // waits for StartUdpLinks, which starts them in tab order.
    theKiwiContainerControl->udpLinkStartHeld = true;
    SetNumberOfKiwis(app().prefsNumKiwis);
}

void Window2::StartUdpLinks() {
    // In tab order: the first link to start owns the command port.
    for (KiwiContainerControl* panel : kiwis)
        panel->StartHeldUdpLink();
}

void Window2::SetNumberOfKiwis(int64_t n) {
    // One panel per settings record at most; at least the designed panel.
    n = std::clamp<int64_t>(n, 1, kReceiverSlots);
    kiwis.append(theKiwiContainerControl);
    for (int64_t i = 1; i <= n - numberKiwis; ++i) {
        auto* page = new QWidget;
        TabPanel1->addTab(page, numberText(i + 1));
        auto* panel = new KiwiContainerControl(i, page);
        panel->udpLinkStartHeld = true;
        panel->move(kPanelLeft, kPanelTop);
        panel->resize(1040, panel->height());
        kiwis.append(panel);
        panel->init(app().settings(i).prefsLastMode);
        panel->UpdateFields();
        panel->WaterfallCanvas->resize(1024, panel->WaterfallCanvas->height());
    }
    numberKiwis = n;
}

void Window2::UpdateFieldsForKiwis() {
    for (int64_t i = 0; i < numberKiwis; ++i)
        kiwis[i]->UpdateFields();
}

void Window2::Event_Open() {
    LabelStatus->setText(QString());
    App& a = app();
    int64_t x = a.savedXPos, y = a.savedYPos, w = a.savedWidth, h = a.savedHeight;
    if (w == 0 || h == 0)
        return;
    int64_t minLeft = 0, minTop = 0, maxRight = 0, maxBottom = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect box = screen->geometry();
        minLeft = std::min<int64_t>(minLeft, box.left());
        minTop = std::min<int64_t>(minTop, box.top());
        maxRight = std::max<int64_t>(maxRight, int64_t{box.left()} + box.width());
        maxBottom = std::max<int64_t>(maxBottom, int64_t{box.top()} + box.height());
    }
    if (x > maxRight - 100 || x < minLeft - 100 || y > maxBottom - 100 || y < minTop - 100)
        x = y = w = h = -1;
    // Each value on its own; Qt keeps a size within the window's minimum and maximum.
    if (x >= 0)
        move(clampToInt(x), this->y());
    if (y >= 40)
        move(this->x(), clampToInt(y));
    if (w > 100)
        resize(clampToInt(std::min<int64_t>(w, 32000)), height());
    if (h > 100)
        resize(width(), clampToInt(std::min<int64_t>(h, 32000)));
}

KiwiContainerControl* Window2::currentPanel() const {
    const int index = TabPanel1->currentIndex();
    return index >= 0 && index < kiwis.size() ? kiwis[index] : nullptr;
}

void Window2::closeAllPanels() {
    // Before the build has run the designed panel is not in kiwis yet.
    const QList<KiwiContainerControl*> panels = kiwis.isEmpty() ? QList{theKiwiContainerControl} : kiwis;
    for (KiwiContainerControl* panel : panels)
        guardedStep("closing a receiver panel", [panel] { panel->Event_Close(); });
}

void Window2::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the run: the preferences are written and the program quits.
    event->accept();
    app().requestQuit(0);
}

} // namespace vp
