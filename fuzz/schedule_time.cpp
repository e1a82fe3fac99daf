// Schedule entries' Date and Time texts judged at a moment of the clock: the engine starts at
// most the first entry whose window holds the moment; a recording it starts runs at least to the
// end of that window, never ends at a moment its entry's start check holds (an all-day entry
// runs on across midnight), and ends once a day has passed without that check holding.
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "schedules/ScheduleEngine.h"
#include "schedules/ScheduleTime.h"

#include <algorithm>
#include <vector>

using namespace vp;
using vp::fuzz::FuzzInput;

namespace {

class Table : public ScheduleTable {
public:
    std::vector<std::array<QString, kScheduleColumns>> rows;
    int rowCount() const override { return static_cast<int>(rows.size()); }
    QString cell(int row, int column) const override { return rows.at(row).at(column); }
    void setCell(int row, int column, const QString& text) override { rows.at(row).at(column) = text; }
};

class Panel : public SchedulePanel {
public:
    int starts = 0, ends = 0;
    void connectAndRecord(const QString&, const QString&, const QString&, const QString&) override { ++starts; }
    void endRecording() override { ++ends; }
    void withdrawEntry() override {}
    int64_t kiwiNum() const override { return 0; }
    PanelTexts texts() const override { return {}; }
};

// Moments the clock can give: 1970 to the end of year 9999.
constexpr int64_t kLastMoment = 253402300799;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int64_t now = in.number(0, kLastMoment);
    Table table;
    while (!in.empty() && table.rows.size() < 8) {
        std::array<QString, kScheduleColumns> row;
        row[kColumnDate] = QString::fromUtf8(in.until('\n'));
        row[kColumnTime] = QString::fromUtf8(in.until('\n'));
        table.rows.push_back(row);
    }

    for (const auto& row : table.rows) {
        const QStringList times = row[kColumnTime].split(u'-');
        if (times.size() != 2)
            continue;
        const auto window = startCheckWindow(now, row[kColumnDate], times[0], times[1]);
        const int result = DateTimeCompare(now, row[kColumnDate], times[0], times[1]);
        FUZZ_CHECK(result >= -1 && result <= 1);
        FUZZ_CHECK(result == compareWithWindow(now, window));
        if (window) { // shorter than a day, starting on its own day
            FUZZ_CHECK(window->start <= window->end && window->end - window->start < kSecondsPerDay);
            const int64_t startOfDay = window->start - window->day * kSecondsPerDay;
            FUZZ_CHECK(startOfDay >= 0 && startOfDay < kSecondsPerDay);
        }
        if (const auto start = parseTimeOfDay(times[0]))
            FUZZ_CHECK(parseTimeOfDay(timeOfDayText(*start)) == *start);
    }
    FUZZ_CHECK(parseTimeOfDay(timeOfDayText(now)) == now % kSecondsPerDay);

    ScheduleEngine engine;
    engine.schedulesEnabled = true;
    Panel panel;
    engine.tick(now, table, panel);
    FUZZ_CHECK(panel.starts <= 1 && panel.ends == 0);
    if (panel.starts == 1) {
        FUZZ_CHECK(engine.state == 1);
        const auto& row = table.rows.at(engine.recordingIndex);
        const QStringList times = row[kColumnTime].split(u'-');
        const auto first = startCheckWindow(now, row[kColumnDate], times.at(0), times.at(1)).value();
        const auto open = [&](int64_t t) { return DateTimeCompare(t, row[kColumnDate], times[0], times[1]) == 0; };
        // Two days of ticks: every ten minutes, around each midnight, and one second after each
        // day's end time (the real ticks, four a second, see those moments too).
        const int64_t endOfDay = parseTimeOfDay(times.at(1)).value();
        std::vector<int64_t> ticks;
        for (int64_t t = now + 600; t <= now + 2 * kSecondsPerDay; t += 600)
            ticks.push_back(t);
        for (int64_t day = now / kSecondsPerDay; day <= now / kSecondsPerDay + 2; ++day)
            for (const int64_t t : {day * kSecondsPerDay - 1, day * kSecondsPerDay, day * kSecondsPerDay + 1,
                                    day * kSecondsPerDay + endOfDay + 1})
                if (t > now && t <= now + 2 * kSecondsPerDay)
                    ticks.push_back(t);
        std::sort(ticks.begin(), ticks.end());
        int64_t lastOpen = now; // the last tick at which the start check held
        bool firstPassed = false;
        for (const int64_t t : ticks) {
            if (engine.state != 1)
                break;
            engine.tick(t, table, panel);
            const bool firstTickPast = !firstPassed && t > first.end;
            firstPassed = firstPassed || firstTickPast;
            if (engine.state == 0) {
                FUZZ_CHECK(!open(t));      // no break while the entry's start check holds
                FUZZ_CHECK(t > first.end); // nor before its first window is over
            } else if (open(t)) {
                lastOpen = t;
            } else {
                FUZZ_CHECK(!firstTickPast);                // the first tick past the window ends it
                FUZZ_CHECK(t - lastOpen < kSecondsPerDay); // and no later window lasts a day
            }
        }
        FUZZ_CHECK(panel.starts == 1 && panel.ends == (engine.state == 0 ? 1 : 0));
    }
    return 0;
}
