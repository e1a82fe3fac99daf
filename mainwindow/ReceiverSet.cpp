// The main window's commands on the whole receiver set, bound by menu-item name: connect-all
// and disconnect-all, duplicate and copy between receivers. They act on the panels only through
// the panels' own controls: a pushed button runs its handler, an assigned value runs the
// control's change handler, which sends the receiver its command and stores the setting.
#include "app/MainMenuBar.h"
#include "app/Numbers.h"
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"
#include "platform/Services.h"
#include "protocol/ConnectionTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

namespace vp {

namespace {

// A menu row of the same list in every panel; a row the target does not have is left alone.
void copyRow(const QComboBox* from, QComboBox* to) {
    const int row = from->currentIndex();
    if (row >= 0 && row < to->count())
        to->setCurrentIndex(row);
}

} // namespace

void Window2::AddMenuHandlers() {
    MainMenuBar* bar = MainMenuBar::of(this);
    bar->bind(QStringLiteral("EditConnectToAllKiwiSDRs"),
              [this] { return _EditConnectToAllKiwiSDRs_Action(); });
    bar->bind(QStringLiteral("EditDisconnectFromAllKiwiSDRs"),
              [this] { return _EditDisconnectFromAllKiwiSDRs_Action(); });
    bar->bind(QStringLiteral("EditDuplicateThisRxToOthers"),
              [this] { return _EditDuplicateThisRxToOthers_Action(); });
    bar->bind(QStringLiteral("EditCopyFromThisReceiver"),
              [this] { return _EditCopyFromThisReceiver_Action(); });
    bar->bind(QStringLiteral("EditCopyToThisReceiver"), [this] { return _EditCopyToThisReceiver_Action(); });
    bar->setEnabler([this] { Event_EnableMenuItems(); });
    bar->bind(QStringLiteral("FileLoadCorvaneALEDefinitions"),
              [this] { return _FileLoadCorvaneALEDefinitions_Action(); });
    connect(TabPanel1, &QTabWidget::currentChanged, bar, &MainMenuBar::refresh);
    connect(TimerConnectToAll, &QTimer::timeout, this, &Window2::TimerConnectToAll_Action);
}

void Window2::Event_EnableMenuItems() {
    QAction* copyTo = MainMenuBar::of(this)->item(QStringLiteral("EditCopyToThisReceiver"));
    copyTo->setEnabled(rxCopyFrom > -1 && rxCopyFrom != TabPanel1->currentIndex());
}

// ---- Connect-all and disconnect-all.

bool Window2::_EditConnectToAllKiwiSDRs_Action() {
    connectToAllIndex = 0;
    TimerConnectToAll->setSingleShot(false);
    TimerConnectToAll->start(); // the first panel at the first tick
    return false;
}

void Window2::TimerConnectToAll_Action() {
    // A panel's Connect may show a modal box, whose event loop keeps the timer firing: those
    // ticks are dropped, and the run goes on once the box has closed.
    if (inConnectAllTick_)
        return;
    const QScopedValueRollback busy(inConnectAllTick_, true);
    if (connectToAllIndex > kiwis.size() - 1) {
        TimerConnectToAll->stop();
        LabelStatus->setText(QString());
        return;
    }
    KiwiContainerControl* panel = connectToAllIndex >= 0 ? kiwis[connectToAllIndex] : nullptr;
    if (panel && !panel->TextFieldAddress->text().isEmpty() && !panel->TextFieldPort->text().isEmpty()) {
        TabPanel1->setCurrentIndex(static_cast<int>(connectToAllIndex));
        panel->PushButtonConnect_Action(); // runs to its end, its message box included
        if (!TimerConnectToAll->isActive())
            return; // Disconnect From All ended the run while the box was open
        LabelStatus->setText(QStringLiteral("Connecting to ") +
                             statusLineText(panel->TextFieldAddress->text()) + QStringLiteral(":") +
                             statusLineText(panel->TextFieldPort->text()) + QStringLiteral(" on Kiwi ") +
                             numberText(connectToAllIndex + 1));
    }
    ++connectToAllIndex;
    if (connectToAllIndex >= numberKiwis) {
        TimerConnectToAll->stop();
        LabelStatus->setText(QString());
    }
}

bool Window2::_EditDisconnectFromAllKiwiSDRs_Action() {
    // A Connect To All under way ends here: the panels it has not reached yet stay disconnected.
    if (TimerConnectToAll->isActive()) {
        TimerConnectToAll->stop();
        LabelStatus->setText(QString());
    }
    for (int64_t i = 0; i < numberKiwis && i < kiwis.size(); ++i)
        if (kiwis[i])
            kiwis[i]->DisconnectByUser();
    return true;
}

// ---- Duplicate and copy.

bool Window2::_EditDuplicateThisRxToOthers_Action() {
    if (dialogs().confirm(QStringLiteral("Duplicate Receiver"),
                          QStringLiteral("Duplicate this receiver to all others."),
                          QStringLiteral("This cannot be un-done!"), QStringLiteral("OK")))
        DuplicateReceiver(TabPanel1->currentIndex());
    return true;
}

bool Window2::_EditCopyFromThisReceiver_Action() {
    rxCopyFrom = TabPanel1->currentIndex();
    MainMenuBar::of(this)->refresh();
    return true;
}

bool Window2::_EditCopyToThisReceiver_Action() {
    // The item is disabled without a source; a command reaching here anyway copies nothing.
    CopyReceiverAToB(rxCopyFrom, TabPanel1->currentIndex());
    return true;
}

void Window2::DuplicateReceiver(int64_t source) {
    for (int i = 0; i < TabPanel1->count(); ++i)
        if (i != source)
            CopyReceiverAToB(source, i);
}

void Window2::CopyReceiverAToB(int64_t a, int64_t b) {
    if (a == b || a < 0 || b < 0 || a >= kiwis.size() || b >= kiwis.size())
        return;
    const KiwiContainerControl& from = *kiwis[a];
    KiwiContainerControl& to = *kiwis[b];
    // The mode comes before the cuts, AGC and frequency: its change loads the target's stored
    // values of that mode, which the later steps then overwrite with the source's.
    copyRow(from.PopupMenuDeEmphasis, to.PopupMenuDeEmphasis);
    copyRow(from.PopupMenuMode, to.PopupMenuMode);
    copyRow(from.PopupMenuSquelchTime, to.PopupMenuSquelchTime);
    to.TextFieldFreq->setText(from.TextFieldFreq->text());
    if (const int row = from.SoundOutputPopupMenu->currentIndex();
        row >= 0 && row < to.SoundOutputPopupMenu->count())
        to.ChooseSoundOutputRow(row);
    to.OutputVolumeSlider->setValue(from.OutputVolumeSlider->value());
    to.SliderAgcThreshold->setValue(from.SliderAgcThreshold->value());
    to.SliderAgcDecay->setValue(from.SliderAgcDecay->value());
    to.SliderSquelch->setValue(from.SliderSquelch->value());
    to.SliderAgcSlope->setValue(from.SliderAgcSlope->value());
    to.SliderAgcManualGain->setValue(from.SliderAgcManualGain->value());
    to.SliderWaterfallGain->setValue(from.SliderWaterfallGain->value());
    to.SliderWaterfallMinDb->setValue(from.SliderWaterfallMinDb->value());
    to.CheckBoxReconnect->setChecked(from.CheckBoxReconnect->isChecked());
    to.CheckBoxRollover->setChecked(from.CheckBoxRollover->isChecked());
    to.CheckBoxAgc->setChecked(from.CheckBoxAgc->isChecked());
    to.CheckBoxHang->setChecked(from.CheckBoxHang->isChecked());
    to.CheckBoxNetwork->setChecked(from.CheckBoxNetwork->isChecked());
    to.CheckBoxUpdateWaterfall->setChecked(from.CheckBoxUpdateWaterfall->isChecked());
    to.CheckBoxPlayThru->setChecked(from.CheckBoxPlayThru->isChecked());
    to.TextFieldIdentity->setText(from.TextFieldIdentity->text());
    to.TextFieldGeoLocation->setText(from.TextFieldGeoLocation->text());
    to.TextFieldAddress->setText(from.TextFieldAddress->text());
    to.TextFieldPort->setText(from.TextFieldPort->text());
    to.TextFieldLowCut->setText(from.TextFieldLowCut->text());
    to.TextFieldHighCut->setText(from.TextFieldHighCut->text());
    to.TextFieldSquelchedDeadSpace->setText(from.TextFieldSquelchedDeadSpace->text());
    to.TextFieldDelaySamples->setText(from.TextFieldDelaySamples->text());
}

} // namespace vp
