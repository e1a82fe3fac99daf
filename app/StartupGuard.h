#pragma once
// Failures never cross the event loop: each start-up step and each event is run inside a
// guard that reports the failure on stderr in one line and lets the program go on.

#include <QApplication>
#include <cstdio>
#include <exception>
#include <utility>

namespace vp {

template <class F> bool guardedStep(const char* what, F&& step) {
    try {
        std::forward<F>(step)();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velmora Pro: %s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "Velmora Pro: %s failed\n", what);
    }
    return false;
}

// The application class of the program: every event is delivered inside a guard.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace vp
