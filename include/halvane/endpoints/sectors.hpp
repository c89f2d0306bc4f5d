#pragma once
// The portal's sector-summary page: a summary table of all sectors, then one table of member companies
// per sector (layout in core/parsers.hpp). Both functions fetch that one page with a 30 s time-out and
// keep it in the response cache for 300 s, so a summary and any number of sectors within that time
// cost one request; every call reads the page anew.
//
//   auto summary = halvane::endpoints::sectors::get_sector_summary();        // over SECTOR_CODE
//   auto banks = halvane::endpoints::sectors::get_sector_constituents("0801");  // over SYMBOL
//
// Results are the table after beautify_dataframe, or for the format "json" exactly its records with
// the row index (SECTOR_CODE, SYMBOL) as the leading field; no value when there is no data or on any
// failure, after one log line. The module logs through the library logger.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace halvane::html {
class Document;
}

namespace halvane::endpoints::sectors {

/// The summary of all sectors (index SECTOR_CODE; SECTOR_NAME, ADVANCES, DECLINES, UNCHANGED,
/// TURNOVER, MARKET_CAP as the page writes them, texts); with a sector code (not empty) that sector's
/// member companies instead, logged with the summary's words.
HALVANE_API std::optional<Output> get_sector_summary(std::optional<std::string_view> sector_code = std::nullopt,
                                                     std::string_view format = "dataframe");

/// The member companies of one sector (index SYMBOL; the page's columns, COMPANY_NAME, TAG when a
/// member carries status tags; LCP, OPEN, HIGH, LOW, CURRENT, CHANGE, %CHANGE, VOLUME as numbers).
/// An empty code sends no request and gives no value.
HALVANE_API std::optional<Output> get_sector_constituents(std::string_view sector_code,
                                                          std::string_view format = "dataframe");

namespace detail {

/// Sector code -> position of its table on the page (exact, case-sensitive match).
inline constexpr std::pair<std::string_view, std::size_t> sector_table_mapping[] = {
    {"0801", 1}, {"0802", 2}, {"0803", 3}, {"0804", 4}, {"0805", 5}, {"0820", 20}, {"O&GMCs", 20}, {"OIL & GAS", 20},
};
/// The oil-and-gas codes (compared upper-cased) for which a table naming both OIL and GAS is taken.
inline constexpr std::string_view oil_and_gas_codes[] = {"0820", "O&GMCS", "OIL & GAS"};
/// Header names of a constituents table without a header row, by cell position.
inline constexpr std::string_view default_column_names[] = {"SYMBOL", "NAME",    "LCP",     "OPEN",    "HIGH",
                                                            "LOW",    "CURRENT", "CHANGE", "%CHANGE", "VOLUME"};
/// Columns of a constituents table read as numbers, in order.
inline constexpr std::string_view constituent_numeric_columns[] = {"LCP",    "OPEN",   "HIGH",    "LOW",
                                                                   "CURRENT", "CHANGE", "%CHANGE", "VOLUME"};
/// Columns of the summary read as numbers by _parse_sector_summary_html, in order.
inline constexpr std::string_view summary_numeric_columns[] = {"ADVANCES", "DECLINES", "UNCHANGED", "TURNOVER",
                                                               "MARKET_CAP"};

/// One sector's table of the page: found by sector_table_mapping when the position exists, else the
/// first table from position 1 whose text holds the code as written, else (after a warning) the first
/// whose upper-case text holds the upper-case code, or, for an oil-and-gas code, both "OIL" and
/// "GAS" (a table's text holds the text of the tables nested in it). Rows: every tr below the table at
/// any depth, in document order, the first being the header row; a table nested in a cell gives
/// members of its own, each read once, after the row holding it. One member per later row whose first
/// own td yields a security code (read from the cell's own content), its own cells stored under the
/// header row's names, a cell's text leaving out what lies in a table, row or cell nested in it, so a
/// row holding a nested table takes neither its cells nor its text; no value (after a warning) without
/// a table or rows; errors are logged and give no value.
HALVANE_API std::optional<frame::DataFrame> _parse_sector_constituents_html(const html::Document& soup,
                                                                            std::string_view sector_code);

/// The summary as parse_sector_summary_html reads it, with ADVANCES, DECLINES, UNCHANGED, TURNOVER
/// and MARKET_CAP as numbers ("," removed from all five, blanks from TURNOVER and MARKET_CAP, a dash or
/// other text missing). No value after a warning when the page has no table or the table no rows;
/// errors are logged and give no value.
HALVANE_API std::optional<frame::DataFrame> _parse_sector_summary_html(const html::Document& soup);

/// The sector summary of a JSON body {"data": [records]}: SECTOR_CODE, SECTOR_NAME, ADVANCES, DECLINES
/// and TURNOVER added as None when no record has them, SECTOR_CODE the index.
HALVANE_API std::optional<frame::DataFrame> _parse_sector_summary_data(const Json& data);

/// One sector's members of a JSON body {"data": [records]}: SECTOR_CODE set to `sector_code` on every
/// row, SYMBOL, CURRENT and VOLUME added as None when no record has them, SYMBOL the index.
HALVANE_API std::optional<frame::DataFrame> _parse_sector_constituents_data(const Json& data,
                                                                            std::string_view sector_code);

}  // namespace detail

}  // namespace halvane::endpoints::sectors
