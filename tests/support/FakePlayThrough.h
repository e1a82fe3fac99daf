#pragma once
// A play-through output for tests: scripted results, every call recorded. Installed as the
// factory of new outputs by ScopedFakePlayThrough, which keeps every output it made.

#include "platform/sound/PlayThroughOutput.h"

#include <QByteArray>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

namespace vp::test {

class FakePlayThrough final : public sound::PlayThroughOutput {
public:
    struct Script {
        int openResult = 0;
        bool accept = true; // addAudio's answer
        int startResult = 0;
        bool startMakesActive = true;
        std::string problem; // problem()'s answer
    };
    explicit FakePlayThrough(const Script& script, QStringList* log) : script_(script), log_(log) {}
    ~FakePlayThrough() override { *log_ << "~"; }

    int openDefault(int channels, double rate) override {
        *log_ << QString("open(%1,%2)").arg(channels).arg(rate);
        return script_.openResult;
    }
    bool addAudio(const uint8_t* samples, size_t count, double rate) override {
        *log_ << QString("add(%1,%2)").arg(count).arg(rate);
        if (script_.accept && count > 0)
            queued.append(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(2 * count));
        return script_.accept;
    }
    int isActive() override { return active ? 1 : 0; }
    int start() override {
        *log_ << "start";
        active = script_.startResult == 0 && script_.startMakesActive;
        return script_.startResult;
    }
    int stop() override {
        *log_ << "stop";
        active = false;
        return 0;
    }
    int close() override {
        *log_ << "close";
        active = false;
        return 0;
    }

    std::string problem() const override { return script_.problem; }

    bool active = false;
    QByteArray queued;
    Script& script() { return script_; } // changes the answers from now on

private:
    Script script_;
    QStringList* log_;
};

class ScopedFakePlayThrough {
public:
    ScopedFakePlayThrough()
        : previous_(sound::installPlayThroughFactory([this] {
              auto output = std::make_unique<FakePlayThrough>(script, &calls);
              made.push_back(output.get());
              return output;
          })) {}
    ~ScopedFakePlayThrough() { sound::installPlayThroughFactory(std::move(previous_)); }

    FakePlayThrough::Script script; // for the outputs made from now on
    QStringList calls;              // of every output, in order
    std::vector<FakePlayThrough*> made;

private:
    sound::PlayThroughFactory previous_;
};

} // namespace vp::test
