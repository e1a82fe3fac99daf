#pragma once
// A schedule window: a list of schedule entries bound, for the window's whole life, to the
// receiver panel of the tab selected when it was made. Its 250 ms timer runs the schedule
// engine, which connects and records on the panel while an entry's UTC window is open. Any
// number of windows may exist; nothing is shared between them. Closing one destroys it: its
// timer ends and it no longer drives the panel (a recording it started goes on).

#include "schedules/ScheduleEngine.h"
#include "schedules/ScheduleEntries.h"

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <vector>

class QTableWidget;
class QTimer;

namespace vp {

class KiwiContainerControl;

// The list's own column after the entry's: whether the entry can run, and if not why ("Can run",
// "Cannot run: Mode "xyz" is not a mode (...)"); each cell of the row has the same text as its
// tooltip and accessible description. Not editable, not saved. This is how cell() and setCell()
// name it; in the list it is the column after IF Filter.
inline constexpr int kColumnStatus = kScheduleColumns;
// The list's columns: the entry's six, then Status. The engine's last check of a row
// (kColumnTest) is no column of the list: a screen reader would read it out as one, hidden or
// not. It is kept on the row's Status item.
inline constexpr int kListColumns = kColumnIfFilter + 2;
inline constexpr int kListColumnStatus = kListColumns - 1;

class SkedWindow : public QMainWindow {
    Q_OBJECT
public:
    // A window driving `panel` (not owned; tests pass a fake).
    explicit SkedWindow(std::unique_ptr<SchedulePanel> panel, QWidget* parent = nullptr);
    ~SkedWindow() override;

    // The link to a real receiver panel; it does nothing once the panel is gone.
    static std::unique_ptr<SchedulePanel> linkTo(KiwiContainerControl* panel);

    // The application's commands. "New Schedule Window": an empty window bound to the panel of
    // the main window's selected tab. "Open Schedule...": after a file was chosen, such a window
    // filled from the file. Both report the command handled.
    static bool NewScheduleWindow();
    static bool OpenScheduleWindow();
    // Closes every schedule window (at quit, before the panels end).
    static void closeAll();

    int64_t gmOffset = 0;
    ScheduleEngine engine; // state, recordingIndex and schedulesEnabled
    QTableWidget* ListboxSkeds = nullptr;
    QTimer* Timer1 = nullptr;
    SchedulePanel& theParent() { return *panel_; }

    // The timer's tick: one clock reading, the engine's step, the title.
    void Timer1_Action();

    // The list's context menu, as data, and the command of one of its items.
    std::vector<ScheduleMenuItem> ListboxSkeds_ConstructContextualMenu() const;
    bool ListboxSkeds_ContextualMenuAction(int command, int row);

    // The window's own menu commands.
    bool _FileSaveSchedule_Action();
    bool _FileClose_Action();

    // Appends the entries of a schedule file; no file, or one that does not exist, adds nothing.
    void OpenFile(const QString& path);

    // The entries as the list holds them.
    int rowCount() const;
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    void appendEntry(const EntryCells& cells);
    std::vector<EntryCells> entries() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class ListTable;
    void AddMenuHandlers();
    void Event_Open();
    void ListboxSkeds_Open();
    void showContextMenu(const QPoint& at);
    void addEntry();
    void addEntryFromClipboard();
    void deleteEntry(int row);
    // Writes the row's Status cell, tooltips and accessible descriptions from its cells.
    void showEntryStatus(int row, int64_t now);
    // What the row's Status cell says at `now` (UTC seconds).
    QString entryStatus(int row, int64_t now) const;

    std::unique_ptr<SchedulePanel> panel_;
    std::unique_ptr<ListTable> table_;
    bool ticking_ = false;
};

} // namespace vp
