// The panel's receiver menu and its rollover step.
//
// The menu's rows are the current receiver list (app().theKiwiList) as it stood when the menu was
// last filled: each row carries its own host and port. Every choice the user makes in the menu
// copies the chosen row's host and port into the address and port fields (through their change
// handlers): a click or Return in the popup, a key or wheel step on the closed menu (each step, as
// the menu then shows that receiver), and choosing the row already shown again, whatever refill
// happened while the popup was open. A change made by code (the random preselection, a refill)
// fills nothing. The menu's activated signal is emitted for exactly the user's choices. A pick
// never looks at the list itself, so it fills what the row shows even while a download runs or
// after one failed.
//
// A full receiver hands the panel on to the next entry of the rollover list; only the Connect
// button sets the panel back to the list's start, and the list never wraps around.
#include "app/App.h"
#include "app/Numbers.h"
#include "lists/KiwiListClass.h"
#include "lists/ReceiverMenuModel.h"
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
    // The rows go in silently. The preselection below is a change by code: it fills nothing.
    {
        const QSignalBlocker quiet(PopupMenuKiwiList);
        auto* model = qobject_cast<ReceiverMenuModel*>(PopupMenuKiwiList->model());
        if (!model) {
            model = new ReceiverMenuModel(PopupMenuKiwiList);
            PopupMenuKiwiList->setModel(model); // the menu's own empty model goes
        }
        model->setRows({list->urls, list->ports, list->names});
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

void KiwiContainerControl::PopupMenuKiwiList_Activated(int row) {
    if (row < 0)
        return;
    const QVariant host = PopupMenuKiwiList->itemData(row, ReceiverMenuModel::kHostRole);
    const QVariant port = PopupMenuKiwiList->itemData(row, ReceiverMenuModel::kPortRole);
    if (!host.isValid() || !port.isValid())
        return;
    // Read both first: the address field's handler runs before the port is written.
    TextFieldAddress->setText(host.toString());
    TextFieldPort->setText(numberText(static_cast<int64_t>(port.toLongLong())));
}

void KiwiContainerControl::RolloverToAnotherKiwi() {
    const App& shared = app();
    const qsizetype entries = std::min<qsizetype>(shared.rolloverUrls.size(), shared.rolloverPorts.size());
    if (rolloverIndex < 0 || rolloverIndex >= entries) {
        ShowConnectionTrouble(QStringLiteral("No more rollover KiwiSDRs to try"), {}, -1);
        return;
    }
    if (beforeRolloverUrl.isEmpty() && beforeRolloverPort.isEmpty()) {
        beforeRolloverUrl = TextFieldAddress->text();
        beforeRolloverPort = TextFieldPort->text();
    }
    // The disconnect forgets why connects failed; the step keeps the refusal that sent it, so a
    // schedule entry that ends while the step waits or connects can still say why it recorded
    // nothing. The step's own connect replaces it when it fails, and clears it once it has audio.
    const QString trouble = connectionTrouble;
    const QString troubleDetail = connectionTroubleDetail;
    PushDisconnectButton();
    connectionTrouble = trouble;
    connectionTroubleDetail = troubleDetail;
    const auto k = static_cast<qsizetype>(rolloverIndex);
    TextFieldAddress->setText(shared.rolloverUrls.at(k));
    TextFieldPort->setText(numberText(shared.rolloverPorts.at(k)));
    app().AddSyslogString("Trying " + TextFieldAddress->text() + " : " + TextFieldPort->text());
    ++rolloverIndex;
    didManuallyDisconnect = false;
    // The connect reads the fields when it runs.
    RequestConnect(kRolloverConnectDelayMilliseconds, PendingConnect::RolloverStep);
}

} // namespace vp
