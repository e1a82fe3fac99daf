#include "platform/sound/SyslogBuffer.h"

#include "platform/sound/SoundText.h"

#include <algorithm>
#include <cstring>

namespace vp::sound {

SyslogBuffer::SyslogBuffer(size_t limit) : limit_(std::max(limit, kTruncatedLine.size() * 4)) {}

void SyslogBuffer::addLine(std::string_view text) {
    std::string line = utf8Sanitized(text);
    // One line never takes more than half the buffer.
    line.resize(utf8PrefixLength(line, limit_ / 2 - 1));
    line.push_back('\n');

    std::lock_guard lock(mutex_);
    makeRoom(line.size());
    text_ += line;
}

void SyslogBuffer::makeRoom(size_t incoming) {
    if (text_.size() + incoming <= limit_)
        return;
    // Drop whole lines from the front until three quarters of the bound are free for the
    // marker and what comes next, so trimming happens seldom.
    const size_t keep = limit_ / 4;
    size_t cut = text_.size() > keep ? text_.size() - keep : 0;
    const size_t lineEnd = text_.find('\n', cut == 0 ? 0 : cut - 1);
    cut = lineEnd == std::string::npos ? text_.size() : lineEnd + 1;
    text_.erase(0, cut);
    if (text_.compare(0, kTruncatedLine.size(), kTruncatedLine) != 0)
        text_.insert(0, kTruncatedLine);
}

size_t SyslogBuffer::take(uint8_t* buffer, size_t capacity) {
    if (capacity == 0)
        return 0;
    std::lock_guard lock(mutex_);
    const size_t n = utf8PrefixLength(text_, capacity - 1);
    std::memcpy(buffer, text_.data(), n);
    buffer[n] = 0;
    text_.erase(0, n);
    return n;
}

size_t SyslogBuffer::pending() const {
    std::lock_guard lock(mutex_);
    return text_.size();
}

} // namespace vp::sound
