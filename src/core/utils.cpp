#include "halvane/core/utils.hpp"

#include "core/detail_tags.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/html/document.hpp"

namespace halvane::core::utils {

namespace {

bool symbol_char(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return !first && (c == '-' || c == '.');
}

}  // namespace

std::string validate_symbol(std::string_view symbol) {
    const std::string_view s = html::strip(symbol);
    bool ok = !s.empty() && s.size() <= kMaxSymbolLength;
    for (std::size_t i = 0; ok && i < s.size(); ++i) ok = symbol_char(s[i], i == 0);
    if (!ok) throw ValueError("Invalid symbol: " + std::string(symbol));
    // Only ASCII is left, so the case mapping is the plain one.
    return frame::upper_text(s);
}

std::string normalize_symbol(std::string_view symbol) {
    return std::string(detail::without_trailing_tag(symbol, detail::kBoardTags));
}

std::pair<frame::Timestamp, frame::Timestamp> format_period(std::string_view period) {
    for (const auto& [name, days] : kPeriodDays) {
        if (name != period) continue;
        const frame::Timestamp end = frame::now();
        return {end - frame::days(days), end};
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
