#include "audio/StreamPackets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace vp {

void StreamPacing::setRate(double samplesPerSecond) {
    const double rate =
        samplesPerSecond >= 1000 && samplesPerSecond <= 400000 ? samplesPerSecond : kNominalRate;
    if (512.0 / rate != period_) {
        period_ = 512.0 / rate;
        lastingTrim_ = 0.0;
    }
}

double StreamPacing::dueFor(double now) {
    const double next = lastDue_ + period_ - trim_;
    if (!anchored_)
        return restart(now);
    // Come more than a hold-back after its time (the stream stopped, the program stalled, or
    // the network held the frames back): a new timeline, measured afresh. What it moved the
    // times on by is owed to a backlog, should one follow.
    if (now - next > kHoldBack) {
        const double due = restart(now);
        owe(due - next);
        return due;
    }
    if (now > next)
        owe(now - next);
    return noteDue(std::max(next, now), now);
}

double StreamPacing::restart(double now) {
    anchored_ = true;
    leadCount_ = 0;
    leadNext_ = 0;
    catchingUp_ = false;
    return noteDue(now + kHoldBack, now);
}

void StreamPacing::owe(double more) {
    debt_ += more;
    debtWindow_ = kLeadWindow;
}

double StreamPacing::noteDue(double due, double now) {
    lastDue_ = due;
    leads_[leadNext_] = due - now;
    leadNext_ = (leadNext_ + 1) % kLeadWindow;
    leadCount_ = std::min(leadCount_ + 1, kLeadWindow);
    const auto leads = std::span(leads_).first(leadCount_);
    const double error = *std::ranges::max_element(leads) - kHoldBack;
    const double limit = kMaxTrim * period_;
    if (debt_ > 0 && error > (catchingUp_ ? limit : kCatchUpFrom)) {
        // A backlog: the next packet is due sooner by as much as brings the lead back to the
        // hold-back, but no sooner than half a period after this one, and the times are drawn
        // back no further than they were moved on. The leads noted so far count from the times
        // so drawn back. The lasting trim holds: a backlog is no clock difference.
        const double pull = std::min({error, debt_, period_ / 2 - lastingTrim_});
        for (double& lead : leads)
            lead -= pull;
        debt_ -= pull;
        catchingUp_ = debt_ > 0;
        trim_ = lastingTrim_ + pull;
        return due;
    }
    if (catchingUp_ || (debt_ > 0 && --debtWindow_ == 0)) {
        // The lead is back at the hold-back (the trim takes what is left), or no backlog
        // followed the late packets: nothing more is owed.
        debt_ = 0.0;
        catchingUp_ = false;
    }
    lastingTrim_ = std::clamp(lastingTrim_ + error * kLastingGain, -limit, limit);
    trim_ = std::clamp(error * kGain + lastingTrim_, -limit, limit);
    return due;
}

double StreamPacing::sendTime(double due) const {
    return std::max(due, lastSent_ + period_ / 2);
}

void StreamPackets::start() {
    streamingDataMB = QByteArray(kPacketBytes, '\0');
    streamingDataMBCurrentLength = 0;
    streamingSequenceLSB = 0;
    streamingSequenceMSB = 0;
}

void StreamPackets::stop() {
    streamingDataMB = QByteArray();
    streamingDataMBCurrentLength = 0;
    streamingSequenceLSB = 0;
    streamingSequenceMSB = 0;
    streamingDataMBsReadyToSend.clear();
    dueTimes_.clear();
    pacing = StreamPacing();
}

void StreamPackets::append(int64_t count, QByteArrayView samples, double now) {
    int64_t bytes = 2 * std::clamp<int64_t>(count, 0, samples.size() / 2);
    if (bytes == 0)
        return;
    if (streamingDataMB.size() != kPacketBytes) { // never started: begin a packet anyway
        streamingDataMB = QByteArray(kPacketBytes, '\0');
        streamingDataMBCurrentLength = 0;
    }
    const char* from = samples.data();
    while (bytes > 0) {
        const int64_t n = std::min(bytes, kSampleBytes - streamingDataMBCurrentLength);
        std::memcpy(streamingDataMB.data() + streamingDataMBCurrentLength, from, static_cast<size_t>(n));
        streamingDataMBCurrentLength += n;
        from += n;
        bytes -= n;
        if (streamingDataMBCurrentLength >= kSampleBytes)
            closePacket(now);
    }
}

void StreamPackets::closePacket(double now) {
    char* p = streamingDataMB.data();
    // A reused block still holds its last packet: every byte past the samples is written.
    p[1026] = 0;
    p[1027] = 0;
    p[1024] = static_cast<char>(streamingSequenceLSB & 0xFF);
    p[1025] = static_cast<char>(streamingSequenceMSB & 0xFF);
    if (++streamingSequenceLSB == 256) {
        streamingSequenceLSB = 0;
        if (++streamingSequenceMSB == 256)
            streamingSequenceMSB = 0;
    }
    streamingDataMBsReadyToSend.push_back(std::move(streamingDataMB));
    dueTimes_.push_back(pacing.dueFor(now));
    if (streamingDataMBsReadyToSend.size() >= kQueueBound ||
        dueTimes_.front() - now > StreamPacing::kFarAhead)
        reanchor(now);
    if (!streamingDataMBsUsed.empty()) {
        streamingDataMB = std::move(streamingDataMBsUsed.front());
        streamingDataMBsUsed.pop_front();
    } else {
        streamingDataMB = QByteArray(kPacketBytes, '\0');
    }
    streamingDataMBCurrentLength = 0;
}

void StreamPackets::reanchor(double now) {
    // The newest packet is due a hold-back from now, as at a start; the ones before it stay
    // as far as they fit between now and then, a period apart. The rest are dropped.
    const double newest = pacing.restart(now);
    const double period = pacing.period();
    const size_t keep =
        std::min(dueTimes_.size(), static_cast<size_t>(std::floor(StreamPacing::kHoldBack / period)) + 1);
    while (dueTimes_.size() > keep) {
        streamingDataMBsUsed.push_back(std::move(streamingDataMBsReadyToSend.front()));
        streamingDataMBsReadyToSend.pop_front();
        dueTimes_.pop_front();
        ++droppedPackets;
    }
    for (size_t i = 0; i < keep; ++i)
        dueTimes_[keep - 1 - i] = newest - static_cast<double>(i) * period;
    ++reanchors;
}

std::optional<double> StreamPackets::nextSendTime() const {
    if (dueTimes_.empty())
        return std::nullopt;
    return pacing.sendTime(dueTimes_.front());
}

bool StreamPackets::sendDue(double now, const std::function<void(const QByteArray&)>& send) {
    const std::optional<double> at = nextSendTime();
    if (!at || now < *at)
        return false;
    QByteArray packet = std::move(streamingDataMBsReadyToSend.front());
    streamingDataMBsReadyToSend.pop_front();
    dueTimes_.pop_front();
    pacing.sent(now);
    send(packet);
    streamingDataMBsUsed.push_back(std::move(packet));
    return true;
}

} // namespace vp
