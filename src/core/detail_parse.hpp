#pragma once
// Pieces of the page-value readers that the company endpoints share with core/parse.

#include "halvane/frame/value.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace halvane::core::parse::detail {

/// True when some character is a digit by Unicode's Numeric_Type (Decimal or Digit): ASCII digits,
/// the decimal digits of other scripts and digit forms such as superscripts, not fractions.
bool has_digit(std::string_view text);

/// A quote value by the additional readers' rule: with "%" a percentage, else with a digit a number,
/// else the text itself. No value when the percentage or the number does not read.
std::optional<frame::Value> read_quote_value(const std::string& value);

/// Sets map[key] = value; a key already present keeps its place and takes the new value.
inline void put(frame::Value::Map& map, std::string key, frame::Value value) {
    for (auto& [k, v] : map) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    map.emplace_back(std::move(key), std::move(value));
}

}  // namespace halvane::core::parse::detail
