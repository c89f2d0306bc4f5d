#pragma once
// The quote of one listed symbol as its company page shows it: the first statistics block's items,
// the bid and ask prices and volumes, and the labelled figures of the page's additional quote
// sections, merged into one record and handed back as a one-row table over "SYMBOL".
//
// Each call validates the symbol (core::utils::validate_symbol) and fetches the page anew through
// core::fetch::get_html (no cache). The module logs through the library logger.
//
// Log lines (the validated symbol ABC, or the caller's text as given where marked "caller"):
//   info  "Fetching quote data for ABC", then "Successfully fetched quote data for ABC" on success;
//   error "Invalid symbol: <caller>" when the symbol is rejected (nothing is fetched);
//   error "Failed to fetch HTML for ABC" when the page does not come;
//   warning "No quote data found for ABC" when the page holds no quote value;
//   error "Invalid symbol <caller>: <error>" for a ValueError after the fetch (a repeated numeric
//   column name, say), "Error fetching quote for <caller>: <error>" for any other failure, a failed
//   JSON conversion included. Every failure gives no value.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::endpoints::company {

/// Each symbol as the caller wrote it, with its quote (or no value), in order of first appearance.
using QuoteBatch = std::vector<std::pair<std::string, std::optional<Output>>>;

/// The quote table: one row over the index "SYMBOL" (the validated symbol, or a "SYMBOL" value a page
/// source yields), the record's other keys as columns in the record's order, beautified; the JSON
/// records ("SYMBOL" leading) when `format` is exactly "json".
HALVANE_API std::optional<Output> get_quote(std::string_view symbol, std::string_view format = "dataframe");

/// get_quote for each symbol, one after the other. A symbol given twice is fetched twice and keeps
/// its first place with the later result.
HALVANE_API QuoteBatch get_quote_batch(const std::vector<std::string>& symbols, std::string_view format = "dataframe");

namespace detail {

/// The quote record: "SYMBOL" first, then the statistic items (core::parse::extract_stats_items), the
/// bid/ask figures and the additional figures, merged in that order (a key already present keeps its
/// place and takes the later value, "SYMBOL" too). No value when every value but "SYMBOL" is None
/// (the bid/ask placeholders, numbers that did not read), or after
/// "Error extracting comprehensive quote data: <error>".
HALVANE_API std::optional<frame::Value::Map> _extract_comprehensive_quote_data(const html::Document& soup,
                                                                               std::string_view symbol);

/// "BID_PRICE", "ASK_PRICE", "BID_VOLUME", "ASK_VOLUME" from ".stats_item"s (".stats_label" /
/// ".stats_value") and then from the first two "td, th" cells of the rows of every table, tables in
/// document order, each with every tr below it at any depth, later matches winning: a row of a nested
/// table is read with each table around it and again with its own, so a key first stored by the row
/// met first in the page takes its value from the last table holding a row that names it. Each part
/// is read from its own content: a row's cells are its own (not those of a table nested in it, whose
/// rows are rows of their own), a cell's text leaves out what lies in a table, row or cell nested in
/// it, and an item's label and value, and a label's text, leave out what lies in an item or label of
/// the same kind nested in it.
/// A label (lower-cased) with "bid" and "price" is BID_PRICE, else "ask" and "price" ASK_PRICE, else
/// "bid" and "volume" BID_VOLUME, else "ask" and "volume" ASK_VOLUME; the value is
/// core::parse::parse_number of the value text (None when it does not read). When nothing matches,
/// the four keys with None. No value after "Error extracting bid/ask data: <error>".
HALVANE_API std::optional<frame::Value::Map> _extract_bid_ask_data(const html::Document& soup);

/// Label -> value of the items (".metric, .data-item, .stat") of the sections (".quote-section,
/// .market-data, .trading-info"), label ".label, .metric-label, .stat-label", value ".value,
/// .metric-value, .stat-value": a value with "%" as a percentage, else with a digit as a number (None
/// when either does not read), else the text. A section's items are its own (those of a nested
/// section are read with it); labels and values as for the bid/ask items. No value when no item is found, or
/// after "Error extracting additional quote data: <error>".
HALVANE_API std::optional<frame::Value::Map> _extract_additional_quote_data(const html::Document& soup);

}  // namespace detail

}  // namespace halvane::endpoints::company
