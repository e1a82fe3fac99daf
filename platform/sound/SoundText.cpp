/*
 * Checks and cuts UTF-8 text, formats sample rates, and builds the unique device names.
 * utf8CharLength judges one character at a time. utf8Sanitized uses it to replace bad bytes with
 * '?', and utf8PrefixLength with cutTo trims text on character boundaries. uniqueDeviceNames
 * chains these, then adds host-API and number suffixes until every name differs.
 */
#include "platform/sound/SoundText.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace vp::sound {
namespace {

// Length of the well-formed UTF-8 character starting at text[i], or 0 when there is none.
size_t utf8CharLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    // A NUL counts as no character, so sanitizing turns it into '?'.
    if (b0 == 0)
        return 0;
    if (b0 < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so they fall through to the final
    // else and are rejected.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0; // no overlong forms
        if (b0 == 0xED)
            high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        // F4 with a second byte of at most 8F keeps the code point at or below U+10FFFF.
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A character that the end of the text cuts off is invalid.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::string cutTo(std::string_view text, size_t maxBytes) {
    return std::string(text.substr(0, utf8PrefixLength(text, maxBytes)));
}

} // namespace

std::string rateText(double rate) {
    char text[64];
    // Whole values below 1e15 print without decimals (12000 gives "12000"); anything else gets
    // three (12001.1354 gives "12001.135").
    if (std::isfinite(rate) && std::floor(rate) == rate && std::fabs(rate) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", rate);
    else
        std::snprintf(text, sizeof text, "%.3f", rate);
    return text;
}

std::string unplayableRateText(double rate) {
    // The negated comparison also catches NaN, which yields empty text like 0 or less does.
    if (!(rate > 0) || (rate >= kMinPlayableRate && rate <= kMaxPlayableRate))
        return {};
    return "sound at " + rateText(rate) + "/s is not played (rates " + std::to_string(kMinPlayableRate) + " to " +
           std::to_string(kMaxPlayableRate) + " are)";
}

std::string utf8Sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8CharLength(text, i);
        if (length == 0) {
            out.push_back('?');
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

size_t utf8PrefixLength(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text.size();
    size_t n = maxBytes;
    // Steps back over continuation bytes so the cut lands on a character start; text[n] is in
    // range because the size exceeds maxBytes. With maxBytes 5 and a two-byte character at bytes 4
    // and 5, n ends at 4.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

std::vector<std::string> uniqueDeviceNames(const std::vector<DeviceNameSource>& devices, size_t maxBytes) {
    std::vector<std::string> base;
    base.reserve(devices.size());
    for (const auto& device : devices)
        base.push_back(cutTo(utf8Sanitized(device.name), maxBytes));

    std::map<std::string, int> uses;
    for (const auto& name : base)
        ++uses[name];

    std::vector<std::string> names;
    names.reserve(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        // A name used once keeps its cut base. A shared one gets the host-API suffix, and its base
        // is cut further so the whole still fits maxBytes.
        if (uses[base[i]] < 2) {
            names.push_back(base[i]);
            continue;
        }
        const std::string suffix = " [" + utf8Sanitized(devices[i].hostApi) + "]";
        names.push_back(cutTo(base[i], maxBytes > suffix.size() ? maxBytes - suffix.size() : 0) + suffix);
    }

    // Same name on the same host API (or cut to the same text): number the later ones.
    std::map<std::string, int> seen;
    // Seeding every final name at 0 lets the first holder count 1 and keep it, and makes a
    // numbered candidate that equals another device's name get skipped.
    for (const auto& name : names)
        seen[name] = 0;
    for (auto& name : names) {
        const int n = ++seen[name];
        if (n < 2)
            continue;
        // Numbering starts at the occurrence count, so the third "X [ALSA]" tries " #3" first and
        // moves up until a free candidate is found.
        for (int k = n;; ++k) {
            const std::string suffix = " #" + std::to_string(k);
            std::string candidate =
                cutTo(name, maxBytes > suffix.size() ? maxBytes - suffix.size() : 0) + suffix;
            if (!seen.count(candidate)) {
                seen[candidate] = 1;
                name = std::move(candidate);
                break;
            }
        }
    }
    return names;
}

} // namespace vp::sound
