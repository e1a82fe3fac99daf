/*
 * Sends every deferred call through one scheduler that can be swapped. By default it is a QTimer
 * single shot tied to the context object. Tests put in a ScriptedDeferredCalls, which queues the
 * calls and runs them on demand, and ScopedScriptedDeferredCalls puts the previous scheduler back
 * when it is destroyed.
 */
#include "platform/Deferred.h"

#include <QTimer>

namespace vp {
namespace {

class TimerDeferredCalls final : public DeferredCalls {
public:
    void callLater(QObject* context, int milliseconds, std::function<void()> call) override {
        QTimer::singleShot(milliseconds, context, std::move(call));
    }
};

// Created on first use; the reference is returned so that installDeferredCalls can swap the owned
// pointer in place.
std::unique_ptr<DeferredCalls>& slot() {
    static std::unique_ptr<DeferredCalls> scheduler = std::make_unique<TimerDeferredCalls>();
    return scheduler;
}

} // namespace

void deferCall(QObject* context, int milliseconds, std::function<void()> call) {
    slot()->callLater(context, milliseconds, std::move(call));
}

std::unique_ptr<DeferredCalls> installDeferredCalls(std::unique_ptr<DeferredCalls> scheduler) {
    if (!scheduler)
        scheduler = std::make_unique<TimerDeferredCalls>();
    // After the swap, scheduler holds the old one, which goes back to the caller.
    std::swap(slot(), scheduler);
    return scheduler;
}

void ScriptedDeferredCalls::callLater(QObject* context, int milliseconds, std::function<void()> call) {
    requestedDelays.push_back(milliseconds);
    // hasContext separates a call with no context, which always runs, from one whose context was
    // later destroyed, which the QPointer then shows as null.
    pending.push_back({context, context != nullptr, milliseconds, std::move(call)});
}

int ScriptedDeferredCalls::runPending() {
    std::vector<Pending> now;
    // Calls that these calls request land in the fresh pending list and wait for the next
    // runPending.
    now.swap(pending);
    int ran = 0;
    for (auto& p : now) {
        if (!p.hasContext || p.context) {
            p.call();
            ++ran;
        }
    }
    return ran;
}

// calls is declared before previous_, so it is bound first; the slot's unique_ptr then owns that
// object.
ScopedScriptedDeferredCalls::ScopedScriptedDeferredCalls()
    : calls(*new ScriptedDeferredCalls),
      previous_(installDeferredCalls(std::unique_ptr<DeferredCalls>(&calls))) {}

ScopedScriptedDeferredCalls::~ScopedScriptedDeferredCalls() {
    // The scripted scheduler that comes back is discarded here, which deletes the object calls
    // refers to.
    installDeferredCalls(std::move(previous_));
}

} // namespace vp
