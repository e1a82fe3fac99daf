#include "audio/PlayThroughStream.h"

#include <utility>

namespace vp {

PlayThroughStream::PlayThroughStream(Report report, std::unique_ptr<sound::PlayThroughOutput> output)
    : report_(std::move(report)), output_(output ? std::move(output) : sound::makePlayThroughOutput()) {
    // Silence while nothing is queued (no underflow); not started until the first block.
    openResult_ = output_->openDefault(1, kSampleRate);
}

PlayThroughStream::~PlayThroughStream() {
    output_->stop();
    output_->close();
}

void PlayThroughStream::Feed(QByteArrayView samples) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    if (!output_->addAudio(bytes, static_cast<size_t>(samples.size() / 2))) {
        report_(QStringLiteral("Failed to play audio!"));
        return;
    }
    if (output_->isActive() != 1) {
        const int code = output_->start();
        if (code != 0)
            report_(QStringLiteral("Audio Error: ") + QString::number(code));
    }
}

int PlayThroughStream::Stop() {
    return output_->stop();
}

int PlayThroughStream::Close() {
    return output_->close();
}

} // namespace vp
