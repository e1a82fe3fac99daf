// The update check: its query, the rules for a reply, and the whole exchange against a loopback
// HTTP server that records the requests and answers as scripted.
#include "app/VersionCheck.h"
#include "AppFixture.h"
#include "FreePort.h"
#include "RecordSet.h"
#include "WaitFor.h"
#include "storage/PrefsImage.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

using namespace vp;
using namespace vp::test;

namespace {

// Answers every request with the scripted status and body, then closes; keeps each request's
// first line.
class LoopbackHttp {
public:
    // These are the scripted status, body and extra header lines. Each line in extraHeaders must
    // end in "\r\n" because it is inserted just before the blank line.
    int status = 200;
    QByteArray body = "LATEST";
    QByteArray extraHeaders;
    // Only the request line of each request is kept, for example "GET /version/... HTTP/1.1".
    QStringList requests;

    LoopbackHttp() {
        // Listening on LocalHost without a port lets the system pick a free one, which base()
        // reports.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Each socket gets its own buffer, so request bytes that arrive in several
                // readyRead chunks add up before the request is answered.
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
                    *pending += socket->readAll();
                    // The reply waits for the blank line that ends the headers. No request body is
                    // read.
                    if (!pending->contains("\r\n\r\n"))
                        return;
                    requests << QString::fromLatin1(pending->left(pending->indexOf("\r\n")));
                    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                                  " Scripted\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
                    socket->disconnectFromHost();
                });
                // A socket is deleted once it disconnects, with the socket as context so the slot
                // goes with it.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    QTcpServer server_;
};

class UpdateCheck : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The records are made before each test, since several tests build preferences images from
        // them.
        makeRecords();
    }
    void TearDown() override {
        // An empty value makes start() run no check, as the last start-up case shows. This leaves
        // the variable as later tests expect.
        qputenv("VELMORA_UPDATE_URL", ""); // as the test programs start
        AppFixture::TearDown();
    }
    // One check against `base` with OS 6.1; true once it is over.
    bool runCheck(const QString& base) {
        // The check is parented to the application, so checksUnderWay() finds it through
        // findChildren. OS 6.1 appears in the query as "0601".
        auto* check = new VersionCheck(base, {6, 1}, application.get());
        bool over = false;
        // `over` is captured by reference. This is sound only because waitFor returns before
        // runCheck does.
        QObject::connect(check, &VersionCheck::done, [&over] { over = true; });
        check->CheckForLatestVersion(1491, "https://download.example/velmora");
        // Returns false if done is not emitted within 30 seconds.
        return waitFor([&] { return over; }, 30000);
    }
    int checksUnderWay() { return static_cast<int>(application->findChildren<VersionCheck*>().size()); }
};

const QString kAsk = "A new version of this program, %1, is now available. Would you like your web browser "
                     "to open the download page so you can get a copy?";

} // namespace

// Query layout: the first argument as four digits, then three characters of version, "M", then the
// OS major and minor as two digits each. The own version 1, 3, 0 gives "130". A skipped 131
// replaces it, and 1310 is cut to "131". A skipped 20 is below 130, so "130" stays. {100, -3} is
// held to "9900".
TEST(UpdateQuery, FieldsAndTheirWidths) {
    const struct {
        int64_t lastSkipped;
        OsVersion os;
        const char* value;
    } cases[] = {
        {0, {10, 14}, "1491130M1014"},    {131, {10, 14}, "1491131M1014"},
        {1310, {10, 14}, "1491131M1014"}, // cut to 3 characters
        {20, {10, 14}, "1491130M1014"},   // lower than 130: the program's own version
        {130, {10, 14}, "1491130M1014"},  {4294967295, {10, 14}, "1491429M1014"},
        {0, {11, 2}, "1491130M1102"},     {0, {10, 9}, "1491130M1009"},
        {0, {6, 1}, "1491130M0601"},      {0, {100, -3}, "1491130M9900"}, // held to 0..99
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(updateQueryValue(1491, 1, 3, 0, c.lastSkipped, c.os), c.value);
    }
    // Short numbers are zero-padded (7 gives "0007") and long ones are cut to four characters
    // (123456 gives "1234").
    EXPECT_EQ(updateQueryValue(7, 1, 3, 0, 0, {1, 2}), "0007130M0102");
    EXPECT_EQ(updateQueryValue(123456, 1, 3, 0, 0, {1, 2}), "1234130M0102");
}

// The word is the body up to the first whitespace, so a leading space gives an empty word. Here an
// update is offered only under status 200 or 204 with a word that is neither empty nor "LATEST".
TEST(UpdateQuery, ReplyWordDecidesTheDialog) {
    const struct {
        int status;
        const char* body;
        const char* word;
        bool offered;
    } cases[] = {
        {200, "LATEST", "LATEST", false},
        {200, "LATEST anything", "LATEST", false},
        {200, "1.3.1 notes", "1.3.1", true},
        {200, "1.3.1", "1.3.1", true},
        {200, "LATEST\n", "LATEST", false},
        {200, "LATEST\r\n", "LATEST", false},
        {200, "1.3.1\tnotes", "1.3.1", true},
        {200, "", "", false},
        {200, " 1.3.1", "", false},
        {204, "1.3.2", "1.3.2", true},
        {404, "<html>Not found</html>", "<html>Not", false},
        {500, "1.3.2", "1.3.2", false},
        {302, "1.3.2", "1.3.2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.body);
        const QString word = replyWord(QByteArrayView(c.body));
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(offersUpdate(c.status, word), c.offered);
    }
}

// The number is the digits read before the first character that is neither a digit nor a dot.
// "1.3.1b4" gives 131, ".5" gives 5, and a leading sign gives 0. Larger values stop at 4294967295.
TEST(UpdateQuery, SkippedVersionNumber) {
    const struct {
        const char* word;
        int64_t number;
    } cases[] = {
        {"1.3.1", 131},
        {"1.3.10", 1310},
        {"2.0", 20},
        {"beta", 0},
        {"1.3.1b4", 131},
        {"1.3.1b2", 131},
        {"-5", 0},
        {"+5", 0},
        {".5", 5},
        {"", 0},
        {"99999999999999999999", 4294967295},
        {"4294967296", 4294967295},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skipNumber(c.word), c.number) << c.word;
}

// Each reply runs a new check against the same server. The request line must be the same every
// time.
TEST_F(UpdateCheck, OneGetAndTheReplyRules) {
    LoopbackHttp http;
    const struct {
        int status;
        QByteArray body;
        bool dialog;
    } replies[] = {
        {200, "LATEST", false},     {200, "LATEST\r\n", false},
        {200, "", false},           {404, "<html><body>Not found</body></html>", false},
        {200, "1.3.1 notes", true},
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.body.toStdString());
        http.status = reply.status;
        http.body = reply.body;
        http.requests.clear();
        services.dialogs.questions.clear();
        ASSERT_TRUE(runCheck(http.base()));
        EXPECT_EQ(http.requests, QStringList{"GET /version/versionb.html?p=1491130M0601 HTTP/1.1"});
        EXPECT_EQ(services.dialogs.questions.size(), reply.dialog ? 1 : 0);
    }
    // Only the last reply led to a question, so index 0 is the "1.3.1" dialog.
    const Question& asked = services.dialogs.questions.value(0);
    EXPECT_EQ(asked.text, kAsk.arg("1.3.1"));
    EXPECT_TRUE(asked.title.isEmpty());
    EXPECT_TRUE(asked.explanation.isEmpty());
    EXPECT_EQ(asked.actionCaption, "Yes");
    EXPECT_EQ(asked.cancelCaption, "Not Now");
    EXPECT_EQ(asked.alternateCaption, "Skip This Version");
    EXPECT_TRUE(services.webBrowser.opened.isEmpty()) << "Esc is \"Not Now\"";
    // With no scripted answer the dialog counts as "Not Now": no page opens and no version is
    // saved as skipped.
    EXPECT_EQ(application->lastUpdateCheckVersion, 0);
    // A check deletes itself once the event loop comes round again after its end.
    EXPECT_TRUE(waitFor([&] { return checksUnderWay() == 0; }, 30000)) << "each check goes once it is over";
}

TEST_F(UpdateCheck, AnswersOpenThePageFixedInTheProgramOrSkipTheVersion) {
    LoopbackHttp http;
    http.body = "1.3.10 http://elsewhere.example/";
    // The answers are used in order, one for each check.
    services.dialogs.askAnswers = {Answer::Action, Answer::Alternate};
    ASSERT_TRUE(runCheck(http.base()));
    // "Yes" opens the URL given to CheckForLatestVersion, not the one in the reply body.
    EXPECT_EQ(services.webBrowser.opened, QList<QUrl>{QUrl("https://download.example/velmora")});
    EXPECT_EQ(services.dialogs.messages, QStringList{}) << "a page that opened needs no word";
    ASSERT_TRUE(runCheck(http.base()));
    // "Skip This Version" saves skipNumber("1.3.10"), which is 1310.
    EXPECT_EQ(application->lastUpdateCheckVersion, 1310);
    EXPECT_EQ(services.webBrowser.opened.size(), 1);

    // "Yes" where no program to open web pages can be started: the page is named on screen.
    services.webBrowser.canOpen = false;
    services.dialogs.askAnswers = {Answer::Action};
    ASSERT_TRUE(runCheck(http.base()));
    EXPECT_EQ(services.webBrowser.opened.size(), 2) << "tried";
    EXPECT_EQ(services.dialogs.messages,
              QStringList{"Could not open \"https://download.example/velmora\" in a web browser."});

    // The next query reports the skipped version, cut to three characters.
    http.requests.clear();
    ASSERT_TRUE(runCheck(http.base()));
    // The saved 1310 goes out as "131" in place of the program's own "130".
    EXPECT_EQ(http.requests, QStringList{"GET /version/versionb.html?p=1491131M0601 HTTP/1.1"});
}

TEST_F(UpdateCheck, RedirectsAreNotFollowedAndLongBodiesAreCut) {
    LoopbackHttp http;
    http.status = 302;
    http.extraHeaders = "Location: " + http.base().toLatin1() + "/elsewhere\r\n";
    http.body = "1.3.1";
    ASSERT_TRUE(runCheck(http.base()));
    // A single request means the Location header was not followed, and the 302 status alone offers
    // nothing.
    EXPECT_EQ(http.requests.size(), 1);
    EXPECT_TRUE(services.dialogs.questions.isEmpty());

    http.status = 200;
    http.extraHeaders.clear();
    http.body = QByteArray(1 << 20, '9'); // one word of 1 MiB: only its first 64 KiB are read
    ASSERT_TRUE(runCheck(http.base()));
    ASSERT_EQ(services.dialogs.questions.size(), 1);
    // The word reaches the dialog as exactly 65,536 nines.
    EXPECT_EQ(services.dialogs.questions[0].text, kAsk.arg(QString(64 * 1024, '9')));
    EXPECT_EQ(http.requests.size(), 2);
}

TEST_F(UpdateCheck, NoServiceMeansNothingShown) {
    // Nothing listens on this port, so the connection fails. The check must still end, and it
    // shows nothing.
    const quint16 closedPort = freeLoopbackPort();
    ASSERT_TRUE(runCheck(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    EXPECT_TRUE(services.dialogs.questions.isEmpty());
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
}

TEST_F(UpdateCheck, StartUpChecksOnceUnlessTheFileSaysNotOrTheTestHookIsEmpty) {
    LoopbackHttp http;
    RecordSet records;
    PrefsTail tail;
    tail.lastUpdateCheckVersion = 131;
    writeAll(prefsPath(), WritePrefsImage(1, records.span(), tail));
    // The environment variable points start-up's check at the loopback server.
    qputenv("VELMORA_UPDATE_URL", http.base().toLatin1());
    start();
    // The wait lasts until the request has arrived and the check has deleted itself.
    ASSERT_TRUE(waitFor([&] { return !http.requests.isEmpty() && checksUnderWay() == 0; }, 30000));
    ASSERT_EQ(http.requests.size(), 1);
    // The skipped version from the file, and the system's version as four digits.
    EXPECT_TRUE(QRegularExpression("^GET /version/versionb\\.html\\?p=1491131M\\d{4} HTTP/1\\.1$")
                    .match(http.requests[0])
                    .hasMatch())
        << http.requests[0].toStdString();

    // With the no-update flag in the file, start-up makes no check object at all.
    tail.noUpdateCheck = true;
    writeAll(prefsPath(), WritePrefsImage(1, records.span(), tail));
    restart();
    start();
    EXPECT_EQ(checksUnderWay(), 0);

    tail.noUpdateCheck = false;
    writeAll(prefsPath(), WritePrefsImage(1, records.span(), tail));
    // With the flag off but the URL empty, no check is made either.
    qputenv("VELMORA_UPDATE_URL", "");
    restart();
    start();
    EXPECT_EQ(checksUnderWay(), 0);
}
