#pragma once
// Moments, a table of entries and a fake receiver panel for the schedule tests.

#include "schedules/ScheduleEngine.h"
#include "schedules/ScheduleTime.h"

#include <QDateTime>
#include <QStringList>
#include <array>
#include <vector>

namespace vp::test {

// "2024-05-06 10:30:00" (optionally ".250") read as UTC.
inline QDateTime utcMoment(const char* text) {
    const QString s = QString::fromLatin1(text);
    const QDate date = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    // mid(11) skips the blank after the ten-character date.
    const QString clock = s.mid(11);
    const QTime time = QTime::fromString(clock, clock.contains(u'.') ? QStringLiteral("HH:mm:ss.zzz")
                                                                     : QStringLiteral("HH:mm:ss"));
    return QDateTime(date, time, Qt::UTC);
}

inline int64_t utcAt(const char* text) {
    return utcSeconds(utcMoment(text));
}

// The list of a schedule window as plain texts.
class TextTable final : public ScheduleTable {
public:
    // add fills the six entry cells and leaves the Test cell empty; tests() later reads that cell
    // from each row.
    std::vector<std::array<QString, kScheduleColumns>> rows;

    void add(const QString& url, const QString& date, const QString& time, const QString& freq = "7200",
             const QString& mode = "usb", const QString& ifFilter = "300,2700") {
        rows.push_back({url, date, time, freq, mode, ifFilter, QString()});
    }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    // at() throws std::out_of_range for a bad row or column instead of reading past the storage.
    QString cell(int row, int column) const override { return rows.at(row).at(column); }
    void setCell(int row, int column, const QString& text) override { rows.at(row).at(column) = text; }
    QStringList tests() const {
        QStringList out;
        for (const auto& row : rows)
            out << row[kColumnTest];
        return out;
    }
};

// A receiver panel that records what it is asked to do.
class FakePanel final : public SchedulePanel {
public:
    QStringList calls;
    int64_t number = 0;
    PanelTexts shown{"192.0.2.10", "8073", "9410", "usb", "300", "2700"};
    bool present = true;

    void connectAndRecord(const QString& url, const QString& freq, const QString& mode,
                          const QString& ifFilter) override {
        // The four arguments are joined by "|" so one string compares a whole call.
        calls << QStringLiteral("ConnectAndRecord(%1|%2|%3|%4)").arg(url, freq, mode, ifFilter);
    }
    void endRecording() override { calls << QStringLiteral("End"); }
    void withdrawEntry() override { calls << QStringLiteral("Withdraw"); }
    int64_t kiwiNum() const override { return number; }
    PanelTexts texts() const override { return shown; }
    bool exists() const override { return present; }

    // The calls made since the last look.
    QStringList take() {
        // Copying and then clearing makes each take() return only the calls made since the
        // previous one.
        QStringList out = calls;
        calls.clear();
        return out;
    }
};

} // namespace vp::test
