#pragma once
// The index pages of the fixture portal: each index's constituents page, the indices overview and the
// home page with its headline panels and one detail panel per index. The sample portal serves the
// five indices its companies are listed in, with figures built from the companies' prices: an index
// level is the constituents' prices weighted by their shares over a divisor that puts the level at
// 10,000 on the first day of the history.

#include "support/fixture_server.hpp"
#include "support/sample_market.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing::pages {

/// The indices of the sample portal, in the order the home page shows them.
inline const std::vector<std::string> kSampleIndices = {"BRV100", "HLM30", "BRV30", "BRVALLCAP", "HLMALLCAP"};

/// One constituent as the constituents page shows it.
struct ConstituentRow {
    std::string symbol;  // "ALPH"
    std::string status;  // "" or a status tag ("XD", "XR", "NC")
    std::string name;
    double lcp = 0, current = 0;
    double idx_wtg = 0;    // percent
    double idx_point = 0;  // index points contributed
    std::int64_t volume = 0;
    double free_float = 0;  // millions of shares
    double market_cap = 0;  // millions
};

/// The captions of the constituents page, one per field of ConstituentRow after the symbol, status
/// and name: SYMBOL, NAME, LCP, CURRENT, CHANGE, CHANGE (%), IDX WTG (%), IDX POINT, VOLUME,
/// FREEFLOAT (M), MARKET CAP (M).
inline const std::vector<std::string> kConstituentCaptions = {
    "SYMBOL", "NAME",   "LCP",           "CURRENT",       "CHANGE", "CHANGE (%)", "IDX WTG (%)", "IDX POINT",
    "VOLUME", "FREEFLOAT (M)", "MARKET CAP (M)"};

/// The companies listed in `code`, in market order, with their last session.
std::vector<ConstituentRow> constituent_rows(const SampleMarket& market, const std::string& code);

/// The constituents page: the first table, a thead of `captions` (th cells), a tbody with one row per
/// constituent whose first cell is a symbol cell (status-tag marker included); prices with grouping
/// commas, CHANGE (%) and IDX WTG (%) with "%", volume and free float as grouped whole numbers.
/// `captions` renames the columns in place (same count), e.g. "WEIGHT (%)" for "IDX WTG (%)".
std::string constituents_page(const std::vector<ConstituentRow>& rows,
                              const std::vector<std::string>& captions = kConstituentCaptions);

/// One index on the overview page.
struct OverviewRow {
    std::string code;  // written in a <b>
    std::string name;  // written beside it
    double high = 0, low = 0, current = 0, change = 0, percent = 0;
};

std::vector<OverviewRow> overview_rows(const SampleMarket& market);

/// The overview: a table.tbl with a thead and a written tbody, one row per index: the code in a <b>
/// inside a link, then HIGH, LOW, CURRENT, CHANGE, CHANGE (%) cells showing grouped figures and
/// carrying the plain figure in "data-order".
std::string overview_page(const std::vector<OverviewRow>& rows);

/// One stats item of a detail panel; `range` writes a .numRange with data-low, data-high and
/// data-current (grouped figures) inside the value.
struct StatsItem {
    std::string label, value;
    std::optional<std::array<double, 3>> range = std::nullopt;
};

/// One index on the home page.
struct HomeIndex {
    std::string code;  // the detail panel's data-name
    std::string name;  // the headline panel's name (markup allowed)
    std::string value, change, percent, date;  // headline texts as shown: "12,345.67", "-45.10", "(-0.36%)"
    std::string price;                         // detail price line: "12,345.67 -45.10 (-0.36%)"
    std::vector<StatsItem> stats;
    std::vector<std::pair<std::string, std::string>> metrics;  // .marketIndices__metric label -> value
    std::vector<std::pair<std::string, std::string>> table;    // two-cell rows of the panel's table
};

std::vector<HomeIndex> home_indices(const SampleMarket& market);

/// The home page: a div.topIndices__item headline panel per index, then a tab panel
/// ".tabs__panel.marketIndices__details" per index with its price, date, stats items, metric items
/// and a table (a header row of th cells, then the two-cell rows).
std::string home_page(const std::vector<HomeIndex>& indices);

/// Serves the overview ("/indices"), each sample index's constituents page ("/indices/<code>") and the
/// home page ("/").
void install_index_routes(FixtureServer& server, const SampleMarket& market);

}  // namespace halvane::testing::pages
