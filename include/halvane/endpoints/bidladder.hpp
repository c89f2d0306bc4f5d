#pragma once
// The portal's order-book page: bid and ask prices and volumes of every traded symbol, and the list of
// traded symbols read from the same page (layout in core/parsers.hpp). The order book keeps the page in
// the response cache for 30 s, the symbol list for 300 s; both share one cache entry, so whichever call
// stored the page sets how long every reader gets it.
//
//   auto abc = halvane::endpoints::bidladder::get_orderbook("ABC");   // one row over SYMBOL
//   auto symbols = halvane::endpoints::bidladder::get_symbols();      // "Symbol", "Name", "Tag"
//
// The module logs through the library logger.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::endpoints::bidladder {

/// The order book (index SYMBOL as the page labels it, "ABCXD" for a tagged code; BID_PRICE,
/// BID_VOLUME, ASK_PRICE, ASK_VOLUME, SPREAD), beautified; with a symbol (not empty) only the rows of
/// the symbol upper-cased (not stripped, no tag removed), picked by the codes the reader recorded
/// (attrs "symbol_codes", see core/parsers.hpp): the rows labelled so as their own code, else the
/// rows recorded with that code, tagged or not, else the rows the page labels so. "abc" finds "ABC"
/// and "ABC" tagged XD (labelled "ABCXD"), never a listed "ABCNC"; "ABCNC" finds the listed "ABCNC",
/// not "ABC" tagged NC beside it; "ABCXD" finds "ABC" tagged XD. The rows keep their own entries of
/// the record. JSON records (SYMBOL leading) for the format "json" exactly. No value when the page has
/// no rows, no row matches, or on any failure, after one log line.
HALVANE_API std::optional<Output> get_orderbook(std::optional<std::string_view> symbol = std::nullopt,
                                                std::string_view format = "dataframe");

/// get_orderbook(symbol, format).
HALVANE_API std::optional<Output> get_symbol_orderbook(std::string_view symbol, std::string_view format = "dataframe");

/// The traded symbols: "Symbol" (the code of each row's first cell), "Name" (the link's "data-title",
/// else the second cell's text, else ""), "Tag" (the cell's status tags joined with ","), all texts,
/// over the position of each row among the page's rows (rows without a code leave gaps). The rows
/// are every tr below the page's first table at any depth, in document order, after the first: a
/// table nested in a cell gives rows of its own, each read once, after the row holding it. A row's
/// cells are its own td cells (a row of th cells only is no record), each read from its own content,
/// so a row holding a nested table takes neither that table's cells nor its links or text. Never
/// fails: any error gives the three columns without rows, after an error line.
HALVANE_API frame::DataFrame get_symbols();

namespace detail {

/// The symbol list of a parsed order-book page as get_symbols gives it; no value for a page without a
/// table. Logs nothing; errors pass through.
HALVANE_API std::optional<frame::DataFrame> _parse_symbols_html(const html::Document& soup);

}  // namespace detail

}  // namespace halvane::endpoints::bidladder
