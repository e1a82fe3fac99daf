// A schedule file as another program or an editor left it: the entries read back the same after
// being written, and a clipboard text of the same bytes makes an entry with a readable time.
#include "FuzzCheck.h"
#include "schedules/ScheduleEntries.h"
#include "schedules/ScheduleFile.h"
#include "schedules/ScheduleTime.h"

#include <QBuffer>

using namespace vp;

namespace {

ScheduleFileContent readBytes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readSchedule(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ScheduleFileContent content = readBytes(bytes);
    FUZZ_CHECK(!content.failed);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    FUZZ_CHECK(writeSchedule(out, content.entries));
    const ScheduleFileContent again = readBytes(out.data());
    FUZZ_CHECK(again.entries.size() == content.entries.size());
    // Written once, an entry is in its stored form: writing it again changes nothing.
    QBuffer twice;
    twice.open(QIODevice::WriteOnly);
    FUZZ_CHECK(writeSchedule(twice, again.entries));
    FUZZ_CHECK(twice.data() == out.data());

    const PanelTexts panel{"127.0.0.1", "8073", "7200", "am", "-2600", "2600"};
    const ClipboardEntry entry = entryFromClipboard(QString::fromUtf8(bytes), panel);
    FUZZ_CHECK(entry.cells.has_value() != !entry.message.isEmpty());
    if (entry.cells) {
        const QStringList times = (*entry.cells)[kColumnTime].split(u'-');
        FUZZ_CHECK(times.size() == 2 && parseTimeOfDay(times[0]) && parseTimeOfDay(times[1]));
    }
    return 0;
}
