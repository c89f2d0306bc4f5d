// Charts end to end: the default data source reads the sample market from the fixture portal.

#include "charts/chart_support.hpp"

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/pricetrail.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_index_series.hpp"
#include "support/portal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

using halvane::testing::artists_of;
using halvane::testing::info;
using halvane::testing::ScopedCapture;
using testing::ElementsAre;
namespace charts = halvane::endpoints::charts;
namespace plot = halvane::plot;
namespace fs = std::filesystem;

using Labels = std::vector<std::string>;

// Unix seconds at midnight UTC: 20'454 days of 86'400 seconds. It is both the market's last day
// and the base of the test clock.
constexpr std::int64_t kLastDay = 1'767'225'600;  // 2026-01-01

// Joins the sample market, its fixture server and a manual clock, so the charts run through the
// real fetchers. The base SetUp must come first, because installing the market needs server().
class ChartsOnThePortal : public halvane::testing::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        // Cache, throttle and data source outlive a single test, so each one is reset here. A page
        // cached by an earlier test would be answered without a request and upset the checks on
        // series_requested().
        halvane::core::cache::cache_clear();
        halvane::core::fetchers::detail::_reset_throttle();
        charts::set_data_source({});
        halvane::testing::install_sample_portal(server(), market_);
    }
    void TearDown() override {
        PortalTest::TearDown();
        halvane::core::cache::cache_clear();
    }
    /// The series addresses requested, in order.
    Labels series_requested() {
        // The prefix "/timeseries/eod/" is 16 characters long, so substr(16) leaves just the code.
        // Requests to other paths are dropped, and repeats are kept.
        Labels out;
        for (const auto& r : server().requests())
            if (r.path.starts_with("/timeseries/eod/")) out.push_back(r.path.substr(16));
        return out;
    }

    // Outlives the fixture server: its handlers read the market on their own threads.
    static inline const halvane::testing::SampleMarket market_{7, 40, 2, kLastDay};
    // Noon on the market's last day. clock_ has to be declared before scoped_, since members are
    // initialised in declaration order and scoped_ takes the pointer.
    std::shared_ptr<halvane::util::ManualClock> clock_ =
        std::make_shared<halvane::util::ManualClock>(static_cast<double>(kLastDay) + 12 * 3600);
    halvane::util::ScopedClock scoped_{clock_};
    ScopedCapture log_;
};

}  // namespace

TEST_F(ChartsOnThePortal, PriceChartOfASymbolIsDrawnAndSaved) {
    const std::string symbol = market_.companies()[0].symbol;
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path path = fs::temp_directory_path() / ("halvane_portal_chart_" + std::to_string(::getpid())) / "price.png";
    const auto fig = charts::create_price_chart(symbol, {.period = "6mo", .save_path = path.string()});
    ASSERT_TRUE(fig);
    // Asks for the same symbol and period as the chart, so the row count is the one the chart was
    // drawn from.
    const auto rows = halvane::endpoints::pricetrail::get_history(symbol, "6mo")->table().num_rows();
    EXPECT_GT(rows, 100u);
    const auto wicks = artists_of<plot::Segments>(fig->axes(0));
    EXPECT_EQ(wicks[0]->segments.size(), rows);
    // A body is drawn only where open and close differ. If the opens were missing they would be
    // taken from the closes, and there would be no rectangles at all.
    EXPECT_GT(artists_of<plot::Rectangle>(fig->axes(0)).size(), rows / 2);  // the series carries its opens
    const auto ticks = fig->axes(1).major_ticks(plot::AxisId::X);
    ASSERT_GE(ticks.size(), 5u);  // one per month, on the first trade day of each
    EXPECT_THAT(ticks[0].label, testing::MatchesRegex("[A-Z][a-z][a-z] 20[0-9][0-9]"));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_GT(fs::file_size(path), 10'000u);
    fs::remove_all(path.parent_path());
    EXPECT_THAT(log_.messages(spdlog::level::info),
                ElementsAre("Creating candlestick chart for " + symbol + " (period: 6mo)", "Chart saved to " + path.string(),
                            "Successfully created candlestick chart for " + symbol));
}

TEST_F(ChartsOnThePortal, SectorChartsReadTheBoard) {
    std::map<std::string, std::size_t> count;
    std::vector<std::string> order;  // sectors in board order of first appearance
    for (const auto& c : market_.companies()) {
        const std::string name = market_.sector_name(c.sector);
        // The post-increment yields the old count, so a name is appended only the first time it is
        // met.
        if (count[name]++ == 0) order.push_back(name);
    }
    const auto perf = charts::create_sector_performance_chart();
    ASSERT_TRUE(perf);
    EXPECT_EQ(artists_of<plot::Bars>(perf->axes(0))[0]->heights.size(), order.size());
    EXPECT_EQ(artists_of<plot::Bars>(perf->axes(1))[0]->heights.size(), order.size());

    // The sort must be stable: sectors with equal counts stay in board order, which is the order
    // the heatmap's labels are compared in.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) { return count[a] > count[b]; });
    Labels expected;
    // Sectors with fewer than three companies are left out, and the list stops at ten. Each one
    // kept then accounts for three series requests below.
    for (const auto& s : order)
        if (count[s] >= 3 && expected.size() < 10) expected.push_back(s);
    const auto heat = charts::create_sector_correlation_heatmap();
    ASSERT_TRUE(heat);
    EXPECT_EQ(artists_of<plot::HeatMap>(heat->axes(0))[0]->row_labels, expected);
    const Labels requested = series_requested();
    EXPECT_EQ(requested.size(), 3 * expected.size());
    for (const auto& code : requested) EXPECT_TRUE(market_.find(code)) << code;  // codes, never tagged labels
}

TEST_F(ChartsOnThePortal, IndexChartsReadTheIndexSeries) {
    const auto comparison = charts::create_index_comparison_chart(halvane::testing::pages::kIndexSeries);
    ASSERT_TRUE(comparison);
    const auto lines = artists_of<plot::Line>(comparison->axes(0));
    ASSERT_EQ(lines.size(), 4u);
    for (const auto* line : lines) EXPECT_EQ(line->y.front(), 100);
    const auto heat = charts::create_index_correlation_heatmap();
    ASSERT_TRUE(heat);
    // The heatmap was given no names, so these labels also pin its default list and the order of
    // that list.
    EXPECT_EQ(artists_of<plot::HeatMap>(heat->axes(0))[0]->row_labels, halvane::testing::pages::kIndexSeries);
    EXPECT_EQ(series_requested(), halvane::testing::pages::kIndexSeries);  // the second chart reads the cache
}
