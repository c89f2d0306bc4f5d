#pragma once
// UTF-8 checking, reading and repair: which bytes form a valid sequence and which code point it
// holds (the escaping of messages, the text forms and the markup scanner read their characters
// here), and the repair shared by the HTML and HTTP layers: page text entering the parser and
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

/// The code point of the valid sequence of `length` bytes at s[i], as utf8_step measured it.
inline char32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t length) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (length == 1) return c;
    char32_t cp = length == 2 ? (c & 0x1FU) : length == 3 ? (c & 0x0FU) : (c & 0x07U);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3FU);
    return cp;
}

/// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are invalid
/// (overlong forms, surrogates and code points above U+10FFFF count as invalid).
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const Utf8Step step = utf8_step(s, i);
    return step.valid ? step.length : 0;
}

/// Whether the eight bytes at s[i] are all there and all ASCII (and none of them NUL when those stop
/// the walk): a word the walks below step over whole, as repair leaves it as it is. The choice is
/// made once per walk, so that each walk's loop tests only what it needs.
template <bool stop_at_nul>
[[gnu::always_inline]] inline bool utf8_plain_word(std::string_view s, std::size_t i) {
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    if (i + 8 > s.size()) return false;
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if ((w & high) != 0) return false;
    if constexpr (!stop_at_nul) return true;
    return ((w - ones) & ~w & high) == 0;  // no zero byte
}

template <bool stop_at_nul>
inline std::size_t utf8_first_invalid_in(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (utf8_plain_word<stop_at_nul>(s, i)) {
            i += 8;
            continue;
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

/// Offset of the first byte that repair would change (an invalid byte, or a NUL byte when those are
/// replaced), or npos when there is none.
inline std::size_t utf8_first_invalid(std::string_view s, NulBytes nul = NulBytes::keep) {
    return nul == NulBytes::replace ? utf8_first_invalid_in<true>(s) : utf8_first_invalid_in<false>(s);
}

template <bool stop_at_nul, class Keep, class Replace>
inline void utf8_each_part_in(std::string_view s, std::size_t from, Keep&& keep, Replace&& replace) {
    std::size_t run = from;  // start of the stretch being kept
    std::size_t i = from;
    while (i < s.size()) {
        if (utf8_plain_word<stop_at_nul>(s, i)) {
            i += 8;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t bad = 0;  // length of a subpart to replace at i
        if (c < 0x80) {
            if (c != 0 || !stop_at_nul) {
                ++i;
                continue;
            }
            bad = 1;
        } else {
            const Utf8Step step = utf8_step(s, i);
            if (step.valid) {
                i += step.length;
                continue;
            }
            bad = step.length;
        }
        if (i > run) keep(run, i - run);
        replace();
        i += bad;
        run = i;
    }
    if (s.size() > run) keep(run, s.size() - run);
}

/// Walks the text from `from` (where a subpart to replace, or the end, begins) and calls keep(at, n)
/// for each stretch that repair copies as it is and replace() for each subpart it makes U+FFFD, in
/// order: the one walk behind measuring and repairing.
template <class Keep, class Replace>
inline void utf8_each_part(std::string_view s, std::size_t from, NulBytes nul, Keep&& keep, Replace&& replace) {
    if (nul == NulBytes::replace)
        utf8_each_part_in<true>(s, from, keep, replace);
    else
        utf8_each_part_in<false>(s, from, keep, replace);
}

/// What repair makes of a text: the offset of the first byte it changes (npos: none, the text is
/// copied as it is) and the size of its output, found in one pass that builds nothing.
struct Utf8Repair {
    std::size_t first_change;
    std::size_t size;
};

inline Utf8Repair utf8_measure_repair(std::string_view s, NulBytes nul = NulBytes::keep) {
    const std::size_t first = utf8_first_invalid(s, nul);
    if (first == std::string_view::npos) return {first, s.size()};
    std::size_t size = first;
    utf8_each_part(
        s, first, nul, [&](std::size_t, std::size_t n) { size += n; }, [&] { size += 3; });
    return {first, size};
}

/// The text with each maximal invalid subpart replaced by one U+FFFD (`E2 82` at the end gives one;
/// `C0 AF`, whose lead byte begins no sequence, gives two), and NUL bytes too when asked. `measured` is
/// utf8_measure_repair's account of the same text and options: the output is allocated once, at its
/// size, whatever share of the bytes is invalid.
inline std::string utf8_repair(std::string_view s, const Utf8Repair& measured, NulBytes nul = NulBytes::keep) {
    if (measured.first_change == std::string_view::npos) return std::string(s);
    std::string out(measured.size, '\0');
    char* at = out.data();
    std::memcpy(at, s.data(), measured.first_change);
    at += measured.first_change;
    utf8_each_part(
        s, measured.first_change, nul,
        [&](std::size_t from, std::size_t n) {
            std::memcpy(at, s.data() + from, n);
            at += n;
        },
        [&] {
            std::memcpy(at, "\xEF\xBF\xBD", 3);
            at += 3;
        });
    return out;
}

inline std::string utf8_repair(std::string_view s, NulBytes nul = NulBytes::keep) {
    return utf8_repair(s, utf8_measure_repair(s, nul), nul);
}

}  // namespace halvane::detail
