// Velmora Pro: listens to several KiwiSDR receivers at once.
#include "app/App.h"
#include "app/StartupGuard.h"
#include "mainwindow/Window2.h"
#include "platform/DisplayInput.h"
#include "platform/LoopPacing.h"
#include "platform/sound/KiwiSupport.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (how a session or a closed terminal ends a program) take the same
// quit path as the Quit command: the preferences are written.
void routeTerminationSignals(QObject* context) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        vp::app().requestQuit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// The event loop starts a new pass at most this often once it is woken within half of it time
// after time (VELMORA_LOOP_PACING_MS, 0 to 200, 0 = unpaced). Where the user's input ends a
// pause at once (windows on an X server), 100 ms: one receiver wakes the program about a third
// as often as unpaced and 24 cost markedly less than at 40 ms, the waterfall on screen still
// moves ten times a second, and the sound is a second behind anyway. Elsewhere a click could
// wait out a whole pause, so 40 ms.
std::chrono::milliseconds loopPacingInterval(bool inputEndsPauses) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VELMORA_LOOP_PACING_MS", &ok);
    if (ok)
        return std::chrono::milliseconds(std::clamp(ms, 0, 200));
    return std::chrono::milliseconds(inputEndsPauses ? 100 : 40);
}

} // namespace

int main(int argc, char** argv) {
    std::optional<vp::LoopPacing::OwnDispatcher> ownDispatcher(std::in_place);
    vp::GuardedApplication application(argc, argv);
    ownDispatcher.reset();
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Pro"));
    QCoreApplication::setApplicationVersion(vp::App::ShortVersion());
    QCoreApplication::setOrganizationDomain(vp::App::BundleIdentifier());
    // Only the program's own quit path ends the run (it writes the preferences first).
    QApplication::setQuitOnLastWindowClosed(false);

    vp::App app;
    routeTerminationSignals(&app);
    const int input = vp::displayInputDescriptor();
    vp::LoopPacing pacing(loopPacingInterval(input >= 0));
    pacing.wakeOnInput(input);
    QTimer::singleShot(0, &app, [&app] { app.Event_Open(); });
    const int exitCode = QApplication::exec();

    delete vp::Window2::existing();
    vp::kiwiSupport().Shutdown();
    return exitCode;
}
