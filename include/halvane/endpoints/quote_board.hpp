#pragma once
// The portal's quote board: one row per listed symbol with its sector, listing and prices, indexed by
// "Symbol" (upper case, a status tag such as "XD" kept), with the columns "Sector", "Listed In",
// "LCP", "Open", "High", "Low", "Current", "Change", "Change %", "Volume". The page text stays in the
// response cache for 30 s, so calls within that time send one request. Failures are silent: every
// error gives no value.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::endpoints::quote_board {

/// The whole board; JSON records (the symbol as the leading field "Symbol") when `format` is exactly
/// "json". No value when the board is missing, empty or cannot be read.
HALVANE_API std::optional<Output> get_quote_board(std::string_view format = "dataframe");

/// The board rows whose symbol equals `symbol` upper-cased (not stripped, no tag removed: "abcxd" finds
/// "ABCXD", "ABC" does not). No value when no row matches.
HALVANE_API std::optional<Output> get_symbol_quote(std::string_view symbol, std::string_view format = "dataframe");

namespace detail {
/// A JSON form of the board: {"data": [{"SYMBOL": ..., "CURRENT": ..., ...}, ...]}; every member of a
/// row becomes a column, the required "SYMBOL", "CURRENT", "OPEN", "HIGH", "LOW", "VOLUME" are added
/// as missing when no row has them, and "SYMBOL" becomes the index. No value without "data".
HALVANE_API std::optional<frame::DataFrame> _parse_quote_board_data(const Json& data);
}  // namespace detail

}  // namespace halvane::endpoints::quote_board
