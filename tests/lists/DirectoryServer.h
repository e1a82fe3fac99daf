#pragma once
// A directory web server on loopback for tests: it records each request's first line and
// answers with what the test scripted (a whole raw response, or a dropped connection), in turn
// or by the request line; an answer may be held back and released later.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>

namespace vp::test {

class DirectoryServer : public QObject {
public:
    struct Answer {
        std::optional<QByteArray> response; // nothing: close the connection without a word
        bool hold = false;                  // keep it until release()
    };

    static QByteArray page(const QByteArray& body, const QByteArray& status = "200 OK",
                           const QByteArray& extraHeaders = {}) {
        return "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

    DirectoryServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                connect(s, &QObject::destroyed, this, [buffer] { delete buffer; });
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    *buffer += s->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0 || buffer->isEmpty())
                        return;
                    const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
                    requests.append(line);
                    buffer->clear();
                    Answer a = !answers.empty() ? answers.front()
                               : route          ? Answer{route(line)}
                                                : Answer{defaultResponse};
                    if (!answers.empty())
                        answers.pop_front();
                    if (a.hold)
                        held_.append({s, a.response});
                    else
                        answer(s, a.response);
                });
            }
        });
    }

    QUrl url(const QString& path = QStringLiteral("/public/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    quint16 port() const { return server_.serverPort(); }

    // Answers held back, in the order they were asked for.
    void release() {
        for (auto& [socket, response] : std::exchange(held_, {}))
            if (socket)
                answer(socket, response);
    }

    QList<QByteArray> requests; // "GET /public/ HTTP/1.1"
    std::deque<Answer> answers;
    // Once the scripted answers are used up: the answer to a request line, when set; else the
    // default response.
    std::function<std::optional<QByteArray>(const QByteArray& requestLine)> route;
    std::optional<QByteArray> defaultResponse = page("");

private:
    static void answer(QTcpSocket* s, const std::optional<QByteArray>& response) {
        if (!response) {
            s->abort();
            s->deleteLater();
            return;
        }
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        s->write(*response);
        s->disconnectFromHost(); // once everything is written
    }

    QTcpServer server_;
    QList<std::pair<QPointer<QTcpSocket>, std::optional<QByteArray>>> held_;
};

} // namespace vp::test
