#include "lists/KiwiListClass.h"

#include "lists/FixedReceivers.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#ifndef VP_DIRECTORY_URL
#define VP_DIRECTORY_URL "http://kiwisdr.com/public/"
#endif

namespace vp {

std::optional<QUrl> KiwiListClass::DirectoryAddress() {
    if (qEnvironmentVariableIsSet("VELMORA_DIRECTORY_URL")) {
        const QString configured = qEnvironmentVariable("VELMORA_DIRECTORY_URL");
        if (configured.isEmpty())
            return std::nullopt;
        return QUrl(configured);
    }
    return QUrl(QStringLiteral(VP_DIRECTORY_URL));
}

KiwiListClass::KiwiListClass(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {}

KiwiListClass::~KiwiListClass() {
    // An abandoned download ends here, unheard: no page, no message.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void KiwiListClass::Init() {
    // Each block goes in at the front: fixed receivers, then favourites.
    AddFavoriteKiwis();
    AddMyKiwis();
    emit filled();
    if (!sources_.page)
        return;
    download_ = Download::Running;
    const QUrl page = *sources_.page;
    const QString scheme = page.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || page.host().isEmpty()) {
        Event_Error(QNetworkReply::ProtocolUnknownError);
        return;
    }
    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(page);
    // A site that moves its page (to https, to a new path) answers with a redirect: followed, a
    // few hops at most, never from https back to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &KiwiListClass::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &KiwiListClass::onFinished);
}

void KiwiListClass::onReadyRead() {
    if (!reply_ || tooLarge_)
        return;
    const qint64 room = kMaxPageBytes - body_.size();
    body_ += reply_->read(std::min<qint64>(room, reply_->bytesAvailable()));
    if (reply_->bytesAvailable() > 0) {
        tooLarge_ = true;
        reply_->abort(); // finishes the reply
    }
}

void KiwiListClass::onFinished() {
    if (!reply_)
        return;
    onReadyRead(); // what is left of the body
    QNetworkReply* reply = reply_;
    if (!reply)
        return; // the rest was too much: the abort has finished the reply already
    reply_ = nullptr;
    reply->deleteLater();
    if (tooLarge_) {
        body_.clear();
        Event_Error(QNetworkReply::UnknownContentError);
        return;
    }
    const QByteArray body = std::exchange(body_, QByteArray());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status: no answer at all. A redirect still standing at the end is one that was not
    // followed (too many hops, to a less safe or an unknown scheme): the network error says why.
    if (!status.isValid() || (status.toInt() / 100 == 3 && reply->error() != QNetworkReply::NoError)) {
        Event_Error(reply->error());
        return;
    }
    // Only a success is the page: an error page (404, 500, ...) lists no receiver, and saying
    // nothing would look like an empty directory.
    if (status.toInt() / 100 != 2) {
        Event_HttpError(status.toInt());
        return;
    }
    // A page cut off part-way (the connection closed before its length arrived): not the page.
    if (reply->error() != QNetworkReply::NoError) {
        Event_Error(reply->error());
        return;
    }
    Event_PageReceived(body);
}

void KiwiListClass::Event_PageReceived(QByteArrayView body) {
    ReceiverList found;
    scraper_.ProcessPage(body, found);
    names += found.names;
    urls += found.hosts;
    ports.insert(ports.end(), found.ports.begin(), found.ports.end());
    download_ = Download::Arrived;
    emit filled();
}

void KiwiListClass::Event_Error(int64_t code) {
    failed(QString::number(code));
}

void KiwiListClass::Event_HttpError(int status) {
    failed(QStringLiteral("HTTP ") + QString::number(status));
}

void KiwiListClass::failed(const QString& error) {
    download_ = Download::Failed;
    // Shown from the event loop, so that nothing of this object is in use while the box is open.
    const QString text = QStringLiteral("Could not download KiwiSDR list, error ") + error;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [text] { dialogs().message(text); }, Qt::QueuedConnection);
}

void KiwiListClass::insertAtFront(const ReceiverList& entries) {
    names = entries.names + names;
    urls = entries.hosts + urls;
    ports.insert(ports.begin(), entries.ports.begin(), entries.ports.end());
}

void KiwiListClass::AddMyKiwis() {
    ReceiverList fixed;
    for (const FixedReceiver& r : kFixedReceivers)
        fixed.append({QString::fromUtf8(r.host), r.port, QString::fromUtf8(r.name)});
    insertAtFront(fixed);
}

void KiwiListClass::AddFavoriteKiwis() {
    const QString path = !sources_.besideFavorites.isEmpty() && QFileInfo::exists(sources_.besideFavorites)
                             ? sources_.besideFavorites
                             : sources_.dataFavorites;
    if (path.isEmpty())
        return;
    insertAtFront(ReadReceiverListFile(path));
}

} // namespace vp
