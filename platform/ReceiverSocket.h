#pragma once
// The TCP client socket of a receiver connection, over a descriptor of its own: what a panel
// needs of a socket (connect, write, read what arrived, abort), with its reads paced (see
// ReadPacing) so that many receivers are read in batches while nothing else waits.
//
// It behaves like a QTcpSocket where the panel relies on it: connected() once the connection is
// up; readyRead() after new bytes were taken into the socket's buffer; errorOccurred() once when
// the connection fails or ends (RemoteHostClosedError for an end or a reset by the other side),
// after the last readyRead, with the state already unconnected; abort() closes at once and emits
// nothing. Unlike QTcpSocket it refuses writes until the connection is up (nothing can be queued
// ahead of the upgrade request), and what it has taken stays readable after the other side ended
// the connection, until the next connect or abort. A failed write refuses every later write but
// ends nothing at once: what the other side sent before it closed is still taken and delivered
// (readyRead) before the end is reported.

#include "platform/ReadPacing.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

class QHostInfo;
class QSocketNotifier;

namespace vp {

class ReceiverSocket final : public QObject, private PacedReader {
    Q_OBJECT
public:
    using SocketState = QAbstractSocket::SocketState;
    using SocketError = QAbstractSocket::SocketError;

    // At most this much is taken from the system and kept unread: beyond it, reading waits
    // until the program has read some (the sender is then held back by TCP itself).
    static constexpr int64_t kReadBufferBound = 1 << 20;
    // What the program may have written that the system did not take yet. Beyond it the
    // connection is treated as lost: the other side has stopped reading.
    static constexpr int64_t kWriteBufferBound = 1 << 20;

    explicit ReceiverSocket(QObject* parent = nullptr);
    ~ReceiverSocket() override;
    ReceiverSocket(const ReceiverSocket&) = delete;
    ReceiverSocket& operator=(const ReceiverSocket&) = delete;

    // Ends what is under way (as abort()) and connects: the name is looked up, then each of its
    // addresses is tried in turn, IPv4 first. The outcome comes as connected() or
    // errorOccurred(), never before this call returns.
    void connectToHost(const QString& host, quint16 port);
    void connectToHost(const QHostAddress& address, quint16 port) { connectToHost(address.toString(), port); }
    // Closes the connection at once and drops what was read or left to write; emits nothing.
    void abort();

    SocketState state() const { return state_; }
    SocketError error() const { return error_; }
    QString errorString() const { return errorString_; }
    quint16 localPort() const;
    quint16 peerPort() const;

    // Writes all of `data` or nothing: -1 unless connected. What the system cannot take at once
    // is sent as soon as it can.
    int64_t write(const QByteArray& data);
    // Hands what is waiting to be written to the system now, as far as it takes it.
    bool flush();
    int64_t bytesToWrite() const { return writeBuffer_.size() - writeOffset_; }

    int64_t bytesAvailable() const { return readBuffer_.size() - readOffset_; }
    int64_t read(char* data, int64_t maxSize);
    QByteArray read(int64_t maxSize);
    QByteArray readAll();
    // Takes what the system holds for this connection now, without waiting and without
    // emitting anything: for a reader that must see what has arrived before it ends the
    // connection. An end or a failure found here is still reported by errorOccurred later.
    void takeArrived();
    // Drops what was taken and what the system holds unread, so that closing the connection
    // afterwards ends it in order (a close with unread bytes would reset it, and the reset can
    // overtake what was written just before).
    void discardArrived();

    // How often the socket was read from the system (tests and benchmarks).
    int64_t reads() const { return reads_; }

signals:
    void connected();
    void readyRead();
    void errorOccurred(QAbstractSocket::SocketError error);

private slots:
    void lookedUp(const QHostInfo& info);

private:
    bool readAtBeat() override;

    void connectNext();
    void connectFinished();
    void becameReadable();
    void becameWritable();
    // Takes from the system into the buffer. Returns the bytes taken; sets ended_ at the end
    // of the stream or a failure.
    int64_t takeFromSystem();
    // A write failed: writes end here, reading goes on until the end is reported.
    void failWrites(SocketError error, const QString& text);
    // After bytes were taken: readyRead, then the end if there was one. False when the
    // connection is over or was replaced meanwhile (nothing more is to be done with it).
    bool deliver(int64_t taken);
    void fail(SocketError error, const QString& text);
    void reportEnd();
    // The end found outside a read notification is reported from the loop, after the caller,
    // by reportEndAfterReading.
    void queueEndReport();
    // Takes and delivers what the system still holds, then reports the end.
    void reportEndAfterReading();
    void closeDescriptor();
    void setReadListening(bool on);
    int64_t sendNow();

    SocketState state_ = QAbstractSocket::UnconnectedState;
    SocketError error_ = QAbstractSocket::UnknownSocketError;
    QString errorString_;
    int fd_ = -1;
    quint16 port_ = 0;
    QList<QHostAddress> addresses_;
    int lookupId_ = -1;
    // Each connect and abort starts a new generation: anything deferred from an older one
    // (a lookup's answer, a reported end) is ignored.
    uint64_t generation_ = 0;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray readBuffer_;
    int64_t readOffset_ = 0;
    QByteArray writeBuffer_;
    int64_t writeOffset_ = 0;
    // The stream ended (or failed) while taking bytes; reported once the bytes before it were
    // delivered.
    bool ended_ = false;
    SocketError endError_ = QAbstractSocket::RemoteHostClosedError;
    QString endText_;
    // A write failed (or the other side stopped reading): nothing more is written, and the end
    // is reported with this error unless the stream's own end comes first.
    bool writeFailed_ = false;
    SocketError writeError_ = QAbstractSocket::RemoteHostClosedError;
    QString writeErrorText_;
    bool endReportQueued_ = false;
    int64_t reads_ = 0;
};

} // namespace vp
