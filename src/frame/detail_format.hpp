/*
 * Turns numbers and wall-clock times into text appended to a caller's string, leaving what it
 * already holds untouched. Floats go through std::to_chars in scientific form, whose digits and
 * exponent are then laid out again as plain or exponent text. Integer padding is shared by the
 * float exponents and the date fields.
 */
#pragma once
// Allocation-free text forms for the writers: shortest round-trip floats (the same text as
// util::format_float) and calendar date-times, appended to a buffer.

#include "frame/detail_time.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace halvane::frame::detail {

inline void append_digits(std::string& out, std::int64_t v, int width) {
    char buf[24];
    int n = 0;
    const bool neg = v < 0;
    // Adding 1 before negating keeps the lowest int64 from overflowing; the 1 is put back in
    // unsigned arithmetic.
    std::uint64_t u = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) out.push_back('-');
    // The width counts digits without the sign, so -5 at width 2 gives "-05"; longer numbers are
    // not cut.
    for (int k = n; k < width; ++k) out.push_back('0');
    while (n) out.push_back(buf[--n]);
}

/// Shortest round-trip digits; exponent form below 1e-4 and from 1e16 on (5.0, 0.1, 1e-05, 1.5e+16).
inline void append_float(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[24];
    int nd = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[nd++] = *p;
        ++p;
    }
    ++p;  // 'e'
    // to_chars puts a sign after the 'e' even for positive exponents, so one character is skipped
    // either way.
    const bool eneg = *p == '-';
    ++p;
    int exponent = 0;
    while (p < end) exponent = exponent * 10 + (*p++ - '0');
    if (eneg) exponent = -exponent;
    if (exponent < -4 || exponent >= 16) {
        out.push_back(digits[0]);
        if (nd > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<std::size_t>(nd - 1));
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        append_digits(out, exponent < 0 ? -exponent : exponent, 2);
        return;
    }
    // The number of digits before the decimal point: 1500 has digits "15" and exponent 3, so point
    // is 4 and two zeros follow, "1500.0"; 0.00012 has point -3, giving three zeros after "0.".
    const int point = exponent + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, static_cast<std::size_t>(nd));
    } else if (point >= nd) {
        out.append(digits, static_cast<std::size_t>(nd));
        out.append(static_cast<std::size_t>(point - nd), '0');
        out += ".0";
    } else {
        out.append(digits, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits + point, static_cast<std::size_t>(nd - point));
    }
}

/// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" of a wall-clock time.
inline void append_wall(std::string& out, const Civil& c, bool with_time) {
    // Fields are not range-checked; a year above 9999 widens the text.
    append_digits(out, c.year, 4);
    out.push_back('-');
    append_digits(out, c.month, 2);
    out.push_back('-');
    append_digits(out, c.day, 2);
    if (!with_time) return;
    out.push_back(' ');
    append_digits(out, c.hour, 2);
    out.push_back(':');
    append_digits(out, c.minute, 2);
    out.push_back(':');
    append_digits(out, c.second, 2);
}

}  // namespace halvane::frame::detail
