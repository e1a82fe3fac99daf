// Schedule entries' Date and Time texts judged at a moment of the clock: the engine starts at
// most the first entry whose window holds the moment, and a recording it starts always ends
// within two days of clock ticks.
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
        for (const bool end : {false, true}) {
            const int result = DateTimeCompare(now, row[kColumnDate], times[0], times[1], end);
            FUZZ_CHECK(result >= -1 && result <= 1);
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
        // Two days of ticks: every ten minutes, and one second after each day's end time (the
        // real ticks, four a second, see that moment too): the window's end comes round.
        const QStringList times = table.rows.at(engine.recordingIndex)[kColumnTime].split(u'-');
        const int64_t endOfDay = parseTimeOfDay(times.at(1)).value();
        std::vector<int64_t> ticks;
        for (int64_t t = now + 600; t <= now + 2 * kSecondsPerDay; t += 600)
            ticks.push_back(t);
        for (int64_t day = now / kSecondsPerDay; day <= now / kSecondsPerDay + 2; ++day)
            if (const int64_t t = day * kSecondsPerDay + endOfDay + 1; t > now)
                ticks.push_back(t);
        std::sort(ticks.begin(), ticks.end());
        for (const int64_t t : ticks)
            if (engine.state == 1)
                engine.tick(t, table, panel);
        FUZZ_CHECK(engine.state == 0 && panel.ends == 1);
    }
    return 0;
}
