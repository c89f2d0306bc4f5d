#pragma once
// Market-wide data through plain functions: the top performers, the sector summary, the quote board,
// the indices overview and the home page's headline indices, each one endpoint called with the format
// "dataframe", and two breakdowns that combine several endpoints.
//
//   auto movers = halvane::market::top_performers();          // "top_gainers", "top_decliners", "top_actives"
//   auto sectors = halvane::market::get_sector_breakdown();   // Value map, ready for JSON
//
// No function returns none: an endpoint's missing result becomes a new empty table (no rows, no
// columns), and a missing overview or summary a zero breakdown. Each such replacement is logged at
// warning level on the library logger, so a portal that is down shows:
//   "No data from {source}; returning an empty table"   {source}: get_performers(advancers),
//       get_performers(decliners), get_performers(active), get_sector_summary, get_quote_board,
//       get_benchglance, get_homepage_benchglance
//   "No data from get_benchglance; returning a zero breakdown"
//   "No data from get_sector_summary; returning a zero breakdown"
//   "No data from get_quote_board; company counts are 0"
// An endpoint's table without rows is passed on as it is, without a line. Nothing is cached here:
// every call goes to the endpoints, whose pages may come from the response cache.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <string>
#include <utility>
#include <vector>

namespace halvane::market {

/// Named tables in a fixed order.
using TableMap = std::vector<std::pair<std::string, frame::DataFrame>>;

/// The performers lists: "top_gainers" (advancers), "top_decliners" (decliners), "top_actives"
/// (active), in that order; the endpoint is asked for advancers, decliners and active, in that order.
HALVANE_API TableMap top_performers();

/// The sector summary of all sectors (endpoints/sectors get_sector_summary).
HALVANE_API frame::DataFrame sector_summary();

/// The quote board of all symbols (endpoints/quote_board get_quote_board).
HALVANE_API frame::DataFrame quote_board();

/// The indices overview (endpoints/benchglance get_benchglance).
HALVANE_API frame::DataFrame get_indices();

/// Every index of the overview with its constituent count and figures:
///   "total_indices"           int: the overview's codes
///   "indices"                 list of [code, count, stats], largest count first (stable, so equal
///                             counts keep the overview's order); stats maps each overview column,
///                             lower-cased, to the row's cell as the overview holds it, and is empty
///                             for an index whose constituents are unavailable (its count 0)
///   "total_symbols_analyzed"  int: the sum of the counts (a symbol in two indices counts twice)
///   "unique_symbols"          int: distinct constituents over all indices
/// The constituents come from endpoints/benchroster get_benchroster, one index after another; a
/// failing index gets [code, 0, {}]. Without an overview (or with one without rows) every count is 0
/// and the list empty, and no constituents page is asked for.
HALVANE_API frame::Value::Map get_indices_breakdown();

/// Every sector of the sector summary with its board companies:
///   "total_sectors"    int: the records
///   "sectors"          list of records, most companies first (stable: equal counts keep the
///                      summary's order)
///   "total_companies"  int: the sum of "company_count"
/// A record: "code" (the summary row's label as text), "name" (SECTOR_NAME, else the code),
/// "advances", "declines", "unchanged" (the cells with "," removed, read as doubles: "1,234" is
/// 1234.0), "turnover" (the cell as the summary holds it), "company_count" (int: the board rows whose
/// "Sector" text equals the name, exactly), "averages" (the mean of each of the board's "LCP", "Open",
/// "High", "Low", "Current", "Change", "Change %", "Volume" over those rows, rounded to 2 decimals,
/// under "lcp", "open", "high", "low", "current", "change", "change_%", "volume"; a column without a
/// number among them has no key). A missing or unreadable figure, and a column the summary lacks, is
/// null (frame::Value()), never NaN or 0. The board is grouped once by its "Sector" texts (missing
/// texts in no group); a name on two summary rows counts its companies in both. Without a board every
/// count is 0 and every averages map empty; without a summary (or with one without rows) the result
/// is the zero breakdown.
HALVANE_API frame::Value::Map get_sector_breakdown();

/// The home page's headline indices (endpoints/benchglance get_homepage_benchglance).
HALVANE_API frame::DataFrame get_homepage_indices();

}  // namespace halvane::market
