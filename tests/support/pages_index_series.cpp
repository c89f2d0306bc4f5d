/*
 * Turns the daily bars of the sample companies into one equally weighted series per index and
 * registers each as a finished JSON reply. The installer requests a series, which picks the
 * members first and then sums their relative prices by date. Replies are built at installation, so
 * they do not follow later market changes.
 */
#include "support/pages_index_series.hpp"

#include "support/pages_prices.hpp"

#include <algorithm>
#include <map>

namespace halvane::testing::pages {

namespace {

bool lists(const std::string& listed_in, const std::string& code) {
    std::size_t start = 0;
    while (start <= listed_in.size()) {
        // When no comma is left, find gives npos and the minimum turns it into the text's length,
        // so the last entry is still compared.
        const std::size_t end = std::min(listed_in.find(',', start), listed_in.size());
        if (listed_in.compare(start, end - start, code) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::vector<const Company*> index_members(const SampleMarket& market, const std::string& code) {
    std::vector<const Company*> members;
    for (const auto& c : market.companies())
        if (lists(c.listed_in, code)) members.push_back(&c);
    if (members.empty())
        for (const auto& c : market.companies()) members.push_back(&c);
    return members;
}

std::vector<DailyBar> index_series(const SampleMarket& market, const std::string& code) {
    struct Day {
        double open = 0, close = 0;
        std::int64_t volume = 0;
        int count = 0;
    };
    std::map<std::int64_t, Day> days;
    for (const Company* c : index_members(market, code)) {
        if (c->history.empty()) continue;
        // Dividing by the first close keeps expensive shares from dominating: first closes 50 and
        // 200 with closes 55 and 210 give 1.10 and 1.05, so the level is 10,750.
        const double base = c->history.front().close;
        for (const auto& bar : c->history) {
            Day& d = days[bar.date];
            d.open += bar.open / base;
            d.close += bar.close / base;
            d.volume += bar.volume;
            ++d.count;
        }
    }
    std::vector<DailyBar> bars;
    bars.reserve(days.size());
    for (const auto& [date, d] : days) {
        const double open = 10'000.0 * d.open / d.count, close = 10'000.0 * d.close / d.count;
        bars.push_back({date, open, std::max(open, close), std::min(open, close), close, d.volume});
    }
    return bars;
}

void install_index_series_routes(FixtureServer& server, const SampleMarket& market) {
    for (const auto& code : kIndexSeries)
        server.route("GET", "/timeseries/eod/" + code, Reply::json(eod_series_json(index_series(market, code))));
}

}  // namespace halvane::testing::pages
