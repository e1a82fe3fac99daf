// The panel's receiver menu and its rollover step.
//
// The menu's rows are the names of the current receiver list (app().theKiwiList). A row chosen
// after a mouse-down on the menu copies that receiver's host and port into the address and port
// fields (through their change handlers); a change made by code or by the keyboard alone fills
// nothing. The pick reads the list at the moment of the pick, by row: while a newer download
// runs, or after it failed, the rows belong to an older list and a pick does nothing.
//
// A full receiver hands the panel on to the next entry of the rollover list; only the Connect
// button sets the panel back to the list's start, and the list never wraps around.
#include "app/App.h"
#include "app/Numbers.h"
#include "lists/KiwiListClass.h"
#include "panel/KiwiContainerControl.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace vp {

namespace {
// A rollover step connects to its receiver this long after the refusal.
constexpr int kRolloverConnectDelayMilliseconds = 1000;
// The menu preselects one of its first rows (the fixed receivers) at random.
constexpr int kPreselectedRows = 6;
} // namespace

void KiwiContainerControl::KiwiListReceived() {
    const KiwiListClass* list = app().theKiwiList.get();
    if (!list)
        return;
    // Emptying the menu is a change to no row: it clears a mouse-down left standing without
    // filling anything. The rows go in silently; the one preselection then reaches the change
    // handler like any code change (and fills nothing).
    PopupMenuKiwiList->clear();
    {
        const QSignalBlocker quiet(PopupMenuKiwiList);
        PopupMenuKiwiList->addItems(list->names);
        PopupMenuKiwiList->setCurrentIndex(-1);
    }
    PopupMenuKiwiList->setVisible(true);
    PopupMenuKiwiList->setEnabled(true);
    const int rows = std::min<int>(kPreselectedRows, PopupMenuKiwiList->count());
    if (rows > 0) {
        if (!app().myRandom)
            app().myRandom.emplace(QRandomGenerator::global()->generate());
        PopupMenuKiwiList->setCurrentIndex(static_cast<int>(app().myRandom->bounded(rows)));
    }
}

bool KiwiContainerControl::PopupMenuKiwiList_MouseDown(int, int) {
    // A disabled menu gets no mouse-down (the event filter still sees the press).
    if (PopupMenuKiwiList->isEnabled())
        gotKiwiPopupMouseDown = true;
    return false; // the menu opens as usual
}

void KiwiContainerControl::PopupMenuKiwiList_Change() {
    if (!gotKiwiPopupMouseDown)
        return;
    gotKiwiPopupMouseDown = false;
    const int row = PopupMenuKiwiList->currentIndex();
    const KiwiListClass* list = app().theKiwiList.get();
    if (row < 0 || !list || row >= list->count())
        return;
    TextFieldAddress->setText(list->urls.at(row));
    TextFieldPort->setText(numberText(list->ports.at(row)));
}

void KiwiContainerControl::RolloverToAnotherKiwi() {
    const App& shared = app();
    const qsizetype entries = std::min<qsizetype>(shared.rolloverUrls.size(), shared.rolloverPorts.size());
    if (rolloverIndex < 0 || rolloverIndex >= entries) {
        LabelStatus->setText(QStringLiteral("No more rollover KiwiSDRs to try"));
        return;
    }
    if (beforeRolloverUrl.isEmpty() && beforeRolloverPort.isEmpty()) {
        beforeRolloverUrl = TextFieldAddress->text();
        beforeRolloverPort = TextFieldPort->text();
    }
    PushDisconnectButton();
    const auto k = static_cast<qsizetype>(rolloverIndex);
    TextFieldAddress->setText(shared.rolloverUrls.at(k));
    TextFieldPort->setText(numberText(shared.rolloverPorts.at(k)));
    app().AddSyslogString("Trying " + TextFieldAddress->text() + " : " + TextFieldPort->text());
    ++rolloverIndex;
    didManuallyDisconnect = false;
    // The connect reads the fields when it runs.
    RequestConnect(kRolloverConnectDelayMilliseconds);
}

} // namespace vp
