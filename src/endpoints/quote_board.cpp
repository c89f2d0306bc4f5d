/*
 * Fetches the quote board page, parses it into a table and returns it shaped, whole or cut down to
 * one symbol. The single-symbol lookup has no request of its own: it asks for the whole board as a
 * table and filters that by index. A separate parser builds a similar table from a JSON payload.
 * An empty result and an exception look the same to callers, an empty optional.
 */
#include "halvane/endpoints/quote_board.hpp"

#include "endpoints/detail_output.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/convert.hpp"

namespace halvane::endpoints::quote_board {

using endpoints::detail::add_missing;
using endpoints::detail::shaped;

namespace {
constexpr double kTimeout = 30.0;
constexpr double kTtl = 30.0;
}  // namespace

std::optional<Output> get_quote_board(std::string_view format) {
    try {
        // A failed fetch is parsed as empty text, and an empty table then ends the call.
        const auto text = core::fetchers::fetch_html(constants::QUOTE_BOARD_URL(), kTimeout, kTtl);
        frame::DataFrame table = core::parsers::parse_quote_board_html(text ? std::string_view(*text) : "");
        if (table.empty()) return std::nullopt;
        return shaped(std::move(table), format);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Output> get_symbol_quote(std::string_view symbol, std::string_view format) {
    try {
        // The "dataframe" format is what lets table() be read below; the caller's own format is
        // applied only to the filtered rows.
        auto board = get_quote_board("dataframe");
        if (!board || board->table().empty()) return std::nullopt;
        const frame::DataFrame& table = board->table();
        // The index is matched exactly against the upper-cased symbol, so "abc" finds "ABC" but
        // not "ABCD".
        const std::string key = frame::upper_text(symbol);
        frame::DataFrame rows = table.filter(table.index().isin({frame::Value(key)}));
        if (rows.empty()) return std::nullopt;
        return shaped(std::move(rows), format);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace detail {

std::optional<frame::DataFrame> _parse_quote_board_data(const Json& data) {
    try {
        if (!data.is_object() || !data.contains("data")) return std::nullopt;
        frame::DataFrame table = frame::DataFrame::from_json(data["data"]);
        // Runs before set_index so that SYMBOL exists even when the payload leaves it out.
        add_missing(table, {"SYMBOL", "CURRENT", "OPEN", "HIGH", "LOW", "VOLUME"});
        return table.set_index("SYMBOL");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace detail

}  // namespace halvane::endpoints::quote_board
