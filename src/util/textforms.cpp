/*
 * Turns strings, numbers, flags and lists into text forms, and trims or collapses white space. The
 * list and pair forms share join_bracketed and put their elements through repr or repr_str; repr
 * in turn picks the form by the type a scalar holds. format_grouped takes its digits from
 * format_fixed and then only inserts commas. The white-space functions step through UTF-8
 * characters, with shortcuts for plain ASCII.
 */
#include "halvane/util/textforms.hpp"

#include "detail/escape.hpp"
#include "detail/rounding.hpp"
#include "detail/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace halvane::util {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

void append_control(std::string& out, unsigned char c) {
    switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += fmt::format("\\x{:02x}", c);
    }
}

}  // namespace

std::string repr_str(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Single quotes unless the text holds a single quote and no double one, so it's goes into
    // double quotes and needs no escape. With both kinds present, the single quotes inside get a
    // backslash.
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(quote);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == quote) {
            out.push_back('\\');
            out.push_back(ch);
        } else if (is_control(c)) {
            append_control(out, c);
        } else {
            // Bytes from 0x80 up land here unchanged, so UTF-8 characters stay whole.
            out.push_back(ch);
        }
    }
    out.push_back(quote);
    return out;
}

bool has_controls(std::string_view text) noexcept { return detail::needs_escape(text); }

std::string escape_controls(std::string_view text) { return detail::escape_text(text); }

std::string format_float(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // -0.0 == 0.0 holds, so only the sign bit tells the two apart.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]XX
    char buf[64];
    // A double needs at most 17 significant digits to round-trip, so the longest text is 24
    // characters, such as -2.2250738585072014e-308, and the buffer holds it.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const auto e_pos = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    const auto exp_text = sci.substr(e_pos + 1);
    // from_chars accepts a minus sign but no plus, so a leading plus is skipped.
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                    exponent);

    std::string out = negative ? "-" : "";
    // Magnitudes from 1e-4 up to, but not including, 1e16 are written positionally. Outside that
    // range 1e16 gives 1e+16, and 0.000015, with digits 15 and exponent -5, gives 1.5e-05.
    if (exponent < -4 || exponent >= 16) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out += fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out;
    }
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        // 0.00123 has digits 123 and exponent -3, so point is -2 and two zeros go before the
        // digits.
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        // 1500 has digits 15 and point 4: two zeros fill up to the point, and the .0 keeps a whole
        // double distinct from an integer's text.
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

std::string_view format_bool(bool value) { return value ? kTrue : kFalse; }

std::string repr(const ReprScalar& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return std::string(kNone); }
        std::string operator()(bool b) const { return std::string(format_bool(b)); }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return format_float(d); }
        std::string operator()(const std::string& s) const { return repr_str(s); }
    };
    return std::visit(Visitor{}, value);
}

namespace {
// An empty range gives []. The separator goes before each item but the first, so none trails.
template <class Range, class Fn>
std::string join_bracketed(const Range& items, Fn&& item_form) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        out += item_form(item);
    }
    out += "]";
    return out;
}
}  // namespace

std::string repr_list(const std::vector<std::string>& items) {
    return join_bracketed(items, [](const std::string& s) { return repr_str(s); });
}

std::string repr_list(std::initializer_list<std::string_view> items) {
    return join_bracketed(items, [](std::string_view s) { return repr_str(s); });
}

std::string repr_list(const std::vector<ReprScalar>& items) {
    return join_bracketed(items, [](const ReprScalar& v) { return repr(v); });
}

std::string repr_pairs(const std::vector<std::pair<std::string, ReprScalar>>& pairs) {
    return join_bracketed(pairs, [](const std::pair<std::string, ReprScalar>& p) {
        std::string out = "(";
        out += repr_str(p.first);
        out += ", ";
        out += repr(p.second);
        out += ")";
        return out;
    });
}

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // printf's conversion is exact on the binary value, ties to even, but it rounds in the caller's
    // mode: pinned to nearest, so the digits are the same in every mode.
    const halvane::detail::RoundToNearest nearest;
    const int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, value);
    return out;
}

// Groups only the digit run at the start, after an optional sign; the rest, such as a fraction, is
// copied as it is. -1234567.8912 gives -1,234,567.8912, and text without leading digits comes back
// unchanged.
std::string group_thousands(std::string_view text) {
    std::size_t start = (!text.empty() && (text.front() == '-' || text.front() == '+')) ? 1 : 0;
    std::size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::string out(text.substr(0, start));
    const std::size_t len = end - start;
    for (std::size_t i = 0; i < len; ++i) {
        // A comma goes where the digits left are a multiple of three: of 7 digits, before index 1
        // (6 left) and index 4 (3 left).
        if (i > 0 && (len - i) % 3 == 0) out.push_back(',');
        out.push_back(text[start + i]);
    }
    out.append(text.substr(end));
    return out;
}

std::string format_grouped(double value, int decimals) {
    if (!std::isfinite(value)) return format_fixed(value, decimals);
    return group_thousands(format_fixed(value, decimals));
}

// --- White space ------------------------------------------------------------------------------------

namespace {

// Must match the part of is_space below 0x80: the ASCII shortcuts in strip and collapse_space
// agree with the decoding paths only while the two tests do.
bool is_ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

// Decodes one UTF-8 character. Page text is valid UTF-8, but strip and collapse_space also take
// text from elsewhere: a byte that begins no valid sequence reads as U+FFFD, one byte long.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    len = halvane::detail::utf8_sequence_length(s, i);
    if (len == 0) {
        len = 1;
        return U'\uFFFD';
    }
    return halvane::detail::utf8_code_point(s, i, len);
}

// Length of the white space at the start of s[i..].
std::size_t space_at(std::string_view s, std::size_t i) {
    std::size_t len = 0;
    const char32_t c = decode_at(s, i, len);
    return is_space(c) ? len : 0;
}

// Length of the white space that ends at s[..end).
std::size_t space_before(std::string_view s, std::size_t end) {
    // Needs end above 0. Steps back over continuation bytes to a possible first byte, at most four
    // bytes from the end, the longest UTF-8 sequence.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t len = 0;
    const char32_t c = decode_at(s, start, len);
    // The character must reach exactly to end. For the bytes C2 A0 80 the walk stops at C2, which
    // decodes to a two-byte no-break space, but the stray 80 lies after it, so the result is 0.
    return start + len == end && is_space(c) ? len : 0;
}

}  // namespace

// U+200B, the zero width space, lies just past the 0x200A bound and does not count.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view strip(std::string_view text) {
    // Most text begins and ends with an ASCII character that is no space: nothing to decode.
    const auto edge = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x80 && !is_ascii_space(c);
    };
    if (text.empty() || (edge(text.front()) && edge(text.back()))) return text;
    std::size_t b = 0;
    while (b < text.size()) {
        const std::size_t n = space_at(text, b);
        if (n == 0) break;
        b += n;
    }
    std::size_t e = text.size();
    while (e > b) {
        const std::size_t n = space_before(text, e);
        if (n == 0) break;
        e -= n;
    }
    return text.substr(b, e - b);
}

std::string collapse_space(std::string_view text) {
    const std::string_view s = strip(text);
    std::string out;
    // Enough for the whole result: a run of white space, at least one byte, shrinks to one blank,
    // and all else is copied.
    out.reserve(s.size());
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII only: every byte is one character. The runs between white space go over whole.
        const auto space = [](char c) { return is_ascii_space(static_cast<unsigned char>(c)); };
        auto at = s.begin();
        while (at != s.end()) {
            const auto run_end = std::find_if(at, s.end(), space);
            out.append(at, run_end);
            // strip left no white space at the end, so the last word ends the loop here, and each
            // blank added has text after it.
            if (run_end == s.end()) break;
            out += ' ';
            at = std::find_if_not(run_end, s.end(), space);
        }
        return out;
    }
    std::size_t i = 0;
    bool in_space = false;
    while (i < s.size()) {
        const std::size_t n = space_at(s, i);
        if (n > 0) {
            if (!in_space) out += ' ';
            in_space = true;
            i += n;
        } else {
            in_space = false;
            std::size_t len = 0;
            // Only len is wanted. The source bytes are copied, so a malformed byte passes through
            // instead of turning into U+FFFD.
            decode_at(s, i, len);
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace halvane::util
