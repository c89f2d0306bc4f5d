#pragma once
// Pieces of the page-value readers that the company endpoints share with core/parse; the ticker and
// the market functions build their maps with `put` too.

#include "halvane/frame/value.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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

/// A map built key by key as put builds it, each key found in constant time: a page's labels are as
/// many as the page makes them.
class MapBuilder {
public:
    void put(std::string key, frame::Value value) {
        const auto [at, added] = positions_.try_emplace(key, map_.size());
        if (added) map_.emplace_back(std::move(key), std::move(value));
        else map_[at->second].second = std::move(value);
    }
    void merge(const frame::Value::Map& source) {
        for (const auto& [key, value] : source) put(key, value);
    }
    [[nodiscard]] bool empty() const noexcept { return map_.empty(); }
    [[nodiscard]] const frame::Value::Map& map() const noexcept { return map_; }
    [[nodiscard]] frame::Value::Map take() {
        positions_.clear();
        return std::move(map_);
    }

private:
    frame::Value::Map map_;
    std::unordered_map<std::string, std::size_t> positions_;
};

}  // namespace halvane::core::parse::detail
