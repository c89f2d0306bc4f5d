#pragma once
// Dividend summary and history of one listed symbol, read from the dividend page of the outside
// quote web site ("/quote/orlith/<symbol>/dividend/" on constants::quote_site_base_url()).
//
// The tables are named by the page's own labels, upper-cased by the beautifier ("DIVIDEND YIELD",
// "EX-DIVIDEND DATE", "CASH AMOUNT", ...), which differ from the column names of the other
// endpoints: read the column names off the returned table instead of assuming the usual ones. Both
// tables stand over a position index named "SYMBOL" (a row number, not a symbol) and hold texts.
//
// Each call validates the symbol and fetches the page anew (core::fetch::get_html, no cache). The
// module logs through the library logger; a successful call logs only its
// first line.
//
// Log lines (ABC is the validated symbol, <symbol> the caller's text as given):
//   info  "Fetching dividend summary for ABC" / "Fetching dividend history for ABC";
//   error "Failed to fetch dividend page for ABC" when the page does not come;
//   warning "No dividend summary parsed for ABC" / "No dividend history found for ABC";
//   error "Error fetching dividend summary for <symbol>: <error>" (history: "... dividend history
//   ...") for any other failure, a rejected symbol (nothing fetched, no first line) and a failed JSON
//   conversion included. Every failure gives no value.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace halvane::endpoints::dividends {

/// The one-row summary: a column per label found, in the order of detail::labels. For `format`
/// exactly "json" the plain records (the position index left out).
HALVANE_API std::optional<Output> get_dividend_info(std::string_view symbol, std::string_view format = "dataframe");

/// The payment history in page order, columns from detail::headers. For `format` exactly "json" the
/// plain records (the position index left out).
HALVANE_API std::optional<Output> get_dividend_history(std::string_view symbol, std::string_view format = "dataframe");

namespace detail {

/// The summary labels, in column order.
inline constexpr std::string_view labels[] = {"Dividend Yield",   "Annual Dividend", "Ex-Dividend Date",
                                              "Payout Frequency", "Payout Ratio",    "Dividend Growth"};
/// The history column names, in order.
inline constexpr std::string_view headers[] = {"Ex-Dividend Date", "Cash Amount", "Record Date", "Pay Date"};

/// The summary table before beautification. Cards are the ".grid div" elements with a non-empty text
/// (with stripping); a label's value comes from the first card whose text starts with the label
/// (exact case), the label removed wherever it occurs and the rest stripped. A wrapper of cards is
/// passed over: a card holding a div that starts with the label, holds more than it, and begins the
/// card's own text. No value when no label is found.
HALVANE_API std::optional<frame::DataFrame> _parse_dividend_summary(const html::Document& soup);

/// The history table before beautification: the first "table" with a "th" of its own whose text (with
/// stripping) is "Ex-Dividend Date" (a nested table's header cells are its own); every tr below it at
/// any depth that lies inside a tbody (as "tbody tr" selects them), in document order, with td cells
/// of its own, cell texts with stripping. A table nested in a cell gives rows of its own, each read
/// once, after the row holding it, and a cell's text leaves out what lies in a table, row or cell
/// nested in it, so a row holding a nested table takes neither its cells nor its text.
/// The columns are the first n headers, n the first row's cell count (at most 4); later rows are cut
/// to n cells, shorter ones padded with None. No value without such a table or such a row.
HALVANE_API std::optional<frame::DataFrame> _parse_dividend_history(const html::Document& soup);

}  // namespace detail

}  // namespace halvane::endpoints::dividends
