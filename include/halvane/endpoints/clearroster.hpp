#pragma once
// The listing of the companies that comply with the exchange's listing regulations, and the queries
// over it.
//
// get_clearroster reads the portal's page "/listings-table/main/nc" with its own GET (no shared
// session, no throttle, no response cache): six browser headers, the whole transfer bounded by 15 s,
// at most 5 redirects over http and https, the body decoded by gzip or deflate and by its charset,
// else UTF-8. The listing is the first table of class "tbl": the th cells of its thead's rows are the
// captions, the tr children of its tbody the rows, their td and th children the cells; each text is
// the element's spaced text with every white-space run made one blank (a table nested in a cell adds
// no row or cell, its text stays in that cell's). The cleaned table (detail::_clean_clearroster_data)
// is indexed by "SYMBOL", in page order, beautified, and kept in the dataset cache slot "clearroster"
// for 300 s:
//   NAME, SECTOR (display label), CLEARING_TYPE, SHARES, FREE_FLOAT (int64 when every value is a
//   whole number, else float64 with NaN for what is no number), LISTED_IN, INDEX_MEMBERSHIPS (a list
//   of codes), FREE_FLOAT_PERCENTAGE (float64), MARKET_CAP_CATEGORY, and any other page column under
//   its upper-cased caption.
// Results with a `format` are the table, or its JSON records led by the row-index level (SYMBOL, or
// SECTOR for the summary) when `format` is exactly "json". A loaded table comes back shared: the cached
// object itself (Output::shared_table), the same on every hit. The queries return new tables.
//
// Failures give no value and throw nothing. The module logs on the library logger only at debug
// level ("Error loading clearroster: <error>", "Error in <function>: <error>", "No listing row holds
// <code>, trying live constituents"), and at error level "Error converting DataFrame to JSON:
// <error>" when a result cannot be written as JSON.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::endpoints::clearroster {

/// The compliant listing: from the cache while fresh (no request), else loaded and stored. No value
/// when the request fails or answers 400 or more, the page has no listing table (no table of class
/// "tbl", no thead or tbody child, no row, captions and widest row of different counts), cleaning
/// stops early, there is no "Symbol" caption, or the JSON cannot be written; nothing is stored then
/// (a table whose JSON fails stays stored).
HALVANE_API std::optional<Output> get_clearroster(std::string_view format = "dataframe");

/// Rows whose SECTOR matches `sector`: equal to the normalised upper-cased `sector` (stripped, full
/// case folding), or holding a match of it or of `sector` itself as patterns (Perl syntax, ignoring
/// case, searched anywhere). No value when none matches, when a pattern is invalid or a search passes
/// 1,000,000 steps, or when the listing cannot be had. The empty text matches every row.
HALVANE_API std::optional<Output> get_symbols_by_sector(std::string_view sector, std::string_view format = "dataframe");

/// Rows whose INDEX_MEMBERSHIPS holds `index_name` stripped and upper-cased. When no row does, the
/// live constituents of that code (indices::get_index, "dataframe"): a table with the constituent
/// columns instead of the listing's, when it has rows. No value otherwise (the empty text included),
/// and when the listing cannot be had (then nothing live is asked).
HALVANE_API std::optional<Output> get_symbols_by_index(std::string_view index_name,
                                                       std::string_view format = "dataframe");

/// Rows whose MARKET_CAP_CATEGORY is "Large Cap"; no value when there are none.
HALVANE_API std::optional<Output> get_large_cap_stocks(std::string_view format = "dataframe");

/// One row per SECTOR label: COMPANIES_COUNT (rows with a NAME), TOTAL_SHARES, AVG_SHARES,
/// TOTAL_FREE_FLOAT, AVG_FREE_FLOAT, AVG_FREE_FLOAT_PCT (missing values skipped, rounded to 2
/// decimals) and MARKET_CAP_DISTRIBUTION (class -> rows, largest count first, ties in order of first
/// appearance); largest COMPANIES_COUNT first, equal counts by label.
HALVANE_API std::optional<Output> get_sector_summary_from_listings(std::string_view format = "dataframe");

namespace detail {

using Mapping = std::pair<std::string_view, std::string_view>;

/// Page caption -> column of the compliant listing (exact match).
inline constexpr Mapping column_mapping[] = {
    {"Symbol", "SYMBOL"},           {"Name", "NAME"},           {"Sector", "SECTOR"},
    {"ClearingType", "CLEARING_TYPE"}, {"Shares", "SHARES"},   {"Free Float", "FREE_FLOAT"},
    {"Listed In", "LISTED_IN"},
};

/// Page sector label -> display label (exact match).
inline constexpr Mapping sector_mappings[] = {
    {"INV. BANKS / INV. COS. / SECURITIES COS.", "Investment Banks and Securities"},
    {"SUGAR & ALLIED INDUSTRIES", "Sugar and Allied Industries"},
    {"TEXTILE SPINNING", "Textile Spinning"},
    {"COMMERCIAL BANKS", "Commercial Banks"},
    {"PHARMACEUTICALS", "Pharmaceuticals"},
    {"CEMENT", "Cement"},
    {"OIL & GAS EXPLORATION", "Oil and Gas Exploration"},
    {"OIL & GAS MARKETING", "Oil and Gas Marketing"},
    {"OIL & GAS REFINERIES", "Oil and Gas Refineries"},
    {"TEXTILE COMPOSITE", "Textile Composite"},
    {"TEXTILE WEAVING", "Textile Weaving"},
    {"TEXTILE FINISHING", "Textile Finishing"},
    {"ENGINEERING", "Engineering"},
    {"CHEMICAL", "Chemical"},
    {"FERTILIZER", "Fertilizer"},
    {"POWER GENERATION & DISTRIBUTION", "Power Generation and Distribution"},
    {"TELECOMMUNICATIONS", "Telecommunications"},
    {"AUTOMOBILE ASSEMBLER", "Automobile Assembler"},
    {"AUTOMOBILE PARTS & ACCESSORIES", "Automobile Parts and Accessories"},
    {"FOOD & PERSONAL CARE PRODUCTS", "Food and Personal Care Products"},
    {"INSURANCE", "Insurance"},
    {"REAL ESTATE INVESTMENT TRUST", "Real Estate Investment Trust"},
    {"REAL ESTATE DEVELOPMENT", "Real Estate Development"},
    {"LEATHER & TANNERIES", "Leather and Tanneries"},
    {"PAPER & BOARD", "Paper and Board"},
    {"GLASS & CERAMICS", "Glass and Ceramics"},
    {"SYNTHETIC & RAYON", "Synthetic and Rayon"},
    {"EDIBLE OILS & ALLIED INDUSTRIES", "Edible Oils and Allied Industries"},
    {"JUTE", "Jute"},
    {"WOOLLEN", "Woollen"},
    {"PARTNERSHIP FUNDS", "Partnership Funds"},
    {"CLOSE-END MUTUAL FUND", "Close-End Mutual Fund"},
    {"OPEN-END MUTUAL FUND", "Open-End Mutual Fund"},
    {"EXCHANGE TRADED FUNDS", "Exchange Traded Funds"},
    {"GREEN BONDS", "Green Bonds"},
    {"TERM FINANCE CERTIFICATES", "Term Finance Certificates"},
    {"ASSET CERTIFICATES", "Asset Certificates"},
    {"PREFERENCE SHARES", "Preference Shares"},
    {"WARRANTS", "Warrants"},
    {"RIGHTS", "Rights"},
};

/// The cleaned compliant listing of a raw one (every cell a text or missing), in these steps, the
/// input unchanged: 1 captions renamed by column_mapping; 2 SECTOR normalised; 3 SHARES and FREE_FLOAT,
/// where present, read as numbers after every "," is removed; 4 NAME stripped (a value that is no text
/// becomes NaN); 5 INDEX_MEMBERSHIPS added; 6 FREE_FLOAT_PERCENTAGE added: FREE_FLOAT / SHARES × 100
/// rounded half-even to 2 decimals, NaN unless SHARES > 0; 7 MARKET_CAP_CATEGORY added. A step that
/// fails (no SECTOR, NAME, LISTED_IN, SHARES or FREE_FLOAT column; a sector or LISTED_IN value of the
/// wrong kind) ends the cleaning with the table as the steps before it left it; nothing is thrown.
/// Columns outside the map keep their captions and values.
HALVANE_API frame::DataFrame _clean_clearroster_data(const frame::DataFrame& df);

/// The display label of a page sector label: "Unknown" for an empty, false or missing value (empty
/// text, None, NaN, 0); sector_mappings' label for an exact key; otherwise title case (letters as
/// ICU classes them: the first of each run of letters upper, the others lower), each "&" and "/"
/// with white space on both sides written " and " and " / ", each white-space run one blank, not
/// trimmed ("  CEMENT" gives " Cement"). TypeError for another non-text value.
HALVANE_API std::string _normalize_sector_name(const frame::Value& sector);

/// The index codes of a LISTED_IN text, read left to right taking at each position the longest of the
/// codes "ALLCAP", "BRV100", "BRV100PR", "HLMALLCAP", "NMI30", "BRV30", "HLM30" and "BRVALLCAP" that
/// is written there (case-sensitive) and skipping other characters; the first seven are reported, once
/// each, in that order ("HLMALLCAP" gives ["HLMALLCAP"], "BRVALLCAP" gives []). Empty for an empty,
/// false or missing value; TypeError for another non-text value.
HALVANE_API std::vector<std::string> _parse_index_memberships(const frame::Value& listed_in);

/// The class by the number of shares outstanding (not by market value): "Large Cap" from
/// 1,000,000,000 shares, "Mid Cap" from 100,000,000, "Small Cap" from 10,000,000, else "Micro Cap"
/// (0 and negative counts too); "Unknown" for a missing value; TypeError for a value that is no number.
HALVANE_API std::string _categorize_market_cap(const frame::Value& shares);

}  // namespace detail

}  // namespace halvane::endpoints::clearroster
