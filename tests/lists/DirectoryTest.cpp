// The receiver directory download through the whole program: one request at start, the order of
// the menu rows, redirects followed to the page, error statuses and transport failures with their
// one message (the fixed rows and favourites stay), an abandoned download, the size bound and the
// run-time address.
#include "ListsSupport.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <map>

using namespace vp;
using namespace vp::test;

namespace {

using Directory = ListsFixture;

// The first entry's name holds an entity and tags, and kPageNames expects them unchanged in the
// menus. This shows page names reach the list byte for byte.
const QByteArray kPage = "<html><table>\n" + directoryEntry("Receiver &amp; <b>One</b>", "10.0.0.1:8073") +
                         directoryEntry("Receiver Two", "kiwi.example.org:8074") + "</table></html>\n";
const QStringList kPageNames = {"Receiver &amp; <b>One</b>", "Receiver Two"};

// Each request line once, in the order first asked (a dropped connection may make the client ask
// for one again).
QList<QByteArray> distinct(const QList<QByteArray>& requests) {
    // Keeps the first occurrence of each line in order. A repeat from a retried request therefore
    // does not change the expected sequence.
    QList<QByteArray> once;
    for (const QByteArray& line : requests)
        if (!once.contains(line))
            once << line;
    return once;
}

} // namespace

TEST_F(Directory, StartAsksOnceAndEveryMenuListsFixedThenFavouritesThenThePage) {
    // Every request gets kPage, so any extra request would still succeed and is caught only by the
    // request counts below.
    directory.defaultResponse = DirectoryServer::page(kPage);
    // A favourite that the page lists too stays twice; a bad line is skipped.
    writeFile(dataPath(kFavoritesFileName), "fav.example;8075;Favourite A\nbad line\n10.0.0.1;8073;Favourite B\n");
    start();
    ASSERT_TRUE(menusFilled());
    EXPECT_EQ(directory.requests, QList<QByteArray>{"GET /public/ HTTP/1.1"});

    const KiwiListClass& list = *application->theKiwiList;
    const QStringList expected = fixedNames() + QStringList{"Favourite A", "Favourite B"} + kPageNames;
    EXPECT_EQ(list.names, expected);
    ASSERT_EQ(list.urls.size(), 10);
    ASSERT_EQ(list.ports.size(), 10u);
    EXPECT_EQ(list.urls.mid(6), (QStringList{"fav.example", "10.0.0.1", "10.0.0.1", "kiwi.example.org"}));
    EXPECT_EQ(std::vector<int64_t>(list.ports.begin() + 6, list.ports.end()),
              (std::vector<int64_t>{8075, 8073, 8073, 8074}));
    EXPECT_EQ(list.urls.first(), QString::fromUtf8(kFixedReceiverHost));

    for (KiwiContainerControl* panel : window().kiwis) {
        SCOPED_TRACE(panel->kiwiNum);
        EXPECT_TRUE(panel->PopupMenuKiwiList->isEnabled());
        EXPECT_FALSE(panel->PopupMenuKiwiList->isHidden());
        // Each panel preselects one of the first six rows, the fixed ones. The address field stays
        // empty and the port stays 8073.
        EXPECT_GE(panel->PopupMenuKiwiList->currentIndex(), 0);
        EXPECT_LT(panel->PopupMenuKiwiList->currentIndex(), 6);
        // The preselection fills nothing.
        EXPECT_EQ(panel->TextFieldAddress->text(), "");
        EXPECT_EQ(panel->TextFieldPort->text(), "8073");
    }
    // Waiting a little longer shows no second download follows the one made at start.
    runFor(100);
    EXPECT_EQ(directory.requests.size(), 1);
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
}

// With both files present only "Beside" appears, so the file beside the program is used and the
// data folder's file is ignored.
TEST_F(Directory, AFavouritesFileBesideTheProgramWinsForTheMenus) {
    writeFile(dataPath(kFavoritesFileName), "data.example;1;From data\n");
    writeFile(besideProgram(kFavoritesFileName), "beside.example;2;Beside\n");
    start();
    ASSERT_TRUE(menusFilled());
    EXPECT_EQ(application->theKiwiList->names, fixedNames() + QStringList{"Beside"});
}

TEST_F(Directory, RedirectsAreFollowedToThePageAndAnErrorStatusIsAFailedDownload) {
    start();
    ASSERT_TRUE(menusFilled());
    EXPECT_EQ(application->theKiwiList->names, fixedNames()) << "an empty page: the fixed rows alone, silently";
    // Each redirect body holds an entry named "Moved". The expected names never include it, which
    // shows redirect bodies are not scraped.
    const auto moved = [&](const char* status, const QByteArray& to) {
        return DirectoryServer::page(directoryEntry("Moved", "m.example:1"), status, "Location: " + to + "\r\n");
    };
    // An absolute address on the same server. Another case uses the relative "/third/" to show
    // both forms are followed.
    const QByteArray elsewhere = directory.url("/elsewhere/").toEncoded();
    struct Case {
        const char* what;
        std::map<QByteArray, QByteArray> answers; // by path
        QList<QByteArray> paths;                  // asked for, in this order
        QStringList pageNames;                    // when the page arrives
        QString error;                            // when the download fails: what follows "error "
    };
    const std::vector<Case> cases = {
        {"301 to another path, then the page",
         {{"/public/", moved("301 Moved Permanently", elsewhere)}, {"/elsewhere/", DirectoryServer::page(kPage)}},
         {"/public/", "/elsewhere/"},
         kPageNames,
         {}},
        {"302, then 307 with a relative address, then the page",
         {{"/public/", moved("302 Found", elsewhere)},
          {"/elsewhere/", moved("307 Temporary Redirect", "/third/")},
          {"/third/", DirectoryServer::page(kPage)}},
         {"/public/", "/elsewhere/", "/third/"},
         kPageNames,
         {}},
        {"a redirect to a page without receivers",
         {{"/public/", moved("308 Permanent Redirect", elsewhere)}, {"/elsewhere/", DirectoryServer::page("")}},
         {"/public/", "/elsewhere/"},
         {},
         {}},
        {"404 with receivers in its body", {{"/public/", DirectoryServer::page(kPage, "404 Not Found")}},
         {"/public/"}, {}, "HTTP 404"},
        {"500",
         {{"/public/", DirectoryServer::page("<h1>Internal Server Error</h1>", "500 Internal Server Error")}},
         {"/public/"}, {}, "HTTP 500"},
        {"a redirect to a page that is gone",
         {{"/public/", moved("301 Moved Permanently", elsewhere)}, {"/elsewhere/", DirectoryServer::page("", "410 Gone")}},
         {"/public/", "/elsewhere/"}, {}, "HTTP 410"},
        {"a redirect to another scheme", {{"/public/", moved("301 Moved Permanently", "ftp://127.0.0.1/public/")}},
         {"/public/"}, {}, QString::number(QNetworkReply::ProtocolUnknownError)},
        {"a page cut off part-way",
         {{"/public/", DirectoryServer::page(kPage).replace("Content-Length: ", "Content-Length: 9")}},
         {"/public/"}, {}, QString::number(QNetworkReply::RemoteHostClosedError)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        directory.requests.clear();
        services.dialogs.messages.clear();
        // Answers by the second space-separated field of the request line, so "GET /elsewhere/
        // HTTP/1.1" looks up "/elsewhere/". Any path a case does not list gets a 404.
        directory.route = [&c](const QByteArray& line) -> std::optional<QByteArray> {
            const auto found = c.answers.find(line.split(' ').value(1));
            return found != c.answers.end() ? found->second : DirectoryServer::page("", "404 Not Found");
        };
        // Starts a fresh download on the running program for each case, without restarting it.
        application->GetKiwiList();
        if (c.error.isEmpty()) {
            ASSERT_TRUE(menusFilled());
            EXPECT_EQ(application->theKiwiList->names, fixedNames() + c.pageNames);
        } else {
            ASSERT_TRUE(downloadSettled());
            EXPECT_EQ(application->theKiwiList->download(), KiwiListClass::Download::Failed);
            ASSERT_TRUE(waitFor([&] { return !services.dialogs.messages.isEmpty(); }, 2000));
            EXPECT_EQ(services.dialogs.messages, QStringList{"Could not download KiwiSDR list, error " + c.error});
            // After a failure the menus hold only the fixed rows. The 404 case's kPage body,
            // despite its receivers, adds nothing.
            EXPECT_TRUE(menusShow(fixedNames())) << "the fixed rows and favourites stay, nothing of the page";
        }
        runFor(100);
        QList<QByteArray> asked;
        for (const QByteArray& path : c.paths)
            asked << "GET " + path + " HTTP/1.1";
        // The paths must be asked for in exactly the case's order, which shows each redirect is
        // followed to its target.
        EXPECT_EQ(distinct(directory.requests), asked);
        EXPECT_EQ(services.dialogs.messages.isEmpty(), c.error.isEmpty()) << "one message, and only for a failure";
    }
    // The route captured c by reference, and c is gone after the loop, so the route is cleared
    // before any later request could call it.
    directory.route = nullptr;
}

TEST_F(Directory, ARedirectChainEndsAfterAFewHopsAsAFailedDownload) {
    // /public/ sends to /hop1/, /hop1/ to /hop2/, and so on without end.
    directory.route = [&](const QByteArray& line) -> std::optional<QByteArray> {
        // "/public/" has no number to capture, so captured(1) is empty and toInt() gives 0,
        // leading to "/hop1/". "/hop3/" gives 3 and leads to "/hop4/", so the chain never ends.
        static const QRegularExpression hop(QStringLiteral("^GET /(?:hop(\\d+)/|public/) "));
        const int n = hop.match(QString::fromLatin1(line)).captured(1).toInt();
        const QByteArray next = directory.url(QStringLiteral("/hop%1/").arg(n + 1)).toEncoded();
        return DirectoryServer::page("", "302 Found", "Location: " + next + "\r\n");
    };
    start();
    ASSERT_TRUE(waitFor([&] { return !services.dialogs.messages.isEmpty(); }, 5000));
    runFor(100);
    EXPECT_EQ(services.dialogs.messages, QStringList{"Could not download KiwiSDR list, error " +
                                                     QString::number(QNetworkReply::TooManyRedirectsError)});
    // The expected requests are /public/ plus /hop1/ through /hop<kMaxRedirects>/. Exactly
    // kMaxRedirects redirects are followed before TooManyRedirectsError ends the download.
    QList<QByteArray> hops{"GET /public/ HTTP/1.1"};
    for (int n = 1; n <= KiwiListClass::kMaxRedirects; ++n)
        hops << "GET /hop" + QByteArray::number(n) + "/ HTTP/1.1";
    EXPECT_EQ(distinct(directory.requests), hops);
    EXPECT_TRUE(menusShow(fixedNames()));
}

TEST_F(Directory, ATransportFailureShowsOneMessageAndLeavesTheFixedRowsAndFavourites) {
    // The error code may be negative, since a dropped connection is checked only for the form of
    // the message.
    static const QRegularExpression failure(QStringLiteral("^Could not download KiwiSDR list, error -?\\d+$"));
    // Every connection is dropped without an answer (the client tries a dropped request again).
    directory.defaultResponse = std::nullopt;
    writeFile(dataPath(kFavoritesFileName), "fav.example;8075;Favourite\n");
    start();
    ASSERT_TRUE(waitFor([&] { return !services.dialogs.messages.isEmpty(); }, 5000));
    runFor(100);
    // Exactly one message, even though the client may try the dropped request again.
    ASSERT_EQ(services.dialogs.messages.size(), 1);
    EXPECT_TRUE(failure.match(services.dialogs.messages[0]).hasMatch()) << services.dialogs.messages[0].toStdString();
    EXPECT_EQ(application->theKiwiList->download(), KiwiListClass::Download::Failed);
    EXPECT_EQ(application->theKiwiList->names, fixedNames() + QStringList{"Favourite"});
    EXPECT_TRUE(menusShow(application->theKiwiList->names));

    // A later download adds the page; then a refused connection leaves the fixed rows and favourites.
    directory.defaultResponse = DirectoryServer::page(kPage);
    application->GetKiwiList();
    ASSERT_TRUE(menusFilled());
    EXPECT_EQ(menuRows(panel(0)), fixedNames() + QStringList{"Favourite"} + kPageNames);
    // Listening and then closing leaves a loopback port with nothing behind it, so the next
    // download is refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 nowhere = closed.serverPort();
    closed.close();
    useDirectory(QUrl(QStringLiteral("http://127.0.0.1:%1/public/").arg(nowhere)));
    services.dialogs.messages.clear();
    application->GetKiwiList();
    ASSERT_TRUE(waitFor([&] { return !services.dialogs.messages.isEmpty(); }, 5000));
    EXPECT_EQ(services.dialogs.messages, QStringList{"Could not download KiwiSDR list, error 1"})
        << "connection refused";
    EXPECT_TRUE(menusShow(fixedNames() + QStringList{"Favourite"}));
}

TEST_F(Directory, PagesAreReadUpToTheBoundAndABiggerOneIsAFailure) {
    // Exactly at the bound, a receiver on the last line is still found.
    const QByteArray last = directoryEntry("Last", "l.example:1").chopped(1);
    // The filler is kMaxPageBytes - last.size() - 1 bytes long. The '\n' and the entry fill the
    // rest, so the body is exactly kMaxPageBytes.
    QByteArray body(KiwiListClass::kMaxPageBytes - last.size() - 1, 'x');
    body += '\n' + last;
    ASSERT_EQ(body.size(), KiwiListClass::kMaxPageBytes);
    directory.answers.push_back({DirectoryServer::page(body)});
    // The second download gets the same body plus one space: one byte over the bound.
    directory.answers.push_back({DirectoryServer::page(body + ' ')});
    start();
    // The longer wait allows for transferring a page of the full bound size.
    ASSERT_TRUE(menusFilled(15000));
    EXPECT_EQ(application->theKiwiList->names.last(), "Last");

    application->GetKiwiList();
    ASSERT_TRUE(waitFor([&] { return !services.dialogs.messages.isEmpty(); }, 15000));
    // A page over the bound fails with code 299, and none of its rows reach the menus.
    EXPECT_EQ(services.dialogs.messages[0], "Could not download KiwiSDR list, error 299");
    EXPECT_TRUE(menusShow(fixedNames())) << "nothing of the page is kept";
}

TEST_F(Directory, ANewDownloadAbandonsThePendingOneForGood) {
    // The true holds the first answer back. The download started at start() waits until release().
    directory.answers.push_back({DirectoryServer::page(directoryEntry("First", "a.example:1")), true});
    directory.answers.push_back({DirectoryServer::page(directoryEntry("Second", "b.example:2"))});
    start();
    ASSERT_TRUE(waitFor([&] { return directory.requests.size() == 1; }, 5000));
    // A second download starts while the first is still waiting for its answer.
    application->GetKiwiList();
    ASSERT_TRUE(menusFilled());
    EXPECT_EQ(menuRows(panel(1)), fixedNames() + QStringList{"Second"});

    // Releasing the held answer sends it on its old connection. The abandoned download must change
    // neither the list, nor the menus, nor the messages.
    directory.release(); // the first answer arrives at last: nobody listens
    runFor(300);
    EXPECT_EQ(menuRows(panel(1)), fixedNames() + QStringList{"Second"});
    EXPECT_EQ(application->theKiwiList->names, fixedNames() + QStringList{"Second"});
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
}

TEST_F(Directory, TheRunTimeAddressCanSwitchDownloadsOffOrRefuseOtherSchemes) {
    // An empty address switches downloads off. No request and no message follow, and the state is
    // Download::Off.
    useDirectory(QUrl());
    start();
    runFor(200);
    EXPECT_TRUE(directory.requests.isEmpty());
    EXPECT_TRUE(services.dialogs.messages.isEmpty()) << "switched off: no message either";
    EXPECT_EQ(application->theKiwiList->download(), KiwiListClass::Download::Off);
    EXPECT_TRUE(menusShow(fixedNames()));

    // Only a web page is fetched, never a local file.
    writeFile(dataPath("page.html"), kPage);
    // A local file address is refused with a failure message, even though the file holds a valid
    // page.
    useDirectory(QUrl::fromLocalFile(dataPath("page.html")));
    application->GetKiwiList();
    ASSERT_TRUE(waitFor([&] { return !services.dialogs.messages.isEmpty(); }, 2000));
    EXPECT_TRUE(services.dialogs.messages[0].startsWith("Could not download KiwiSDR list, error "));
    EXPECT_TRUE(menusShow(fixedNames()));
}
