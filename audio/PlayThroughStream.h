#pragma once
// A panel's play-through: its sound played a second time, on the default output device, mono
// at 12,000 samples per second, whatever the receiver's rate.
//
// Made when the panel's Play-thru box is ticked: the stream opens (an open that fails is only
// logged; every block is then refused) and starts with the first block it takes, and again
// whenever a block finds it not running. A refused block and a failed start are reported as
// "Failed to play audio!" and "Audio Error: <code>"; the panel's other outputs go on either way.
// The stream stops and closes when the object goes.

#include "platform/sound/PlayThroughOutput.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

namespace vp {

class PlayThroughStream {
public:
    static constexpr double kSampleRate = 12000.0;
    using Report = std::function<void(const QString&)>;

    // Opens `output` (the program's default output when null); failures go to `report`.
    explicit PlayThroughStream(Report report, std::unique_ptr<sound::PlayThroughOutput> output = nullptr);
    ~PlayThroughStream();
    PlayThroughStream(const PlayThroughStream&) = delete;
    PlayThroughStream& operator=(const PlayThroughStream&) = delete;

    // One sound block (whole 16-bit little-endian samples; a spare odd byte is left out).
    void Feed(QByteArrayView samples);
    int Stop();
    int Close();

    // What the open returned (0 when the stream is open).
    int openResult() const { return openResult_; }

private:
    Report report_;
    std::unique_ptr<sound::PlayThroughOutput> output_;
    int openResult_ = 0;
};

} // namespace vp
