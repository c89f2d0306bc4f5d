#pragma once
// The quote-board page of the fixture portal: one table.tbl with a written thead and tbody, one row
// per symbol, the first cell a symbol cell (data-search, company link, status-tag marker).

#include "support/fixture_server.hpp"
#include "support/sample_market.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvane::testing::pages {

/// One board row as the page shows it. NaN prices and a missing volume are written as "-".
struct BoardRow {
    std::string symbol;     // "ALPH"
    std::string status;     // "" or a status tag ("XD", "XR", "NC")
    std::string sector;     // the sector's name
    std::string listed_in;  // "BRV100,ALLCAP"
    double lcp = 0, open = 0, high = 0, low = 0, current = 0;
    std::optional<std::int64_t> volume;
};

/// Each company's last session against the close before it.
std::vector<BoardRow> board_rows(const SampleMarket& market);

/// The symbol cell of a row; a title (the company's name, markup-escaped) is written as the link's
/// "data-title".
std::string board_symbol_cell(const std::string& symbol, const std::string& status,
                              const std::optional<std::string>& title = std::nullopt);

/// The whole page: captions SYMBOL, SECTOR, LISTED IN, LCP, OPEN, HIGH, LOW, CURRENT, CHANGE,
/// CHANGE (%), VOLUME; prices and volume with grouping commas, the change in percent with "%".
std::string quote_board_page(const std::vector<BoardRow>& rows);

/// Serves the market's board at the quote-board address ("/market-watch").
void install_board_routes(FixtureServer& server, const SampleMarket& market);

}  // namespace halvane::testing::pages
