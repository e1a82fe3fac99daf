#include "schedules/ScheduleEntries.h"

#include "app/Numbers.h"
#include "protocol/UpgradeRequest.h"
#include "schedules/ScheduleTime.h"

#include <QStringList>

namespace vp {

namespace {

constexpr int64_t kAddedStartSeconds = 5;
constexpr int64_t kAddedEndSeconds = 20;
constexpr int64_t kMinutesPerDay = 24 * 60;

QString receiverText(const PanelTexts& panel) {
    return panel.address + u':' + panel.port;
}

QString passbandText(const PanelTexts& panel) {
    return panel.lowCut + u',' + panel.highCut;
}

} // namespace

std::vector<ScheduleMenuItem> scheduleMenuItems(int selectedRow) {
    std::vector<ScheduleMenuItem> items = {
        {QStringLiteral("Enable schedules"), kCommandEnable, -1},
        {QStringLiteral("Disable schedules"), kCommandDisable, -1},
        {QStringLiteral("Add entry"), kCommandAddEntry, -1},
        {QStringLiteral("Add entry from clipboard"), kCommandAddFromClipboard, -1},
    };
    if (selectedRow >= 0)
        items.push_back({QStringLiteral("Delete entry"), kCommandDeleteEntry, selectedRow});
    return items;
}

std::optional<EntryReceiver> entryReceiver(const QString& url) {
    if (url.startsWith(QLatin1Char('['))) {
        const qsizetype close = url.indexOf(QLatin1Char(']'));
        if (close < 0 || url.mid(close + 1, 1) != QLatin1String(":"))
            return std::nullopt;
        EntryReceiver receiver{url.left(close + 1), url.mid(close + 2)};
        if (!isAcceptableHost(receiver.host) || receiver.port.contains(QLatin1Char(':')))
            return std::nullopt;
        return receiver;
    }
    const QStringList parts = url.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    return EntryReceiver{parts[0], parts[1]};
}

EntryCells entryFromPanel(const PanelTexts& panel, int64_t now) {
    const QString time = timeOfDayText(now + kAddedStartSeconds) + u'-' + timeOfDayText(now + kAddedEndSeconds);
    return {receiverText(panel), QString(), time, panel.freq, panel.mode, passbandText(panel)};
}

int64_t clipboardTimeOfDay(QStringView part) {
    const double number = leadingNumber(part);
    const int64_t hours = truncToInt64(number / 100.0);
    const int64_t minutes = truncToInt64(number - 100.0 * static_cast<double>(hours));
    // (hours x 60 + minutes) modulo one day, without a product that could overflow.
    int64_t ofDay = ((hours % 24) * 60 + minutes % kMinutesPerDay) % kMinutesPerDay;
    if (ofDay < 0)
        ofDay += kMinutesPerDay;
    return ofDay * 60;
}

ClipboardEntry entryFromClipboard(const QString& clipboardText, const PanelTexts& panel) {
    if (clipboardText.isEmpty())
        return {std::nullopt, QStringLiteral("No text in the clipboard")};
    // Fields run across line breaks: only TAB separates them, and nothing is trimmed.
    const QStringList fields = clipboardText.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
    if (fields.size() < 3)
        return {std::nullopt, QStringLiteral("Incorrect text in the clipboard")};
    const QStringList times = fields[2].split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (times.size() != 2)
        return {std::nullopt, QStringLiteral("Incorrect time text in the clipboard")};
    const QString time = timeOfDayText(clipboardTimeOfDay(times[0])) + u'-' +
                         timeOfDayText(clipboardTimeOfDay(times[1]));
    const QString mode = panel.mode == QLatin1String("am") ? QStringLiteral("am") : QStringLiteral("amn");
    return {EntryCells{receiverText(panel), QString(), time, fields[1], mode, passbandText(panel)}, QString()};
}

} // namespace vp
