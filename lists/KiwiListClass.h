#pragma once
// The list behind every panel's receiver menu: six fixed receivers, then the favourites, then
// the receivers of the public directory page, as three parallel lists. One object serves one
// download. Init puts the fixed receivers and the favourites in at once and emits filled(), so
// the menus offer them whatever becomes of the download; it then asks for the page. When the
// page arrives (a 2xx status) its receivers are appended and filled() is emitted again; a page
// without any receiver says nothing. A transport failure shows "Could not download KiwiSDR list,
// error N" (N the network error's code), an error status "Could not download KiwiSDR list, error
// HTTP 404" (the status after "HTTP "); either leaves the fixed receivers and the favourites as
// they are. Destroying the object abandons its download without a word.
//
// The page address is the public directory's, unless the environment variable
// VELMORA_DIRECTORY_URL is set: then it is that address, and an empty value means no download
// at all (and no message). Redirects are followed up to kMaxRedirects hops, never from https to
// http (a redirect not followed is a transport failure), at most kMaxPageBytes of body are read,
// and nothing but plain http and https is fetched.

#include "lists/DirectoryScraper.h"
#include "lists/ReceiverListFile.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace vp {

class KiwiListClass : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxPageBytes = qint64(32) << 20;
    static constexpr int kMaxRedirects = 5;

    // Where a download looks: the page, and the favourites file beside the program (preferred
    // when it exists) and in the application-data folder.
    struct Sources {
        std::optional<QUrl> page;
        QString besideFavorites;
        QString dataFavorites;
    };
    // The page address this run uses (see above); nothing when downloads are switched off.
    static std::optional<QUrl> DirectoryAddress();

    explicit KiwiListClass(Sources sources, QObject* parent = nullptr);
    ~KiwiListClass() override;

    QStringList names;
    QStringList urls;
    std::vector<int64_t> ports;
    qsizetype count() const { return names.size(); }

    // Where the download stands: switched off (no page address), under way, its page arrived,
    // or failed.
    enum class Download { Off, Running, Arrived, Failed };
    Download download() const { return download_; }

    // Fills in the fixed receivers and the favourites, emits filled(), then starts the download
    // and returns at once.
    void Init();
    // The page, whatever its status: its receivers are appended, then filled().
    void Event_PageReceived(QByteArrayView body);
    // A download that brought no page: a message; the rows stay as they are.
    void Event_Error(int64_t code);
    // A reply whose status is not a success (404, 500, ...): the same, naming the status.
    void Event_HttpError(int status);
    void AddMyKiwis();
    void AddFavoriteKiwis();

signals:
    // The rows changed: the menus are to be filled again.
    void filled();

private:
    void insertAtFront(const ReceiverList& entries);
    void onReadyRead();
    void onFinished();
    void failed(const QString& error);

    Sources sources_;
    DirectoryScraper scraper_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    bool tooLarge_ = false;
    Download download_ = Download::Off;
};

} // namespace vp
