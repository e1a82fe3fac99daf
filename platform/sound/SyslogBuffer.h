#pragma once
// The sound layer's log text: a thread-safe, bounded buffer of UTF-8 lines that the log
// window drains piece by piece. When the bound is reached the oldest lines go and the text
// starts with "[log truncated]".

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vp::sound {

class SyslogBuffer {
public:
    static constexpr size_t kDefaultLimit = 4u << 20;
    static constexpr std::string_view kTruncatedLine = "[log truncated]\n";

    explicit SyslogBuffer(size_t limit = kDefaultLimit);

    // Appends one line; "\n" is added, invalid UTF-8 and NUL bytes become '?'.
    void addLine(std::string_view text);

    // Moves the oldest waiting text into buffer: at most capacity - 1 bytes, never part of a
    // character, then a NUL. Returns the number of text bytes written. capacity >= 1.
    size_t take(uint8_t* buffer, size_t capacity);

    size_t pending() const;
    size_t limit() const { return limit_; }

private:
    void makeRoom(size_t incoming);

    mutable std::mutex mutex_;
    const size_t limit_;
    std::string text_;
};

} // namespace vp::sound
