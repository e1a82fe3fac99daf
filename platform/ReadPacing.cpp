#include "platform/ReadPacing.h"

#include <QtGlobal>
#include <algorithm>

namespace vp {

ReadPacing& ReadPacing::instance() {
    static ReadPacing* pacing = new ReadPacing; // lives as long as the program's thread
    return *pacing;
}

ReadPacing::ReadPacing(QObject* parent) : QObject(parent) {
    // The program sets its interval at start; a test run may ask for pacing this way too.
    bool set = false;
    const int ms = qEnvironmentVariableIntValue(kIntervalVariable, &set);
    if (set)
        interval_ = std::chrono::milliseconds(std::clamp(ms, 0, kLongestIntervalMs));
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, &ReadPacing::beat);
}

void ReadPacing::setInterval(std::chrono::milliseconds interval) {
    interval_ = std::max(interval, std::chrono::milliseconds::zero());
    if (active())
        timer_.setInterval(interval_);
    else if (!held_.empty())
        timer_.setInterval(0); // the held readers are read at once and then listen again
}

void ReadPacing::hold(PacedReader* reader) {
    if (!reader || holds(reader))
        return;
    held_.push_back(reader);
    if (!timer_.isActive()) {
        timer_.setInterval(active() ? interval_ : std::chrono::milliseconds::zero());
        timer_.start();
    }
}

void ReadPacing::release(PacedReader* reader) {
    held_.erase(std::remove(held_.begin(), held_.end(), reader), held_.end());
    for (std::vector<PacedReader*>* readers : beating_)
        std::replace(readers->begin(), readers->end(), reader, static_cast<PacedReader*>(nullptr));
    if (held_.empty() && beating_.empty())
        timer_.stop();
}

bool ReadPacing::holds(const PacedReader* reader) const {
    if (std::find(held_.begin(), held_.end(), reader) != held_.end())
        return true;
    for (const std::vector<PacedReader*>* readers : beating_)
        if (std::find(readers->begin(), readers->end(), reader) != readers->end())
            return true;
    return false;
}

void ReadPacing::beat() {
    ++beats_;
    std::vector<PacedReader*> readers;
    readers.swap(held_);
    beating_.push_back(&readers);
    // Readers' handlers may release any reader (a lost connection ends its partner); a released
    // one is struck from the list and never called.
    for (size_t i = 0; i < readers.size(); ++i) {
        PacedReader* reader = readers[i];
        if (!reader)
            continue;
        readers[i] = nullptr;
        if (reader->readAtBeat() && std::find(held_.begin(), held_.end(), reader) == held_.end())
            held_.push_back(reader);
    }
    beating_.pop_back();
    if (held_.empty() && beating_.empty())
        timer_.stop();
    else if (!active())
        timer_.setInterval(0);
}

} // namespace vp
