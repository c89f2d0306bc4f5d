#pragma once
// The fundamentals of one listed company as its company page shows them: business description, key
// people, address and website, equity profile, annual and quarterly financial rows and ratios, one
// text row per fact over ("SYMBOL", "CATEGORY", "METRIC").
//
// Each call validates the symbol and fetches the page anew (core::fetch::get_html, no cache). The
// module logs through the library logger.
//
// Log lines (<symbol> is the caller's text as given):
//   info  "Fetching firmbasics data for <symbol>", the reader's "Successfully parsed firmbasics HTML
//         for <symbol>: 12 data points", then "Successfully fetched firmbasics data for <symbol>: 12
//         data points";
//   error "Failed to fetch firmbasics data for <symbol>" when the page does not come;
//   warning "No valid fundamentals data extracted" (reader), "No fundamentals data parsed for <symbol>";
//   error "Error parsing firmbasics HTML: <error>" (reader), and "Error fetching firmbasics data for
//   <symbol>: <error>" for any other failure, a rejected symbol ("...: Invalid symbol: <symbol>",
//   nothing fetched) and a failed JSON conversion included. Every failure gives no value.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::endpoints::firmbasics {

/// The fundamentals table: "VALUE" texts (never converted) over ("SYMBOL", "CATEGORY", "METRIC") in
/// page-section order; index keys may repeat. The JSON records (the three levels leading) when
/// `format` is exactly "json".
HALVANE_API std::optional<Output> get_firmbasics(std::string_view symbol, std::string_view format = "dataframe");

namespace detail {

/// Reads the page's regions in this order, each text with stripping (the element's trimmed text
/// pieces joined with nothing). A row's cells are its own, not those of a table nested in it, and an
/// item's label and value, and a text, leave out what lies in an item or label of the same kind (or
/// a table, row or cell) nested in it:
///   "Profile"/"Business Description": "#profile .profile__item--decription p";
///   "Governance": per row of "#profile .profile__item--people table.tbl tbody tr", the metric from
///     "td strong" and the value from "td:nth-child(2)" (rows lacking either are left out);
///   "Profile"/"Address": "#profile .profile__items .profile__item p";
///   "Profile"/"Website": the first non-empty href holding "http" or "www" among the links of
///     "#profile .profile__items .profile__item a", "#profile a[href^='http']", ".profile__item a",
///     "a[href*='www']", "a[href*='http']", ".profile__items a", "#profile a" (in that order); failing
///     that, the first "http://", "https://" or "www." address, up to white space, in the text of a
///     "#profile .profile__item";
///   "Equity Profile": ".stats_label" / ".stats_value" of "#equity .stats_item";
///   "Financials Annual", "Financials Quarterly", "Ratios": the rows of
///     "#financials .tabs__panel[data-name='Annual'] table.tbl tbody tr", the same for 'Quarterly',
///     and ".company__ratios table.tbl tbody tr" with two or more td cells: the first cell's text as
///     metric, the others' joined with " | " as value.
/// "SYMBOL" holds the symbol as core::utils::validate_symbol gives it. A failing row or item is left
/// out after a warning ("Error parsing key people row: <error>", "... equity profile item ...",
/// "... annual financials row ...", "... quarterly financials row ...", "... ratios row ..."). No
/// value when nothing is found (after "No valid fundamentals data extracted") or after
/// "Error parsing firmbasics HTML: <error>".
HALVANE_API std::optional<frame::DataFrame> _parse_fundamentals_html(const html::Document& soup,
                                                                     std::string_view symbol);

}  // namespace detail

}  // namespace halvane::endpoints::firmbasics
