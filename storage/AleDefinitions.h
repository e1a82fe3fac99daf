#pragma once
// The definitions text the ALE decoder exports: a count line, then entries of two lines to the
// end of the text, one entry per receiver panel in tab order. The first line of an entry is a
// frequency in kHz, optionally followed by one blank and "USB" or "LSB"; the second names a
// sound output device. A count below 1 means the text holds no entry; otherwise the count is
// not used: the end of the text ends the entries.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace vp {

struct AleEntry {
    QString freqText;           // the frequency field's new text, unchecked
    std::optional<int> modeRow; // 3 "usb" for "USB", 2 "lsb" for "LSB"; else the mode stays
    QString deviceName;         // the device row to select; "" when the text ended early
    bool operator==(const AleEntry&) const = default;
};

// The frequency line cut at every U+0020 (a tab does not cut): with exactly one blank, the
// first word is the frequency text and the second the sideband word; any other line is the
// frequency text as a whole and sets no mode.
AleEntry ParseAleFrequencyLine(const QString& line);

std::vector<AleEntry> ParseAleDefinitions(const QByteArray& bytes);

// An exported file holds a few lines per receiver; the import reads no more than this.
inline constexpr qsizetype kMaxAleDefinitionsBytes = 1 << 20;

} // namespace vp
