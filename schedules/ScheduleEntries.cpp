/*
 * Checks schedule entries cell by cell and builds new ones. Each of urlProblem, freqProblem and
 * modeProblem returns an empty text for a good cell, and addProblem keeps only the non-empty ones,
 * so both problem lists come out in column order. entryReceiver splits a URL cell into host and
 * port. entryFromPanel and entryFromClipboard fill the six kept cells and leave Date empty.
 */
#include "schedules/ScheduleEntries.h"

#include "app/Numbers.h"
#include "protocol/ConnectionTexts.h"
#include "protocol/UpgradeRequest.h"
#include "schedules/ScheduleTime.h"

#include <QStringList>

namespace vp {

namespace {

// Offsets from the moment of adding: an entry added at 07:05:00 UTC gets a window from 07:05:05 to
// 07:05:20.
constexpr int64_t kAddedStartSeconds = 5;
constexpr int64_t kAddedEndSeconds = 20;
constexpr int64_t kMinutesPerDay = 24 * 60;

QString receiverText(const PanelTexts& panel) {
    return panel.address + u':' + panel.port;
}

QString passbandText(const PanelTexts& panel) {
    return panel.lowCut + u',' + panel.highCut;
}

// A cell's text as a problem quotes it: one line, bounded.
QString quoted(const QString& cell) {
    return u'"' + statusLineText(cell) + u'"';
}

QString urlProblem(const QString& url) {
    if (url.isEmpty())
        return QStringLiteral("URL is empty");
    const std::optional<EntryReceiver> receiver = entryReceiver(url);
    // Tested before the general host check, so such a URL gets the message that names the missing
    // interface rather than "not host:port".
    if (receiver && isLinkLocalWithoutInterface(receiver->host))
        return QStringLiteral("URL %1 is a link-local address without its interface (write [fe80::1%eth0]:8073)")
            .arg(quoted(url));
    // A URL entryReceiver cannot split and a host the connect refuses share this message.
    if (!receiver || !isConnectableHost(receiver->host))
        return QStringLiteral("URL %1 is not host:port").arg(quoted(url));
    // Only the port's leading integer is judged against the 1 to 65535 range.
    if (!isAcceptablePort(leadingInteger(receiver->port)))
        return QStringLiteral("URL %1 has no port between 1 and 65535").arg(quoted(url));
    return {};
}

QString freqProblem(const QString& freq) {
    if (freq.isEmpty())
        return QStringLiteral("Freq is empty");
    if (!startsWithNumber(freq))
        return QStringLiteral("Freq %1 is not a number of kHz").arg(quoted(freq));
    return {};
}

QString modeProblem(const QString& mode, std::span<const char* const> modes) {
    if (modeRow(mode, modes) >= 0)
        return {};
    QStringList names;
    for (const char* name : modes)
        names << QString::fromLatin1(name);
    // Either message is followed by every name in `modes`, in menu order, so the user sees the
    // choices.
    const QString which = mode.isEmpty() ? QStringLiteral("Mode is empty")
                                         : QStringLiteral("Mode %1 is not a mode").arg(quoted(mode));
    return which + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + u')';
}

void addProblem(QStringList& problems, const QString& problem) {
    if (!problem.isEmpty())
        problems << problem;
}

} // namespace

int modeRow(QStringView modeCell, std::span<const char* const> modes) {
    const QStringView mode = modeCell.trimmed();
    for (size_t row = 0; row < modes.size(); ++row)
        if (mode.compare(QLatin1String(modes[row]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(row);
    return -1;
}

QStringList entryPanelProblems(const QString& url, const QString& freq, const QString& mode,
                               std::span<const char* const> modes) {
    QStringList problems;
    addProblem(problems, urlProblem(url));
    addProblem(problems, freqProblem(freq));
    addProblem(problems, modeProblem(mode, modes));
    return problems;
}

QStringList entryProblems(const EntryCells& cells, std::span<const char* const> modes, int64_t now) {
    QStringList problems;
    addProblem(problems, urlProblem(cells[kColumnUrl]));
    const QString& date = cells[kColumnDate];
    const QString& time = cells[kColumnTime];
    // A Date that names no day is not tested for having passed, so it yields at most one Date
    // problem.
    if (!dateNamesADay(date))
        problems << QStringLiteral("Date %1 names no weekday (Su M Tu W Th F Sa) and is no date (2024-05-06)")
                        .arg(quoted(date));
    else if (dateHasPassed(now, date, time))
        problems << QStringLiteral("Date %1 has passed").arg(quoted(date));
    // An empty Time and a malformed one get different messages, and only one of them.
    if (time.isEmpty())
        problems << QStringLiteral("Time is empty");
    else if (!timeHoldsAWindow(time))
        problems << QStringLiteral("Time %1 is not a UTC window HH:MM:SS-HH:MM:SS").arg(quoted(time));
    addProblem(problems, freqProblem(cells[kColumnFreq]));
    addProblem(problems, modeProblem(cells[kColumnMode], modes));
    return problems;
}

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
        // The ":" must follow "]" at once. For "[fe80::1%eth0]:8073" the host keeps its brackets,
        // "[fe80::1%eth0]", and the port is "8073".
        if (close < 0 || url.mid(close + 1, 1) != QLatin1String(":"))
            return std::nullopt;
        EntryReceiver receiver{url.left(close + 1), url.mid(close + 2)};
        // A port that still holds a ":" is refused, as is a bracketed host isAcceptableHost
        // rejects.
        if (!isAcceptableHost(receiver.host) || receiver.port.contains(QLatin1Char(':')))
            return std::nullopt;
        return receiver;
    }
    // Exactly one ":" is required: "a:b:c" and "host" give nothing, while ":8073" gives an empty
    // host, left for urlProblem to refuse.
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
    // Worked example: "2530" gives hours 25 and minutes 30. "0075" gives hours 0 and minutes 75,
    // which carry into 01:15.
    const int64_t minutes = truncToInt64(number - 100.0 * static_cast<double>(hours));
    // (hours x 60 + minutes) modulo one day, without a product that could overflow.
    int64_t ofDay = ((hours % 24) * 60 + minutes % kMinutesPerDay) % kMinutesPerDay;
    // C++ % keeps the sign of a negative operand. "-30" gives -30 minutes here, and adding one day
    // lifts it to 1410 minutes (23:30).
    if (ofDay < 0)
        ofDay += kMinutesPerDay;
    return ofDay * 60;
}

ClipboardEntry entryFromClipboard(const QString& clipboardText, const PanelTexts& panel) {
    if (clipboardText.isEmpty())
        return {std::nullopt, QStringLiteral("No text in the clipboard")};
    // Fields run across line breaks: only TAB separates them, and nothing is trimmed.
    const QStringList fields = clipboardText.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
    // At least name, Freq and time fields are needed. The name in field 0 and any fields after the
    // third are not used.
    if (fields.size() < 3)
        return {std::nullopt, QStringLiteral("Incorrect text in the clipboard")};
    const QStringList times = fields[2].split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (times.size() != 2)
        return {std::nullopt, QStringLiteral("Incorrect time text in the clipboard")};
    const QString time = timeOfDayText(clipboardTimeOfDay(times[0])) + u'-' +
                         timeOfDayText(clipboardTimeOfDay(times[1]));
    // Only a panel mode of exactly "am" is kept; any other mode becomes "amn".
    const QString mode = panel.mode == QLatin1String("am") ? QStringLiteral("am") : QStringLiteral("amn");
    // Freq comes from the clipboard. The receiver and IF Filter come from the panel, the latter as
    // "lowCut,highCut".
    return {EntryCells{receiverText(panel), QString(), time, fields[1], mode, passbandText(panel)}, QString()};
}

} // namespace vp
