#pragma once
// The financial reports the portal publishes for one listed company: one row per report with the end
// of the period it covers, its posting date and its document's address, over ("SYMBOL",
// "REPORT_TYPE").
//
// Each call validates the symbol and fetches the reports page ("/company/reports/<symbol>") anew
// (core::fetch::get_html, no cache). The module logs through the library logger.
//
// Log lines (<symbol> is the caller's text as given):
//   info  "Fetching reports data for <symbol>", the reader's "Successfully parsed reports HTML for
//         <symbol>: 4 reports", then "Successfully fetched reports data for <symbol>: 4 reports";
//   error "Failed to fetch reports data for <symbol>" when the page does not come;
//   warning "No reports table found in HTML" or "No valid report data extracted" (reader), then
//   "No reports data parsed for <symbol>";
//   error "Error parsing reports HTML: <error>" (reader), and "Error fetching reports data for
//   <symbol>: <error>" for any other failure, a rejected symbol ("...: Invalid symbol: <symbol>",
//   nothing fetched) and a failed JSON conversion included. Every failure gives no value, never an
//   empty table.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::endpoints::reports {

/// The reports table: "PERIOD_ENDED", "POSTING_DATE" (texts) and "PDF_LINK" (an address or None) over
/// ("SYMBOL", "REPORT_TYPE"), in page order; the JSON records (both levels leading) when `format` is
/// exactly "json".
HALVANE_API std::optional<Output> get_reports(std::string_view symbol, std::string_view format = "dataframe");

namespace detail {

/// Reads every row matching "table.tbl tbody tr" (a table written without tbody has none): the texts
/// with stripping of the row's own td cells (not those of a table nested in it) that are the first,
/// second and third children of their parent as REPORT_TYPE, PERIOD_ENDED and POSTING_DATE
/// (rows lacking one are left out), and PDF_LINK from the href of the row's first a outside nested tables:
/// the href resolved against the portal's base address, kept only as an http or https address (None without
/// an a, an href, or a web address). "SYMBOL" holds the symbol as core::utils::validate_symbol gives it. A
/// failing row is left out after "Error parsing report row: <error>". No value when nothing is found (after
/// "No reports table found in HTML" or "No valid report data extracted") or after "Error parsing reports
/// HTML: <error>".
HALVANE_API std::optional<frame::DataFrame> _parse_reports_html(const html::Document& soup, std::string_view symbol);

}  // namespace detail

}  // namespace halvane::endpoints::reports
