#pragma once
// A panel's play-through: its sound played a second time, on the default output device, mono,
// at the pitch it has at the receiver's rate (the output converts each block from that rate to
// the device's; it opens at 12,000 samples per second, or at the device's own rate).
//
// Made when the panel's Play-thru box is ticked: the stream opens and starts with the first
// block, and again whenever a block finds it not running, taken or refused (a stream that does
// not run drains nothing: its full queue would refuse every block for good). An output that did
// not open is opened again by a block, at most once a second. A refused block and a failed
// start are reported as "Failed to play audio!" and "Audio Error: <code>" (to the log window);
// what keeps the stream from playing (a failed open, a failed start, refused blocks) is told to
// `notice` once when it begins, and again (empty) when it is over. The panel's other outputs go
// on either way. The stream stops and closes when the object goes.

#include "platform/sound/PlayThroughOutput.h"

#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vp {

class PlayThroughStream {
public:
    static constexpr double kSampleRate = 12000.0;
    using Report = std::function<void(const QString&)>;

    // Opens `output` (the program's default output when null); failures of blocks go to
    // `report`, what keeps the stream from playing to `notice`.
    PlayThroughStream(Report report, Report notice, std::unique_ptr<sound::PlayThroughOutput> output = nullptr);
    ~PlayThroughStream();
    PlayThroughStream(const PlayThroughStream&) = delete;
    PlayThroughStream& operator=(const PlayThroughStream&) = delete;

    // One sound block (whole 16-bit little-endian samples; a spare odd byte is left out) of
    // sound at `rate` samples per second.
    void Feed(QByteArrayView samples, double rate);
    int Stop();
    int Close();

    // What the open returned (0 when the stream is open).
    int openResult() const { return openResult_; }

    // Tests: the clock that spaces the attempts to open again.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }
    static constexpr std::chrono::seconds kReopenEvery{1};

private:
    void open();
    void tellProblem();

    Report report_;
    Report notice_;
    std::unique_ptr<sound::PlayThroughOutput> output_;
    int openResult_ = 0;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point openedAt_; // the last attempt to open
    std::string told_; // the problem last told to notice_
};

} // namespace vp
