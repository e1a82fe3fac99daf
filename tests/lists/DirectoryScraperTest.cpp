// The directory page scraper against crafted pages.
#include "lists/DirectoryScraper.h"

#include <gtest/gtest.h>
#include <limits>

using namespace vp;

namespace {

// Renders each receiver as "(name|host|port)" and joins them with spaces, reading names, hosts and
// ports at the same index, so an empty result gives "", which is what every case that expects no
// receiver compares against.
QString describe(const ReceiverList& list) {
    QStringList out;
    for (qsizetype i = 0; i < list.size(); ++i)
        out << "(" + list.names[i] + "|" + list.hosts[i] + "|" + QString::number(list.ports[i]) + ")";
    return out.join(' ');
}

// Opening of a name line: each case appends a name and "</span>" to it, so that "</span>" is what
// makes the line count as a name line.
const QByteArray kName = "<td><span class='cl-name'>";

} // namespace

// Each case scrapes a whole page and compares the describe() text, so both a missing receiver and
// a wrong host or port show up as a plain string mismatch.
TEST(DirectoryScraper, OnlyANameLineFollowedByItsLinkLineGivesAReceiver) {
    struct Case {
        const char* what;
        QByteArray page;
        QString found; // describe() of the result
    };
    // A receiver needs the name line and, on the very next line, a single-quoted http link with a
    // colon before the port. Any other form gives nothing.
    const std::vector<Case> cases = {
        {"name then link", kName + "A</span></td>\n<a href='http://h:8073/'>link</a>", "(A|h|8073)"},
        {"port followed by a path", kName + "A</span>\n<a href='http://10.1.2.3:8073/x'>", "(A|10.1.2.3|8073)"},
        {"link on the name's own line, then another line",
         kName + "A</span><a href='http://h:8073'>\nx", ""},
        {"link two lines down", kName + "A</span>\n\n<a href='http://h:8073'>", ""},
        {"two names in a row, then a link", kName + "A</span>\n" + kName + "B</span>\n<a href='http://h:1'>",
         ""},
        {"name line last", "<a href='http://h:1'>\n" + kName + "A</span>", ""},
        {"double quotes", kName + "A</span>\n<a href=\"http://h:8073\">", ""},
        {"https", kName + "A</span>\n<a href='https://h:8073'>", ""},
        {"no port", kName + "A</span>\n<a href='http://h'>", ""},
        {"IPv6", kName + "A</span>\n<a href='http://[::1]:8073'>", ""},
        {"user and password", kName + "A</span>\n<a href='http://u:p@h:80'>", ""},
        {"no closing apostrophe", kName + "A</span>\n<a href='http://h:8073>", ""},
        {"empty port", kName + "A</span>\n<a href='http://h:'>", "(A|h|0)"},
        {"empty host", kName + "A</span>\n<a href='http://:8073'>", "(A||8073)"},
        {"name kept byte for byte", kName + "A&amp;<b>B</b> </span>\n<a href='http://h:1'>", "(A&amp;<b>B</b> |h|1)"},
        {"empty name", kName + "</span>\n<a href='http://h:1'>", "(|h|1)"},
        {"UTF-8 name", kName + "Z\xC3\xBCrich</span>\n<a href='http://h:1'>", QString::fromUtf8("(Zürich|h|1)")},
        {"marker case matters", "<span class='CL-NAME'>A</span>\n<a href='http://h:1'>", ""},
        {"marker at the end of the line", "<span class='cl-name'\n<a href='http://h:1'>", ""},
        {"marker and one byte at the end", "<span class='cl-name'>\n<a href='http://h:1'>", ""},
        // Without "</span>" the line is not a name line: the next line is still looked at for
        // a name.
        {"name without its end, then a good pair",
         kName + "A\n" + kName + "B</span>\n<a href='http://h:2'>", "(B|h|2)"},
        {"CRLF page", kName + "A</span>\r\n<a href='http://h:8073/'>\r\n", "(A|h|8073)"},
        {"huge port saturates", kName + "A</span>\n<a href='http://h:99999999999999999999'>",
         "(A|h|" + QString::number(std::numeric_limits<int64_t>::max()) + ")"},
        {"no markers at all", "<html><body>nothing here</body></html>\n", ""},
        {"404 page", "<html><head><title>404 Not Found</title></head>\n<body><h1>Not Found</h1></body></html>\n", ""},
        {"empty page", "", ""},
    };
    // SCOPED_TRACE names the failing case, because all cases share one EXPECT_EQ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(ScrapeDirectoryPage(c.page)), c.found);
    }
}

// The page is built from three "name|host|port" rows. The third repeats the first, so the expected
// text shows duplicates are kept in page order rather than merged.
TEST(DirectoryScraper, ReceiversKeepPageOrderAndDuplicates) {
    QByteArray page = "<html>\n";
    for (const char* r : {"A|a|1", "B|b|2", "A|a|1"}) {
        const QList<QByteArray> f = QByteArray(r).split('|');
        page += kName + f[0] + "</span></td>\n<td><a href='http://" + f[1] + ":" + f[2] + "/'>x</a></td>\n";
    }
    EXPECT_EQ(describe(ScrapeDirectoryPage(page)), "(A|a|1) (B|b|2) (A|a|1)");
}

// Drives the scraper one line at a time to watch its state, rather than the result of a whole
// page.
TEST(DirectoryScraper, ALinkLineIsLookedAtOnceAndTheNameWaitsForTheNextNameLine) {
    DirectoryScraper scraper;
    ReceiverList found;
    scraper.ProcessLine(kName + "A</span>", found);
    EXPECT_TRUE(scraper.nextLineIsURL);
    // The line after a name line clears nextLineIsURL even though it holds no link. Only that one
    // line is ever tried as the link.
    scraper.ProcessLine("nothing", found);
    EXPECT_FALSE(scraper.nextLineIsURL);
    // The name is not cleared with the flag. It stays until a later complete name line replaces
    // it.
    EXPECT_EQ(scraper.tempName, "A");
    scraper.ProcessLine("<a href='http://h:1'>", found);
    // The link arrives one line too late, so nothing is added even though tempName still holds
    // "A".
    EXPECT_TRUE(found.isEmpty());
    // A name line without its end changes nothing.
    scraper.ProcessLine("<span class='cl-name'>B", found);
    // The marker without "</span>" neither sets the flag nor replaces the stored name.
    EXPECT_FALSE(scraper.nextLineIsURL);
    EXPECT_EQ(scraper.tempName, "A");
}
