/*
 * Checks the price series of OrlithTicker: how a symbol is normalised, the daily and intraday
 * tables, the optional CSV file and the dated download. Expected tables come from the endpoint
 * functions called with the same arguments. HistoryTest adds a temporary directory to the sample
 * portal, so a test can check both what was returned or thrown and which files were left behind.
 * Request counts of zero show calls that end before the server is reached.
 */
#include "halvane/ticker.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/endpoints/historical.hpp"
#include "halvane/endpoints/pricetrail.hpp"
#include "halvane/frame/csv.hpp"
#include "support/portal.hpp"
#include "support/wire.hpp"
#include "ticker/ticker_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <type_traits>

namespace fs = std::filesystem;
namespace frame = halvane::frame;
using halvane::OrlithNotFoundError;
using halvane::OrlithScopeError;
using halvane::OrlithTicker;
using halvane::testing::error_of;
using halvane::testing::Reply;

// The two names must be one type, not base and subclass, so that objects, overrides and references
// work under either.
static_assert(std::is_same_v<halvane::Ticker, halvane::OrlithTicker>);
static_assert(std::is_same_v<halvane::ticker::Ticker, halvane::ticker::OrlithTicker>);

namespace {

class HistoryTest : public halvane::testing::TickerPortal {
protected:
    void SetUp() override {
        TickerPortal::SetUp();
        halvane::testing::install_sample_portal(server(), market());
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's files.
        dir_ = fs::temp_directory_path() / ("halvane_ticker_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, since the tests
        // expect to start with no files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        TickerPortal::TearDown();
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path());
        return out;
    }
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a text
    // mismatch.
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string symbol() const { return market().companies().front().symbol; }
    fs::path dir_;
};

/// Records what `history` was asked and answers with a one-row table.
class RecordingTicker : public OrlithTicker {
public:
    using OrlithTicker::OrlithTicker;
    frame::DataFrame history(std::string_view period, std::string_view interval,
                             const std::optional<std::string>& to_csv) const override {
        // Joins the three arguments with slashes and writes "none" for an absent path, which keeps
        // it apart from an empty one.
        asked = std::string(period) + "/" + std::string(interval) + "/" + (to_csv ? *to_csv : "none");
        return frame::DataFrame::from_row({{"PRICE", frame::Value(1.5)}});
    }
    // Mutable because history is const and still has to record its arguments.
    mutable std::string asked;
};

}  // namespace

TEST(TickerSymbol, IsUpperCasedThenStripped) {
    // Only the ends are stripped, so the space inside "a b" stays. The literal with the sharp s is
    // split because the e after \x9F would otherwise be read as a further hex digit.
    const std::pair<const char*, const char*> cases[] = {
        {" abc ", "ABC"},
        {"\tbrv100\n", "BRV100"},
        {"\xC2\xA0stra\xC3\x9F" "e\xC2\xA0", "STRASSE"},  // no-break spaces; the sharp s upper-cases to SS
        {"a b", "A B"},
        {"", ""},
    };
    for (const auto& [given, stored] : cases) {
        EXPECT_EQ(OrlithTicker(given).symbol, stored) << given;
        EXPECT_EQ(halvane::Ticker(given).symbol, stored) << given;
    }
}

TEST_F(HistoryTest, TheEndOfDaySeriesAndTheIntradaySeriesAsTheEndpointsGiveThem) {
    // The spaces around the symbol show that requests use the stripped form.
    const OrlithTicker t(" " + symbol() + " ");
    const frame::DataFrame year = t.history();
    const auto direct = halvane::endpoints::pricetrail::get_history(symbol(), "1y");
    ASSERT_TRUE(direct);
    EXPECT_TRUE(year.equals(direct->table()));
    // Makes sure that the equality above did not compare two empty tables.
    EXPECT_GT(year.num_rows(), 200u);

    // "1m" ignores the period; intraday is the same call.
    const frame::DataFrame ticks = t.history("5y", "1m");
    const auto intraday = halvane::endpoints::pricetrail::get_intraday(symbol());
    ASSERT_TRUE(intraday);
    EXPECT_TRUE(ticks.equals(intraday->table()));
    EXPECT_TRUE(t.intraday().equals(ticks));
    EXPECT_LT(t.history("3mo").num_rows(), year.num_rows());
}

TEST_F(HistoryTest, AnIntervalOtherThanTheTwoRaisesBeforeAnyRequest) {
    const OrlithTicker t(symbol());
    // The match is exact: another letter case or a stray space is refused, and so is the empty
    // string.
    for (const char* interval : {"1D", "1M", "1h", "", " 1d", "1d "}) {
        EXPECT_EQ(error_of<OrlithScopeError>([&] { (void)t.history("1y", interval); }), "interval must be '1d' or '1m'")
            << interval;
    }
    EXPECT_EQ(server().request_count(), 0u);
}

TEST_F(HistoryTest, NoSeriesRaisesNotFoundAndWritesNoFile) {
    // DOWN fails in two ways, by an error status for the daily series and by a body that is not
    // JSON for the intraday one. Both end in the same message as an unknown symbol.
    serve("/timeseries/eod/DOWN", Reply::json("{}", 500));
    serve("/timeseries/int/DOWN", Reply::json("not json"));
    const fs::path path = dir_ / "h.csv";
    for (const char* s : {"ZZZZ", "DOWN", "bad/symbol"}) {
        for (const char* interval : {"1d", "1m"}) {
            SCOPED_TRACE(std::string(s) + " " + interval);
            // A path is passed so that the check after the loops can show that nothing is written
            // when the series is missing.
            EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)OrlithTicker(s).history("1y", interval, path.string()); }),
                      "No data returned for requested pricetrail");
        }
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(HistoryTest, ACsvPathReceivesTheTableAnEmptyOneNothing) {
    const OrlithTicker t(symbol());
    const fs::path path = dir_ / "history.csv";
    const frame::DataFrame h = t.history("3mo", "1d", path.string());
    EXPECT_TRUE(h.equals(t.history("3mo")));
    const std::string text = read(path);
    EXPECT_EQ(text, frame::to_csv_text(h));
    // Must stop the test if the name is absent, because the next line dereferences it.
    ASSERT_TRUE(h.index().name());
    EXPECT_THAT(text, ::testing::StartsWith(*h.index().name() + ",CLOSE,"));
    // One line for the header and one for each row, all ending in a newline: 60 rows would give
    // 61.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(h.num_rows() + 1));

    // The first file has to go, or the check below could not tell whether the next two calls wrote
    // one.
    fs::remove(path);
    (void)t.history("3mo", "1d", "");
    (void)t.history("3mo", "1d", std::nullopt);
    EXPECT_TRUE(files().empty());
}

TEST_F(HistoryTest, AnUnwritablePathThrowsTheWritersError) {
    const OrlithTicker t(symbol());
    // The directory "missing" is never created, and the writer is expected to fail instead of
    // creating it.
    const fs::path path = dir_ / "missing" / "history.csv";
    // EXPECT_THROW also accepts subclasses of std::system_error, unlike error_of, which wants the
    // exact type.
    EXPECT_THROW((void)t.history("1mo", "1d", path.string()), std::system_error);
    EXPECT_TRUE(files().empty());
}

TEST_F(HistoryTest, IntradayGoesThroughAnOverriddenHistory) {
    // The base class's intraday must call history virtually for this override to be reached; the
    // request count of zero confirms that it has no path of its own to the server.
    const RecordingTicker t("abc");
    const frame::DataFrame out = t.intraday();
    EXPECT_EQ(t.asked, "1d/1m/none");
    EXPECT_EQ(out.column("PRICE").at(0), frame::Value(1.5));
    EXPECT_EQ(server().request_count(), 0u);
}

TEST_F(HistoryTest, FullHistoryFromTheMonthlyDownload) {
    const auto& c = market().companies().front();
    const halvane::endpoints::historical::HistoricalOptions options{
        .start_date = "2025-11-03", .end_date = "2025-12-31", .max_workers = 2, .show_progress = false};
    const frame::DataFrame h = OrlithTicker(c.symbol).get_historical(options);
    EXPECT_TRUE(h.equals(halvane::endpoints::historical::get_historical_data(c.symbol, options)));
    EXPECT_EQ(h.index().name(), frame::Name("TIME"));
    EXPECT_THAT(h.columns(), ::testing::ElementsAre("OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"));
    EXPECT_GT(h.num_rows(), 30u);

    // The message has the symbol in upper case although it was given as "zzzz".
    EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)OrlithTicker("zzzz").get_historical(options); }),
              "No historical data found for ZZZZ");
}
