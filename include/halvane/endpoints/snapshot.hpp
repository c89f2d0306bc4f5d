#pragma once
// Every statistic of one symbol's company page, grouped by the page's tabs ("REG", "Intraday", ...):
// tab name -> (label -> value), each value read into a number, a percentage, a (low, high) range, a
// text, or None.
//
// Each call validates the symbol and fetches the page anew (core::fetch::get_html, no cache). The
// module logs through the library logger.
//
// Log lines (the validated symbol ABC, or the caller's text as given where marked "caller"):
//   info  "Fetching snapshot data for ABC", then "Successfully fetched snapshot data for ABC: 2 tabs"
//         (the plural for one tab too);
//   error "Invalid symbol: <caller>" when the symbol is rejected (nothing is fetched);
//   error "Failed to fetch HTML for ABC" when the page does not come;
//   warning "No tabs found on company page" (reader), "No snapshot data found for ABC";
//   error "Error extracting snapshot data: <error>" (reader), "Error fetching snapshot for <caller>:
//   <error>" for any other failure. With no data every format gives no value.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>
#include <variant>

namespace halvane::endpoints::snapshot {

/// The snapshot table, or the map of tab name -> Value map of label -> value.
using Snapshot = std::variant<frame::DataFrame, frame::Value::Map>;

/// For `format` exactly "dataframe" the table over ("SYMBOL", "TAB", "METRIC") with the one column
/// "VALUE" (numbers, two-element lists for ranges, texts and None mixed); for any other value (the
/// default "dict", "json" too) the map. Tabs stand in page order of their first panel with an entry,
/// labels in page order of their first item; a repeated label takes the later value, a repeated tab
/// with entries replaces the earlier tab's whole map in its place.
HALVANE_API std::optional<Snapshot> get_snapshot(std::string_view symbol, std::string_view format = "dict");

namespace detail {

/// The snapshot map of a page: every "div.tabs__panel" with a non-empty "data-name", its "div.stats"
/// blocks, their "div.stats_item"s with a "div.stats_label" and a "div.stats_value" whose texts
/// (through core::parse::clean_text) are both non-empty; values by _parse_snapshot_value. Tabs without
/// an entry are left out. A panel's blocks, a block's items and an item's label and value are its
/// own: one nested in another of its kind is read on its own. No value when no tab panel exists (after "No
/// tabs found on company page"), when no tab yields an entry, or after "Error extracting snapshot data:
/// <error>". `symbol` is not used.
HALVANE_API std::optional<frame::Value::Map> _extract_snapshot_data(const html::Document& soup,
                                                                    std::string_view symbol);

/// The snapshot table of a map (rows tab by tab, label by label), beautified; the empty table when
/// the map holds no entry. Throws what the table facility throws (a tab that is not a map: TypeError).
HALVANE_API frame::DataFrame _snapshot_dict_to_dataframe(const frame::Value::Map& snapshot_data,
                                                         std::string_view symbol);

/// One statistic's value, by the first rule that applies:
///   1. an empty value, or a value that is "-" once stripped: None;
///   2. a value with "%", or a label whose lower case holds "change": core::parse::parse_percentage
///      of the value (None when it does not read);
///   3. a value holding " - " or " — " (blank, hyphen-minus or em dash, blank) that splits there into
///      exactly two parts which both read as numbers: the list [low, high] in page order;
///   4. a value holding a Unicode digit (of any script, superscripts too) that core::parse::parse_number
///      reads: that number;
///   5. the value stripped of white space.
/// An en dash or a dash without blanks separates nothing.
HALVANE_API frame::Value _parse_snapshot_value(std::string_view label, std::string_view value);

}  // namespace detail

}  // namespace halvane::endpoints::snapshot
