#pragma once
// Readers of fetched pages and decoded JSON series into tables.
//
// Quote-board page (the layout the portal serves at QUOTE_BOARD_URL):
//   <table class="tbl"> with a written <thead> of captions and a <tbody> of one <tr> per symbol.
//   The first cell of a row is a symbol cell as core/codepick reads it:
//     <td data-search="ABC"><a class="tbl__symbol" href="/company/ABC"><strong>ABC</strong></a>
//         <div class="tag">XD</div></td>
//   The other cells are found by their captions (letter case and spacing ignored, any order):
//     SECTOR -> "Sector" (the sector's name)    LISTED IN -> "Listed In" (index codes, as shown)
//     LCP -> "LCP"   OPEN -> "Open"   HIGH -> "High"   LOW -> "Low"   CURRENT -> "Current"
//     CHANGE -> "Change"   CHANGE (%), CHANGE % or %CHANGE -> "Change %" (percent units:
//     "-0.45%" -> -0.45)   VOLUME -> "Volume"
//   No other caption is known. Numbers may carry grouping commas and a trailing "%", and may begin
//   with a typographic minus (U+2212, U+2012, U+2013, U+FE63, U+FF0D), read as "-"; an empty or
//   unreadable cell ("-", "N/A") is missing. A caption the page lacks gives a column of missing values.
//   Cells stand on the grid of the head row's captions, colspan counted: a body cell belongs to a
//   caption when it covers exactly that caption's columns; a cell spanning other columns gives no
//   value to any caption it covers (they are missing), and cells past the last caption are ignored.
//   A row covering fewer columns than the captions has lost cells and is left out, with a debug line
//   naming its label on the library logger (so a symbol on such a row is not on the board at all).
// Result of parse_quote_board_html: the columns "Sector", "Listed In" (texts), "LCP", "Open", "High",
// "Low", "Current", "Change", "Change %" (float64) and "Volume" (int64, float64 when a value is
// missing or fractional) over the index "Symbol": the upper-case code followed by the cell's first
// status tag among "XD", "XR" and "NC" ("ABCXD"), as the board shows it. Rows keep board order; rows
// whose symbol cell yields no code are skipped. A page without the board gives a table with those
// columns and no rows.
// A label cannot tell "ABC" tagged NC from a listed "ABCNC", so the table's attrs also hold, under
// "symbol_codes", a JSON array with one {"symbol": code, "tags": [tags...], "digest": n} per row, in
// the reader's row order: the code and tags as codepick::parse_symbol_from_td reads the row's symbol
// cell, and a 64-bit digest of the row's cells as read (the same cells give the same number in every
// process; every missing cell is one value, and an integer and the same float agree). The array pairs
// with the rows by position: row operations copy attrs unchanged, so pair them before selecting or
// sorting. The library's own lookups (the ticker, the charts, the order book) find each row's entry
// by its label and digest, so they stay right after a sort, a selection or a row repeated.
//
// Constituents page of an index (the layout the portal serves at get_index_url(code)):
//   the page's first <table> (nested ones included when looking for it); its first row holds the
//   captions, every later row of its own (not of a nested table) one constituent whose first td is a
//   symbol cell as core/codepick reads it (a status-tag marker may follow the code). Captions are
//   trimmed and upper-cased, then
//     CHANGE (%) -> %CHANGE   IDX WTG (%), WEIGHT (%) -> IDX_WTG   IDX POINT, CONTRIBUTION -> IDX_POINT
//     FREEFLOAT (M) -> FREE_FLOAT   MARKET CAP (M) -> MARKET_CAP
//   and every other caption keeps its trimmed upper-case text (SYMBOL, NAME, LCP, CURRENT, CHANGE,
//   VOLUME). A page showing both captions of one pair has two columns of one name, which fails.
//   The SYMBOL column takes the codes of the rows' symbol cells; when the rows cannot be paired with
//   the table's rows (a row without cells, a nested table) the column's own texts are used instead,
//   less one trailing XD, XR, NC or DC in any letter case, trimmed and upper-cased. SYMBOL becomes the
//   row index; a page without it keeps the position index.
//   Numeric columns lose every "," (and "%" and blanks in %CHANGE and IDX_WTG, blanks in VOLUME,
//   FREE_FLOAT and MARKET_CAP), read a typographic minus as "-", and take their default where a value
//   does not read as a number: LCP, CURRENT, CHANGE, %CHANGE, IDX_WTG, IDX_POINT, MARKET_CAP 0.0
//   (float64); VOLUME and FREE_FLOAT 0 (int64, float64 when a value is fractional). A numeric column
//   the page lacks is appended, in that order, holding its default.
//
// Indices overview page (INDICES_OVERVIEW_URL): the rows of every <table class="tbl"> inside a written
//   <tbody>; a row counts when it has six td cells of its own or more (in order; a nested table's
//   cells are its rows') and the first holds a <b> whose joined text (pieces stripped, joined with
//   nothing) is the index code. The second to sixth cells carry HIGH, LOW, CURRENT, CHANGE and
//   PERCENTAGE_CHANGE in their "data-order".
// Order-book page (BIDLADDER_URL): the first table of the page; its first row holds the captions
// Symbol, Name, Bid Vol., Bid, Ask, Ask Vol. (letter case and spacing ignored, any order, no other
// spelling), every further row with a "td" cell is one symbol, opening with a symbol cell whose link
// carries the company's name as "data-title":
//     <td data-search="ABC"><a class="tbl__symbol" href="/company/ABC" data-title="Abc Limited">
//         <strong>ABC</strong></a><div class="tag">XD</div></td>
// Rows are those of the table's thead, tbody and tfoot and those written directly in it (not those of a
// nested table); cells stand on the grid of the captions as on the board, and a row short of the
// captions is left out. parse_bidladder_html gives BID_PRICE, BID_VOLUME, ASK_PRICE, ASK_VOLUME and
// SPREAD (= ASK_PRICE - BID_PRICE) over the index "SYMBOL", labelled by the board's rule ("ABC" tagged XD
// is "ABCXD"); prices float64, volumes int64 (float64 when one is missing or fractional); numbers as
// on the board ("1,234.50", "-" missing, typographic minus signs read as "-"). Its attrs hold the same
// record as the board's, "symbol_codes": one {"symbol", "tags", "digest"} per row, the digest of the
// row's five cells. Without the table: the columns, no rows and an empty record.
//
// Sector-summary page (SECTOR_SUMMARY_URL): table 0 is the summary, with a header row of
//   "Sector Code", "Sector Name", "Advance", "Decline", "Unchange", "Turnover", "Market Cap. (B)"
// and one row per sector (figures grouped: "1,234,567"); then one table per sector, in the summary's
// order, with the caption "{code} {name}", a header row SYMBOL, NAME, LCP, OPEN, HIGH, LOW, CURRENT,
// CHANGE, CHANGE (%), VOLUME, and one row per member opening with a symbol cell (the constituents are
// read by endpoints/sectors). parse_sector_summary_html reads table 0 with every cell kept as text
// (missing texts such as "" and "N/A" missing): headers stripped, upper-cased and renamed by
// SECTOR_SUMMARY_COLUMNS (other headers keep their upper-cased text), SECTOR_CODE the index ("0801"
// stays "0801"); without SECTOR CODE the position index. Headers that are not one row of texts (two
// header rows, none at all) are TypeError; two headers both naming the sector code are ValueError. A
// page without a table, or a summary without rows, gives the empty table.
//
// Performers page (PERFORMERS_URL): three tables in document order, the most active, the advancers and
// the decliners, each with a header row SYMBOL, PRICE, CHANGE, VOLUME; CHANGE holds the change and, in
// parentheses, the change in percent ("-0.46 (-7.57%)"), VOLUME grouped figures ("5,233,000").
// parse_performers_html cleans each table (PERFORMERS_CLEANING below) and returns them under
// PERFORMER_KEYS, in that order; a table the page lacks, or one without rows, is the empty table.
// PERFORMERS_CLEANING:
//   1. headers stripped and upper-cased (TypeError when they are not one row of texts);
//   2. with a CHANGE column: CHANGE and %CHANGE (added at the end when absent) from the CHANGE text,
//      "," removed first: its leading number ("+0.30", "1,234.50") and the number before "%)" in
//      parentheses ("(+0.34%)"), each 0.0 when absent; an empty text or nan/none/n/a gives 0.0 both;
//   3. %CHANGE as numbers, "%" removed; SYMBOL becomes the index (labels as read);
//   4. PRICE as numbers ("," removed); a row goes when its label (stripped, upper-cased) is XD, EX, XR,
//      XRD, EXD or NC, or its price is missing or unreadable; without a PRICE column every row goes;
//   5. PRICE, CHANGE, %CHANGE (float64) and VOLUME (int64 after "," and blanks are removed; float64 if
//      a value is fractional) never missing: an absent column is added at the end, in that order, a
//      missing value is 0.
//   Typographic minus signs read as "-" throughout. Two headers of one name (once upper-cased) among
//   SYMBOL, PRICE, CHANGE, %CHANGE and VOLUME are ValueError.
// parse_performers_json reads a body {"data": {"active": [records], "advancers": [...], "decliners":
// [...]}} into the same keys: each list's records as rows (fields as columns, in order of first
// appearance), SYMBOL, PRICE, CHANGE and VOLUME added as None when no record has them, CATEGORY the
// list's category on every row, SYMBOL the index; a list the body lacks is the empty table. Any other
// shape (no "data" object, a list that is not a list of records) is ValueError.
//
// None of these readers logs; each returns a table, an empty one when there is no data.
//
// Price series (decoded JSON objects; the rows under the member "data"):
//   intraday, row form:     [[time, price, volume], ...]         time in seconds since the epoch
//   end of day, row form:   [[time, close, volume, open], ...]   time in seconds, or milliseconds when
//                           the first row's time is above 10^12 (one unit for every row); a row of
//                           three values has no open (missing)
//   column form of either:  {"TIMESTAMP": [...], "PRICE": [...], ...} / {"DATE": [...], "CLOSE": ...}
// Rows may come in any order (the portal sends the newest first); the tables are sorted by time,
// oldest first. Values beyond those listed in a row are ignored; a row shorter than three values, or
// a time that is no number, is ValueError naming the row.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::core::parsers {

/// Output columns of the quote board, in order, and the name of its index.
inline constexpr std::string_view QUOTE_BOARD_COLUMNS[] = {"Sector", "Listed In", "LCP", "Open", "High",
                                                           "Low", "Current", "Change", "Change %", "Volume"};
inline constexpr std::string_view QUOTE_BOARD_INDEX = "Symbol";
/// The attrs key of the recorded codes and tags of the board and the order book (see the top of this
/// header).
inline constexpr std::string_view QUOTE_BOARD_CODES = "symbol_codes";

/// The quote board of the page text (see the top of this header).
HALVANE_API [[nodiscard]] frame::DataFrame parse_quote_board_html(std::string_view text);

/// Columns of the constituents table, in order, and the name of its index.
inline constexpr std::string_view BENCHROSTER_COLUMNS[] = {"NAME",    "LCP",       "CURRENT",  "CHANGE",
                                                           "%CHANGE", "IDX_WTG",   "IDX_POINT", "VOLUME",
                                                           "FREE_FLOAT", "MARKET_CAP"};
inline constexpr std::string_view BENCHROSTER_INDEX = "SYMBOL";

/// The constituents of the page text (see the top of this header). A page without a table, or whose
/// table has no constituent rows, gives BENCHROSTER_COLUMNS over an empty "SYMBOL" index. Nothing is
/// logged; errors (a doubled caption pair, captions that are no texts) are thrown.
HALVANE_API [[nodiscard]] frame::DataFrame parse_benchroster_html(std::string_view text);
/// Output columns of the order book, in order, and the name of its index.
inline constexpr std::string_view BIDLADDER_COLUMNS[] = {"BID_PRICE", "BID_VOLUME", "ASK_PRICE", "ASK_VOLUME",
                                                         "SPREAD"};
inline constexpr std::string_view BIDLADDER_INDEX = "SYMBOL";

/// The order book of the page text (see the top of this header).
HALVANE_API [[nodiscard]] frame::DataFrame parse_bidladder_html(std::string_view text);

/// Summary headers (stripped, upper case) and the names they take.
inline constexpr std::pair<std::string_view, std::string_view> SECTOR_SUMMARY_COLUMNS[] = {
    {"SECTOR CODE", "SECTOR_CODE"}, {"SECTOR NAME", "SECTOR_NAME"}, {"ADVANCE", "ADVANCES"},
    {"DECLINE", "DECLINES"},        {"UNCHANGE", "UNCHANGED"},      {"TURNOVER", "TURNOVER"},
    {"MARKET CAP. (B)", "MARKET_CAP"},
};

/// The sector summary of the page text, every cell a text (see the top of this header).
HALVANE_API [[nodiscard]] frame::DataFrame parse_sector_summary_html(std::string_view text);

/// The performer lists by key, in the order of PERFORMER_KEYS.
using PerformerTables = std::vector<std::pair<std::string, frame::DataFrame>>;
inline constexpr std::string_view PERFORMER_KEYS[] = {"top_active", "top_advancers", "top_decliners"};
/// The categories of a JSON body, in the order of PERFORMER_KEYS.
inline constexpr std::string_view PERFORMER_JSON_LISTS[] = {"active", "advancers", "decliners"};

/// The three performer tables of the page text (see the top of this header).
HALVANE_API [[nodiscard]] PerformerTables parse_performers_html(std::string_view text);
/// The three performer tables of a decoded JSON body (see the top of this header).
HALVANE_API [[nodiscard]] PerformerTables parse_performers_json(const Json& data);

/// The intraday series: columns "TIMESTAMP" (date-times in the exchange's time zone, a setting of
/// endpoints/constants), "PRICE", "VOLUME" over a position index; in the column form every input
/// column is kept, the three added as missing when absent. None when `data` is not an object or has
/// no "data" member; an empty "data" gives the three columns without rows.
HALVANE_API [[nodiscard]] std::optional<frame::DataFrame> parse_pricetrail_intraday_json(const Json& data);
/// The same from the series' JSON text: the table of its decoded value (rows of numbers are read
/// straight from the text, without building the value). ValueError "Invalid JSON series: ..." for a
/// text that is not JSON.
HALVANE_API [[nodiscard]] std::optional<frame::DataFrame> parse_pricetrail_intraday_json(const std::string& text);

/// The end-of-day series: index "DATE" (naive date-times, UTC wall-clock of the portal's times) and
/// the columns "CLOSE", "VOLUME", "OPEN" (the row form carries no high or low). In the column form
/// "DATE" (any text or value the table facility's date-time conversion reads) or else "TIMESTAMP"
/// (epoch numbers, unit rule as above) becomes the index, and every other input column is kept.
/// None when `data` is not an object or has no "data" member; an empty "data" gives the three
/// columns without rows.
HALVANE_API [[nodiscard]] std::optional<frame::DataFrame> parse_pricetrail_eod_json(const Json& data);
/// The same from the series' JSON text (see the intraday reader's text form).
HALVANE_API [[nodiscard]] std::optional<frame::DataFrame> parse_pricetrail_eod_json(const std::string& text);

namespace detail {

/// How far the constituents reading got: the page has no table, the table reader gave none, the first
/// table has no rows or no columns, or the constituents table itself.
enum class RosterOutcome { no_table, no_data, empty, table };
struct RosterRead {
    RosterOutcome outcome = RosterOutcome::no_table;
    frame::DataFrame table;  // only for RosterOutcome::table
};
/// The constituents reading of parse_benchroster_html over any element of a parsed page (or its
/// document node), with the outcome told apart for readers that report each one. Errors are thrown.
HALVANE_API [[nodiscard]] RosterRead _read_benchroster(const html::Node& soup);

/// One accepted row of the indices overview: its code and its td cells (six or more).
struct OverviewRow {
    std::string code;
    std::vector<html::Node> cells;
};
struct OverviewRows {
    std::size_t matched = 0;  // rows the selector "table.tbl tbody tr" found, accepted or not
    std::vector<OverviewRow> rows;
};
/// The overview's rows as its readers accept them (see the top of this header), in page order, a
/// repeated code repeated. Rows that do not count are passed over silently.
HALVANE_API [[nodiscard]] OverviewRows _overview_rows(const html::Node& root);

}  // namespace detail

}  // namespace halvane::core::parsers
