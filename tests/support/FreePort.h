#pragma once
// A loopback port nothing listens on (until a test listens on it again).

#include <QHostAddress>
#include <QTcpServer>

namespace vp::test {

inline quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace vp::test
