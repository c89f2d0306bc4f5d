#pragma once
// The portal's three lists of top performers (most active, advancers, decliners), all read from the
// performers page (layout in core/parsers.hpp). The page stays in the response cache for 30 s, so the
// three lists within that time cost one request; the page is read anew on every call.
//
//   auto gainers = halvane::endpoints::performers::get_top_gainers();   // over SYMBOL
//
// Results are the list's table after beautify_dataframe, or for the format "json" exactly its records
// with SYMBOL as the leading field; no value when the list is empty or on any failure, after one log
// line. The columns keep the page's order, and the percentage that the CHANGE cell carries is split
// out into a %CHANGE column appended last: the portal's lists read PRICE, CHANGE, VOLUME, %CHANGE. The module logs through the library logger.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace halvane::html {
class Document;
}

namespace halvane::endpoints::performers {

/// The categories, compared exactly (case and blanks count).
inline constexpr std::string_view VALID_CATEGORIES[] = {"active", "advancers", "decliners"};
/// Category -> key of the list in parse_performers_html's result.
inline constexpr std::pair<std::string_view, std::string_view> CATEGORY_MAP[] = {
    {"active", "top_active"}, {"advancers", "top_advancers"}, {"decliners", "top_decliners"}};

/// One list. A category outside VALID_CATEGORIES sends no request and gives no value after the line
/// "Invalid category X: Invalid category: X. Use one of: ['active', 'advancers', 'decliners']".
HALVANE_API std::optional<Output> get_performers(std::string_view category = "active",
                                                 std::string_view format = "dataframe");
/// get_performers("advancers", format).
HALVANE_API std::optional<Output> get_top_gainers(std::string_view format = "dataframe");
/// get_performers("decliners", format).
HALVANE_API std::optional<Output> get_top_losers(std::string_view format = "dataframe");
/// get_performers("active", format).
HALVANE_API std::optional<Output> get_most_active(std::string_view format = "dataframe");

namespace detail {

/// One list of the page: table 0 for "active", 2 for "decliners", 1 for any other category, cleaned
/// as core/parsers.hpp describes. No value after a warning when the page has no such table or the
/// table no rows; errors are logged and give no value.
HALVANE_API std::optional<frame::DataFrame> _parse_performers_html(const html::Document& soup,
                                                                   std::string_view category);

/// One list of a JSON body: {"data": [records]}, or {"data": {category: [records], ...}} (a "data"
/// object without the category gives no value after a warning). SYMBOL, PRICE, CHANGE and VOLUME
/// added as None when no record has them, CATEGORY set on every row, SYMBOL the index.
HALVANE_API std::optional<frame::DataFrame> _parse_performers_data(const Json& data, std::string_view category);

}  // namespace detail

}  // namespace halvane::endpoints::performers
