#pragma once
// Figures inside the texts of the portal's index pages: a plain decimal figure, [+-]?\d+(?:\.\d+)?,
// read by hand (ASCII digits; nothing else makes a figure).

#include "halvane/frame/convert.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace halvane::endpoints::detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Length of the figure that begins at `at` (0 when none does): an optional sign, digits, then a point
/// and digits when both are there.
inline std::size_t figure_at(std::string_view text, std::size_t at) {
    std::size_t i = at;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == digits) return 0;
    if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
        i += 2;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    return i - at;
}

/// The leftmost figure of `text` as a number, or none.
inline std::optional<double> first_figure(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at)
        if (const std::size_t n = figure_at(text, at)) return frame::parse_number(text.substr(at, n));
    return std::nullopt;
}

}  // namespace halvane::endpoints::detail
