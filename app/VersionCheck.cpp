/*
 * Builds the update-check query, sends it and answers the reply. CheckForLatestVersion fills the
 * public fields and starts one GET; readSome collects the body up to kMostBodyBytes and judges the
 * reply early once that much has come, while finish judges whatever arrived when the reply ends.
 * The handled_ flag keeps these two paths from both judging the reply, emitting done and
 * scheduling deletion. App::CheckForTheLatestVersion makes one check per call, parented to the
 * application.
 */
#include "app/VersionCheck.h"

#include "app/App.h"
#include "app/Numbers.h"
#include "platform/Services.h"
#include "platform/WebPages.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrlQuery>
#include <algorithm>
#include <limits>

namespace vp {

namespace {

constexpr int64_t kMostSkipNumber = std::numeric_limits<uint32_t>::max();

QString twoDigits(int64_t value) {
    // Out-of-range parts are held to 0..99 before padding, so each OS field stays two characters:
    // 5 gives "05", 123 gives "99", -1 gives "00".
    return QStringLiteral("%1").arg(std::clamp<int64_t>(value, 0, 99), 2, 10, QLatin1Char('0'));
}

} // namespace

OsVersion currentOsVersion() {
    // "6.1.0-18-amd64": 6 and 1.
    const QString release = QSysInfo::kernelVersion();
    const qsizetype dot = release.indexOf(QLatin1Char('.'));
    // Only the first dot is looked for; a release with no dot reports minor 0, and one that does
    // not begin with digits reports major 0.
    return {leadingInteger(release), dot < 0 ? 0 : leadingInteger(QStringView(release).mid(dot + 1))};
}

namespace {

QString programText(int64_t programNumber) {
    // Padded to four digits, then cut to four: 7 gives "0007", 12345 gives "1234".
    return QStringLiteral("%1").arg(programNumber, 4, 10, QLatin1Char('0')).left(4);
}

// "130" for 1.3.0, or the skipped version's number when that is greater; 3 characters at most.
QString reportedVersion(int64_t major, int64_t minor, int64_t revision, int64_t lastSkippedVersion) {
    // The parts are joined without separators, so 1.10.2 gives "1102", which left(3) cuts to
    // "110"; a skipped 131 beats "130" and is reported instead.
    QString version = numberText(major) + numberText(minor) + numberText(revision);
    if (lastSkippedVersion > leadingInteger(version))
        version = numberText(lastSkippedVersion);
    return version.left(3);
}

QString osText(OsVersion os) {
    return twoDigits(os.major) + twoDigits(os.minor);
}

} // namespace

QString updateQueryValue(int64_t programNumber, int64_t major, int64_t minor, int64_t revision,
                         int64_t lastSkippedVersion, OsVersion os) {
    return programText(programNumber) + reportedVersion(major, minor, revision, lastSkippedVersion) +
           QStringLiteral("M") + osText(os);
}

QString replyWord(QByteArrayView body) {
    const QString text = QString::fromUtf8(body);
    const auto end = std::find_if(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    // end - begin is the index of the first white space, or the whole length when there is none; a
    // body that begins with white space gives an empty word.
    return text.left(end - text.begin());
}

bool offersUpdate(int httpStatus, const QString& word) {
    return httpStatus >= 200 && httpStatus <= 299 && !word.isEmpty() && word != QLatin1String("LATEST");
}

int64_t skipNumber(const QString& word) {
    int64_t number = 0;
    for (const QChar c : word) {
        if (c == QLatin1Char('.'))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Dots are skipped rather than ending the scan, so "1.3.1b2" reads 1, 3, 1 and stops at
        // 'b'; min keeps the value at the cap at each step, so number * 10 cannot overflow.
        number = std::min(kMostSkipNumber, number * 10 + (c.unicode() - '0'));
    }
    return number;
}

VersionCheck::VersionCheck(QString serviceBase, OsVersion os, QObject* parent)
    : QObject(parent), serviceBase_(std::move(serviceBase)), os_(os) {}

void VersionCheck::CheckForLatestVersion(int64_t number, const QString& download) {
    OS = QStringLiteral("M");
    osVersion = osText(os_);
    downloadUrl = download;
    // The remembered skip number can raise the reported version, so once a version is skipped it
    // is reported as the current one.
    version =
        reportedVersion(App::kMajorVersion, App::kMinorVersion, App::kRevision, app().lastUpdateCheckVersion);
    programNumber = programText(number);

    requestUrl_ = QUrl(serviceBase_ + QStringLiteral("/version/versionb.html"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("p"), programNumber + version + OS + osVersion);
    requestUrl_.setQuery(query);

    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(requestUrl_);
    // Redirects are not followed, so a redirect reply is judged by its own 3xx status, which
    // offersUpdate rejects.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTimeoutMilliseconds);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &VersionCheck::readSome);
    connect(reply_, &QNetworkReply::finished, this, &VersionCheck::finish);
}

void VersionCheck::readSome() {
    // Reads only what still fits under the cap, so body_ never grows past kMostBodyBytes.
    body_ += reply_->read(kMostBodyBytes - body_.size());
    if (body_.size() >= kMostBodyBytes && !handled_) {
        // Enough to judge: the rest is not read.
        handled_ = true;
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status is read before the abort; should the abort lead to finished, finish sees
        // handled_ already set and returns.
        reply_->abort();
        Event_PageReceived(status, body_);
        emit done();
        deleteLater();
    }
}

void VersionCheck::finish() {
    if (handled_)
        return;
    handled_ = true;
    // Picks up bytes still buffered when the reply ended; with handled_ already set, readSome only
    // appends and never judges the reply a second time.
    readSome();
    // No status means no reply (refused, unknown host, time-out): nothing to say.
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        Event_PageReceived(status.toInt(), body_);
    emit done();
    deleteLater();
}

void VersionCheck::Event_PageReceived(int httpStatus, const QByteArray& body) {
    const QString word = replyWord(body);
    if (!offersUpdate(httpStatus, word))
        return;
    Question question;
    question.text = QStringLiteral("A new version of this program, ") + word +
                    QStringLiteral(", is now available. Would you like your web browser to open the "
                                   "download page so you can get a copy?");
    question.actionCaption = QStringLiteral("Yes");
    question.cancelCaption = QStringLiteral("Not Now");
    question.alternateCaption = QStringLiteral("Skip This Version");
    switch (dialogs().ask(question)) {
    case Answer::Action:
        openWebPage(QUrl(downloadUrl));
        break;
    case Answer::Alternate:
        // The number parsed from the reply's word is stored, "1.3.2" giving 132; later checks
        // report it whenever it exceeds the program's own number.
        app().lastUpdateCheckVersion = skipNumber(word);
        break;
    case Answer::Cancel:
        break;
    }
}

} // namespace vp

namespace vp {

void App::CheckForTheLatestVersion() {
    QString service = VersionService();
    if (qEnvironmentVariableIsSet("VELMORA_UPDATE_URL")) {
        service = qEnvironmentVariable("VELMORA_UPDATE_URL");
        // A set but empty override turns the check off; a non-empty one replaces the service base.
        if (service.isEmpty())
            return; // tests that must not reach any service
    }
    // It goes away by itself once the reply has been handled.
    auto* check = new VersionCheck(service, currentOsVersion(), this);
    check->CheckForLatestVersion(kProgramNumber, ProductWebPage());
}

} // namespace vp
