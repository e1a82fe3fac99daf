#include "schedules/ScheduleEngine.h"

#include "schedules/ScheduleTime.h"

namespace vp {

void ScheduleEngine::tick(int64_t now, ScheduleTable& table, SchedulePanel& panel) {
    if (!schedulesEnabled)
        return; // the state stays as it is, a running recording goes on
    if (state == 0)
        CheckForNewSked(now, table, panel);
    else if (state == 1)
        CheckForSkedEnding(now, table, panel);
}

void ScheduleEngine::CheckForNewSked(int64_t now, ScheduleTable& table, SchedulePanel& panel) {
    // The first entry in list order whose window holds the moment wins; rows below it are not
    // looked at in this tick.
    for (int row = 0; row < table.rowCount(); ++row) {
        const auto times = timeParts(table.cell(row, kColumnTime));
        if (!times)
            continue;
        const auto window = startCheckWindow(now, table.cell(row, kColumnDate), times->first, times->second);
        const int result = compareWithWindow(now, window);
        table.setCell(row, kColumnTest, QString::number(result));
        if (result == 0) {
            recordingIndex = row;
            recordingDay_ = window->day;
            recordedRowGone_ = false;
            panel.connectAndRecord(table.cell(row, kColumnUrl), table.cell(row, kColumnFreq),
                                   table.cell(row, kColumnMode), table.cell(row, kColumnIfFilter));
            state = 1; // also when the panel could make nothing of the entry: it runs, idle, to its end
            return;
        }
    }
}

void ScheduleEngine::CheckForSkedEnding(int64_t now, ScheduleTable& table, SchedulePanel& panel) {
    if (recordedRowGone_ || recordingIndex < 0 || recordingIndex >= table.rowCount()) {
        panel.endRecording();
        state = 0;
        recordedRowGone_ = false;
        return;
    }
    const int row = static_cast<int>(recordingIndex);
    const auto times = timeParts(table.cell(row, kColumnTime));
    if (!times)
        return; // the recording goes on while the Time cell cannot be read
    // The entry runs until its window on the day it started has passed, and on without a break
    // while its start check holds (an all-day entry across midnight).
    const RunningCheck check =
        checkRunningEntry(now, recordingDay_, table.cell(row, kColumnDate), times->first, times->second);
    recordingDay_ = check.day;
    table.setCell(row, kColumnTest, QString::number(check.result));
    if (check.result == 1) {
        panel.endRecording();
        state = 0;
    }
}

void ScheduleEngine::rowRemoved(int row) {
    if (state != 1 || recordedRowGone_)
        return;
    if (row < recordingIndex)
        --recordingIndex;
    else if (row == recordingIndex)
        recordedRowGone_ = true;
}

QString engineTitle(bool enabled, const QDateTime& now, int64_t state, int64_t kiwiNum) {
    const QDateTime utc = now.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("Schedules ") + (enabled ? QStringLiteral(" Enabled ") : QStringLiteral(" Disabled ")) +
           QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + u'-' + two(date.month()) + u'-' +
           two(date.day()) + u' ' + two(time.hour()) + u':' + two(time.minute()) + u':' + two(time.second()) +
           QStringLiteral(" UTC  state: ") + QString::number(state) + QStringLiteral("   KiwiSDR: ") +
           QString::number(kiwiNum + 1);
}

} // namespace vp
