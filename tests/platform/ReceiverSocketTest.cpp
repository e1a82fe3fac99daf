// The receivers' socket and the pacing of its reads: busy connections are read in batches and
// lose nothing, a quiet one is read at once, nothing else the loop serves waits, and every way a
// connection ends is reported once, after the bytes that came before it.
#include "platform/ReadPacing.h"
#include "platform/ReceiverSocket.h"

#include "WaitFor.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using vp::ReadPacing;
using vp::ReceiverSocket;
using vp::test::runFor;
using vp::test::waitFor;

namespace {

// A listening socket on 127.0.0.1 whose accepted connections the test drives directly.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    quint16 port() const { return port_; }
    // The server's end of the next connection (the client's connect completes in the kernel).
    int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// Sets the pacing for one test and puts it back afterwards.
class Pacing {
public:
    explicit Pacing(std::chrono::milliseconds interval) : before_(ReadPacing::instance().interval()) {
        ReadPacing::instance().setInterval(interval);
    }
    ~Pacing() { ReadPacing::instance().setInterval(before_); }

private:
    std::chrono::milliseconds before_;
};

// A client socket with what it was told: the bytes it read (as they came), readyRead and error
// counts, and its state when the error came.
struct Client {
    ReceiverSocket socket;
    QByteArray received;
    int readyReads = 0;
    std::vector<QAbstractSocket::SocketError> errors;
    QAbstractSocket::SocketState stateAtError = QAbstractSocket::ConnectedState;
    bool readOnSignal = true;

    Client() {
        QObject::connect(&socket, &ReceiverSocket::readyRead, [this] {
            ++readyReads;
            if (readOnSignal)
                received += socket.readAll();
        });
        QObject::connect(&socket, &ReceiverSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
            errors.push_back(e);
            stateAtError = socket.state();
        });
    }
    bool connectTo(quint16 port) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
};

// The ways the other side ends a connection, with the reads paced and not.
struct EndCase {
    const char* name;
    std::chrono::milliseconds pacing;
    bool reset;
};
const EndCase kEndCases[] = {{"orderly end", 0ms, false},
                             {"orderly end, paced", 40ms, false},
                             {"reset", 0ms, true},
                             {"reset, paced", 40ms, true}};

void sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t done = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (done <= 0)
            return;
        sent += done;
    }
}

} // namespace

TEST(ReceiverSocket, BusyConnectionsAreReadInBatchesAtTheBeatsAndEveryByteArrivesInOrder) {
    const Pacing pacing(50ms);
    Listener listener;
    constexpr int kConnections = 4;
    constexpr int kBytes = 1000;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<int> ends;
    for (int i = 0; i < kConnections; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(clients.back()->connectTo(listener.port()));
        ends.push_back(listener.accept());
        ASSERT_GE(ends.back(), 0);
    }
    // A byte about every millisecond on each connection, as frames come from many receivers.
    std::thread writer([&] {
        for (int n = 0; n < kBytes; ++n) {
            const char byte = static_cast<char>(n % 251);
            for (int fd : ends)
                [[maybe_unused]] const auto sent = ::send(fd, &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(1ms);
        }
    });
    const int64_t beatsBefore = ReadPacing::instance().beats();
    const bool all = waitFor(
        [&] {
            for (const auto& c : clients)
                if (c->received.size() < kBytes)
                    return false;
            return true;
        },
        30000);
    writer.join();
    ASSERT_TRUE(all);
    const int64_t beats = ReadPacing::instance().beats() - beatsBefore;
    for (const auto& c : clients) {
        for (int n = 0; n < kBytes; ++n)
            ASSERT_EQ(static_cast<unsigned char>(c->received[n]), n % 251) << "byte " << n;
        // One read per beat, and one more now and then when the writer stalled past a beat
        // (the connection listens again and is read as soon as its next byte comes). Read as
        // each byte came, it would be about a thousand.
        EXPECT_LE(c->readyReads, 2 * beats + 10) << beats << " beats";
        EXPECT_LT(c->readyReads, kBytes / 4);
    }
    for (int fd : ends)
        ::close(fd);
}

TEST(ReceiverSocket, AQuietConnectionIsReadAsSoonAsItsBytesComeAndNothingElseWaits) {
    // A long interval: whatever is read or run long before a beat did not wait for one.
    const Pacing pacing(3000ms);
    Listener listener;
    Client client;
    ASSERT_TRUE(client.connectTo(listener.port()));
    const int end = listener.accept();
    ASSERT_GE(end, 0);

    sendAll(end, "first");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return client.received == "first"; }, 1500)) << "a lone message waited";
    // Held after its read; the next beat finds nothing and the connection listens again.
    EXPECT_EQ(ReadPacing::instance().held(), 1u);
    ASSERT_TRUE(waitFor([&] { return ReadPacing::instance().held() == 0; }, 8000));
    sendAll(end, "second");
    EXPECT_TRUE(waitFor([&] { return client.received == "firstsecond"; }, 1500)) << "the next one waited";

    // Timers and posted calls of the program are served at once while a busy connection is
    // held for seconds.
    ASSERT_TRUE(waitFor([&] { return ReadPacing::instance().held() == 0; }, 8000));
    sendAll(end, "busy");
    ASSERT_TRUE(waitFor([&] { return client.received.endsWith("busy"); }, 1500));
    ASSERT_EQ(ReadPacing::instance().held(), 1u);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    int hops = 0;
    std::function<void()> hop = [&] {
        if (++hops < 500)
            QMetaObject::invokeMethod(&timer, hop, Qt::QueuedConnection);
    };
    hop();
    runFor(1000);
    EXPECT_GE(ticks, 30) << "a 10-ms timer waited for the reads' pacing";
    EXPECT_EQ(hops, 500);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    ::close(end);
}

TEST(ReceiverSocket, TheEndComesOnceAfterTheBytesBeforeItAndTheyStayReadable) {
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.name);
        const Pacing pacing(c.pacing);
        Listener listener;
        Client client;
        client.readOnSignal = false;
        ASSERT_TRUE(client.connectTo(listener.port()));
        const int end = listener.accept();
        ASSERT_GE(end, 0);
        sendAll(end, "last words");
        ASSERT_TRUE(waitFor([&] { return client.socket.bytesAvailable() == 10; }, 5000));
        if (c.reset) {
            // Unread bytes at the other end make its close a reset.
            const char unread[4] = {1, 2, 3, 4};
            [[maybe_unused]] const auto sent = client.socket.write(QByteArray(unread, 4));
            runFor(50);
            const linger hard{1, 0};
            ::setsockopt(end, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(end);
        ASSERT_TRUE(waitFor([&] { return !client.errors.empty(); }, 5000));
        runFor(100);
        ASSERT_EQ(client.errors.size(), 1u);
        EXPECT_EQ(client.errors[0], QAbstractSocket::RemoteHostClosedError);
        EXPECT_EQ(client.stateAtError, QAbstractSocket::UnconnectedState);
        EXPECT_EQ(client.socket.readAll(), "last words");
        EXPECT_EQ(client.socket.write("late"), -1);
    }
}

TEST(ReceiverSocket, AFailedConnectIsReportedFromTheLoopNeverInsideTheCall) {
    int port = 0;
    {
        Listener closed; // a port nobody listens on once it is gone
        port = closed.port();
    }
    Client client;
    client.socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    EXPECT_TRUE(client.errors.empty());
    EXPECT_NE(client.socket.state(), QAbstractSocket::UnconnectedState);
    ASSERT_TRUE(waitFor([&] { return !client.errors.empty(); }, 5000));
    EXPECT_EQ(client.errors[0], QAbstractSocket::ConnectionRefusedError);
    EXPECT_EQ(client.socket.state(), QAbstractSocket::UnconnectedState);

    // A name that is no host name at all.
    Client unnamed;
    unnamed.socket.connectToHost(QStringLiteral("no such host..invalid"), 8073);
    EXPECT_TRUE(unnamed.errors.empty());
    ASSERT_TRUE(waitFor([&] { return !unnamed.errors.empty(); }, 20000));
    EXPECT_EQ(unnamed.errors[0], QAbstractSocket::HostNotFoundError);

    // Nothing can be written before the connection is up: nothing is queued ahead of what the
    // connection's own opening must send first.
    Listener listener;
    ReceiverSocket early;
    early.connectToHost(QStringLiteral("127.0.0.1"), listener.port());
    EXPECT_EQ(early.write("too soon"), -1);
    ASSERT_TRUE(waitFor([&] { return early.state() == QAbstractSocket::ConnectedState; }, 5000));
    const int end = listener.accept();
    EXPECT_EQ(early.write("now"), 3);
    char got[16] = {};
    EXPECT_EQ(::recv(end, got, sizeof got, 0), 3);
    EXPECT_STREQ(got, "now");
    ::close(end);
}

TEST(ReceiverSocket, EndingOrDeletingItFromItsOwnSignalIsSafe) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        const Pacing pacing(paced ? 30ms : 0ms);
        Listener listener;
        auto* aborted = new Client;
        ASSERT_TRUE(aborted->connectTo(listener.port()));
        const int abortedEnd = listener.accept();
        QObject::connect(&aborted->socket, &ReceiverSocket::readyRead, [aborted] { aborted->socket.abort(); });

        auto* deleted = new ReceiverSocket;
        deleted->connectToHost(QStringLiteral("127.0.0.1"), listener.port());
        ASSERT_TRUE(waitFor([&] { return deleted->state() == QAbstractSocket::ConnectedState; }, 5000));
        const int deletedEnd = listener.accept();
        bool gone = false;
        QObject::connect(deleted, &ReceiverSocket::readyRead, [&] {
            delete deleted;
            gone = true;
        });

        sendAll(abortedEnd, "one");
        sendAll(deletedEnd, "two");
        ASSERT_TRUE(waitFor([&] { return gone && aborted->socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
        sendAll(abortedEnd, "more");
        ::close(abortedEnd);
        runFor(200);
        EXPECT_TRUE(aborted->errors.empty()) << "an aborted socket reports nothing";
        EXPECT_EQ(ReadPacing::instance().held(), 0u);
        // The other ends see the connections closed.
        char byte;
        EXPECT_EQ(::recv(deletedEnd, &byte, 1, 0), 0);
        ::close(deletedEnd);
        delete aborted;
    }
}

TEST(ReceiverSocket, WhatWaitsUnreadIsBoundedAndNothingIsLost) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        const Pacing pacing(paced ? 20ms : 0ms);
        Listener listener;
        Client client;
        client.readOnSignal = false; // the program reads later, all at once
        ASSERT_TRUE(client.connectTo(listener.port()));
        const int end = listener.accept();
        constexpr int kSize = 3 << 20;
        QByteArray sent(kSize, Qt::Uninitialized);
        for (int i = 0; i < kSize; ++i)
            sent[i] = static_cast<char>((i * 7) % 253);
        std::thread writer([&] { sendAll(end, sent); });
        // The socket takes up to its bound and stops there; the sender is held back by TCP.
        ASSERT_TRUE(waitFor([&] { return client.socket.bytesAvailable() >= ReceiverSocket::kReadBufferBound; }, 10000));
        runFor(100);
        EXPECT_EQ(client.socket.bytesAvailable(), ReceiverSocket::kReadBufferBound);
        QByteArray received;
        ASSERT_TRUE(waitFor(
            [&] {
                received += client.socket.readAll();
                return received.size() >= kSize;
            },
            20000));
        writer.join();
        EXPECT_TRUE(received == sent);
        ::close(end);
    }
}

TEST(ReceiverSocket, AFailedWriteStillDeliversWhatTheOtherSideSentBeforeTheEnd) {
    // The other side says its last words and closes; the program writes on before the socket
    // was read again, and a write meets the closed connection. The words still arrive, before
    // the one end, and no write is taken afterwards.
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.name);
        const Pacing pacing(c.pacing);
        Listener listener;
        Client client;
        ASSERT_TRUE(client.connectTo(listener.port()));
        const int end = listener.accept();
        ASSERT_GE(end, 0);
        if (c.reset) {
            const linger hard{1, 0};
            ::setsockopt(end, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        sendAll(end, "too_busy=4");
        ::close(end);
        // Not a turn of the loop between the close and the writes: nothing was read yet.
        client.socket.write("SET keepalive");
        client.socket.write("SET keepalive");
        ASSERT_EQ(client.socket.write("SET keepalive"), -1) << "no write met the closed connection";
        ASSERT_TRUE(waitFor([&] { return !client.errors.empty(); }, 5000));
        runFor(100);
        EXPECT_EQ(client.received, "too_busy=4");
        ASSERT_EQ(client.errors.size(), 1u);
        EXPECT_EQ(client.errors[0], QAbstractSocket::RemoteHostClosedError);
        EXPECT_EQ(client.stateAtError, QAbstractSocket::UnconnectedState);
    }
}

TEST(ReceiverSocket, AReceiverThatStopsReadingEndsTheConnectionAfterItsBytesWereDelivered) {
    Listener listener;
    Client client;
    ASSERT_TRUE(client.connectTo(listener.port()));
    const int end = listener.accept();
    ASSERT_GE(end, 0);
    sendAll(end, "redirect=elsewhere");
    // The other side reads nothing: the writes pile up beyond their bound in one go.
    const QByteArray block(64 * 1024, 'x');
    for (int i = 0; i < 256 && client.socket.write(block) >= 0; ++i) {
    }
    ASSERT_TRUE(waitFor([&] { return !client.errors.empty(); }, 5000));
    runFor(100);
    EXPECT_EQ(client.received, "redirect=elsewhere");
    ASSERT_EQ(client.errors.size(), 1u);
    EXPECT_EQ(client.errors[0], QAbstractSocket::SocketTimeoutError);
    ::close(end);
}
