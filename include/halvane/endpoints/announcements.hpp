#pragma once
// The announcements listed on one company's page: financial results, board meetings and other
// notices, one row per announcement with its title, section, image link and document link over
// ("SYMBOL", "DATE").
//
// Each call validates the symbol and fetches the page anew (core::fetch::get_html, no cache). The
// module logs through the library logger.
//
// Log lines (<symbol> is the caller's text as given):
//   info  "Fetching announcements data for <symbol>", the reader's "Successfully parsed announcements
//         HTML for <symbol>: 3 announcements", then "Successfully fetched announcements data for
//         <symbol>: 3 announcements";
//   error "Failed to fetch announcements data for <symbol>" when the page does not come;
//   warning "No announcement tables found in HTML" or "No valid announcement data extracted"
//   (reader), then "No announcements data found for <symbol>": the empty result;
//   error "Error parsing announcements HTML: <error>" (reader, alone): no value;
//   error "Error fetching announcements data for <symbol>: <error>" for any other failure, a rejected
//   symbol ("...: Invalid symbol: <symbol>", nothing fetched) and a failed JSON conversion included.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::endpoints::announcements {

/// Section names of the page's first three announcement tables, by position.
inline constexpr std::string_view SECTIONS[] = {"Financial Results", "Board Meetings", "Others"};

/// The announcements table: "TITLE", "SECTION", "IMAGE_LINK", "PDF_LINK" (texts; links None when
/// absent) over ("SYMBOL", "DATE"), in page order, neither sorted nor de-duplicated; the JSON records
/// (both levels leading) when `format` is exactly "json". When the page lists no announcement: the
/// empty table (those four columns, no rows, a one-level index "SYMBOL") for `format` exactly
/// "dataframe", an empty JSON array for any other value.
HALVANE_API std::optional<Output> get_announcements(std::string_view symbol, std::string_view format = "dataframe");

namespace detail {

/// Reads the rows of the first three tables matching "div.tabs__panel table.tbl", naming each table's
/// section by its position. A table's rows are every tr below it at any depth that lies inside a tbody
/// (as "tbody tr" selects them), in document order: a table nested in a cell gives rows of its own,
/// each read once, after the row holding it (and a matched table nested in another matched one is
/// read again for its own section). A row counts with three or more td cells of its own, a non-empty
/// date and title; each cell is read from its own content, so a row holding a nested table takes
/// neither that table's cells nor its text or links:
///   DATE, TITLE: the first two cells' texts with stripping;
///   IMAGE_LINK: of the first "a[data-images]" in the third cell, portal base address +
///     "/download/image/" + the attribute's value percent-encoded as one path segment;
///   PDF_LINK: of the first a with an href and target "_blank" in the third cell, the href resolved
///     against the portal's base address, kept only as an http or https address.
/// "SYMBOL" holds the symbol as core::utils::validate_symbol gives it. A failing row is left out after
/// "Error parsing announcement row: <error>". The empty table when no table or no row is found (after
/// its warning); no value only after "Error parsing announcements HTML: <error>".
HALVANE_API std::optional<frame::DataFrame> _parse_announcements_html(const html::Document& soup,
                                                                      std::string_view symbol);

}  // namespace detail

}  // namespace halvane::endpoints::announcements
