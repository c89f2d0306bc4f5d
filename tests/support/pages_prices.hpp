#pragma once
// Pages of the fixture portal for prices: the end-of-day and intraday JSON series of a symbol and the
// monthly history page that answers the "/historical" form.

#include "support/fixture_server.hpp"
#include "support/sample_market.hpp"

#include <string>
#include <vector>

namespace halvane::testing::pages {

/// {"status":1,"message":"","data":[[time, close, volume, open], ...]}, newest day first; time in
/// seconds since the epoch (milliseconds when `milliseconds`).
std::string eod_series_json(const std::vector<DailyBar>& bars, bool milliseconds = false);

/// {"status":1,"message":"","data":[[time, price, volume], ...]}, newest tick first, seconds.
std::string intraday_series_json(const std::vector<Tick>& ticks);

/// One history row as the page writes it: date text, then the five values as texts.
struct HistoryRow {
    std::string time, open, high, low, close, volume;
};
/// The rows of one month of a company's history, in the page's form ("2025-03-03", "1,234,567").
std::vector<HistoryRow> history_rows(const Company& company, int year, int month);
/// The history page: a header row of th cells, then one tr of six td cells per row.
std::string history_page(const std::vector<HistoryRow>& rows);

/// Registers the series and history routes of every company of the market on the server.
void install_price_routes(FixtureServer& server, const SampleMarket& market);

}  // namespace halvane::testing::pages
