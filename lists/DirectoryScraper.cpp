#include "lists/DirectoryScraper.h"

#include "app/Numbers.h"

namespace vp {

namespace {
constexpr QByteArrayView kNameMarker("'cl-name'");
constexpr QByteArrayView kNameEnd("</span>");
constexpr QByteArrayView kLinkMarker("<a href='http://");
} // namespace

void DirectoryScraper::ProcessLine(QByteArrayView line, ReceiverList& found) {
    if (!nextLineIsURL) {
        const qsizetype marker = line.indexOf(kNameMarker);
        if (marker < 0)
            return;
        // The marker and the byte after it (the tag's ">"); a marker at the very end of the
        // line leaves nothing to search.
        const qsizetype from = marker + kNameMarker.size() + 1;
        if (from > line.size())
            return;
        const QByteArrayView rest = line.sliced(from);
        const qsizetype end = rest.indexOf(kNameEnd);
        if (end < 0)
            return;
        tempName = QString::fromUtf8(rest.first(end));
        nextLineIsURL = true;
        return;
    }

    // Exactly one line is looked at for the link.
    nextLineIsURL = false;
    const qsizetype marker = line.indexOf(kLinkMarker);
    if (marker < 0)
        return;
    const QByteArrayView rest = line.sliced(marker + kLinkMarker.size());
    const qsizetype quote = rest.indexOf('\'');
    if (quote < 0)
        return;
    const QByteArrayView hostPort = rest.first(quote);
    const qsizetype colon = hostPort.indexOf(':');
    if (colon < 0 || hostPort.indexOf(':', colon + 1) >= 0)
        return;
    // Host names are ASCII; other bytes are kept one character each.
    ReceiverListEntry entry;
    entry.name = tempName;
    entry.host = QString::fromLatin1(hostPort.first(colon));
    entry.port = leadingInteger(QString::fromLatin1(hostPort.sliced(colon + 1)));
    found.append(entry);
}

void DirectoryScraper::ProcessPage(QByteArrayView body, ReceiverList& found) {
    qsizetype start = 0;
    while (true) {
        const qsizetype end = body.indexOf('\n', start);
        ProcessLine(body.sliced(start, (end < 0 ? body.size() : end) - start), found);
        if (end < 0)
            break;
        start = end + 1;
    }
}

ReceiverList ScrapeDirectoryPage(QByteArrayView body) {
    DirectoryScraper scraper;
    ReceiverList found;
    scraper.ProcessPage(body, found);
    return found;
}

} // namespace vp
