#include "audio/PlayThroughStream.h"

#include <utility>

namespace vp {

PlayThroughStream::PlayThroughStream(Report report, Report notice, std::unique_ptr<sound::PlayThroughOutput> output)
    : report_(std::move(report)), notice_(std::move(notice)),
      output_(output ? std::move(output) : sound::makePlayThroughOutput()) {
    // Silence while nothing is queued (no underflow); not started until the first block.
    open();
    tellProblem();
}

void PlayThroughStream::open() {
    openedAt_ = clock_();
    openResult_ = output_->openDefault(1, kSampleRate);
}

PlayThroughStream::~PlayThroughStream() {
    output_->stop();
    output_->close();
}

void PlayThroughStream::Feed(QByteArrayView samples, double rate) {
    if (openResult_ != 0 && clock_() - openedAt_ >= kReopenEvery)
        open(); // the sound server back, a device plugged in
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    if (!output_->addAudio(bytes, static_cast<size_t>(samples.size() / 2), rate))
        report_(QStringLiteral("Failed to play audio!"));
    // Started whether the block fit or not: a stream that does not run drains nothing, so its
    // queue, once full, would refuse every block from then on. (The output spaces its own
    // attempts to start again.)
    if (openResult_ == 0 && output_->isActive() != 1) {
        const int code = output_->start();
        if (code != 0)
            report_(QStringLiteral("Audio Error: ") + QString::number(code));
    }
    tellProblem();
}

int PlayThroughStream::Stop() {
    return output_->stop();
}

int PlayThroughStream::Close() {
    return output_->close();
}

void PlayThroughStream::tellProblem() {
    std::string problem = output_->problem();
    if (problem == told_)
        return;
    told_ = std::move(problem);
    if (notice_)
        notice_(QString::fromStdString(told_));
}

} // namespace vp
