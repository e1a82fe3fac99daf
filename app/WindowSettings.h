#pragma once
// The settings window: the number of receiver panels for the next start (1 to 24). At most one
// exists; "Setup..." shows it (made anew after a close). Closing it stores the chosen number in
// App::prefsNumKiwis, which reaches the preferences file when they are next written.

#include <QMainWindow>
#include <QPointer>
#include <cstdint>

class QComboBox;
class QLabel;

namespace vp {

class WindowSettings : public QMainWindow {
    Q_OBJECT
public:
    // The open settings window, made (and shown) when none is open.
    static WindowSettings& instance();
    // The open settings window, or nullptr; never makes one.
    static WindowSettings* existing();

    QLabel* Label1 = nullptr;
    QComboBox* PopupMenuNumKiwi = nullptr;
    QLabel* Label2 = nullptr;

    void Event_Open();
    // Stores the chosen number; never keeps the window open.
    bool Event_CancelClose();
    // Selects the row whose number is nearest to the value; the first of equally near rows.
    static void SetPopupToNearestValue(QComboBox* popup, int64_t value);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowSettings();
    static QPointer<WindowSettings> current_;
};

} // namespace vp
