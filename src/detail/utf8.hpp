#pragma once
// UTF-8 checking and repair shared by the HTML and HTTP layers: page text entering the parser and
// response bodies are always valid UTF-8, each maximal invalid subpart replaced by one U+FFFD (the
// rule of the web platform's decoders). Page text also loses its NUL bytes to U+FFFD, as in a
// browser: the parser would read one as the end of the text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace halvane::detail {

/// What repair does with NUL bytes (valid UTF-8): keep them, or make each one U+FFFD.
enum class NulBytes { keep, replace };

/// One step of decoding at s[i]: the length of the valid sequence there, or, when the bytes are
/// invalid, the length of the maximal subpart (the longest start of a valid sequence; at least 1).
struct Utf8Step {
    std::size_t length;
    bool valid;
};

inline Utf8Step utf8_step(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {1, true};
    std::size_t trail = 0;
    unsigned char lo = 0x80;  // range of the second byte; later ones are always 80..BF
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        trail = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        trail = 2;
        if (c == 0xE0) lo = 0xA0;       // overlong below
        if (c == 0xED) hi = 0x9F;       // surrogates above
    } else if (c >= 0xF0 && c <= 0xF4) {
        trail = 3;
        if (c == 0xF0) lo = 0x90;       // overlong below
        if (c == 0xF4) hi = 0x8F;       // beyond U+10FFFF above
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k <= trail; ++k) {
        if (i + k >= s.size()) return {k, false};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) return {k, false};
        lo = 0x80;
        hi = 0xBF;
    }
    return {trail + 1, true};
}

/// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are invalid
/// (overlong forms, surrogates and code points above U+10FFFF count as invalid).
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const Utf8Step step = utf8_step(s, i);
    return step.valid ? step.length : 0;
}

/// Offset of the first byte that repair would change (an invalid byte, or a NUL byte when those are
/// replaced), or npos when there is none.
inline std::size_t utf8_first_invalid(std::string_view s, NulBytes nul = NulBytes::keep) {
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const bool stop_at_nul = nul == NulBytes::replace;
    std::size_t i = 0;
    while (i < s.size()) {
        // Eight ASCII bytes at a time (none of them NUL when those stop the scan).
        if (i + 8 <= s.size()) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if ((w & high) == 0 && (!stop_at_nul || ((w - ones) & ~w & high) == 0)) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == 0 && stop_at_nul) return i;
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(s, i);
        if (!step.valid) return i;
        i += step.length;
    }
    return std::string_view::npos;
}

/// The text with each maximal invalid subpart replaced by one U+FFFD (`E2 82` at the end gives one;
/// `C0 AF`, whose lead byte begins no sequence, gives two), and NUL bytes too when asked.
inline std::string utf8_repair(std::string_view s, NulBytes nul = NulBytes::keep) {
    std::size_t bad = utf8_first_invalid(s, nul);
    if (bad == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size() + 16);
    std::size_t i = 0;  // start of the text not yet copied
    while (bad != std::string_view::npos) {
        out.append(s.substr(i, bad - i));
        out.append("\xEF\xBF\xBD");
        i = bad + (s[bad] == '\0' ? 1 : utf8_step(s, bad).length);
        const std::size_t next = utf8_first_invalid(s.substr(i), nul);
        bad = next == std::string_view::npos ? next : i + next;
    }
    out.append(s.substr(i));
    return out;
}

}  // namespace halvane::detail
