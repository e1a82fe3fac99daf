// A favourites or rollover file: the accepted lines survive being written back as editor rows
// and read again.
#include "FuzzCheck.h"
#include "lists/ReceiverListFile.h"

using namespace vp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ReceiverList list = ParseReceiverListText(bytes);
    FUZZ_CHECK(list.names.size() == list.size() && static_cast<qsizetype>(list.ports.size()) == list.size());

    QList<ReceiverListRow> rows;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ReceiverListEntry entry = list.at(i);
        FUZZ_CHECK(IsStorableListCell(entry.host) && IsStorableListCell(entry.name));
        rows.append({entry.host, QString::number(entry.port), entry.name});
    }
    const ReceiverList again = ParseReceiverListText(ReceiverListFileText(rows));
    FUZZ_CHECK(again.size() == list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        ReceiverListEntry expected = list.at(i);
        // A first host that begins with U+FEFF puts that character at the start of the file,
        // where every reader takes it for a byte-order mark.
        if (i == 0 && expected.host.startsWith(QChar(0xFEFF)))
            expected.host.remove(0, 1);
        FUZZ_CHECK(again.at(i) == expected);
    }
    return 0;
}
