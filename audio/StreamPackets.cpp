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
        const double leadBefore = largestLead();
        const double due = restart(now);
        owe(due - next, now, leadBefore);
        return due;
    }
    if (now > next)
        owe(now - next, now, largestLead());
    return noteDue(std::max(next, now), now);
}

double StreamPacing::restart(double now) {
    anchored_ = true;
    leadCount_ = 0;
    leadNext_ = 0;
    return noteDue(now + kHoldBack, now);
}

double StreamPacing::largestLead() const {
    if (leadCount_ == 0)
        return kHoldBack;
    return *std::ranges::max_element(std::span(leads_).first(leadCount_));
}

void StreamPacing::owe(double more, double now, double leadBefore) {
    // The lead the stream had before the first late packet is the one a backlog is brought back
    // to: the hold-back, or less or more while the lasting trim is still learning the receiver's
    // clock.
    if (debt_ <= 0)
        backlogLead_ = leadBefore;
    debt_ += more;
    debtWindow_ = kLeadWindow;
    owedAt_ = now;
}

double StreamPacing::noteDue(double due, double now) {
    lastDue_ = due;
    leads_[leadNext_] = due - now;
    leadNext_ = (leadNext_ + 1) % kLeadWindow;
    leadCount_ = std::min(leadCount_ + 1, kLeadWindow);
    const auto leads = std::span(leads_).first(leadCount_);
    const double largest = *std::ranges::max_element(leads);
    const double limit = kMaxTrim * period_;
    // What the lead holds beyond what it was before the late packets, up to what they moved the
    // times on by: a backlog.
    const double backlog = debt_ > 0 ? std::clamp(largest - backlogLead_, 0.0, debt_) : 0.0;
    if (backlog > limit) {
        // The trim steers the lead as the stream would have it without the backlog, so that the
        // stream is back at its place once the backlog is made up; the lasting trim learns no
        // more than a clock difference. On top, the next packet is due sooner by as much as makes
        // the backlog up, but no sooner than half a period after this one. The leads noted so far
        // count from the times so drawn back.
        const double error = largest - backlog - kHoldBack;
        lastingTrim_ = std::clamp(lastingTrim_ + error * kLastingGain, -limit, limit);
        const double steady = std::clamp(error * kGain + lastingTrim_, -limit, limit);
        const double pull = std::min(backlog, period_ / 2 - steady);
        for (double& lead : leads)
            lead -= pull;
        debt_ -= pull;
        trim_ = steady + pull;
        return due;
    }
    // The lead shows no backlog (the trim takes what is left). The packets queued with the late
    // ones waited on the way as long as they did, and show less of the backlog than later ones
    // will: only packets queued since count. When kLeadWindow of them have shown none, nothing
    // more is owed: the times moved on because the stream stopped, or the receiver's clock is
    // slow.
    if (debt_ > 0 && now > owedAt_ && --debtWindow_ == 0)
        debt_ = 0.0;
    const double error = largest - kHoldBack;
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
