#pragma once
// Reads receivers off the public directory page. A receiver is two lines: a name line holding
// 'cl-name' (with the apostrophes), one more byte (the tag's ">"), then the name up to
// "</span>"; and the line right after it, holding <a href='http://host:port followed by an
// apostrophe. Anything else gives nothing: a link on the name's own line or further down, a link
// in double quotes, "https://", a link without a port or with more than one ":" (an IPv6
// address, user:password@). All searches are byte-exact, case-sensitive and first-match; the
// page is split at LF only, so a CR stays at the end of its line (after the markers).

#include "lists/ReceiverListFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vp {

class DirectoryScraper {
public:
    // One line of the page, without its LF; a receiver found is appended to `found`.
    void ProcessLine(QByteArrayView line, ReceiverList& found);
    // Every line of a page body (split at LF; the text after the last LF is a line too).
    void ProcessPage(QByteArrayView body, ReceiverList& found);

    // Scraper state: true after a name line, until the next line has been looked at.
    bool nextLineIsURL = false;
    QString tempName;
};

// Every receiver of a page body, in page order.
ReceiverList ScrapeDirectoryPage(QByteArrayView body);

} // namespace vp
