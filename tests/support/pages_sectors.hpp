#pragma once
// Pages of the fixture portal for sectors, performers and the order book, in the layouts core/parsers
// reads: the sector-summary page (the summary, then one table per sector), the performers page (three
// lists) and the order-book page. Built from the sample market they agree with the quote board:
// the same members, prices, volumes and counts.

#include "support/fixture_server.hpp"
#include "support/pages_board.hpp"
#include "support/sample_market.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvane::testing::pages {

/// One member of a sector table: its board row and the company's name.
struct SectorMember {
    BoardRow row;
    std::string name;
};

/// One sector's table: the caption "{code} {name}" and its members.
struct SectorTable {
    std::string code;
    std::string name;
    std::vector<SectorMember> members;
};

/// One summary row. Texts are written as they stand, so a test can put any cell text in.
struct SectorSummaryRow {
    std::string code, name, advances, declines, unchanged, turnover, market_cap;
};

/// Every sector of the market in its order, each with its companies' board rows.
std::vector<SectorTable> sector_tables(const SampleMarket& market);

/// The summary of the tables: advancing, declining and unchanged members against the last close,
/// the volume traded ("1,234,567") and the market capitalisation in billions ("12.34"), taking each
/// member's shares as 200 times its volume.
std::vector<SectorSummaryRow> sector_summary_rows(const std::vector<SectorTable>& tables);

/// The summary table alone: header Sector Code, Sector Name, Advance, Decline, Unchange, Turnover,
/// Market Cap. (B).
std::string sector_summary_table(const std::vector<SectorSummaryRow>& rows);
/// One sector's table: caption, header SYMBOL, NAME, LCP, OPEN, HIGH, LOW, CURRENT, CHANGE, CHANGE (%),
/// VOLUME, one row per member opening with a board symbol cell.
std::string sector_table(const SectorTable& table);
/// The whole page: the summary, then the sectors' tables in their order.
std::string sector_summary_page(const std::vector<SectorSummaryRow>& summary, const std::vector<SectorTable>& tables);

/// One row of a performers list. NaN numbers are written as "-".
struct PerformerRow {
    std::string symbol;
    double price = 0, change = 0, percent = 0;
    std::int64_t volume = 0;
};

struct PerformerLists {
    std::vector<PerformerRow> active, advancers, decliners;
};

/// The market's lists from the board rows: the `count` most traded, the `count` largest rises and the
/// `count` largest falls (only rising and falling symbols, respectively).
PerformerLists performer_lists(const SampleMarket& market, std::size_t count = 10);

/// One list's table: header SYMBOL, PRICE, CHANGE, VOLUME; CHANGE "-0.46 (-7.57%)", VOLUME "5,233,000".
std::string performers_table(const std::vector<PerformerRow>& rows);
/// The page: the most active, the advancers and the decliners, in that order.
std::string performers_page(const PerformerLists& lists);

/// One order-book row. A missing price or volume is written as "-".
struct BidLadderRow {
    std::string symbol, status, name;
    std::optional<std::int64_t> bid_volume;
    double bid = std::nan("");
    double ask = std::nan("");
    std::optional<std::int64_t> ask_volume;
};

/// One row per company, with seeded bids below and asks above its last price.
std::vector<BidLadderRow> bid_ladder_rows(const SampleMarket& market);

/// The page: one table with the header Symbol, Name, Bid Vol., Bid, Ask, Ask Vol.; every row opens
/// with a board symbol cell carrying the company's name as data-title.
std::string bid_ladder_page(const std::vector<BidLadderRow>& rows);

/// Serves the market's sector-summary ("/sector-summary"), performers ("/performers") and order-book
/// ("/bid-ladder") pages.
void install_sector_routes(FixtureServer& server, const SampleMarket& market);

}  // namespace halvane::testing::pages
