/*
 * Checks the price history and intraday getters against a fixture server with a manual clock, then
 * calls the module's readers and its period cut directly. Daily bars travel from a served series
 * through the cache to a cut that is measured from the clock's present, so the expected row counts
 * follow from kNow and the dates of the bars. Intraday ticks are moved into the exchange's zone,
 * UTC+4, and put in time order. The fixture clears the cache and the throttle before each test,
 * since several tests ask for the same symbol at the same frozen time.
 */
#include "halvane/endpoints/pricetrail.hpp"

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_prices.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pt = halvane::endpoints::pricetrail;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using halvane::Json;
using halvane::testing::DailyBar;
using halvane::testing::Reply;
using halvane::testing::ScopedCapture;

namespace {

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kNow = 1'767'268'800;  // 2026-01-01 12:00:00 UTC

// Bars follow each other day by day with no weekend gaps, so the number of rows in a window equals
// the number of days it covers. Prices rise by 1 a day from 100.
std::vector<DailyBar> daily(std::int64_t first_day, int count) {
    std::vector<DailyBar> bars;
    for (int i = 0; i < count; ++i) {
        const double p = 100.0 + i;
        bars.push_back({first_day + i * kDay, p - 0.5, p + 1, p - 1, p, 1000 + i});
    }
    return bars;
}

// The tables keep times in nanoseconds, while the test's dates are in seconds.
std::int64_t day_ns(std::int64_t seconds) { return seconds * 1'000'000'000; }

class PriceTrailTest : public halvane::testing::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        // Each test starts again at kNow, so an entry left by an earlier test would not look old
        // and could answer for a different series under the same symbol.
        halvane::core::cache::cache_clear();
        halvane::core::fetchers::detail::_reset_throttle();
        pt::detail::_parse_intraday_data(Json::object(), "warm-up");  // the module's first use
    }
    void serve_eod(const std::string& symbol, const std::vector<DailyBar>& bars) {
        server().route("GET", "/timeseries/eod/" + symbol, Reply::json(pages::eod_series_json(bars)));
    }
    // The clock must be declared before scoped_, which is initialised from it. Both exist before
    // SetUp runs, so the set-up already works on manual time.
    std::shared_ptr<halvane::util::ManualClock> clock_ = std::make_shared<halvane::util::ManualClock>(kNow);
    halvane::util::ScopedClock scoped_{clock_};
};

}  // namespace

TEST_F(PriceTrailTest, HistoryIsCutToThePeriodAndCachedForAnHour) {
    serve_eod("ABC", daily(kNow - 400 * kDay - 12 * 3600, 400));  // midnight days up to yesterday
    // The lower-case symbol must reach the route registered as ABC, so the symbol is put in upper
    // case before the request.
    const auto h = pt::get_history("abc", "1mo");
    ASSERT_TRUE(h);
    const auto& t = h->table();
    EXPECT_TRUE(t.index().is_datetime());
    EXPECT_EQ(t.index().name(), frame::Name("DATE"));
    // "1mo" is thirty days back from noon, so the bar at midnight on 2 December falls just
    // outside. The bars of 3 to 31 December remain, 29 in all, because the series has none for 1
    // January.
    ASSERT_EQ(t.num_rows(), 29u);  // 2025-12-02 12:00 .. 2026-01-01 12:00 holds 29 midnights
    EXPECT_EQ(t.index().level(0).datetime_data().back(), day_ns(kNow - 12 * 3600 - kDay));
    for (const char* column : {"CLOSE", "VOLUME", "OPEN"}) EXPECT_TRUE(t.contains(column)) << column;

    // A longer period straight after a shorter one needs no new request, so the cache holds the
    // whole series and the cut is made afterwards. Cutting before caching would leave this call
    // short of rows.
    ASSERT_TRUE(pt::get_history("ABC", "1y"));
    EXPECT_EQ(server().requests_to("/timeseries/eod/ABC").size(), 1u);
    clock_->advance(3601);
    ASSERT_TRUE(pt::get_history("ABC"));
    EXPECT_EQ(server().requests_to("/timeseries/eod/ABC").size(), 2u);
}

TEST_F(PriceTrailTest, EmptyWindowTakesTheSameSpanEndingAtTheLastDate) {
    // The newest bar is 365 days old, so a five-day window ending now holds nothing. The window is
    // then moved to end at that bar, and since its two ends land exactly on bars it holds 6 and
    // not 5.
    const std::int64_t last = kNow - 365 * kDay;
    serve_eod("OLD", daily(last - 99 * kDay, 100));
    const auto h = pt::get_history("OLD", "5d");
    ASSERT_TRUE(h);
    const auto times = h->table().index().level(0).datetime_data();
    ASSERT_EQ(times.size(), 6u);  // last - 5 days .. last, both ends inclusive
    EXPECT_EQ(times.front(), day_ns(last - 5 * kDay));
    EXPECT_EQ(times.back(), day_ns(last));
}

TEST_F(PriceTrailTest, WindowFallbacksOnTables) {
    // A "DATE" column becomes the index before the cut.
    frame::DataFrame with_dates = frame::DataFrame::from_map(
        {{"DATE", {"2025-12-30", "2025-12-31", "2024-01-01"}}, {"CLOSE", {1.0, 2.0, 3.0}}});
    // The cut changes the table it is given. With the clock at noon on 2026-01-01 the window opens
    // at noon on 2025-12-27, so the two December dates stay and 2024-01-01 goes. The dates arrive
    // as text and are converted on the way.
    pt::detail::_cut_to_period(with_dates, "5d");
    EXPECT_EQ(with_dates.index().name(), frame::Name("DATE"));
    EXPECT_FALSE(with_dates.contains("DATE"));
    EXPECT_EQ(with_dates.num_rows(), 2u);

    // An unknown period leaves the table uncut, the "DATE" column still a column.
    frame::DataFrame uncut = frame::DataFrame::from_map({{"DATE", {"2025-12-30"}}, {"CLOSE", {1.0}}});
    pt::detail::_cut_to_period(uncut, "7y");
    EXPECT_TRUE(uncut.contains("DATE"));

    // A plain index without "DATE" cannot be cut.
    frame::DataFrame plain = frame::DataFrame::from_map({{"CLOSE", {1.0, 2.0}}});
    pt::detail::_cut_to_period(plain, "1y");
    EXPECT_EQ(plain.num_rows(), 2u);

    // Dates that are all missing: the last rows, as many as the period's days.
    std::vector<frame::Value> nat(40, frame::Value(frame::Timestamp{}));
    std::vector<frame::Value> close;
    for (int i = 0; i < 40; ++i) close.emplace_back(static_cast<double>(i));
    frame::DataFrame missing = frame::DataFrame::from_map({{"DATE", nat}, {"CLOSE", close}}).set_index("DATE");
    pt::detail::_cut_to_period(missing, "1mo");
    // With no usable date the cut counts rows instead: "1mo" is 30 days, so of 40 rows the last 30
    // stay, starting at the one whose close is 10.
    ASSERT_EQ(missing.num_rows(), 30u);
    EXPECT_EQ(missing.float64("CLOSE")[0], 10.0);
}

// An empty series, a server error, a body that is not JSON and unacceptable symbols look the same
// to the caller: no value, in either format.
TEST_F(PriceTrailTest, FailuresAndEmptySeriesGiveNothing) {
    serve_eod("EMPTY", {});
    server().route("GET", "/timeseries/eod/DOWN", Reply::json("{}", 500));
    server().route("GET", "/timeseries/eod/TEXT", Reply::html("<html>maintenance</html>"));
    for (const char* symbol : {"EMPTY", "DOWN", "TEXT", "../etc", "", "A B"}) {
        EXPECT_FALSE(pt::get_history(symbol)) << symbol;
        EXPECT_FALSE(pt::get_history(symbol, "1y", "json")) << symbol;
    }
    EXPECT_EQ(server().requests_to("/timeseries/eod/..%2Fetc").size(), 0u);
    EXPECT_FALSE(pt::get_intraday("EMPTY"));
}

TEST_F(PriceTrailTest, JsonKeepsTheDates) {
    // The three bars fall on 29, 30 and 31 December, well inside the five-day window, so none is
    // cut.
    serve_eod("ABC", daily(kNow - 3 * kDay - 12 * 3600, 3));
    const auto json = pt::get_history("ABC", "5d", "json");
    ASSERT_TRUE(json && json->is_json());
    ASSERT_EQ(json->json().size(), 3u);
    // The date is the table's index, yet it must appear in each record as a DATE field, written as
    // text with the time of day.
    EXPECT_EQ(json->json()[0]["DATE"], "2025-12-29 00:00:00");
    EXPECT_TRUE(pt::get_history("ABC", "5d", "Json")->is_table());
}

TEST_F(PriceTrailTest, IntradayIsInTheExchangeZoneAndCachedForAMinute) {
    // 2025-03-03 05:30 and 06:00 UTC are 09:30 and 10:00 in the exchange's zone (UTC+4).
    server().route("GET", "/timeseries/int/ABC",
                   Reply::json(R"({"status":1,"data":[[1740981600,10.5,100],[1740979800,10.0,50]]})"));
    const auto ticks = pt::get_intraday("ABC");
    ASSERT_TRUE(ticks);
    // The getter's table has the time as a TIMESTAMP column, whereas the reader tested below makes
    // it the index for the same kind of rows.
    const auto& t = ticks->table();
    ASSERT_EQ(t.num_rows(), 2u);
    const auto first = frame::date_parts(t.column("TIMESTAMP").at(0).as_timestamp());
    EXPECT_EQ(first.hour, 9);
    EXPECT_EQ(first.minute, 30);
    // The server sends the later tick first, so a first price of 10.0 shows that the rows were
    // sorted by time.
    EXPECT_EQ(t.float64("PRICE")[0], 10.0);
    // Asking in another format is answered from the same cached response, so the request count
    // stays at one until the minute has passed.
    pt::get_intraday("ABC", "json", true);
    EXPECT_EQ(server().requests_to("/timeseries/int/ABC").size(), 1u);
    clock_->advance(61);
    pt::get_intraday("ABC");
    EXPECT_EQ(server().requests_to("/timeseries/int/ABC").size(), 2u);
}

TEST_F(PriceTrailTest, IntradayReaderKeepsTradingHoursInclusive) {
    // Exchange time 09:14:59, 09:15:00, 16:00:00, 16:00:01 on 2025-03-03 (UTC+4), newest first.
    const std::int64_t base = 1740960000;  // 2025-03-03 00:00 UTC
    // Turns an exchange time into UTC seconds by taking off the four hours: 09:15:00 becomes base
    // + 5 * 3600 + 900, which is 05:15 UTC.
    const auto at = [&](int h, int m, int s) { return base + (h - 4) * 3600 + m * 60 + s; };
    Json data = {{"data", Json::array({Json::array({at(16, 0, 1), 4, 1}), Json::array({at(16, 0, 0), 3, 1}),
                                       Json::array({at(9, 15, 0), 2, 1}), Json::array({at(9, 14, 59), 1, 1})})}};
    const auto t = pt::detail::_parse_intraday_data(data, "abc ");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->columns(), (std::vector<std::string>{"PRICE", "VOLUME", "SYMBOL"}));
    EXPECT_EQ(t->index().name(), frame::Name("DATETIME"));
    // Two of the four ticks survive: 09:15:00 and 16:00:00 lie on the limits and count as inside,
    // while the ones a second beyond them go. The prices 2 and 3 below also show the order turned
    // to oldest first.
    ASSERT_EQ(t->num_rows(), 2u);
    EXPECT_EQ(t->column("PRICE").at(0).as_float(), 2.0);
    EXPECT_EQ(t->column("PRICE").at(1).as_float(), 3.0);
    // The reader copies the symbol as it was passed, trailing blank included; it neither trims nor
    // changes case.
    EXPECT_EQ(t->column("SYMBOL").at(0).as_text(), "abc ");
    // The index holds exchange wall-clock time with no zone attached. The hour is 9 and not 5, so
    // the conversion happened before the zone was dropped.
    EXPECT_EQ(t->index().level(0).zone(), "");
    EXPECT_EQ(frame::date_parts(t->index().label(0).as_timestamp()).hour, 9);
}

TEST_F(PriceTrailTest, IntradayReaderShapes) {
    // An empty list is a valid answer and gives an empty table. Its columns include TIMESTAMP,
    // which a table built from rows does not have.
    const auto empty = pt::detail::_parse_intraday_data(Json::parse(R"({"data": []})"), "ABC");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->num_rows(), 0u);
    EXPECT_EQ(empty->columns(), (std::vector<std::string>{"TIMESTAMP", "PRICE", "VOLUME", "SYMBOL"}));
    EXPECT_EQ(empty->index().name(), frame::Name("DATETIME"));

    // "data" may also be an object of column lists. TIMESTAMP then stays as a column beside the
    // index, and the absent VOLUME is filled with a missing value, not with 0.
    const auto columns = pt::detail::_parse_intraday_data(
        Json::parse(R"({"data": {"TIMESTAMP": [1740983400], "PRICE": [10.5]}})"), "ABC");
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->columns(), (std::vector<std::string>{"TIMESTAMP", "PRICE", "VOLUME", "SYMBOL"}));
    EXPECT_TRUE(columns->column("VOLUME").at(0).is_missing());

    // No "data" member, a row that is not a list and a row of two values where three are needed
    // are turned down without a log line. That check has to come before the null payload, which
    // does log an error into the same capture.
    ScopedCapture log;
    EXPECT_FALSE(pt::detail::_parse_intraday_data(Json::object(), "ABC"));
    EXPECT_FALSE(pt::detail::_parse_intraday_data(Json::parse(R"({"data": [5]})"), "ABC"));
    EXPECT_FALSE(pt::detail::_parse_intraday_data(Json::parse(R"({"data": [[1, 2]]})"), "ABC"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(pt::detail::_parse_intraday_data(Json(), "ABC"));
    EXPECT_EQ(log.messages(spdlog::level::err),
              std::vector<std::string>{"Error parsing intraday data: argument of type 'NoneType' is not iterable"});
}

TEST_F(PriceTrailTest, EndOfDayReaderEpochUnitFollowsTheFirstRow) {
    // The first row's time sets the unit for the whole series. In the first case 10^12 + 1 is
    // above the limit, so it is multiplied by 10^6 to give nanoseconds; in the second the value
    // counts as seconds and is multiplied by 10^9.
    const struct {
        Json first_time;
        std::int64_t expected_ns;
    } cases[] = {
        {Json(1'000'000'000'001LL), 1'000'000'000'001LL * 1'000'000},  // above 10^12: milliseconds
        {Json(1'740'960'000LL), 1'740'960'000LL * 1'000'000'000},
    };
    for (const auto& c : cases) {
        // The second row has a time in the seconds range in both cases, so the first case mixes
        // magnitudes on purpose.
        const Json data = {{"data", Json::array({Json::array({c.first_time, 10, 100, 9}),
                                                 Json::array({1'740'960'000LL, 11, 100, 10})})}};
        const auto t = pt::detail::_parse_historical_data(data, "ABC", "1y");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->columns(), (std::vector<std::string>{"OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "SYMBOL"}));
        const auto times = t->index().level(0).datetime_data();
        // Searched for instead of read at position 0, because the first row sent need not be the
        // earliest once the unit has been applied.
        EXPECT_NE(std::find(times.begin(), times.end(), c.expected_ns), times.end()) << c.first_time;
        // A row of four values carries no high, so the column exists but holds NaN.
        EXPECT_TRUE(std::isnan(t->float64("HIGH")[0]));
    }
    // Exactly 10^12 is seconds (a date out of range, so no table), not milliseconds (a date in 2001).
    EXPECT_FALSE(pt::detail::_parse_historical_data(
        Json{{"data", Json::array({Json::array({1'000'000'000'000LL, 10, 100, 9})})}}, "ABC", "1y"));

    // Here an empty series gives a table with its full columns; it is get_history that turns an
    // empty result into no value, as the EMPTY symbol shows above.
    const auto empty = pt::detail::_parse_historical_data(Json::parse(R"({"data": []})"), "ABC", "1y");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->columns(), (std::vector<std::string>{"OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "SYMBOL"}));
    EXPECT_EQ(empty->index().name(), frame::Name("DATE"));
    EXPECT_FALSE(pt::detail::_parse_historical_data(Json(), "ABC", "1y"));
}
