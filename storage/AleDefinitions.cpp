#include "storage/AleDefinitions.h"

#include "app/Numbers.h"
#include "storage/TextLines.h"

#include <QStringList>

namespace vp {

AleEntry ParseAleFrequencyLine(const QString& line) {
    AleEntry entry;
    const QStringList words = line.split(u' ', Qt::KeepEmptyParts);
    if (words.size() != 2) {
        entry.freqText = line;
        return entry;
    }
    entry.freqText = words[0];
    if (words[1] == u"USB")
        entry.modeRow = 3;
    else if (words[1] == u"LSB")
        entry.modeRow = 2;
    return entry;
}

std::vector<AleEntry> ParseAleDefinitions(const QByteArray& bytes) {
    const QStringList lines = SplitTextLines(bytes);
    std::vector<AleEntry> entries;
    // An empty text reads as an empty count line.
    if (lines.isEmpty() || leadingInteger(lines[0]) < 1)
        return entries;
    for (qsizetype i = 1; i < lines.size(); i += 2) {
        AleEntry entry = ParseAleFrequencyLine(lines[i]);
        // A last entry without its device line reads the device as an empty text.
        if (i + 1 < lines.size())
            entry.deviceName = lines[i + 1];
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace vp
