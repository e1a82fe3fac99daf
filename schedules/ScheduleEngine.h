#pragma once
// The schedule engine of one schedule window: on each tick, while its schedules are enabled,
// it starts the first entry whose time window holds the moment (state 0 -> 1) and ends the
// recorded entry once its window is over (state 1 -> 0), unless the entry's next window follows
// on at once. It reads the entries from the window's list, where they live, and drives the
// window's receiver panel through a narrow interface. No widgets here: tests drive it with a
// table of texts, a fake panel and chosen moments.

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace vp {

// Columns of a schedule entry (one row of the window's list).
enum ScheduleColumn : int {
    kColumnUrl = 0,
    kColumnDate = 1,
    kColumnTime = 2,
    kColumnFreq = 3,
    kColumnMode = 4,
    kColumnIfFilter = 5,
    kColumnTest = 6, // the last check result of the row; not saved
    kScheduleColumns = 7,
};

// The entries as the window's list holds them: texts by row and column.
class ScheduleTable {
public:
    virtual ~ScheduleTable() = default;
    virtual int rowCount() const = 0;
    virtual QString cell(int row, int column) const = 0;
    virtual void setCell(int row, int column, const QString& text) = 0;
};

// The panel texts an entry is made from.
struct PanelTexts {
    QString address, port, freq, mode, lowCut, highCut;
};

// What a schedule window does with its receiver panel.
class SchedulePanel {
public:
    virtual ~SchedulePanel() = default;
    // Loads the entry into the panel, reconnects it 1 s later and records once it is connected.
    // An entry that cannot run (entryPanelProblems: its receiver, Freq or Mode) says why on the
    // panel and changes nothing else.
    virtual void connectAndRecord(const QString& url, const QString& freq, const QString& mode,
                                  const QString& ifFilter) = 0;
    // Ends the entry started last: stops any connect pending on the panel, disconnects
    // (finishing the recording) and withdraws the request to record on connect, so that a later
    // manual connect does not start a recording nobody asked for; the panel is left idle, saying
    // "Disconnected". Nothing when the panel did not take the entry, or when an entry of another
    // window bound to the same panel has started on it since: the panel is that entry's now.
    virtual void endRecording() = 0;
    // The window of the entry started last closes before the entry's end: what the entry asked
    // for and has not got yet (its recording, its pending connect or try again) is withdrawn, by
    // the same "started last on the panel" rule as endRecording; a connection and a recording
    // that run go on.
    virtual void withdrawEntry() = 0;
    virtual int64_t kiwiNum() const = 0;
    virtual PanelTexts texts() const = 0;
    // False once the panel has been destroyed (at quit): then nothing may drive it.
    virtual bool exists() const { return true; }
};

class ScheduleEngine {
public:
    bool schedulesEnabled = false;
    int64_t state = 0;          // 0 waiting for an entry, 1 recording the entry at recordingIndex
    int64_t recordingIndex = 0; // meaningful in state 1 only

    // One tick at `now` (whole UTC seconds since 1970): the start step in state 0, the end step
    // in state 1; nothing while schedules are disabled.
    void tick(int64_t now, ScheduleTable& table, SchedulePanel& panel);

    // A row was removed from the list. A row above the recorded one moves it up; removing the
    // recorded row itself ends its recording at the next enabled tick.
    void rowRemoved(int row);

private:
    void CheckForNewSked(int64_t now, ScheduleTable& table, SchedulePanel& panel);
    void CheckForSkedEnding(int64_t now, ScheduleTable& table, SchedulePanel& panel);
    bool recordedRowGone_ = false;
    int64_t recordingDay_ = 0; // the UTC day the recorded entry's current window started on
};

// The window title the engine shows after each tick, e.g.
// "Schedules  Enabled 2024-05-01 07:05:09 UTC  state: 1   KiwiSDR: 2".
QString engineTitle(bool enabled, const QDateTime& now, int64_t state, int64_t kiwiNum);

} // namespace vp
