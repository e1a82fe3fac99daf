#pragma once
// Deferred calls: run a function once, later, on the event-loop thread. Every deferred call of
// the program goes through deferCall, so tests can see the delays asked for and run the calls
// without waiting (ScriptedDeferredCalls).

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace vp {

class DeferredCalls {
public:
    virtual ~DeferredCalls() = default;
    // Runs `call` after `milliseconds`, unless `context` was destroyed before.
    virtual void callLater(QObject* context, int milliseconds, std::function<void()> call) = 0;
};

void deferCall(QObject* context, int milliseconds, std::function<void()> call);

// Replaces the scheduler (nullptr restores the timer-based one); returns the previous one.
std::unique_ptr<DeferredCalls> installDeferredCalls(std::unique_ptr<DeferredCalls> scheduler);

// For tests: records the calls and runs them when asked, in the order they were requested.
class ScriptedDeferredCalls final : public DeferredCalls {
public:
    struct Pending {
        QPointer<QObject> context;
        bool hasContext;
        int milliseconds;
        std::function<void()> call;
    };
    std::vector<Pending> pending;
    std::vector<int> requestedDelays; // every delay ever requested

    void callLater(QObject* context, int milliseconds, std::function<void()> call) override;
    // Runs the calls pending now (not those they request in turn); returns how many ran.
    int runPending();
};

// Installs a ScriptedDeferredCalls for the lifetime of the object.
class ScopedScriptedDeferredCalls {
public:
    ScopedScriptedDeferredCalls();
    ~ScopedScriptedDeferredCalls();
    ScriptedDeferredCalls& calls;

private:
    std::unique_ptr<DeferredCalls> previous_;
};

} // namespace vp
