// The public directory page, as any server may send it: every receiver scraped has a host
// without ":" or quotes and the name of the line before its link; the page read line by line
// gives what the whole page gives.
#include "FuzzCheck.h"
#include "lists/DirectoryScraper.h"

using namespace vp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ReceiverList found = ScrapeDirectoryPage(body);
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QString host = found.hosts.at(i);
        FUZZ_CHECK(!host.contains(u':') && !host.contains(u'\'') && !host.contains(u'\n'));
        FUZZ_CHECK(!found.names.at(i).contains(u'\n'));
    }

    DirectoryScraper scraper;
    ReceiverList byLine;
    for (const QByteArrayView line : QByteArrayView(body).toByteArray().split('\n'))
        scraper.ProcessLine(line, byLine);
    FUZZ_CHECK(byLine.hosts == found.hosts && byLine.ports == found.ports && byLine.names == found.names);
    return 0;
}
