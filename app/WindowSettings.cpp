/*
 * Settings window with one choice: the number of receiver panels, from 1 to 24. At most one window
 * exists at a time, reached through instance(), which makes and shows it when none is open.
 * Building it creates the widgets, fills the combo box and selects the row nearest
 * App::prefsNumKiwis. Closing it clears the shared pointer and writes the chosen number back to
 * App::prefsNumKiwis.
 */
#include "app/WindowSettings.h"

#include "app/App.h"
#include "app/MainMenuBar.h"
#include "app/Numbers.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <cmath>

namespace vp {

// A QPointer, so it turns null by itself once the window deletes itself on close.
QPointer<WindowSettings> WindowSettings::current_;

namespace {
constexpr int kMostPanels = 24;
} // namespace

WindowSettings& WindowSettings::instance() {
    if (!current_)
        current_ = new WindowSettings; // opens and shows itself
    return *current_;
}

WindowSettings* WindowSettings::existing() {
    return current_.data();
}

WindowSettings::WindowSettings() {
    setObjectName(QStringLiteral("WindowSettings"));
    // Closing deletes the window, so the next instance() call builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    MainMenuBar::install(this);
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(600, 400);

    auto* content = new QWidget(this);
    setCentralWidget(content);
    Label1 = new QLabel(QStringLiteral("Number of KiwiSDRs:"), content);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 20, 143, 20);
    PopupMenuNumKiwi = new QComboBox(content);
    PopupMenuNumKiwi->setObjectName(QStringLiteral("PopupMenuNumKiwi"));
    PopupMenuNumKiwi->setGeometry(175, 19, 80, 20);
    Label2 = new QLabel(QStringLiteral("(Restart required on change)"), content);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(282, 20, 272, 20);
    setTabOrder(Label1, PopupMenuNumKiwi);
    setTabOrder(PopupMenuNumKiwi, Label2);

    // Event_Open must run only after PopupMenuNumKiwi exists, because it fills that combo box.
    Event_Open();
    show();
}

void WindowSettings::Event_Open() {
    {
        // Keeps the combo box from sending signals while its rows are added.
        const QSignalBlocker quiet(PopupMenuNumKiwi);
        for (int n = 1; n <= kMostPanels; ++n)
            PopupMenuNumKiwi->addItem(numberText(n));
    }
    SetPopupToNearestValue(PopupMenuNumKiwi, app().prefsNumKiwis);
}

void WindowSettings::SetPopupToNearestValue(QComboBox* popup, int64_t value) {
    int64_t bestDistance = int64_t{1} << 60;
    int bestRow = 0;
    for (int row = 0; row < popup->count(); ++row) {
        // Cut toward zero, saturating: rows less than 1 apart count as equally near.
        const int64_t distance =
            truncToInt64(std::fabs(leadingNumber(popup->itemText(row)) - static_cast<double>(value)));
        // Strict less-than keeps the first of equally near rows. For example, a stored value of 30
        // gives row 23 ("24"), at distance 6.
        if (distance < bestDistance) {
            bestDistance = distance;
            bestRow = row;
        }
    }
    popup->setCurrentIndex(bestRow);
}

bool WindowSettings::Event_CancelClose() {
    app().prefsNumKiwis = leadingInteger(PopupMenuNumKiwi->currentText());
    return false;
}

void WindowSettings::closeEvent(QCloseEvent* event) {
    // Another window may already be current, and that one's pointer is left as it is.
    if (current_ == this)
        current_ = nullptr; // the next "Setup..." makes a new window
    // Its false result is not used here. The close is always accepted.
    Event_CancelClose();
    event->accept();
}

} // namespace vp
