// The sound layer's datagrams in a private network namespace whose address comes and goes, as
// a DHCP renewal makes it: a program on this host that sends from the address and listens on
// 0.0.0.0 gets every datagram, at that address while the host has it and on 127.0.0.1 while it
// does not. Skipped where the machine allows no private namespace (no `unshare -rn`).
#include "WaitFor.h"
#include "platform/sound/UdpSender.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace vp;
using namespace vp::test;

namespace {

constexpr char kInNamespace[] = "VP_TEST_IN_NETWORK_NAMESPACE";

bool run(const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
}

bool ownAddress(bool present) {
    return run("ip", {"addr", present ? "add" : "del", "192.168.77.5/24", "dev", "lo"});
}

// Sends one datagram every few milliseconds until one arrives addressed to `to`; false when
// none does within a generous time.
bool sendsArriveAt(sound::UdpSender& sender, QUdpSocket& program, const QHostAddress& to) {
    const uint8_t byte = 1;
    return waitFor(
        [&] {
            sender.send(&byte, 1, program.localPort());
            while (program.hasPendingDatagrams())
                if (program.receiveDatagram().destinationAddress().isEqual(to,
                                                                           QHostAddress::TolerantConversion))
                    return true;
            return false;
        },
        15000);
}

} // namespace

TEST(UdpNamespace, DatagramsFollowTheHostsAddressWhenItGoesAndComesBack) {
    if (!qEnvironmentVariableIsSet(kInNamespace)) {
        // Here: the same test again, in a namespace of its own where it may change addresses.
        if (!run("unshare", {"-rn", "ip", "link", "set", "lo", "up"}))
            GTEST_SKIP() << "no private network namespace on this machine";
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kInNamespace, "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start("unshare",
                    {"-rn", QCoreApplication::applicationFilePath(),
                     "--gtest_filter=UdpNamespace.DatagramsFollowTheHostsAddressWhenItGoesAndComesBack"});
        ASSERT_TRUE(child.waitForFinished(100000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        return;
    }
    ASSERT_TRUE(run("ip", {"link", "set", "lo", "up"}));
    ASSERT_TRUE(ownAddress(true));
    const QHostAddress own("192.168.77.5");
    QUdpSocket program;
    ASSERT_TRUE(program.bind(QHostAddress::AnyIPv4, 0));
    sound::UdpSender sender([](std::string_view) {});
    sender.setPeer(own.toIPv4Address());
    EXPECT_TRUE(sendsArriveAt(sender, program, own));

    ASSERT_TRUE(ownAddress(false));
    EXPECT_TRUE(sendsArriveAt(sender, program, QHostAddress::LocalHost));

    ASSERT_TRUE(ownAddress(true));
    EXPECT_TRUE(sendsArriveAt(sender, program, own));
    // There alone, not on 127.0.0.1 as well.
    const uint8_t byte = 2;
    EXPECT_EQ(sender.send(&byte, 1, program.localPort()), 1);
}
