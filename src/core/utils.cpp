/*
 * Checks and normalises symbols, turns period names into time spans, and lists index codes. The
 * codes come from a source that callers can install, or from the portal's overview page when none
 * is set. The source sits in one process-wide slot behind a mutex and is called after the lock is
 * released.
 */
#include "halvane/core/utils.hpp"

#include "core/detail_tags.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/settings.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/textforms.hpp"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace halvane::core::utils {

namespace {

// "-" and "." may not come first, so "A.B-1" passes and "-AB" does not.
bool symbol_char(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return !first && (c == '-' || c == '.');
}

}  // namespace

std::string validate_symbol(std::string_view symbol) {
    const std::string_view s = util::strip(symbol);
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
        // The clock is read once, so the two ends lie exactly `days` apart.
        const frame::Timestamp end = frame::now();
        return {end - frame::days(days), end};
    }
    throw ValueError("Invalid period: " + std::string(period));
}

namespace {

IndexCodes codes_of_overview_page() {
    const auto text = fetchers::fetch_html(settings::INDICES_OVERVIEW_URL(), 30.0, 300.0);
    // A fetch that brought no text is parsed as an empty page.
    const html::Document doc = html::parse(text ? std::string_view(*text) : std::string_view());
    IndexCodes codes;
    std::unordered_set<std::string> seen;
    // The first row with a code wins, and the codes keep the page's order.
    for (auto& row : parsers::detail::_overview_rows(doc.root()).rows)
        if (seen.insert(row.code).second) codes.emplace_back(row.code, row.code);
    return codes;
}

using CodesSource = std::function<IndexCodes()>;

struct CodesSlot {
    std::mutex mutex;
    std::shared_ptr<const CodesSource> source;  // empty: the overview page
};

CodesSlot& codes_slot() {
    static CodesSlot slot;
    return slot;
}

}  // namespace

IndexCodes get_orlith_benchglance_codes() {
    std::shared_ptr<const CodesSource> source;
    {
        auto& slot = codes_slot();
        std::lock_guard lock(slot.mutex);
        source = slot.source;
    }
    // Called without the lock, so a source may itself replace the source without deadlock; the
    // local shared_ptr keeps it alive meanwhile.
    return source ? (*source)() : codes_of_overview_page();
}

void set_benchglance_codes_source(std::function<IndexCodes()> source) {
    auto replacement = source ? std::make_shared<const CodesSource>(std::move(source)) : nullptr;
    auto& slot = codes_slot();
    std::lock_guard lock(slot.mutex);
    // The old source moves into `replacement`, which is declared before the lock and so destroyed
    // after the unlock.
    slot.source.swap(replacement);
}

void reset_benchglance_codes_source() { set_benchglance_codes_source(nullptr); }

double round_numeric_values(double value, int decimals) { return frame::round_half_even(value, decimals); }

}  // namespace halvane::core::utils
