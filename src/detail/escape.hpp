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

inline EscapeStep escape_step(std::string_view s, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return {1, true, false, c};
    if (c < 0x80) return {1, false, false, c};
    const auto at = [&](std::size_t k) -> unsigned {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    const auto trail = [](unsigned b) { return (b & 0xC0u) == 0x80u; };
    if (c >= 0xC2 && c <= 0xDF && trail(at(1))) {
        const unsigned cp = ((c & 0x1Fu) << 6) | (at(1) & 0x3Fu);
        return {2, cp < 0xA0, true, cp};
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned b1 = at(1);
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (b1 >= lo && b1 <= hi && trail(at(2))) {
            const unsigned cp = ((c & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (at(2) & 0x3Fu);
            return {3, cp == 0x2028 || cp == 0x2029, true, cp};
        }
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned b1 = at(1);
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        if (b1 >= lo && b1 <= hi && trail(at(2)) && trail(at(3))) return {4, false, false, 0};
    }
    return {1, true, false, c};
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
