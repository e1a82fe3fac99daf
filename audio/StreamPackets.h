#pragma once
// The UDP audio stream's packets: the samples of every sound block, cut every 512 samples into
// 1028-byte packets (1024 bytes of samples exactly as the block holds them, a 16-bit
// little-endian sequence number, two zero bytes), queued until their time to leave.
//
// Sent packets' blocks go to a pool and are reused as later open packets. The queue holds
// fewer than kQueueBound packets: when it reaches the bound, the pacing takes up the present
// again (see StreamPacing) and the packets that no longer fit are dropped, oldest first; the
// gap shows in the sequence numbers the receiving program sees.
//
// Times are seconds on any steady clock the caller chooses (the link's own, or a test's).

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>

namespace vp {

// When each packet of the stream leaves. The event loop reads a receiver's socket in batches,
// so a panel gets its sound frames two or three at a time; a listening program should still get
// one packet every 512/rate s.
//
// Each packet gets a due time as it is queued: a period after the one before. The first packet,
// and one that comes more than a hold-back after its due time (the stream stopped, the program
// stalled, or the network held the frames back), starts the times afresh: it is due a hold-back
// after it arrived. A packet that comes less late is due at once, and the times after it move on
// by as much. The hold-back is kept against the packets that arrive soonest after the receiver
// made them: the largest lead (due time less arrival time) of the last kLeadWindow packets is
// steered towards kHoldBack by making the period a little shorter or longer (at most kMaxTrim of
// it). Part of that trim follows the lead at once; the rest, the lasting trim, builds up slowly
// while the lead stays off and then holds, so a receiver whose clock is off its stated rate by
// less than kMaxTrim neither fills the queue nor empties it, and keeps the whole hold-back (a
// 1.5 % offset takes about 65 ms of lead before the lasting trim has it). A later packet of a
// batch waits less, by the time it spent on the way beyond the soonest. Two packets never leave
// less than half a period apart: after a stall of the sender the queue catches up at twice the
// pace.
//
// After a network hiccup the frames the receiver made meanwhile come at once, late: the times
// moved on, and the packets after them have a lead beyond what it was before, by as much. That
// backlog is not a clock difference: while the lead is more than kMaxTrim of a period beyond its
// level before the late packets, each next packet is due as much sooner as makes that excess
// up, but no sooner than half a period after the one before, and the times are drawn back no
// further than late packets moved them on. Meanwhile the trim steers the lead as the stream
// would have it without the backlog, so the lasting trim learns only a clock difference. The
// packets that came with the late ones waited on the way and show less of the backlog than the
// ones read after them: the catch-up goes on until the times are drawn back by as much as they
// moved on, or kLeadWindow packets read since the late ones have shown no backlog. So the
// backlog leaves at up to twice the pace, none dropped, and every packet is back at its place in
// the stream about the hiccup's length after the burst, however short the hiccup. A stream that
// stopped and starts again brings no backlog: its lead stays at the hold-back, and what was owed
// lapses kLeadWindow packets later.
//
// Packets that come faster than the trimmed period allows (the stated rate is wrong, or not
// stated yet) pile up. When the queue reaches its bound, or its oldest packet is due more than
// kFarAhead from now, the pacing takes up the present again: the newest packet is due a
// hold-back from now, as at a start, the packets before it stay, a period apart, as far as they
// fit between now and then, and the older ones are dropped. So the stream never stops while
// packets come; a stream within kMaxTrim of its stated rate never gets there, nor does the
// backlog of a hiccup shorter than the queue holds (less what is already queued). A longer one
// loses its oldest packets that way, and the rest of it catches up as above.
class StreamPacing {
public:
    static constexpr double kHoldBack = 0.17; // s: covers arrival jitter up to about 150 ms
    static constexpr size_t kLeadWindow = 32; // packets: about 1.4 s at 12000 samples/s
    static constexpr double kGain = 0.01;     // trim per packet, per second of lead error
    static constexpr double kMaxTrim = 0.02;  // of a period, either way
    // The lasting trim's growth per packet, per second of lead error: slow beside kGain, so the
    // lead settles without overshooting.
    static constexpr double kLastingGain = kGain * kGain / 4;
    static constexpr double kNominalRate = 12000;
    static constexpr double kFarAhead = 2 * kHoldBack; // s: an oldest packet due later re-anchors

    // Samples per second of the stream; a rate outside 1000..400000 reads as 12000. A new rate
    // forgets the lasting trim.
    void setRate(double samplesPerSecond);
    double period() const { return period_; }
    // The due time of a packet queued at `now`.
    double dueFor(double now);
    // When a packet due at `due` may leave, given the last send.
    double sendTime(double due) const;
    void sent(double now) { lastSent_ = now; }
    // How much sooner than a whole period the next packet is due (negative: later).
    double trim() const { return trim_; }
    // Starts the times afresh: the packet queued at `now` is due a hold-back later (returned).
    // The lasting trim is kept: the receiver's clock is still the same; so is what late packets
    // moved the times on by, should a backlog follow.
    double restart(double now);

private:
    double noteDue(double due, double now);
    double largestLead() const;
    void owe(double more, double now, double leadBefore);

    double period_ = 512.0 / kNominalRate;
    bool anchored_ = false;
    double lastDue_ = 0.0;
    double lastSent_ = -std::numeric_limits<double>::infinity();
    double trim_ = 0.0;
    double lastingTrim_ = 0.0;
    std::array<double, kLeadWindow> leads_{};
    size_t leadCount_ = 0;
    size_t leadNext_ = 0;
    // How far the times were moved on by packets that came late, not yet made up by a
    // catch-up; when the last of them was queued; how many packets queued after it may still
    // show no backlog before the rest lapses.
    double debt_ = 0.0;
    double backlogLead_ = kHoldBack; // the largest lead before the late packets
    double owedAt_ = 0.0;
    size_t debtWindow_ = 0;
};

class StreamPackets {
public:
    static constexpr int64_t kPacketBytes = 1028;
    static constexpr int64_t kSampleBytes = 1024; // 512 samples
    static constexpr size_t kQueueBound = 256;    // about 11 s at 12000 samples/s

    // A new empty open packet and the sequence back to 0; queue, pool and pacing are kept.
    void start();
    // The stream ends: no open packet, the sequence back to 0, the queue emptied and the
    // pacing as new (the pool and the counts are kept).
    void stop();
    // Appends the first `count` 16-bit samples of `samples` (no more than it holds), queueing
    // each packet that fills with its due time (`now` is when the block arrived).
    void append(int64_t count, QByteArrayView samples, double now);
    // When the oldest queued packet may leave; none while the queue is empty.
    std::optional<double> nextSendTime() const;
    // Hands the oldest queued packet to `send` if its time has come by `now`, then pools its
    // block; returns whether one was sent. At most one per call: the next one is due at least
    // half a period later.
    bool sendDue(double now, const std::function<void(const QByteArray&)>& send);

    // The open packet (1028 bytes once started), its fill level in bytes (even, 0..1022
    // between calls), the next packet's sequence number as two bytes, the queue and the pool.
    QByteArray streamingDataMB;
    int64_t streamingDataMBCurrentLength = 0;
    int64_t streamingSequenceLSB = 0;
    int64_t streamingSequenceMSB = 0;
    std::deque<QByteArray> streamingDataMBsReadyToSend;
    std::deque<QByteArray> streamingDataMBsUsed;
    // Since the panel was made: packets dropped, and how often the pacing took up the present.
    uint64_t droppedPackets = 0;
    uint64_t reanchors = 0;
    StreamPacing pacing;

private:
    void closePacket(double now);
    void reanchor(double now);
    std::deque<double> dueTimes_; // one for each packet of streamingDataMBsReadyToSend
};

} // namespace vp
