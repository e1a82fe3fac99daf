#pragma once
// The update check: one GET of "/version/versionb.html?p=<value>" on the version service. The
// first word of a 2xx reply is "LATEST" or the newer version's text; a version brings up a
// dialog that offers the download page (a fixed address, never taken from the reply), skipping
// that version (remembered in App::lastUpdateCheckVersion), or nothing.
//
// The query value, 12 characters: the program number (4 digits), the version (3 characters:
// "130" for 1.3.0, or the skipped version's number when that is greater), "M", and the
// operating system's major and minor version as two digits each.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>

class QNetworkAccessManager;
class QNetworkReply;

namespace vp {

struct OsVersion {
    int64_t major = 0;
    int64_t minor = 0;
};

// The operating system's version for the query: the kernel release's first two numbers.
OsVersion currentOsVersion();

// The query value; OS numbers outside 0..99 are held to it.
QString updateQueryValue(int64_t programNumber, int64_t major, int64_t minor, int64_t revision,
                         int64_t lastSkippedVersion, OsVersion os);

// The reply's first word: its text up to the first white space (space, tab, line end).
QString replyWord(QByteArrayView body);

// True when a reply offers an update: a 2xx status and a first word that is neither empty nor
// "LATEST".
bool offersUpdate(int httpStatus, const QString& word);

// The number a skipped version is remembered by: the leading digits of the word with its dots
// removed ("1.3.1b2" gives 131), 0 without leading digits, at most 4294967295 (what the
// preferences file holds).
int64_t skipNumber(const QString& word);

class VersionCheck : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMostBodyBytes = 64 * 1024;
    static constexpr int kTimeoutMilliseconds = 30000;

    // `serviceBase` is the version service's scheme and host ("https://host").
    VersionCheck(QString serviceBase, OsVersion os, QObject* parent = nullptr);

    // Fills the fields, builds the query and starts the GET; returns at once. The object
    // deletes itself once the reply has been handled (or the request failed).
    void CheckForLatestVersion(int64_t programNumber, const QString& downloadUrl);
    // The address asked for.
    QUrl requestUrl() const { return requestUrl_; }

    QString OS;
    QString version;
    QString osVersion;
    QString programNumber;
    QString downloadUrl;

signals:
    // The reply was handled (or the request failed); the object is about to go.
    void done();

private:
    void Event_PageReceived(int httpStatus, const QByteArray& body);
    void readSome();
    void finish();

    QString serviceBase_;
    OsVersion os_;
    QUrl requestUrl_;
    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QByteArray body_;
    bool handled_ = false;
};

} // namespace vp
