// Schedule windows on the real program: made for the selected tab's panel, loading entries into
// it through its own controls, and ending the entry without a recording left armed or a connect
// left pending.
#include "AppFixture.h"
#include "FakeKiwiServer.h"
#include "FreePort.h"
#include "ScheduleTestSupport.h"
#include "WaitFor.h"
#include "app/MainMenuBar.h"
#include "schedules/SkedWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vp::test {
namespace {

class SkedPanelTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        start(); // four panels, factory settings
    }
    void TearDown() override {
        for (SkedWindow* w : windows())
            delete w;
        AppFixture::TearDown();
    }

    static std::vector<SkedWindow*> windows() {
        std::vector<SkedWindow*> out;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<SkedWindow*>(widget); w && w->isVisible())
                out.push_back(w);
        return out;
    }

    // What ConnectAndRecord may change on a panel.
    static QString panelState(const KiwiContainerControl& p) {
        return QStringList{p.TextFieldAddress->text(), p.TextFieldPort->text(), p.TextFieldFreq->text(),
                           p.PopupMenuMode->currentText(), p.TextFieldLowCut->text(), p.TextFieldHighCut->text(),
                           p.didManuallyDisconnect ? "manual" : "-", p.startRecordingWhenConnected ? "armed" : "-",
                           p.pendingConnectTimer && p.pendingConnectTimer->isActive() ? "pending" : "-"}
            .join(u'|');
    }

    // The scripted clock set to `moment`, then one tick of each window, in this order.
    void tickAt(std::span<SkedWindow* const> order, const char* moment) {
        services.clock.moment = utcMoment(moment);
        for (SkedWindow* w : order)
            w->Timer1_Action();
    }
    void tickAt(SkedWindow& w, const char* moment) { tickAt(std::array{&w}, moment); }

    static bool connectPending(const KiwiContainerControl& p) {
        return p.pendingConnectTimer && p.pendingConnectTimer->isActive();
    }

    // What the notice line says of an entry that cannot run.
    static QString notStarted(const char* why) {
        return QStringLiteral("Schedule entry not started: ") + QString::fromUtf8(why);
    }

    // The user's own connect; true once the receiver's audio runs.
    static bool connectByHand(KiwiContainerControl& p, const QString& host, quint16 port) {
        p.TextFieldAddress->setText(host);
        p.TextFieldPort->setText(QString::number(port));
        p.PushButtonConnect_Action();
        return waitFor([&] { return p.isConnected; }, 20000);
    }
};

TEST_F(SkedPanelTest, ConnectAndRecordLoadsTheEntryThroughThePanelsControls) {
    KiwiContainerControl& p = panel(1);
    p.didManuallyDisconnect = true;
    p.ConnectAndRecord("192.0.2.10:8073", "9410", "usb", "300,2700");
    EXPECT_EQ(panelState(p), "192.0.2.10|8073|9410|usb|300|2700|-|armed|pending");
    EXPECT_EQ(p.pendingConnectTimer->interval(), 1000);
    // As a user's edits: stored in the slot, the passband as the mode's own.
    EXPECT_EQ(record(1).prefsLastURL, "192.0.2.10");
    EXPECT_EQ(record(1).prefsLastPort, 8073);
    EXPECT_EQ(record(1).prefsLastMode, 3);
    EXPECT_EQ(record(1).lowCut[3], 300);
    EXPECT_EQ(record(1).hiCut[3], 2700);
    p.PopupMenuMode->setCurrentIndex(0);
    p.PopupMenuMode->setCurrentIndex(3);
    EXPECT_EQ(p.TextFieldLowCut->text() + "," + p.TextFieldHighCut->text(), "300,2700");
}

// An entry's receiver is host:port, or a bracketed IPv6 host (as the address field takes it)
// and its port, with a host and a port the connect takes. An entry the panel takes starts after
// any other entry of any window on it, and the end of that earlier entry then leaves the panel
// to it; it clears the notice of an entry that could not start. An entry whose receiver the
// connect would refuse says why on the notice line, changes nothing else and is no entry of the
// panel's, neither for its own end nor for another's.
TEST_F(SkedPanelTest, ConnectAndRecordTakesReceiversTheConnectTakes) {
    const struct {
        const char* url;
        const char* host; // nullptr: the entry cannot run, for the reason in `port`
        const char* port;
    } cases[] = {
        {"[fd00::2]:8073", "[fd00::2]", "8073"},
        {"[fe80::1%eth0]:8073", "[fe80::1%eth0]", "8073"},
        {"[::ffff:127.0.0.1]:18073", "[::ffff:127.0.0.1]", "18073"},
        {"kiwi.example.org:8073/", "kiwi.example.org", "8073/"}, // the connect reads the port's number
        {"192.0.2.10", nullptr, "URL \"192.0.2.10\" is not host:port"},
        {"http://192.0.2.10:8073", nullptr, "URL \"http://192.0.2.10:8073\" is not host:port"},
        {"", nullptr, "URL is empty"},
        {"fd00::2:8073", nullptr, "URL \"fd00::2:8073\" is not host:port"},
        {"[fd00::2]", nullptr, "URL \"[fd00::2]\" is not host:port"},
        {"[fd00::2]8073", nullptr, "URL \"[fd00::2]8073\" is not host:port"},
        {"[fd00::2]:80:73", nullptr, "URL \"[fd00::2]:80:73\" is not host:port"},
        {"[zz::1]:8073", nullptr, "URL \"[zz::1]:8073\" is not host:port"},
        {"[::1", nullptr, "URL \"[::1\" is not host:port"},
        {":8073", nullptr, "URL \":8073\" is not host:port"},
        {"kiwi example:8073", nullptr, "URL \"kiwi example:8073\" is not host:port"},
        {"http://192.0.2.10", nullptr, "URL \"http://192.0.2.10\" has no port between 1 and 65535"},
        {"192.0.2.10:0", nullptr, "URL \"192.0.2.10:0\" has no port between 1 and 65535"},
        {"192.0.2.10:65536", nullptr, "URL \"192.0.2.10:65536\" has no port between 1 and 65535"},
        {"[fe80::1]:8073", nullptr,
         "URL \"[fe80::1]:8073\" is a link-local address without its interface (write [fe80::1%eth0]:8073)"},
    };
    KiwiContainerControl& p = panel(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto earlier = SkedWindow::linkTo(&p);
        const auto entry = SkedWindow::linkTo(&p);
        earlier->connectAndRecord("192.0.2.10:8073", "9410", "usb", "300,2700");
        EXPECT_EQ(p.NoticeText(PanelNotice::ScheduleEntry).toStdString(), "");
        p.LabelStatus->setText("-");
        const QString before = panelState(p);
        entry->connectAndRecord(c.url, "7200", "lsb", "-2700,-300");
        if (!c.host) {
            EXPECT_EQ(panelState(p).toStdString(), before.toStdString());
            EXPECT_EQ(p.NoticeText(PanelNotice::ScheduleEntry), notStarted(c.port));
            EXPECT_EQ(p.LabelStatus->text().toStdString(), "-");
            // Not the panel's entry: the earlier one still ends, and its own end does nothing.
            earlier->endRecording();
            EXPECT_FALSE(connectPending(p));
            EXPECT_FALSE(p.startRecordingWhenConnected);
            EXPECT_EQ(p.LabelStatus->text().toStdString(), "Disconnected");
            p.LabelStatus->setText("-");
            entry->endRecording();
            EXPECT_EQ(p.LabelStatus->text().toStdString(), "-");
            continue;
        }
        const QString loaded = QStringLiteral("%1|%2|7200|lsb|-2700|-300|-|armed|pending").arg(c.host, c.port);
        EXPECT_EQ(panelState(p).toStdString(), loaded.toStdString());
        // The earlier entry's end leaves the panel to this one, which ends as usual.
        earlier->endRecording();
        EXPECT_TRUE(connectPending(p));
        EXPECT_TRUE(p.startRecordingWhenConnected);
        EXPECT_EQ(p.LabelStatus->text().toStdString(), "-");
        entry->endRecording();
        EXPECT_FALSE(connectPending(p));
        EXPECT_FALSE(p.startRecordingWhenConnected);
        EXPECT_EQ(p.LabelStatus->text().toStdString(), "Disconnected");
    }
}

TEST_F(SkedPanelTest, ConnectAndRecordPassbandAndMode) {
    KiwiContainerControl& p = panel(2);
    const struct {
        const char* ifFilter;
        const char* low;
        const char* high;
    } cases[] = {{"-2600,2600", "-2600", "2600"}, {"300,2700", "300", "2700"}, {"2600", "-2600", "2600"},
                 {"", "-", ""}, {"1,2,3", "-1,2,3", "1,2,3"}};
    for (const auto& c : cases) {
        p.ConnectAndRecord("a:1", "7200", "lsb", c.ifFilter);
        EXPECT_EQ(p.TextFieldLowCut->text(), c.low) << c.ifFilter;
        EXPECT_EQ(p.TextFieldHighCut->text(), c.high) << c.ifFilter;
    }
    // The mode as its writer meant it, whatever its letter case and blanks around it.
    p.ConnectAndRecord("b:2", "9410", " USB ", "100,200");
    EXPECT_EQ(panelState(p), "b|2|9410|usb|100|200|-|armed|pending");
    p.ConnectAndRecord("b:2", "9410", "Cwn", "100,200");
    EXPECT_EQ(p.PopupMenuMode->currentText(), "cwn");
}

// An entry whose frequency is no number or whose mode names no row of the menu cannot run: it
// changes nothing on the panel, and the notice line says which entry, when and why, until the
// next entry that runs starts on the panel.
TEST_F(SkedPanelTest, ConnectAndRecordRefusesAnEntryThatCannotRun) {
    KiwiContainerControl& p = panel(1);
    p.ClearNotice(PanelNotice::SoundDevice); // these panels have no sound device: that notice aside
    p.ConnectAndRecord("b:2", "9410", "usb", "100,200");
    const QString before = panelState(p);
    const struct {
        const char* url;
        const char* freq;
        const char* mode;
        const char* why;
    } cases[] = {
        {"a:1", "", "usb", "Freq is empty"},
        {"a:1", "kHz 7200", "usb", "Freq \"kHz 7200\" is not a number of kHz"},
        {"a:1", "7200", "xyz",
         "Mode \"xyz\" is not a mode (am, amn, lsb, usb, cw, cwn, nbfm, lsn, usn, sam, sal, sau)"},
        {"a:1", "7200", "", "Mode is empty (am, amn, lsb, usb, cw, cwn, nbfm, lsn, usn, sam, sal, sau)"},
        {"a", "", "u s b",
         "URL \"a\" is not host:port; Freq is empty; Mode \"u s b\" is not a mode (am, amn, lsb, usb, cw, cwn, "
         "nbfm, lsn, usn, sam, sal, sau)"},
    };
    services.clock.moment = utcMoment("2024-05-06 23:00:00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(p.ConnectAndRecord(c.url, c.freq, c.mode, "300,2700"), 0);
        EXPECT_EQ(panelState(p).toStdString(), before.toStdString());
        EXPECT_EQ(p.NoticeText(PanelNotice::ScheduleEntry), notStarted(c.why));
        EXPECT_EQ(p.LabelNotice->text(), notStarted(c.why));
    }
    EXPECT_EQ(p.LabelNotice->accessibleDescription().toStdString(),
              "Schedule entry not started at 2024-05-06 23:00:00 UTC: URL \"a\" is not host:port; Freq is "
              "empty; Mode \"u s b\" is not a mode (am, amn, lsb, usb, cw, cwn, nbfm, lsn, usn, sam, sal, "
              "sau)\nThe entry: URL \"a\", Freq \"\", Mode \"u s b\", IF Filter \"300,2700\"");
    EXPECT_GT(p.ConnectAndRecord("a:1", " 7200 kHz", "usb", "300,2700"), 0);
    EXPECT_EQ(p.NoticeText(PanelNotice::ScheduleEntry), "");
    EXPECT_EQ(p.LabelNotice->text(), "");
}

TEST_F(SkedPanelTest, TheEntrysEndDisconnectsAndWithdrawsTheRecordingRequest) {
    KiwiContainerControl& p = panel(0);
    const auto link = SkedWindow::linkTo(&p);
    link->connectAndRecord("192.0.2.10:8073", "9410", "usb", "300,2700");
    ASSERT_TRUE(p.startRecordingWhenConnected);
    ASSERT_TRUE(connectPending(p));
    p.isConnected = true;
    // The connect still pending (the entry's own here) is stopped with the entry, and what the
    // status line said of it goes.
    p.LabelStatus->setText("Connection to Kiwi lost, reconnecting in 60 s");
    link->endRecording();
    EXPECT_FALSE(connectPending(p));
    EXPECT_EQ(p.LabelStatus->text().toStdString(), "Disconnected");
    EXPECT_FALSE(p.startRecordingWhenConnected); // a later manual connect records nothing
    EXPECT_FALSE(p.isConnected);
    EXPECT_FALSE(p.didManuallyDisconnect); // not the Disconnect button
    EXPECT_EQ(p.TextFieldFreq->text(), "9410");
    EXPECT_EQ(link->texts().mode, "usb");
    EXPECT_EQ(link->kiwiNum(), 0);
}

// An entry recorded from a receiver and ended by its window: the panel is idle and says so, not
// "... Connected: 00:00:04" as if it were still connected.
TEST_F(SkedPanelTest, TheEntrysEndLeavesTheIdlePanelSayingDisconnected) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    KiwiContainerControl& p = panel(0);
    p.recordingPlace.folder = folders.filePath("recordings");
    ASSERT_TRUE(SkedWindow::NewScheduleWindow());
    SkedWindow* w = windows().at(0);
    w->Timer1->stop(); // ticks come from the test
    w->appendEntry({"127.0.0.1:" + QString::number(fake.port()), "", "12:00:00-12:00:10", "9410", "usb", "300,2700"});
    w->ListboxSkeds_ContextualMenuAction(kCommandEnable, -1);
    services.clock.moment = utcMoment("2024-05-06 12:00:00");
    w->Timer1_Action();
    ASSERT_TRUE(waitFor([&] { return p.IsRecording() && p.LabelStatus->text().contains("Connected: "); }, 20000))
        << p.LabelStatus->text().toStdString();

    services.clock.moment = utcMoment("2024-05-06 12:00:11");
    w->Timer1_Action();
    EXPECT_EQ(w->engine.state, 0);
    EXPECT_FALSE(p.IsRecording());
    EXPECT_EQ(p.LabelStatus->text().toStdString(), "Disconnected");
    runFor(1500); // past the next second of the statistics, had they gone on
    EXPECT_EQ(p.LabelStatus->text().toStdString(), "Disconnected");
    EXPECT_FALSE(p.isConnected);
}

// The end of an entry stops whatever connect is still pending on its panel, however it came to
// be asked for during the entry: nothing connects after the end, so no receiver channel stays
// taken with nothing left to end it. A Connect the user presses after the end goes ahead.
TEST_F(SkedPanelTest, TheEntrysEndStopsTheConnectPendingOnItsPanel) {
    const auto untilRecording = [](KiwiContainerControl& p) {
        ASSERT_TRUE(waitFor([&] { return p.IsRecording(); }, 20000)) << p.LabelStatus->text().toStdString();
    };
    struct Case {
        const char* name;
        // What happens on the running entry's panel; it leaves a connect pending.
        std::function<void(KiwiContainerControl&, fakekiwi::Server&)> during;
        // The status line after the end: a lost connection is what the user must learn of.
        std::string ended = "Disconnected";
    };
    const std::vector<Case> cases = {
        {"the entry's own deferred connect", [](KiwiContainerControl&, fakekiwi::Server&) {}},
        {"a reconnect after the connection was lost",
         [&](KiwiContainerControl& p, fakekiwi::Server& fake) {
             untilRecording(p);
             fake.closeConnections("SND");
             ASSERT_TRUE(waitFor([&] { return connectPending(p); }, 5000)) << p.LabelStatus->text().toStdString();
             // Due 60 s + 3 s x the panel's index after the loss: after the window's end.
             EXPECT_EQ(p.pendingConnectTimer->interval(), 60000 + 3000 * static_cast<int>(p.kiwiNum));
             EXPECT_TRUE(p.LabelStatus->text().contains("reconnecting")) << p.LabelStatus->text().toStdString();
         },
         "Schedule entry ended: Connection to Kiwi lost (closed by Kiwi)"},
        {"a rollover step",
         [&](KiwiContainerControl& p, fakekiwi::Server& fake) {
             untilRecording(p);
             application->rolloverUrls = {"127.0.0.1"};
             application->rolloverPorts = {fake.port()};
             p.CheckBoxRollover->setChecked(true);
             p.RolloverToAnotherKiwi(); // as after a full receiver's refusal
         }},
        {"a Connect pressed during the entry",
         [&](KiwiContainerControl& p, fakekiwi::Server&) {
             untilRecording(p);
             p.PushButtonConnect_Action();
         }},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        fakekiwi::Server fake;
        ASSERT_TRUE(fake.listen());
        KiwiContainerControl& p = panel(static_cast<int>(k));
        p.recordingPlace.folder = folders.filePath("recordings" + QString::number(k));
        p.CheckBoxReconnect->setChecked(true);
        SkedWindow w(SkedWindow::linkTo(&p));
        w.Timer1->stop(); // ticks come from the test
        w.appendEntry({"127.0.0.1:" + QString::number(fake.port()), "", "12:00:00-12:00:10", "9410", "usb",
                       "300,2700"});
        w.ListboxSkeds_ContextualMenuAction(kCommandEnable, -1);
        services.clock.moment = utcMoment("2024-05-06 12:00:00");
        w.Timer1_Action();
        c.during(p, fake);
        ASSERT_TRUE(connectPending(p));
        const qsizetype connects = fake.connectionsOf("SND").size();

        services.clock.moment = utcMoment("2024-05-06 12:00:11");
        w.Timer1_Action();
        ASSERT_EQ(w.engine.state, 0);
        EXPECT_FALSE(connectPending(p));
        EXPECT_EQ(p.LabelStatus->text().toStdString(), c.ended);
        // A connect left pending would run now rather than a minute from now.
        if (connectPending(p))
            p.pendingConnectTimer->start(0);
        runFor(500);
        EXPECT_EQ(fake.connectionsOf("SND").size(), connects) << "nothing connects after the end";
        EXPECT_FALSE(p.isConnected);
        EXPECT_FALSE(p.IsRecording());
        EXPECT_EQ(p.LabelStatus->text().toStdString(), c.ended);

        // The user's own Connect after the end: untouched, and it records nothing.
        p.PushButtonConnect_Action();
        EXPECT_TRUE(waitFor([&] { return p.isConnected; }, 20000)) << p.LabelStatus->text().toStdString();
        EXPECT_EQ(fake.connectionsOf("SND").size(), connects + 1);
        EXPECT_FALSE(p.IsRecording());
        p.DisconnectByUser();
    }
}

// Two windows bound to one tab, the second's entry following the first's back to back: the
// first entry's end, seen a second after the second entry started or in the same second, leaves
// the panel to the second entry whichever window ticks first, and the second entry records to
// its own end.
TEST_F(SkedPanelTest, BackToBackEntriesOfTwoWindowsOnOneTabBothRecord) {
    const struct {
        const char* name;
        const char* secondTime;
        bool secondTicksFirst;
    } cases[] = {
        {"started a second before the first's end, first window ticks first", "12:00:10-12:00:20", false},
        {"started a second before the first's end, second window ticks first", "12:00:10-12:00:20", true},
        {"started in the second of the first's end, first window ticks first", "12:00:11-12:00:20", false},
        {"started in the second of the first's end, second window ticks first", "12:00:11-12:00:20", true},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name);
        fakekiwi::Server fake;
        ASSERT_TRUE(fake.listen());
        KiwiContainerControl& p = panel(static_cast<int>(k));
        p.recordingPlace.folder = folders.filePath("backToBack" + QString::number(k));
        const QString receiver = "127.0.0.1:" + QString::number(fake.port());
        SkedWindow first(SkedWindow::linkTo(&p));
        SkedWindow second(SkedWindow::linkTo(&p));
        first.appendEntry({receiver, "", "12:00:00-12:00:10", "9410", "usb", "300,2700"});
        second.appendEntry({receiver, "", c.secondTime, "7200", "lsb", "-2700,-300"});
        const std::array order =
            c.secondTicksFirst ? std::array{&second, &first} : std::array{&first, &second};
        for (SkedWindow* w : order) {
            w->Timer1->stop(); // ticks come from the test
            w->ListboxSkeds_ContextualMenuAction(kCommandEnable, -1);
        }
        const auto status = [&] { return p.LabelStatus->text().toStdString(); };

        tickAt(order, "2024-05-06 12:00:00");
        ASSERT_TRUE(waitFor([&] { return p.IsRecording(); }, 20000)) << status();
        tickAt(order, "2024-05-06 12:00:10");
        tickAt(order, "2024-05-06 12:00:11");
        ASSERT_EQ(first.engine.state, 0);
        ASSERT_EQ(second.engine.state, 1);
        EXPECT_TRUE(connectPending(p)) << "the second entry's connect is still on its way";
        EXPECT_TRUE(p.startRecordingWhenConnected);

        const bool recording = waitFor([&] { return p.IsRecording(); }, 20000);
        EXPECT_TRUE(recording) << status();
        if (!recording)
            continue;
        const QString file = p.audioRecording->recordingFile;
        EXPECT_TRUE(file.contains("Z7200")) << file.toStdString();
        tickAt(order, "2024-05-06 12:00:20");
        EXPECT_TRUE(p.IsRecording());
        tickAt(order, "2024-05-06 12:00:21");
        EXPECT_EQ(second.engine.state, 0);
        EXPECT_FALSE(p.IsRecording());
        EXPECT_FALSE(p.isConnected);
        EXPECT_EQ(status(), "Disconnected");
    }
}

// Deleting the running row of an entry that another window's entry has followed on the panel
// ends that entry without touching the panel; deleting the later entry's row ends it.
TEST_F(SkedPanelTest, DeletingTheRunningRowEndsItsEntryByTheSameRule) {
    KiwiContainerControl& p = panel(0);
    SkedWindow first(SkedWindow::linkTo(&p));
    SkedWindow second(SkedWindow::linkTo(&p));
    for (SkedWindow* w : {&first, &second}) {
        w->Timer1->stop(); // ticks come from the test
        w->appendEntry({"192.0.2.10:8073", "", "12:00:00-13:00:00", "9410", "usb", "300,2700"});
        w->ListboxSkeds_ContextualMenuAction(kCommandEnable, -1);
        services.clock.moment = utcMoment("2024-05-06 12:00:00");
        w->Timer1_Action();
    }
    p.LabelStatus->setText("-");
    first.ListboxSkeds_ContextualMenuAction(kCommandDeleteEntry, 0);
    first.Timer1_Action();
    EXPECT_EQ(first.engine.state, 0);
    EXPECT_TRUE(connectPending(p));
    EXPECT_TRUE(p.startRecordingWhenConnected);
    EXPECT_EQ(p.LabelStatus->text().toStdString(), "-");

    second.ListboxSkeds_ContextualMenuAction(kCommandDeleteEntry, 0);
    second.Timer1_Action();
    EXPECT_EQ(second.engine.state, 0);
    EXPECT_FALSE(connectPending(p));
    EXPECT_FALSE(p.startRecordingWhenConnected);
    EXPECT_EQ(p.LabelStatus->text().toStdString(), "Disconnected");
}

// Whether this host connects to IPv4-mapped IPv6 addresses (no IPv6, or IPv6 sockets kept to
// IPv6 alone, rule it out).
bool ipv4MappedAddressesWork() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    int v6only = 1;
    socklen_t length = sizeof v6only;
    const bool works = ::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length) == 0 && v6only == 0;
    ::close(fd);
    return works;
}

// "Add entry" on a panel connected by hand to a bracketed IPv6 address: the entry reconnects to
// it and records.
TEST_F(SkedPanelTest, AnEntryAddedFromAPanelOnAnIpv6AddressRecords) {
    if (!ipv4MappedAddressesWork())
        GTEST_SKIP() << "IPv6 is off on this host";
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    KiwiContainerControl& p = panel(0);
    p.recordingPlace.folder = folders.filePath("recordings");
    ASSERT_TRUE(connectByHand(p, "[::ffff:127.0.0.1]", fake.port())) << p.LabelStatus->text().toStdString();

    SkedWindow w(SkedWindow::linkTo(&p));
    w.Timer1->stop(); // ticks come from the test
    services.clock.moment = utcMoment("2024-05-06 12:00:00");
    w.ListboxSkeds_ContextualMenuAction(kCommandAddEntry, -1);
    ASSERT_EQ(w.cell(0, kColumnUrl), "[::ffff:127.0.0.1]:" + QString::number(fake.port()));
    w.ListboxSkeds_ContextualMenuAction(kCommandEnable, -1);
    services.clock.moment = utcMoment("2024-05-06 12:00:05");
    w.Timer1_Action();
    ASSERT_TRUE(waitFor([&] { return p.IsRecording(); }, 20000)) << p.LabelStatus->text().toStdString();
    EXPECT_EQ(fake.connectionsOf("SND").size(), 2); // by hand, then the entry's

    services.clock.moment = utcMoment("2024-05-06 12:00:21");
    w.Timer1_Action();
    EXPECT_FALSE(p.IsRecording());
    EXPECT_FALSE(p.isConnected);
    EXPECT_EQ(p.LabelStatus->text().toStdString(), "Disconnected");
}

// An entry that cannot run, on a panel connected by hand: when its window opens the notice line
// says why, and still says so while the statistics rewrite the status line; neither its start
// nor its end touches the connection, and a lower entry whose window opens meanwhile waits for
// its end. That entry, which runs, then clears the notice.
TEST_F(SkedPanelTest, AnEntryThatCannotRunLeavesAHandMadeConnectionUpAndSaysWhy) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    KiwiContainerControl& p = panel(0);
    p.ClearNotice(PanelNotice::SoundDevice); // these panels have no sound device: that notice aside
    const QString receiver = "127.0.0.1:" + QString::number(fake.port());
    const struct {
        EntryCells cells;
        const char* why;
    } cases[] = {
        {{"fd00::2:8073", "", "12:00:00-12:00:10", "7200", "lsb", "-2700,-300"},
         "URL \"fd00::2:8073\" is not host:port"},
        {{receiver, "", "12:00:00-12:00:10", "7200", "lsb wide", "-2700,-300"},
         "Mode \"lsb wide\" is not a mode (am, amn, lsb, usb, cw, cwn, nbfm, lsn, usn, sam, sal, sau)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(connectByHand(p, "127.0.0.1", fake.port())) << p.LabelStatus->text().toStdString();
        const qsizetype connects = fake.connectionsOf("SND").size();
        SkedWindow w(SkedWindow::linkTo(&p));
        w.Timer1->stop(); // ticks come from the test
        w.appendEntry(c.cells);
        w.appendEntry({receiver, "", "12:00:05-12:00:30", "9410", "usb", "300,2700"});
        w.ListboxSkeds_ContextualMenuAction(kCommandEnable, -1);
        const QString before = panelState(p);

        tickAt(w, "2024-05-06 12:00:00");
        EXPECT_EQ(p.NoticeText(PanelNotice::ScheduleEntry), notStarted(c.why));
        EXPECT_EQ(panelState(p).toStdString(), before.toStdString());
        runFor(1500); // past the next second of the statistics
        EXPECT_TRUE(p.LabelStatus->text().contains("Connected: ")) << p.LabelStatus->text().toStdString();
        EXPECT_EQ(p.NoticeText(PanelNotice::ScheduleEntry), notStarted(c.why));
        EXPECT_EQ(p.LabelNotice->text(), notStarted(c.why));

        tickAt(w, "2024-05-06 12:00:05"); // the lower entry's window opens: it waits
        tickAt(w, "2024-05-06 12:00:11"); // the end of the entry that did not start
        EXPECT_EQ(w.engine.state, 0);
        EXPECT_EQ(panelState(p).toStdString(), before.toStdString());
        EXPECT_TRUE(p.isConnected);
        EXPECT_EQ(fake.connectionsOf("SND").size(), connects);
        EXPECT_EQ(p.NoticeText(PanelNotice::ScheduleEntry), notStarted(c.why));

        tickAt(w, "2024-05-06 12:00:11"); // the lower entry starts, within its window
        EXPECT_EQ(w.engine.state, 1);
        EXPECT_EQ(w.engine.recordingIndex, 1);
        EXPECT_TRUE(p.startRecordingWhenConnected);
        EXPECT_EQ(p.NoticeText(PanelNotice::ScheduleEntry), "");
        EXPECT_EQ(p.LabelNotice->text(), "");
        tickAt(w, "2024-05-06 12:00:31");
        EXPECT_EQ(w.engine.state, 0);
        EXPECT_FALSE(p.isConnected);
    }
}

TEST_F(SkedPanelTest, NewWindowsAreBoundToTheSelectedTabForGood) {
    window().TabPanel1->setCurrentIndex(1);
    ASSERT_TRUE(SkedWindow::NewScheduleWindow());
    ASSERT_TRUE(SkedWindow::NewScheduleWindow());
    window().TabPanel1->setCurrentIndex(0);
    const auto made = windows();
    ASSERT_EQ(made.size(), 2u);
    services.clock.moment = test::utcMoment("2024-05-06 12:00:00");
    for (SkedWindow* w : made) {
        w->Timer1_Action();
        EXPECT_EQ(w->windowTitle(), "Schedules  Disabled 2024-05-06 12:00:00 UTC  state: 0   KiwiSDR: 2");
    }
    made[0]->ListboxSkeds_ContextualMenuAction(kCommandAddEntry, -1);
    EXPECT_EQ(made[0]->rowCount(), 1);
    EXPECT_EQ(made[1]->rowCount(), 0);
}

TEST_F(SkedPanelTest, OpenScheduleMakesAWindowOnlyForAChosenFile) {
    EXPECT_TRUE(SkedWindow::OpenScheduleWindow()); // cancelled
    EXPECT_TRUE(windows().empty());
    ASSERT_FALSE(services.fileDialogs.requests.isEmpty());
    EXPECT_EQ(services.fileDialogs.requests[0].filterOrDefaultName, "Text files (*.txt)");

    const QString path = folders.filePath("schedule.txt");
    writeAll(path, "1\n127.0.0.1:8073;;00:00:00-23:59:59;7200;amn;-2600,2600\n");
    services.fileDialogs.answers = {path};
    window().TabPanel1->setCurrentIndex(3);
    EXPECT_TRUE(SkedWindow::OpenScheduleWindow());
    const auto made = windows();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->rowCount(), 1);
    made[0]->Timer1_Action();
    EXPECT_TRUE(made[0]->windowTitle().endsWith("Disabled 2026-01-01 00:00:00 UTC  state: 0   KiwiSDR: 4"));
    EXPECT_FALSE(panel(3).startRecordingWhenConnected); // nothing starts until enabled
}

TEST_F(SkedPanelTest, MenuCommandsByName) {
    MainMenuBar* mainBar = MainMenuBar::of(&window());
    ASSERT_TRUE(mainBar);
    window().TabPanel1->setCurrentIndex(2);
    EXPECT_TRUE(mainBar->dispatch("FileNewScheduleWindow"));
    ASSERT_EQ(windows().size(), 1u);
    SkedWindow* first = windows()[0];
    MainMenuBar* skedBar = MainMenuBar::of(first);
    ASSERT_TRUE(skedBar);
    EXPECT_EQ(skedBar->item("FileNewScheduleWindow")->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(skedBar->item("FileClose")->shortcut(), QKeySequence("Ctrl+W"));

    // From a schedule window the application's commands still act on the main window's tab.
    window().TabPanel1->setCurrentIndex(1);
    EXPECT_TRUE(skedBar->dispatch("FileNewScheduleWindow"));
    ASSERT_EQ(windows().size(), 2u);
    for (SkedWindow* w : windows()) {
        w->Timer1_Action();
        EXPECT_TRUE(w->windowTitle().endsWith(w == first ? "KiwiSDR: 3" : "KiwiSDR: 2")) << w->windowTitle().toStdString();
    }

    // "Close" and "Save Schedule..." belong to the schedule window: nothing from the main window.
    EXPECT_FALSE(mainBar->item("FileClose")->isEnabled());
    EXPECT_FALSE(mainBar->dispatch("FileClose"));
    EXPECT_FALSE(mainBar->dispatch("FileSaveSchedule"));
    EXPECT_TRUE(services.fileDialogs.requests.isEmpty());
    EXPECT_EQ(windows().size(), 2u);

    EXPECT_TRUE(skedBar->dispatch("FileSaveSchedule")); // cancelled
    ASSERT_EQ(services.fileDialogs.requests.size(), 1);
    EXPECT_TRUE(services.fileDialogs.requests[0].save);
    EXPECT_TRUE(skedBar->dispatch("FileClose"));
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_NE(windows()[0], first);
}

TEST_F(SkedPanelTest, QuitClosesScheduleWindowsBeforeThePanels) {
    SkedWindow::NewScheduleWindow();
    QPointer<SkedWindow> w = windows().at(0);
    w->ListboxSkeds_ContextualMenuAction(kCommandEnable, -1);
    quit();
    ASSERT_FALSE(w.isNull()); // deleted by the event loop, which has ended
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Timer1->isActive());
    delete w.data();
}

class SkedReconnect : public SkedPanelTest {
protected:
    // The selected tab's panel, recording into the test's folder, with Reconnect ticked (or not)
    // and its reconnect after `reconnectMs`; and a window bound to it with an entry on `url`
    // from 12:00:00 to 12:05:00, enabled, its ticks left to the test.
    SkedWindow* windowWithEntry(KiwiContainerControl& p, const QString& url, bool reconnect = true,
                                int reconnectMs = 300) {
        p.recordingPlace.folder = folders.filePath("recordings");
        p.connectionTimings.reconnectMs = reconnectMs;
        p.connectionTimings.reconnectStepMs = 0;
        p.CheckBoxReconnect->setChecked(reconnect);
        const std::vector<SkedWindow*> before = windows();
        EXPECT_TRUE(SkedWindow::NewScheduleWindow());
        SkedWindow* w = nullptr;
        for (SkedWindow* candidate : windows())
            if (std::find(before.begin(), before.end(), candidate) == before.end())
                w = candidate;
        EXPECT_NE(w, nullptr);
        w->Timer1->stop();
        w->appendEntry({url, "", "12:00:00-12:05:00", "9410", "usb", "300,2700"});
        w->ListboxSkeds_ContextualMenuAction(kCommandEnable, -1);
        return w;
    }
    QStringList recordings() const {
        return QDir(folders.filePath("recordings")).entryList(QDir::Files, QDir::Name);
    }
    static QString url(quint16 port) { return "127.0.0.1:" + QString::number(port); }
};

// A receiver that is down when the entry starts is tried again while Reconnect is ticked; the
// entry records once it answers, and again, in a new file, after its connection is lost, up to
// the entry's end.
TEST_F(SkedReconnect, AnEntryRecordsOnceItsReceiverAnswersAndGoesOnAfterALossUntilItsEnd) {
    const quint16 port = freeLoopbackPort();
    KiwiContainerControl& p = panel(0);
    SkedWindow* w = windowWithEntry(p, url(port));
    tickAt(*w, "2024-05-06 12:00:00");
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return p.LabelStatus->text().startsWith("Connecting to"); }, 5000))
            << p.LabelStatus->text().toStdString();
        ASSERT_TRUE(waitFor([&] { return p.LabelStatus->text().startsWith("Cannot connect to " + url(port)); }, 5000))
            << p.LabelStatus->text().toStdString();
        EXPECT_TRUE(p.LabelStatus->text().endsWith(", reconnecting in 0.3 s")) << p.LabelStatus->text().toStdString();
        EXPECT_TRUE(p.startRecordingWhenConnected);
    }
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen(port));
    ASSERT_TRUE(waitFor([&] { return p.IsRecording(); }, 10000)) << p.LabelStatus->text().toStdString();
    tickAt(*w, "2024-05-06 12:01:00");

    fake.closeConnections("SND");
    ASSERT_TRUE(waitFor([&] { return fake.connectionsOf("SND").size() == 2 && p.IsRecording(); }, 10000))
        << p.LabelStatus->text().toStdString();
    EXPECT_EQ(recordings().size(), 2);
    tickAt(*w, "2024-05-06 12:05:01");
    EXPECT_EQ(w->engine.state, 0);
    EXPECT_FALSE(p.IsRecording());
    EXPECT_EQ(p.LabelStatus->text().toStdString(), "Disconnected") << "audio ran again: nothing to tell";
    runFor(800);
    EXPECT_EQ(fake.connectionsOf("SND").size(), 2) << "nothing connects after the end";
}

// At its end, an entry whose connects failed or were refused leaves why on the status line.
TEST_F(SkedReconnect, AnEntrysEndKeepsWhyItsConnectionsFailed) {
    struct Case {
        const char* name;
        std::function<void(fakekiwi::Options&)> receiver; // null: nothing listens
        bool reconnect;
        QString ended; // "%1" is the receiver's host:port
    };
    const std::vector<Case> cases = {
        {"cannot connect, tried again", nullptr, true,
         "Schedule entry ended: Cannot connect to %1: connection refused"},
        {"cannot connect", nullptr, false, "Schedule entry ended: Cannot connect to %1: connection refused"},
        {"full", [](fakekiwi::Options& o) { o.tooBusy = true; }, true,
         "Schedule entry ended: Too many users on Kiwi, disconnecting"},
        {"password", [](fakekiwi::Options& o) { o.badp = 1; }, true,
         "Schedule entry ended: Kiwi needs a password, disconnecting"},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        window().TabPanel1->setCurrentIndex(static_cast<int>(k));
        KiwiContainerControl& p = panel(static_cast<int>(k));
        std::optional<fakekiwi::Server> fake;
        quint16 port = freeLoopbackPort();
        if (c.receiver) {
            fakekiwi::Options options;
            c.receiver(options);
            fake.emplace(options);
            ASSERT_TRUE(fake->listen());
            port = fake->port();
        }
        SkedWindow* w = windowWithEntry(p, url(port), c.reconnect, 60000);
        tickAt(*w, "2024-05-06 12:00:00");
        ASSERT_TRUE(waitFor([&] { return !p.connectionTrouble.isEmpty(); }, 10000))
            << p.LabelStatus->text().toStdString();
        runFor(300);
        tickAt(*w, "2024-05-06 12:05:01");
        EXPECT_EQ(p.LabelStatus->text(), c.ended.arg(url(port)));
        EXPECT_EQ(p.LabelStatus->accessibleDescription(), c.ended.arg(url(port)));
        EXPECT_FALSE(connectPending(p));
        delete w;
    }
}

// The entry's receiver is full and Rollover is ticked: an entry that ends while the rollover step
// waits or connects still says why nothing was recorded; one whose step failed says that.
TEST_F(SkedReconnect, AnEntryEndingDuringARolloverStepKeepsWhy) {
    fakekiwi::Server full;
    full.options().tooBusy = true;
    ASSERT_TRUE(full.listen());
    QTcpServer silent; // takes the connection and never answers the upgrade
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const quint16 down = freeLoopbackPort();
    const QString tooBusy = "Schedule entry ended: Too many users on Kiwi, disconnecting";
    struct Case {
        const char* name;
        QString nextHost; // the rollover list's one entry
        quint16 next;
        std::function<bool(const KiwiContainerControl&)> reached; // when the entry ends
        QString ended;
    };
    const std::vector<Case> cases = {
        {"the step waits", "127.0.0.1", down,
         [](const KiwiContainerControl& p) { return p.IsConnectPending(KiwiContainerControl::PendingConnect::RolloverStep); },
         tooBusy},
        {"the step connects", "127.0.0.1", silent.serverPort(), [&](const KiwiContainerControl&) { return silent.hasPendingConnections(); },
         tooBusy},
        {"the step failed", "127.0.0.1", down,
         [&](const KiwiContainerControl& p) { return p.LabelStatus->text().startsWith("Cannot connect to " + url(down)); },
         "Schedule entry ended: Cannot connect to " + url(down) + ": connection refused"},
        {"the step's host cannot be used", "fd00::2", down,
         [](const KiwiContainerControl& p) { return p.LabelStatus->text().startsWith("Cannot connect: \"fd00::2\""); },
         "Schedule entry ended: Cannot connect: \"fd00::2\" is an IPv6 address: write it in brackets, as [fd00::2]"},
        {"the step's port cannot be used", "127.0.0.1", 0,
         [](const KiwiContainerControl& p) { return p.LabelStatus->text().startsWith("Cannot connect: port 0"); },
         "Schedule entry ended: Cannot connect: port 0 is not between 1 and 65535"},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const int tab = static_cast<int>(k % 4);
        window().TabPanel1->setCurrentIndex(tab);
        KiwiContainerControl& p = panel(tab);
        p.rolloverIndex = 0; // the list from its start, as after a press of Connect
        application->rolloverUrls = {c.nextHost};
        application->rolloverPorts = {c.next};
        p.CheckBoxRollover->setChecked(true);
        SkedWindow* w = windowWithEntry(p, url(full.port()));
        tickAt(*w, "2024-05-06 12:00:00");
        ASSERT_TRUE(waitFor([&] { return c.reached(p); }, 10000)) << p.LabelStatus->text().toStdString();
        tickAt(*w, "2024-05-06 12:05:01");
        EXPECT_EQ(p.LabelStatus->text().toStdString(), c.ended.toStdString());
        EXPECT_EQ(p.LabelStatus->accessibleDescription().toStdString(), c.ended.toStdString());
        EXPECT_FALSE(connectPending(p));
        EXPECT_FALSE(p.IsRecording());
        delete w;
    }
}

// Closing the window of an entry that has not got its receiver yet takes back what the entry
// asked for: its recording and its connects. The user's next Connect records nothing.
TEST_F(SkedReconnect, ClosingTheWindowWithdrawsWhatTheEntryHasNotGotYet) {
    struct Case {
        const char* name;
        bool disabled; // frozen by "Disable schedules" before the close
        bool quit;     // the windows close at quit (closeAll)
    };
    const std::vector<Case> cases = {{"enabled", false, false}, {"frozen", true, false}, {"at quit", false, true}};
    fakekiwi::Server working;
    ASSERT_TRUE(working.listen());
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        KiwiContainerControl& p = panel(0);
        const quint16 down = freeLoopbackPort();
        QPointer<SkedWindow> w = windowWithEntry(p, url(down), true, 400);
        tickAt(*w, "2024-05-06 12:00:00");
        ASSERT_TRUE(waitFor([&] { return p.LabelStatus->text().startsWith("Cannot connect"); }, 5000))
            << p.LabelStatus->text().toStdString();
        ASSERT_TRUE(connectPending(p)) << "a try again waits";
        if (c.disabled)
            w->ListboxSkeds_ContextualMenuAction(kCommandDisable, -1);
        if (c.quit)
            SkedWindow::closeAll();
        else
            w->close();
        EXPECT_FALSE(p.startRecordingWhenConnected);
        EXPECT_FALSE(connectPending(p));
        EXPECT_EQ(p.LabelStatus->text(), "Cannot connect to " + url(down) + ": connection refused");
        runFor(800);
        EXPECT_EQ(p.LabelStatus->text(), "Cannot connect to " + url(down) + ": connection refused")
            << "no try again ran";

        ASSERT_TRUE(connectByHand(p, "127.0.0.1", working.port())) << p.LabelStatus->text().toStdString();
        runFor(300);
        EXPECT_FALSE(p.IsRecording());
        EXPECT_TRUE(recordings().isEmpty());
        p.DisconnectByUser();
        delete w.data();
    }
}

// The entry's receiver was full and the rollover step's connect waits: the close withdraws it
// with the recording the entry armed; nothing connects.
TEST_F(SkedReconnect, ClosingTheWindowWithdrawsTheRolloverStepOfTheEntrysFullReceiver) {
    fakekiwi::Server full, other;
    full.options().tooBusy = true;
    ASSERT_TRUE(full.listen());
    ASSERT_TRUE(other.listen());
    application->rolloverUrls = {"127.0.0.1"};
    application->rolloverPorts = {other.port()};
    KiwiContainerControl& p = panel(0);
    p.CheckBoxRollover->setChecked(true);
    QPointer<SkedWindow> w = windowWithEntry(p, url(full.port()));
    tickAt(*w, "2024-05-06 12:00:00");
    ASSERT_TRUE(waitFor([&] { return p.LabelStatus->text() == "Too many users on Kiwi, disconnecting"; }, 10000))
        << p.LabelStatus->text().toStdString();
    ASSERT_TRUE(connectPending(p)) << "the rollover step waits";
    w->close();
    EXPECT_FALSE(connectPending(p));
    EXPECT_FALSE(p.startRecordingWhenConnected);
    runFor(2000);
    EXPECT_TRUE(other.connectionsOf("SND").isEmpty());
    EXPECT_FALSE(p.isConnected);
    delete w.data();
}

// The close leaves alone what runs: the entry's connection and recording, and the reconnect of
// that connection once lost, which records on; the entry's first connect is withdrawn only
// while it is still pending.
TEST_F(SkedReconnect, ClosingTheWindowLeavesARunningRecordingAndWithdrawsAPendingFirstConnect) {
    fakekiwi::Server fake;
    ASSERT_TRUE(fake.listen());
    KiwiContainerControl& p = panel(0);
    {
        QPointer<SkedWindow> w = windowWithEntry(p, url(fake.port()));
        tickAt(*w, "2024-05-06 12:00:00");
        ASSERT_TRUE(connectPending(p));
        w->close();
        EXPECT_FALSE(connectPending(p));
        EXPECT_FALSE(p.startRecordingWhenConnected);
        delete w.data();
    }
    QPointer<SkedWindow> w = windowWithEntry(p, url(fake.port()), true, 1500);
    tickAt(*w, "2024-05-06 12:00:00");
    ASSERT_TRUE(waitFor([&] { return p.IsRecording(); }, 10000)) << p.LabelStatus->text().toStdString();
    w->close();
    runFor(500);
    EXPECT_TRUE(p.IsRecording());
    EXPECT_TRUE(p.isConnected);

    // A second entry, its connection lost while the reconnect waits: the close leaves the
    // reconnect, and the recording goes on in a new file.
    delete w.data();
    w = windowWithEntry(p, url(fake.port()), true, 1500);
    tickAt(*w, "2024-05-06 12:00:00");
    ASSERT_TRUE(waitFor([&] { return p.IsRecording() && fake.connectionsOf("SND").size() == 2; }, 10000))
        << p.LabelStatus->text().toStdString();
    fake.closeConnections("SND");
    ASSERT_TRUE(
        waitFor([&] { return p.IsConnectPending(KiwiContainerControl::PendingConnect::TryAgain); }, 5000))
        << p.LabelStatus->text().toStdString();
    w->close();
    EXPECT_TRUE(connectPending(p));
    ASSERT_TRUE(waitFor([&] { return fake.connectionsOf("SND").size() == 3 && p.IsRecording(); }, 10000))
        << p.LabelStatus->text().toStdString();
    EXPECT_EQ(recordings().size(), 3);
    p.DisconnectByUser();
    delete w.data();
}

} // namespace
} // namespace vp::test
