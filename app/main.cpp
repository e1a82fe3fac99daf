// Velmora Pro: listens to several KiwiSDR receivers at once.
#include "app/App.h"
#include "app/StartupGuard.h"
#include "mainwindow/Window2.h"
#include "platform/ReadPacing.h"
#include "platform/sound/KiwiSupport.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (how a session or a closed terminal ends a program) take the same
// quit path as the Quit command: the preferences are written (a failure is told on standard
// error alone, as nobody may be there to answer a message box).
void routeTerminationSignals(QObject* context) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        vp::app().requestQuit(0, vp::App::QuitBy::Signal);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// The receivers' sockets are read in batches, one every this many milliseconds
// (VELMORA_READ_PACING_MS, 0 to 200, 0 = each as it comes). 100 ms: with 24 receivers the
// program is woken about ten times a second for their frames instead of about a thousand, the
// waterfall on screen still moves ten times a second, and the sound is a second behind anyway.
// Nothing else waits for it: input, accessibility and timers are served as they come.
std::chrono::milliseconds readPacingInterval() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(vp::ReadPacing::kIntervalVariable, &ok);
    return std::chrono::milliseconds(ok ? std::clamp(ms, 0, vp::ReadPacing::kLongestIntervalMs) : 100);
}

} // namespace

int main(int argc, char** argv) {
    vp::GuardedApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Pro"));
    QCoreApplication::setApplicationVersion(vp::App::ShortVersion());
    QCoreApplication::setOrganizationDomain(vp::App::BundleIdentifier());
    // Only the program's own quit path ends the run (it writes the preferences first).
    QApplication::setQuitOnLastWindowClosed(false);

    vp::App app;
    routeTerminationSignals(&app);
    vp::ReadPacing::instance().setInterval(readPacingInterval());
    QTimer::singleShot(0, &app, [&app] { app.Event_Open(); });
    const int exitCode = QApplication::exec();

    delete vp::Window2::existing();
    vp::kiwiSupport().Shutdown();
    return exitCode;
}
