#include "halvane/core/utils.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/clock.hpp"

#include <cmath>
#include <cstdint>

namespace halvane::core::utils {

namespace {

bool symbol_char(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return !first && (c == '-' || c == '.');
}

constexpr std::int64_t kNsPerDay = 86'400'000'000'000;

}  // namespace

std::string validate_symbol(std::string_view symbol) {
    std::string s(html::strip(symbol));
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool ok = !s.empty() && s.size() <= kMaxSymbolLength;
    for (std::size_t i = 0; ok && i < s.size(); ++i) ok = symbol_char(s[i], i == 0);
    if (!ok) throw ValueError("Invalid symbol: " + std::string(symbol));
    return s;
}

std::string normalize_symbol(std::string_view symbol) {
    if (symbol.size() >= 2) {
        const std::string_view tail = symbol.substr(symbol.size() - 2);
        if (tail == "XD" || tail == "XR" || tail == "NC") symbol.remove_suffix(2);
    }
    return std::string(symbol);
}

std::pair<frame::Timestamp, frame::Timestamp> format_period(std::string_view period) {
    for (const auto& [name, days] : kPeriodDays) {
        if (name != period) continue;
        // Microsecond resolution: the double wall time carries no more, and whole microseconds keep
        // the window exact.
        const auto us = static_cast<std::int64_t>(std::floor(util::wall_now() * 1e6));
        const std::int64_t end = us * 1000;
        return {frame::Timestamp{end - days * kNsPerDay, {}}, frame::Timestamp{end, {}}};
    }
    throw ValueError("Invalid period: " + std::string(period));
}

IndexCodes get_orlith_benchglance_codes() {
    return {
        {"BRV100", "BRV 100 Index"},
        {"BRV30", "BRV 30 Index"},
        {"HLM30", "HLM 30 Index"},
        {"ALLCAP", "All Share Capped Index"},
        {"BRV100PR", "BRV 100 Price Return Index"},
        {"BRVALLCAP", "BRV All Share Capped Index"},
        {"HLMALLCAP", "HLM All Share Capped Index"},
        {"NMI30", "NMI 30 Index"},
    };
}

double round_numeric_values(double value, int decimals) { return frame::round_half_even(value, decimals); }

}  // namespace halvane::core::utils
