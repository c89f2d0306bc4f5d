#pragma once
// UTF-8 checking and repair shared by the HTML and HTTP layers: page text entering the parser and
// response bodies are always valid UTF-8, every invalid byte sequence replaced by U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvane::detail {

/// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are invalid
/// (overlong forms, surrogates and code points above U+10FFFF count as invalid).
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const std::size_t left = s.size() - i;
    const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

/// Offset of the first invalid byte, or npos when the whole text is valid UTF-8.
inline std::size_t utf8_first_invalid(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Fast path over ASCII.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

/// The text with each maximal invalid subpart replaced by U+FFFD (one per invalid byte, as the
/// decoders of the web platform do for bytes that begin no valid sequence).
inline std::string utf8_repair(std::string_view s) {
    std::size_t bad = utf8_first_invalid(s);
    if (bad == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size() + 16);
    out.append(s.substr(0, bad));
    std::size_t i = bad;
    while (i < s.size()) {
        const std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace halvane::detail
