#include "platform/ReceiverSocket.h"
#include "platform/SocketAddress.h"

#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vp {

namespace {

// One read from the system takes at most this much; a shorter read means the system had no more.
constexpr int64_t kReadChunk = 64 * 1024;
// Consumed bytes at the front of the read buffer are dropped once there are this many.
constexpr int64_t kCompactAt = 256 * 1024;
// Before an end found by a write is reported, the system is read at most this often (a chunk
// each at least), so a sender that goes on sending cannot hold the end back for long.
constexpr int kLastReadPasses = 64;

QAbstractSocket::SocketError errnoError(int code) {
    switch (code) {
    case ECONNREFUSED:
        return QAbstractSocket::ConnectionRefusedError;
    case ETIMEDOUT:
        return QAbstractSocket::SocketTimeoutError;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return QAbstractSocket::NetworkError;
    case ECONNRESET:
    case EPIPE:
        return QAbstractSocket::RemoteHostClosedError;
    case EACCES:
    case EPERM:
        return QAbstractSocket::SocketAccessError;
    case EADDRNOTAVAIL:
        return QAbstractSocket::SocketAddressNotAvailableError;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return QAbstractSocket::SocketResourceError;
    default:
        return QAbstractSocket::UnknownSocketError;
    }
}

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

const QString& remoteClosedText() {
    static const QString text = QStringLiteral("The remote host closed the connection");
    return text;
}

} // namespace

ReceiverSocket::ReceiverSocket(QObject* parent) : QObject(parent) {}

ReceiverSocket::~ReceiverSocket() {
    abort();
}

void ReceiverSocket::connectToHost(const QString& host, quint16 port) {
    abort();
    state_ = QAbstractSocket::HostLookupState;
    error_ = QAbstractSocket::UnknownSocketError;
    errorString_.clear();
    port_ = port;
    const uint64_t generation = generation_;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        addresses_ = {literal};
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == generation_ && state_ == QAbstractSocket::HostLookupState)
                    connectNext();
            },
            Qt::QueuedConnection);
        return;
    }
    // The answer comes to a slot by name: a lookup still under way when the program ends then
    // leaves nothing behind.
    lookupId_ = QHostInfo::lookupHost(host, this, SLOT(lookedUp(QHostInfo)));
}

void ReceiverSocket::abort() {
    ++generation_;
    // A lookup under way finishes on its own and its answer is dropped (the generation has
    // changed): aborting it would leak its reply's call.
    lookupId_ = -1;
    closeDescriptor();
    addresses_.clear();
    state_ = QAbstractSocket::UnconnectedState;
    readBuffer_.resize(0);
    readOffset_ = 0;
    writeBuffer_.resize(0);
    writeOffset_ = 0;
    ended_ = false;
    writeFailed_ = false;
    endReportQueued_ = false;
}

quint16 ReceiverSocket::localPort() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

quint16 ReceiverSocket::peerPort() const {
    return state_ == QAbstractSocket::ConnectedState ? port_ : 0;
}

void ReceiverSocket::lookedUp(const QHostInfo& info) {
    // The answer of a lookup that a later connect or abort replaced is dropped.
    if (info.lookupId() != lookupId_ || state_ != QAbstractSocket::HostLookupState)
        return;
    lookupId_ = -1;
    QList<QHostAddress> addresses = info.addresses();
    // IPv4 first: a receiver seldom listens on IPv6 and a name often has both.
    std::stable_partition(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    addresses_ = addresses;
    if (info.error() != QHostInfo::NoError || addresses_.isEmpty()) {
        fail(QAbstractSocket::HostNotFoundError, QStringLiteral("Host not found"));
        return;
    }
    connectNext();
}

void ReceiverSocket::connectNext() {
    state_ = QAbstractSocket::ConnectingState;
    int lastError = EHOSTUNREACH;
    while (!addresses_.isEmpty()) {
        const QHostAddress address = addresses_.takeFirst();
        // An IPv6 zone naming no interface of this host is refused here, by its name (the system
        // would take it as no zone and answer "Invalid argument").
        auto [target, length, unusable] = toSocketAddress(address, port_);
        if (length == 0) {
            if (addresses_.isEmpty()) {
                fail(QAbstractSocket::SocketAddressNotAvailableError, unusable);
                return;
            }
            continue;
        }
        const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int result;
        do
            result = ::connect(fd, reinterpret_cast<sockaddr*>(&target), length);
        while (result != 0 && errno == EINTR);
        if (result != 0 && errno != EINPROGRESS) {
            lastError = errno;
            ::close(fd);
            continue;
        }
        fd_ = fd;
        writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &ReceiverSocket::becameWritable);
        if (result == 0)
            connectFinished();
        return; // the system says when the connect is done: the descriptor becomes writable
    }
    fail(errnoError(lastError), errnoText(lastError));
}

void ReceiverSocket::connectFinished() {
    int code = 0;
    socklen_t length = sizeof code;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &length) != 0)
        code = errno;
    if (code != 0) {
        closeDescriptor();
        if (!addresses_.isEmpty()) {
            connectNext();
            return;
        }
        fail(errnoError(code), errnoText(code));
        return;
    }
    state_ = QAbstractSocket::ConnectedState;
    writeNotifier_->setEnabled(false);
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &ReceiverSocket::becameReadable);
    emit connected();
}

void ReceiverSocket::becameWritable() {
    if (state_ == QAbstractSocket::ConnectingState) {
        connectFinished();
        return;
    }
    if (state_ == QAbstractSocket::ConnectedState)
        sendNow();
}

void ReceiverSocket::becameReadable() {
    if (state_ != QAbstractSocket::ConnectedState || !deliver(takeFromSystem()))
        return;
    ReadPacing& pacing = ReadPacing::instance();
    if (pacing.active()) {
        setReadListening(false);
        pacing.hold(this);
    } else if (bytesAvailable() >= kReadBufferBound) {
        setReadListening(false); // listens again once the program has read
    }
}

bool ReceiverSocket::readAtBeat() {
    if (state_ != QAbstractSocket::ConnectedState)
        return false;
    const int64_t taken = takeFromSystem();
    if (!deliver(taken))
        return false;
    const bool full = bytesAvailable() >= kReadBufferBound;
    // A busy connection stays held for the next beat; a quiet one listens again, so that its
    // next bytes are read as soon as they come.
    const bool stayHeld = ReadPacing::instance().active() && (taken > 0 || full);
    setReadListening(!stayHeld && !full);
    return stayHeld;
}

int64_t ReceiverSocket::takeFromSystem() {
    int64_t taken = 0;
    while (!ended_ && fd_ >= 0) {
        const int64_t room = kReadBufferBound - bytesAvailable();
        if (room <= 0)
            break;
        if (readOffset_ >= kCompactAt) {
            readBuffer_.remove(0, readOffset_);
            readOffset_ = 0;
        }
        const int64_t chunk = std::min(room, kReadChunk);
        const int64_t before = readBuffer_.size();
        readBuffer_.resize(before + chunk);
        const ssize_t got = ::recv(fd_, readBuffer_.data() + before, static_cast<size_t>(chunk), MSG_DONTWAIT);
        const int code = errno;
        readBuffer_.resize(before + std::max<ssize_t>(got, 0));
        ++reads_;
        if (got > 0) {
            taken += got;
            if (got < chunk)
                break; // the system had no more
            continue;
        }
        if (got == 0) {
            ended_ = true;
            endError_ = QAbstractSocket::RemoteHostClosedError;
            endText_ = remoteClosedText();
            break;
        }
        if (code == EINTR)
            continue;
        if (code == EAGAIN || code == EWOULDBLOCK)
            break;
        ended_ = true;
        endError_ = errnoError(code);
        endText_ = code == ECONNRESET ? remoteClosedText() : errnoText(code);
    }
    return taken;
}

bool ReceiverSocket::deliver(int64_t taken) {
    const uint64_t generation = generation_;
    QPointer<ReceiverSocket> alive(this);
    if (taken > 0)
        emit readyRead();
    if (!alive || generation != generation_)
        return false; // ended or replaced by what the program did with the bytes
    if (ended_) {
        reportEnd();
        return false;
    }
    return true;
}

void ReceiverSocket::reportEnd() {
    if (!ended_) {
        // Only the writes failed; the stream itself never said why.
        endError_ = writeError_;
        endText_ = writeErrorText_;
    }
    closeDescriptor();
    state_ = QAbstractSocket::UnconnectedState;
    ended_ = false;
    error_ = endError_;
    errorString_ = endText_;
    emit errorOccurred(error_);
}

void ReceiverSocket::fail(SocketError error, const QString& text) {
    closeDescriptor();
    addresses_.clear();
    state_ = QAbstractSocket::UnconnectedState;
    error_ = error;
    errorString_ = text;
    emit errorOccurred(error);
}

void ReceiverSocket::closeDescriptor() {
    ReadPacing::instance().release(this);
    // The notifiers go before their descriptor; they may be the senders of the signal being
    // handled, so they are deleted once it has returned.
    for (QSocketNotifier** notifier : {&readNotifier_, &writeNotifier_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->disconnect(this);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void ReceiverSocket::setReadListening(bool on) {
    if (readNotifier_ && readNotifier_->isEnabled() != on)
        readNotifier_->setEnabled(on);
}

int64_t ReceiverSocket::write(const QByteArray& data) {
    if (state_ != QAbstractSocket::ConnectedState || ended_ || writeFailed_)
        return -1;
    writeBuffer_.append(data);
    sendNow();
    return data.size();
}

bool ReceiverSocket::flush() {
    return sendNow() > 0;
}

int64_t ReceiverSocket::sendNow() {
    if (state_ != QAbstractSocket::ConnectedState || ended_ || writeFailed_ || fd_ < 0)
        return 0;
    int64_t sent = 0;
    while (bytesToWrite() > 0) {
        const ssize_t done = ::send(fd_, writeBuffer_.constData() + writeOffset_, static_cast<size_t>(bytesToWrite()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done > 0) {
            writeOffset_ += done;
            sent += done;
            continue;
        }
        const int code = errno;
        if (done < 0 && code == EINTR)
            continue;
        if (done < 0 && (code == EAGAIN || code == EWOULDBLOCK))
            break;
        failWrites(done < 0 ? errnoError(code) : QAbstractSocket::RemoteHostClosedError,
                   done < 0 && code != EPIPE && code != ECONNRESET ? errnoText(code) : remoteClosedText());
        break;
    }
    if (bytesToWrite() == 0) {
        writeBuffer_.resize(0);
        writeOffset_ = 0;
    } else if (bytesToWrite() > kWriteBufferBound && !writeFailed_) {
        // The other side has stopped reading.
        failWrites(QAbstractSocket::SocketTimeoutError, QStringLiteral("The receiver stopped reading"));
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(bytesToWrite() > 0 && !writeFailed_);
    if (writeFailed_)
        queueEndReport(); // no caller of write sees the socket end under it
    return sent;
}

void ReceiverSocket::failWrites(SocketError error, const QString& text) {
    // Only writing is over: what the other side sent before it closed (a refusal, a redirect)
    // is still in the system, and is read and delivered before the end is reported.
    writeFailed_ = true;
    writeError_ = error;
    writeErrorText_ = text;
    writeBuffer_.resize(0);
    writeOffset_ = 0;
}

int64_t ReceiverSocket::read(char* data, int64_t maxSize) {
    const int64_t count = std::min(std::max<int64_t>(maxSize, 0), bytesAvailable());
    if (count <= 0)
        return 0;
    std::memcpy(data, readBuffer_.constData() + readOffset_, static_cast<size_t>(count));
    readOffset_ += count;
    if (readOffset_ == readBuffer_.size()) {
        readBuffer_.resize(0);
        readOffset_ = 0;
    }
    // A full buffer stopped the listening and there is room again. (While reads are paced, a
    // connection that stopped listening is held, and its next beat reads it.)
    if (state_ == QAbstractSocket::ConnectedState && readNotifier_ && !readNotifier_->isEnabled() &&
        !ReadPacing::instance().active() && bytesAvailable() < kReadBufferBound)
        setReadListening(true);
    return count;
}

QByteArray ReceiverSocket::read(int64_t maxSize) {
    QByteArray bytes(std::min(std::max<int64_t>(maxSize, 0), bytesAvailable()), Qt::Uninitialized);
    bytes.resize(read(bytes.data(), bytes.size()));
    return bytes;
}

QByteArray ReceiverSocket::readAll() {
    return read(bytesAvailable());
}

void ReceiverSocket::takeArrived() {
    if (state_ != QAbstractSocket::ConnectedState)
        return;
    takeFromSystem();
    if (ended_)
        queueEndReport(); // the caller reads what came before the end first
}

void ReceiverSocket::queueEndReport() {
    if (endReportQueued_)
        return;
    endReportQueued_ = true;
    const uint64_t generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            endReportQueued_ = false;
            if (generation == generation_ && (ended_ || writeFailed_) && state_ == QAbstractSocket::ConnectedState)
                reportEndAfterReading();
        },
        Qt::QueuedConnection);
}

void ReceiverSocket::reportEndAfterReading() {
    // Everything the system holds is delivered first, as far as the read bound lets it in: a
    // write can fail on a connection whose other side has closed after its last words.
    for (int pass = 0; pass < kLastReadPasses; ++pass) {
        const int64_t taken = takeFromSystem();
        if (!deliver(taken))
            return; // the stream's own end was reported, or the program ended the connection
        if (taken == 0)
            break;
    }
    reportEnd();
}

void ReceiverSocket::discardArrived() {
    readBuffer_.resize(0);
    readOffset_ = 0;
    if (fd_ < 0)
        return;
    char scratch[65536];
    for (int pass = 0; pass < 64; ++pass)
        if (::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT) <= 0)
            break;
}

} // namespace vp
