#pragma once
// The main window: one receiver panel per tab, a status line above the tabs and the
// connect-all timer. There is one for the whole run, made by its accessor on first use.

#include "panel/StatusLabel.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <vector>

class QTabWidget;
class QTimer;

namespace vp {

class KiwiContainerControl;
struct AleEntry;

class Window2 : public QMainWindow {
    Q_OBJECT
public:
    // The accessor: the one main window, created (and so opened) on the first call.
    static Window2& instance();
    // The main window if it exists; never creates one (the quit path uses this).
    static Window2* existing();
    ~Window2() override;

    int64_t numberKiwis = 0;
    QList<KiwiContainerControl*> kiwis;
    int64_t connectToAllIndex = 0;
    int64_t rxCopyFrom = 0;

    QTabWidget* TabPanel1 = nullptr;
    KiwiContainerControl* theKiwiContainerControl = nullptr;
    QTimer* TimerConnectToAll = nullptr;
    StatusLabel* LabelStatus = nullptr;

    void init();
    // Once every panel is set up: starts the UDP links of the panels whose Network box is
    // ticked, in tab order, so the lowest-numbered one owns the command port.
    void StartUdpLinks();
    void SetNumberOfKiwis(int64_t n);
    void UpdateFieldsForKiwis();
    void Event_Open();
    // The panel of the selected tab.
    KiwiContainerControl* currentPanel() const;
    // Each panel's close handling: ends its connection and a running recording.
    void closeAllPanels();

    // ---- Menu commands of the main window (bound by item name on its menu bar).
    void AddMenuHandlers();
    // Enables "Copy To This Receiver" while a source other than the selected tab is remembered.
    void Event_EnableMenuItems();
    // Connect-all: one panel per tick of TimerConnectToAll (2000 ms), through its Connect button.
    bool _EditConnectToAllKiwiSDRs_Action();
    void TimerConnectToAll_Action();
    // Disconnect-all: ends a connect-all run under way, then every panel's Disconnect.
    bool _EditDisconnectFromAllKiwiSDRs_Action();
    // Duplicate and copy: the panels' control values, each through its change handler.
    bool _EditDuplicateThisRxToOthers_Action();
    bool _EditCopyFromThisReceiver_Action();
    bool _EditCopyToThisReceiver_Action();
    void DuplicateReceiver(int64_t source);
    void CopyReceiverAToB(int64_t source, int64_t target);

    // File > Load Corvane ALE Definitions...: frequency, sideband and sound device of each
    // entry of an exported file, set on the panels in tab order. Always true (handled).
    bool _FileLoadCorvaneALEDefinitions_Action();
    // Sets the entries on the panels' controls, whose handlers send and store as for a user's
    // change. Entries beyond the last panel are ignored; a device name that no row of the
    // panel's menu holds ends the import there, with a message naming the panel and the device.
    void ApplyAleDefinitions(const std::vector<AleEntry>& entries);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Window2();
    void embedPanel(KiwiContainerControl* panel, int64_t caption);
    static QPointer<Window2> current_;
    bool inConnectAllTick_ = false;
};

} // namespace vp
