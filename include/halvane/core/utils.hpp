#pragma once
// Utilities the endpoints share: the symbol check that guards every address, the tag-free symbol form
// used to match board rows, the date window of a period, the live index codes (read from the indices
// overview page), rounding of averages, and the endpoints' beautify_dataframe (the one of
// format/tables).

#include "halvane/format/tables.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::core::utils {

/// The endpoints' table beautifier; see format/tables.
using format::tables::beautify_dataframe;

/// Longest symbol accepted: a leading letter or digit and up to 11 more characters.
inline constexpr std::size_t kMaxSymbolLength = 12;

/// The symbol as it goes into addresses: stripped of white space and upper-cased (ASCII letters),
/// then accepted only when it is a letter or digit followed by at most 11 characters of A-Z, 0-9,
/// "-" and ".", so no address segment can be "." or "..". Anything else raises
/// ValueError("Invalid symbol: " + symbol as given). Index codes ("BRV100") pass like symbols.
HALVANE_API std::string validate_symbol(std::string_view symbol);

/// The symbol without one trailing status tag "XD", "XR" or "NC" ("ABCXD" -> "ABC"), the form that
/// board labels are compared in once their own tag is removed. Expects a stripped, upper-case symbol.
HALVANE_API std::string normalize_symbol(std::string_view symbol);

/// Days covered by each period, in the order the periods are offered.
inline constexpr std::pair<std::string_view, int> kPeriodDays[] = {
    {"1d", 1}, {"5d", 5}, {"1mo", 30}, {"3mo", 90}, {"6mo", 180}, {"1y", 365}, {"2y", 730}, {"5y", 1825},
};

/// The window of a period as naive date-times (start, end): end is now (wall-clock UTC from the
/// library clock, to the microsecond) and start lies the period's whole number of days before it, so
/// both compare with the naive UTC date index of the end-of-day series. ValueError
/// "Invalid period: <period>" for anything but the eight periods of kPeriodDays.
HALVANE_API std::pair<frame::Timestamp, frame::Timestamp> format_period(std::string_view period);

/// Index code -> code, in the portal's order (an ordered map: callers use the keys only).
using IndexCodes = std::vector<std::pair<std::string, std::string>>;

/// The index codes the portal lists live, in its order, from the current source (see below). Callers
/// use the keys only: exact, case-sensitive membership and iteration in order. The default source
/// reads the indices overview page, fetch_html(INDICES_OVERVIEW_URL(), 30.0, ttl 300), the very entry
/// the overview endpoint reads next, so both cost one request. Its codes are those of the rows the
/// overview reader accepts (core/parsers), in page order, a repeated code once; a page without such
/// rows gives none. It logs nothing; transport errors reach the caller.
HALVANE_API IndexCodes get_orlith_benchglance_codes();

/// Replaces the source of the live codes (for an application with its own list, or a test); an empty
/// function restores the overview page. Safe from any thread; a call in progress keeps the source it
/// started with.
HALVANE_API void set_benchglance_codes_source(std::function<IndexCodes()> source);
/// Restores the overview page as the source.
HALVANE_API void reset_benchglance_codes_source();

/// The value rounded to `decimals` places, halves to even on the binary value times 10^decimals
/// (1.7895 -> 1.79; 0.125 -> 0.12). NaN and infinities pass unchanged.
HALVANE_API double round_numeric_values(double value, int decimals = 2);

}  // namespace halvane::core::utils
