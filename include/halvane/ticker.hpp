#pragma once
// One object per listed symbol, through which all per-symbol data of the portal is read: price
// history, the quote-board row and its quick figures, the order book, company information, filings,
// dividends and, for an index code, the index's constituents.
//
//   halvane::OrlithTicker abc(" abc ");                 // symbol "ABC"; nothing is fetched
//   halvane::frame::DataFrame h = abc.history("3mo");   // OrlithNotFoundError when there is no data
//   halvane::frame::Value::Map quick = abc.fast_info();  // "Current", ..., "symbol"
//
// The object holds nothing but its symbol; every member calls the endpoints afresh (which may be
// served from the response cache). Members that read the quote-board, order-book and constituents
// pages fetch and read them here, with the readers of core/parsers:
//   quote board    QUOTE_BOARD_URL, time-out 30.0 s, then once more with 45.0 s; kept 30 s
//   order book     BIDLADDER_URL, time-out 20.0 s, one attempt; kept 30 s
//   constituents   get_index_url(symbol), time-out 30.0 s; kept 300 s
// A page entry keeps the lifetime of the call that stored it, whoever reads it later (the symbol list
// stores the order-book page for 300 s).
//
// Failures: history, the board lookup, fast_info, orderbook and constituents raise
// OrlithNotFoundError or OrlithScopeError (the transport's errors pass through orderbook and
// constituents); snapshot gives an empty map, announcements an empty or placeholder table, sector an
// empty table, info placeholder entries, and dividends passes its endpoint's none on.
//
// Virtual members (history, _find_symbol_in_quote_board, quote_board, quoteboard, orderbook, info)
// are called through the object by intraday, fast_info, order_book, sector and quote_board, so a
// subclass's override is honoured. The symbol is read at every call; no member changes it.

#include "halvane/endpoints/historical.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace halvane::ticker {

class HALVANE_API OrlithTicker {
public:
    /// Stores `symbol` upper-cased (full Unicode mapping), then stripped of surrounding white space.
    /// It is neither validated nor looked up.
    explicit OrlithTicker(std::string_view symbol);
    virtual ~OrlithTicker() = default;
    OrlithTicker(const OrlithTicker&) = default;
    OrlithTicker& operator=(const OrlithTicker&) = default;
    OrlithTicker(OrlithTicker&&) noexcept = default;
    OrlithTicker& operator=(OrlithTicker&&) noexcept = default;

    /// The symbol every member asks for.
    std::string symbol;

    /// The rows of a quote-board table that belong to this symbol, by the first rule that matches
    /// (S the symbol, N = normalize_symbol(S)):
    ///   1. an empty table: OrlithNotFoundError "Quote Board is empty";
    ///   2. the rows labelled S as their own code;
    ///   3. the rows whose recorded code equals S, else those whose code equals N;
    ///   4. the rows whose upper-cased label equals S, labelled as their own code;
    ///   5. the rows whose upper-cased recorded code equals S, else those whose upper-cased code
    ///      equals N;
    ///   6. OrlithNotFoundError "Symbol 'S' not found in Quote Board. Available symbols (sample): "
    ///      followed by the first 10 labels joined with ", ".
    /// A row's recorded code is the one the board reader keeps in attrs "symbol_codes", trusted where
    /// the row agrees with its entry (its label is the entry's code followed by its first board tag,
    /// as the reader writes labels, and its cells give the entry's digest), also after the rows were
    /// sorted, taken or repeated. So "ABC" gets the rows of "ABC" tagged NC and never those of a listed
    /// "ABCNC", and "ABCNC" only the listed code's rows (a row whose tag joined its label is not
    /// labelled by its code). A row without an agreeing entry (a board built by hand, cells changed
    /// after reading) is read by its label: its code is the label less one trailing "XD", "XR" or "NC"
    /// (case-sensitive; "DC" stays), and it counts as labelled by its own code. Rows alike in label
    /// and every cell but recorded as two securities cannot be told apart once moved: they are read by
    /// their labels. Rows keep table order and all columns; the recorded codes come along, narrowed to
    /// the entries of the rows taken.
    virtual frame::DataFrame _find_symbol_in_quote_board(const frame::DataFrame& df) const;

    /// Company information (Value map, insertion order): "symbol"; "Quote Board" (the first board
    /// row's "Sector", "Current", "Change", "Change %", "Volume", "LCP", "Open", "High", "Low" as the
    /// table holds them, or {"Note": "Quote board data unavailable for S"} after any failure); one map
    /// per fundamentals category (metric -> value, leaving out values that are falsy, blank or "nan";
    /// a repeated metric keeps its first place and takes the later value); "Profile" placeholders when
    /// the fundamentals fail or nothing else was found; then "Sector", "Current", "Change", "Change %"
    /// and "Volume" repeated from "Quote Board". Raises nothing of its own.
    virtual frame::Value::Map info() const;

    /// The end-of-day series cut to `period` (interval "1d", the period passed on unchecked) or the
    /// intraday series (interval "1m", the period ignored), as the price endpoints give them. Any other
    /// interval (the comparison is exact) raises OrlithScopeError "interval must be '1d' or '1m'"
    /// before any request; no data (any failure of the endpoint included) raises OrlithNotFoundError
    /// "No data returned for requested pricetrail". A non-empty `to_csv` path receives the table
    /// through frame::to_csv (header, index first, ","); the writer's errors reach the caller.
    virtual frame::DataFrame history(std::string_view period = "1y", std::string_view interval = "1d",
                                     const std::optional<std::string>& to_csv = std::nullopt) const;

    /// The sector-summary rows whose SECTOR_NAME equals info()["Sector"] (exact, case-sensitive), with
    /// the summary's columns and index. An empty table when info has no sector (nothing more is
    /// fetched) or the summary is unavailable. Errors of info reach the caller.
    frame::DataFrame sector() const;

    /// history("1d", "1m"), called through the object.
    frame::DataFrame intraday() const;

    /// The dividend summary (endpoints/dividends get_dividend_info) less a "SYMBOL" (or "Symbol")
    /// column that repeats the index name; none when the endpoint has none. Its own failures raise
    /// OrlithNotFoundError "Dividends not available: " + the error's text.
    std::optional<frame::DataFrame> dividends() const;

    /// The quick figures of the first row quoteboard() returns: "Current", "Change", "Change %",
    /// "Volume", "LCP", "Open", "High", "Low" (those the table has, as it holds them), then "symbol"
    /// (that row's label). The lookup's errors reach the caller; a lookup that gives no row (an
    /// override's) raises IndexError.
    frame::Value::Map fast_info() const;

    /// endpoints::historical::get_historical_data(symbol, options), unchanged; its errors reach the
    /// caller.
    frame::DataFrame get_historical(const endpoints::historical::HistoricalOptions& options = {}) const;

    /// This symbol's rows of the order book, by the board lookup's rules 2 and 3 over the order-book
    /// reader's own record of codes: the rows labelled S as their own code, else the rows whose
    /// recorded code equals S, else those whose code (recorded, or the label less one trailing "XD",
    /// "XR" or "NC") equals N. So "ABC" never gets a listed "ABCNC", nor "ABCNC" the row of "ABC"
    /// tagged NC. OrlithNotFoundError "Bidladder is empty" for a page without rows, "Symbol S not
    /// found on bidladder" otherwise; the transport's errors pass.
    virtual frame::DataFrame orderbook() const;
    /// orderbook(), called through the object (deprecated name).
    frame::DataFrame order_book() const;

    /// The announcements (endpoints/announcements): the endpoint's table; "TITLE", "SECTION",
    /// "IMAGE_LINK", "PDF_LINK" without rows when it fails; one row (label 0) "No announcements
    /// available for S on Orlith website.", "N/A", None, None when the page lists none.
    frame::DataFrame announcements() const;

    /// The quote board read from its page, narrowed to this symbol by _find_symbol_in_quote_board
    /// (called through the object). Both fetch attempts failing raises OrlithNotFoundError "Failed to
    /// fetch Quote Board: " + the first attempt's error text; the reader's errors pass.
    virtual frame::DataFrame quote_board() const;
    /// quote_board(), called through the object (deprecated name).
    virtual frame::DataFrame quoteboard() const;

    /// The snapshot map of the company page (tab -> label -> value); an empty map on any failure.
    frame::Value::Map snapshot() const;

    /// The constituents of the index whose code is the symbol, as parse_benchroster_html reads them
    /// (not beautified). OrlithScopeError "Constituents available only for index symbols" when the
    /// page has no constituent rows; an invalid code raises ValueError "Invalid index code: <code>"
    /// before any request; the transport's errors pass.
    frame::DataFrame constituents() const;
};

/// The same class under a second name.
using Ticker = OrlithTicker;

namespace detail {

/// The dividend summary less its symbol column: a copy without "SYMBOL" when it has that column and
/// a one-level index named "SYMBOL", else without "Symbol" on the same terms, else unchanged.
HALVANE_API frame::DataFrame _drop_symbol_column(const frame::DataFrame& df);

/// Folds a fundamentals table (get_firmbasics' table over ("SYMBOL", "CATEGORY", "METRIC") with
/// "VALUE") into `info`, as info() does: one map per category in order of first appearance, stored
/// as soon as it is built, so entries stored before an error remain. A table whose index, turned
/// back into columns, lacks CATEGORY, METRIC or VALUE gives one map per column instead (row label
/// text -> cell), "SYMBOL" and "symbol" left out. Errors reach the caller.
HALVANE_API void _fold_fundamentals(const frame::DataFrame& fundamentals, frame::Value::Map& info);

}  // namespace detail

}  // namespace halvane::ticker

namespace halvane {
using ticker::OrlithTicker;
using ticker::Ticker;
}  // namespace halvane
