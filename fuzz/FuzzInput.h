#pragma once
// Reads a fuzz input as a little program: numbers and choices taken from its front, byte runs
// from what follows. Past the end every read gives zero, false or nothing, so any input is a
// whole program.

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vp::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    size_t remaining() const { return size_ - at_; }

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool choice() { return (byte() & 1) != 0; }

    // A number in [low, high] made of as few bytes as the span needs.
    int64_t number(int64_t low, int64_t high) {
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
        uint64_t value = 0;
        for (uint64_t left = span; left != 0 && !empty(); left >>= 8)
            value = (value << 8) | byte();
        if (span != UINT64_MAX)
            value %= span + 1;
        return static_cast<int64_t>(static_cast<uint64_t>(low) + value);
    }

    // The next n bytes (fewer at the end).
    QByteArrayView bytes(size_t n) {
        n = std::min(n, remaining());
        const QByteArrayView view(reinterpret_cast<const char*>(data_ + at_), static_cast<qsizetype>(n));
        at_ += n;
        return view;
    }
    QByteArrayView rest() { return bytes(remaining()); }

    // A run of bytes up to the next byte `end` (which is consumed), or to the end of the input.
    QByteArrayView until(char end) {
        size_t n = 0;
        while (at_ + n < size_ && data_[at_ + n] != static_cast<uint8_t>(end))
            ++n;
        const QByteArrayView view = bytes(n);
        if (!empty())
            ++at_;
        return view;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace vp::fuzz
