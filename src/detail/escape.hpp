#pragma once
// The one escaping of texts bound for a terminal, a log file or an error message: everything that a
// terminal or a log viewer acts on instead of showing is written as a visible escape, so a caller's
// or a page's text can neither cut a message short, nor end a line, nor drive the terminal.
//
//   C0 controls and DEL        \n, \r, \t, else \x00 ... \x1f, \x7f
//   C1 controls (U+0080-009F)  \u0080 ... \u009f  (NEL, CSI: some terminals obey them)
//   U+2028, U+2029             \u2028, \u2029     (line breaks to many log viewers)
//   a byte of no valid UTF-8   \x80 ... \xff      (a lone 0x9b is CSI to an 8-bit terminal)
//
// Every other byte, the backslash included, is kept, so the result is valid UTF-8 and a text with
// nothing to escape comes back byte for byte.

#include "detail/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace halvane::detail {

/// How the unit at s[i] is written: `length` bytes kept as they are, or escaped (`escape`, a code
/// point for the \u form, or a single byte for the \x forms).
struct EscapeStep {
    std::size_t length;
    bool escape;
    bool code_point;  // the \uXXXX form of `value`; else the byte form
    unsigned value;
};

// Which bytes form a valid sequence is utf8_step's to say; only a sequence that may be one to escape
// is decoded here.
inline EscapeStep escape_step(std::string_view s, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return {1, true, false, c};
    if (c < 0x80) return {1, false, false, c};
    const Utf8Step step = utf8_step(s, i);
    if (!step.valid) return {1, true, false, c};
    const auto at = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(s[i + k]) & 0x3Fu; };
    if (step.length == 2) {
        const unsigned cp = ((c & 0x1Fu) << 6) | at(1);
        return {2, cp < 0xA0, true, cp};
    }
    if (step.length == 3) {
        const unsigned cp = ((c & 0x0Fu) << 12) | (at(1) << 6) | at(2);
        return {3, cp == 0x2028 || cp == 0x2029, true, cp};
    }
    return {step.length, false, false, 0};
}

/// Whether escape_text would change the text.
inline bool needs_escape(std::string_view s) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < s.size();) {
        // Eight printable ASCII bytes at a time: none below 0x20, none from 0x80, none DEL. A borrow
        // only comes from a byte below 0x20, which is flagged itself, so nothing is missed.
        if (i + 8 <= s.size()) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            const std::uint64_t del = w ^ (0x7F * ones);
            if (((w | (w - 0x20 * ones) | ((del - ones) & ~del)) & high) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f) {  // the common case: printable ASCII
            ++i;
            continue;
        }
        const EscapeStep step = escape_step(s, i);
        if (step.escape) return true;
        i += step.length;
    }
    return false;
}

inline void append_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const EscapeStep step = escape_step(s, i);
        if (!step.escape) {
            out.append(s.data() + i, step.length);
        } else if (step.code_point) {
            const unsigned v = step.value;
            const char form[] = {'\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
            out.append(form, sizeof form);
        } else if (step.value == '\n') {
            out += "\\n";
        } else if (step.value == '\r') {
            out += "\\r";
        } else if (step.value == '\t') {
            out += "\\t";
        } else {
            const char form[] = {'\\', 'x', kHex[(step.value >> 4) & 15], kHex[step.value & 15]};
            out.append(form, sizeof form);
        }
        i += step.length;
    }
}

/// The text with every unit of the table above escaped.
inline std::string escape_text(std::string_view s) {
    std::string out;
    append_escaped(out, s);
    return out;
}

/// A message as the error classes keep it in what(): the text with the escapes above, so a caller's
/// or a page's text inside it is kept whole, on one line.
inline std::string message_text(std::string_view message) {
    return needs_escape(message) ? escape_text(message) : std::string(message);
}

}  // namespace halvane::detail
