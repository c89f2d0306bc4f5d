/*
 * Runs the historical price download against a fixture server, then tests its page reader and
 * merge step on their own. A download sends one POST per month of the range, reads each answer
 * into a table and merges the tables into one sorted by date. In the fixture tests the answers
 * come from maps keyed by symbol, year and month, which a test fills before it calls the module.
 * The HistoricalPage and HistoricalMerge tests build their pages in memory and need no server.
 */
#include "halvane/endpoints/historical.hpp"

#include "halvane/core/cache.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/format/wirekit.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/textforms.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/pages.hpp"
#include "support/pages_prices.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <mutex>

namespace hist = halvane::endpoints::historical;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using halvane::testing::RecordedRequest;
using halvane::testing::Reply;
using halvane::testing::ScopedCapture;
using pages::HistoryRow;

namespace {

frame::Timestamp day(int y, unsigned m, unsigned d) { return frame::make_timestamp(y, m, d); }

// Copies the first index level out as nanosecond counts, so it can be compared with day(...).ns as
// a plain vector.
std::vector<std::int64_t> index_ns(const frame::DataFrame& df) {
    const auto data = df.index().level(0).datetime_data();
    return {data.begin(), data.end()};
}

// Uses one price for open, high, low and close, written with two decimals, so 10 is sent as
// "10.00". Tests need only look at CLOSE.
HistoryRow row(const std::string& time, double close, const std::string& volume = "1,000") {
    const std::string c = halvane::util::format_fixed(close, 2);
    return {time, c, c, c, c, volume};
}

// A portal whose history form answers from a table of (symbol, year, month) -> rows.
class HistoricalTest : public halvane::testing::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        halvane::core::fetchers::detail::_reset_throttle();
        halvane::core::cache::cache_clear();
        // The key joins the form fields as sent, such as "ABC/2025/2": the month has no leading
        // zero and the case of the symbol matters.
        server().route("POST", "/historical", [this](const RecordedRequest& r) {
            const auto key = r.param("symbol") + "/" + r.param("year") + "/" + r.param("month");
            // Several server threads answer at once; the test thread wrote the tables.
            std::lock_guard lock(pages_mutex_);
            // A status set for a month comes first, so its rows and delay are ignored.
            if (const auto it = status_.find(key); it != status_.end()) return Reply::html("failed", it->second);
            const auto rows = months_.find(key);
            // A month nobody filled still gets a successful page, only without data rows. That is
            // how tests make a symbol with no history.
            Reply reply = Reply::html(pages::history_page(rows == months_.end() ? std::vector<HistoryRow>{}
                                                                                 : rows->second));
            if (const auto it = delay_.find(key); it != delay_.end()) reply.delay = it->second;
            return reply;
        });
        // The module silences the library logger on its first use; use it once before capturing.
        hist::get_historical_data("ABC", {.start_date = "2025-02-01", .end_date = "2025-01-01"});
    }
    // Builds the same key as the route handler; a second call for the same month replaces its
    // rows.
    void month(const std::string& symbol, int year, int m, std::vector<HistoryRow> rows) {
        std::lock_guard lock(pages_mutex_);
        months_[symbol + "/" + std::to_string(year) + "/" + std::to_string(m)] = std::move(rows);
    }
    // Takes the finished key, such as "ABC/2025/2", not its parts.
    void fail_month(const std::string& key, int status) {
        std::lock_guard lock(pages_mutex_);
        status_[key] = status;
    }
    void delay_month(const std::string& key, double seconds) {
        std::lock_guard lock(pages_mutex_);
        delay_[key] = seconds;
    }
    // Guards the three maps below, which the test thread writes and the server threads read.
    std::mutex pages_mutex_;
    std::map<std::string, std::vector<HistoryRow>> months_;
    std::map<std::string, int> status_;
    std::map<std::string, double> delay_;
    // Must stay declared before scoped_, because members are initialised in order of declaration
    // and scoped_ takes this pointer.
    std::shared_ptr<halvane::util::ManualClock> clock_ = std::make_shared<halvane::util::ManualClock>();
    halvane::util::ScopedClock scoped_{clock_};
};

}  // namespace

TEST_F(HistoricalTest, DownloadsEveryMonthWholeAndMergesThem) {
    month("abc", 2025, 1, {row("2025-01-02", 10), row("2025-01-31", 11, "1,234,567")});
    month("abc", 2025, 2, {row("2025-02-03", 12)});
    // Listed newest first on purpose: the merged table must still come out in ascending order.
    month("abc", 2025, 3, {row("2025-03-31", 13), row("2025-03-03", 14)});
    ScopedCapture log;
    const auto h = hist::get_historical_data("abc", {.start_date = "2025-01-15", .end_date = "2025-03-20",
                                                     .show_progress = false});

    EXPECT_EQ(h.columns(), (std::vector<std::string>{"OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"}));
    EXPECT_EQ(h.index().name(), frame::Name("TIME"));
    // Rows outside 15 January .. 20 March stay: every month is kept whole.
    EXPECT_EQ(index_ns(h), (std::vector<std::int64_t>{day(2025, 1, 2).ns, day(2025, 1, 31).ns, day(2025, 2, 3).ns,
                                                       day(2025, 3, 3).ns, day(2025, 3, 31).ns}));
    // Position 4 is 31 March, the last date after sorting, although its row came first on the
    // page.
    EXPECT_EQ(h.float64("CLOSE")[4], 13.0);
    EXPECT_EQ(h.column("VOLUME").at(1), frame::Value(std::int64_t{1234567}));  // the months' whole numbers stay whole

    const auto posts = server().requests_to("/historical");
    ASSERT_EQ(posts.size(), 3u);
    std::vector<std::string> bodies;
    for (const auto& p : posts) bodies.push_back(p.body);
    // Months may be fetched at the same time, so the order of arrival is not fixed. Sorting makes
    // the comparison independent of it.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{"month=1&year=2025&symbol=abc", "month=2&year=2025&symbol=abc",
                                                "month=3&year=2025&symbol=abc"}));
    // January to March makes 3 months, and their pages hold 2 + 1 + 2 = 5 rows.
    EXPECT_EQ(log.messages(spdlog::level::info),
              (std::vector<std::string>{"Fetching historical data for abc (3 months)",
                                        "Successfully fetched 5 rows for abc"}));
}

// A month that fails costs only its own rows: January's single row is still returned, and February
// leaves a warning that names the month and the address.
TEST_F(HistoricalTest, FailingMonthsWarnAndAddNoRows) {
    month("ABC", 2025, 1, {row("2025-01-02", 10)});
    fail_month("ABC/2025/2", 500);
    ScopedCapture log;
    const auto h = hist::get_historical_data("ABC", {.start_date = "2025-01-01", .end_date = "2025-02-28",
                                                     .max_workers = 1, .show_progress = false});
    EXPECT_EQ(h.num_rows(), 1u);
    const std::string url = server().base_url() + "/historical";
    EXPECT_EQ(log.messages(spdlog::level::warn),
              std::vector<std::string>{"HTTP error fetching ABC for 2/2025: HTTP 500 for " + url});
}

TEST_F(HistoricalTest, CutConnectionIsAnHttpErrorOfItsMonth) {
    // The connection closes partway through these 5000 characters, so the client gets a broken
    // body and not an error status.
    Reply cut = Reply::html(std::string(5000, 'x'));
    cut.close_mid_body = true;
    // Routing the path again puts this reply in place of the handler from SetUp.
    server().route("POST", "/historical", cut);
    ScopedCapture log;
    // Calls the download of a single month directly. A failure comes back as a table with no rows
    // and no columns, a form the merge step passes over.
    const auto t = hist::detail::_download_data("ABC", hist::Date{std::chrono::year{2025}, std::chrono::month{3},
                                                                   std::chrono::day{1}});
    EXPECT_EQ(t.num_rows(), 0u);
    EXPECT_EQ(t.num_columns(), 0u);
    const auto warnings = log.messages(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    // Searching backwards from position 0 tests for a prefix. The rest of the text comes from the
    // transport layer and is not pinned.
    EXPECT_EQ(warnings[0].rfind("HTTP error fetching ABC for 3/2025: Orlith API request failed: ", 0), 0u) << warnings[0];
}

// Here every request succeeds but no page has rows, and that throws. A range that covers no month
// returns an empty table instead, as the next test shows.
TEST_F(HistoricalTest, NoMonthWithRowsIsNotFound) {
    ScopedCapture log;
    try {
        hist::get_historical_data("XYZ", {.start_date = "2025-01-01", .end_date = "2025-02-01", .show_progress = false});
        ADD_FAILURE();
    } catch (const halvane::OrlithNotFoundError& e) {
        EXPECT_STREQ(e.what(), "No historical data found for XYZ");
    }
    // npos at position 0 means the line does not begin with "Successfully", so no success is
    // reported before the throw.
    for (const auto& m : log.messages(spdlog::level::info)) EXPECT_EQ(m.rfind("Successfully", 0), std::string::npos);
}

TEST_F(HistoricalTest, EmptyRangeAndBadArgumentsSendNothing) {
    ScopedCapture log;
    // May to March covers no month, so the call warns and returns early.
    const auto empty = hist::get_historical_data("ABC", {.start_date = "2025-05-01", .end_date = "2025-03-01"});
    EXPECT_EQ(empty.num_rows(), 0u);
    EXPECT_EQ(empty.num_columns(), 0u);
    EXPECT_EQ(log.messages(spdlog::level::warn), std::vector<std::string>{"No date range generated for ABC"});

    EXPECT_THROW(hist::get_historical_data("ABC", {.end_date = "2025/03/20"}), halvane::ValueError);
    EXPECT_THROW(hist::get_historical_data("ABC", {.end_date = "2025-03-20 10:00"}), halvane::ValueError);
    try {
        // The dates are valid and cover two months, which leaves the worker count as the only
        // reason to throw.
        hist::get_historical_data("ABC", {.start_date = "2025-01-01", .end_date = "2025-02-01", .max_workers = 0});
        ADD_FAILURE();
    } catch (const halvane::ValueError& e) {
        EXPECT_STREQ(e.what(), "max_workers must be greater than 0");
    }
    // This counts everything since the server started, including the call in SetUp, whose reversed
    // range sends nothing either.
    EXPECT_EQ(server().request_count(), 0u);
}

// February's own page must decide 3 February, even when January's page, with its 99 for that day,
// arrives afterwards.
TEST_F(HistoricalTest, LaterMonthWinsADateTwoMonthsShareWhateverFinishesLast) {
    // January's page also lists 3 February; January answers last.
    month("ABC", 2025, 1, {row("2025-01-30", 1), row("2025-02-03", 99)});
    month("ABC", 2025, 2, {row("2025-02-03", 2)});
    delay_month("ABC/2025/1", 1.0);  // longer than the throttle gap, so January finishes last either way
    // The delay passes in real time, so the system clock takes over from the fixture's manual one
    // for the rest of this test. The throttle is reset after the switch so that it starts afresh
    // under the new clock.
    halvane::util::ScopedClock real(std::make_shared<halvane::util::SystemClock>());
    halvane::core::fetchers::detail::_reset_throttle();
    // Two workers let February finish while January is still waiting; with one worker the months
    // would simply arrive in order.
    const auto h = hist::get_historical_data("ABC", {.start_date = "2025-01-01", .end_date = "2025-02-01",
                                                     .max_workers = 2, .show_progress = false});
    ASSERT_EQ(h.num_rows(), 2u);
    // Position 1 is 3 February. The value 2 and not 99 shows that the merge goes by month order,
    // not by order of completion.
    EXPECT_EQ(h.float64("CLOSE")[1], 2.0);
}

// One symbol without data must not spoil the others: BBB is left out of the table and named in the
// log, while ccc and AAA are stacked.
TEST_F(HistoricalTest, SeveralSymbolsStackSortedAndFailuresAreListed) {
    month("ccc", 2025, 1, {row("2025-01-03", 3)});
    month("AAA", 2025, 1, {row("2025-01-02", 1), row("2025-01-03", 1.5)});
    ScopedCapture log;
    const auto all = hist::get_multiple_symbols({"ccc", "BBB", "AAA"}, {.start_date = "2025-01-01",
                                                                        .end_date = "2025-01-31",
                                                                        .show_progress = false});
    ASSERT_EQ(all.index().nlevels(), 2u);
    EXPECT_EQ(all.index().names(), (std::vector<frame::Name>{"Symbol", "TIME"}));
    // The symbol lives in the index only, not in a column as well.
    EXPECT_FALSE(all.contains("Symbol"));
    EXPECT_EQ(all.num_rows(), 3u);
    EXPECT_EQ(all.index().level_value(0, 0).as_text(), "AAA");
    EXPECT_EQ(all.index().level_value(0, 1).as_text(), "AAA");
    EXPECT_EQ(all.index().level_value(0, 2).as_text(), "ccc");  // case kept, sorted by text
    EXPECT_EQ(all.float64("CLOSE")[1], 1.5);
    // The symbol's own warning comes first, then one closing line that lists all failures.
    EXPECT_EQ(log.messages(spdlog::level::warn),
              (std::vector<std::string>{"Error fetching data for BBB: No historical data found for BBB",
                                        "1 symbol(s) failed: ['BBB']"}));

    // A fresh capture, so the lines above do not count: an empty list returns an empty table and
    // logs nothing.
    ScopedCapture quiet;
    EXPECT_TRUE(hist::get_multiple_symbols({}).empty());
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(HistoricalPage, ReadsDataRowsOnly) {
    // A row needs a date and at least six cells. The repeated header row and "not a date" fail on
    // the date, and 4 March has only five cells. The 3 March row has seven and is kept, with the
    // extra one ignored.
    const std::string page = pages::document("h", R"(
        <table><tr><th>TIME</th><th>OPEN</th><th>HIGH</th><th>LOW</th><th>CLOSE</th><th>VOLUME</th></tr>
        <tr><td>TIME</td><td>OPEN</td><td>HIGH</td><td>LOW</td><td>CLOSE</td><td>VOLUME</td></tr>
        <tr><td>2025-03-05</td><td>1</td><td>2</td><td>0.5</td><td>-</td><td>1,234,567</td></tr>
        <tr><td>2025-03-04</td><td> 1.5 </td><td>2</td><td>1</td><td>1.75</td></tr>
        <tr><td>2025-03-03</td><td>3</td><td>4</td><td>2</td><td>3.5</td><td>10</td><td>extra</td></tr>
        <tr><td>not a date</td><td>9</td><td>9</td><td>9</td><td>9</td><td>9</td></tr>
        </table>)");
    const auto t = hist::detail::_parse_html_table(halvane::html::parse(page));
    EXPECT_EQ(index_ns(t), (std::vector<std::int64_t>{day(2025, 3, 3).ns, day(2025, 3, 5).ns}));
    EXPECT_EQ(t.float64("CLOSE")[0], 3.5);
    // A dash is a missing value and reads as NaN; it does not remove the row.
    EXPECT_TRUE(std::isnan(t.float64("CLOSE")[1]));
    EXPECT_EQ(t.column("VOLUME").at(1), frame::Value(std::int64_t{1234567}));

    // No input, no table, a table with headers only and text that is not HTML all give a table
    // without rows or columns, not an exception.
    for (const char* nothing : {"", "<p>no table</p>", "<table><tr><th>x</th></tr></table>", "{\"not\": \"html\"}"}) {
        const auto e = hist::detail::_parse_html_table(halvane::html::parse(nothing));
        EXPECT_EQ(e.num_rows(), 0u) << nothing;
        EXPECT_EQ(e.num_columns(), 0u) << nothing;
    }
}

TEST(HistoricalPage, WholeNumbersStayWholeUnlessAValueIsFractionalOrMissing) {
    struct Case {
        const char* first;
        const char* second;
        const char* dtype;
        std::vector<std::string> values;  // in date order (second, first), as the cells print
    };
    // One fractional or missing cell turns the whole column to float64, so 10 prints as 10.0.
    // "2.0" counts as fractional because of how it is written. 9007199254740993 is 2^53 + 1, which
    // a double cannot hold, so it survives only if it never passes through one. The twenty nines
    // exceed int64 and fall back to float64.
    const Case cases[] = {
        {"10", "1,234,567", "int64", {"1234567", "10"}},
        {"\u22125", "+7", "int64", {"7", "-5"}},
        {"9007199254740993", "0", "int64", {"0", "9007199254740993"}},
        {"10", "2.5", "float64", {"2.5", "10.0"}},
        {"10", "2.0", "float64", {"2.0", "10.0"}},
        {"10", "-", "float64", {"nan", "10.0"}},
        {"10", "", "float64", {"nan", "10.0"}},
        {"99999999999999999999", "1", "float64", {"1.0", "1e+20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        // The case's text goes into OPEN and VOLUME. HIGH stays fractional and LOW stays whole,
        // which shows that the type is chosen for each column by itself.
        const auto t = hist::detail::_parse_html_table(halvane::html::parse(pages::history_page(
            {{"2025-03-05", c.first, "1.5", "1", "1", c.first}, {"2025-03-04", c.second, "1.5", "1", "1", c.second}})));
        ASSERT_EQ(t.num_rows(), 2u);
        for (const char* column : {"OPEN", "VOLUME"}) {
            EXPECT_EQ(t.column(column).dtype_name(), c.dtype) << column;
            std::vector<std::string> printed;
            for (const auto& v : t.column(column).to_values()) printed.push_back(v.repr());
            EXPECT_EQ(printed, c.values) << column;
        }
        EXPECT_EQ(t.column("HIGH").dtype_name(), "float64");
        EXPECT_EQ(t.column("LOW").dtype_name(), "int64");
    }
    // The records write whole numbers as such.
    const auto t = hist::detail::_parse_html_table(
        halvane::html::parse(pages::history_page({{"2025-03-05", "1", "2", "1", "1.5", "1,234,567"}})));
    // The JSON has a bare number, without quotes, thousands separators or a trailing ".0".
    EXPECT_EQ(halvane::format::wirekit::to_json(t)[0]["VOLUME"].dump(), "1234567");
}

TEST(HistoricalPage, TypographicMinusSignsReadAsMinus) {
    struct Case {
        const char* text;
        double value;  // NaN: missing
    };
    // The minus sign, figure dash, en dash, small hyphen-minus and fullwidth hyphen-minus all read
    // as a minus, also before a number with thousands separators. The em dash (U+2014) does not,
    // so its cell is missing, as is a sign with no digits.
    const Case cases[] = {
        {"\u22126.80", -6.8}, {"\u20126.80", -6.8}, {"\u20136.80", -6.8},     {"\uFE636.80", -6.8},
        {"\uFF0D6.80", -6.8}, {"\u22121,234.5", -1234.5}, {"\u20146.80", std::nan("")}, {"\u2212", std::nan("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = hist::detail::_parse_html_table(
            halvane::html::parse(pages::history_page({{"2025-03-05", c.text, "1", "1", c.text, "1"}})));
        ASSERT_EQ(t.num_rows(), 1u);
        // NaN never compares equal to itself, so missing values need their own check.
        for (const char* column : {"OPEN", "CLOSE"})
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(t.float64(column)[0])) << column;
            else
                EXPECT_EQ(t.float64(column)[0], c.value) << column;
    }
}

TEST(HistoricalMerge, KeepsTheLastOfADateAndSorts) {
    const auto table = [](std::vector<HistoryRow> rows) {
        return hist::detail::_parse_html_table(halvane::html::parse(pages::history_page(rows)));
    };
    const auto a = table({row("2025-03-04", 1), row("2025-03-03", 2)});
    const auto b = table({row("2025-03-04", 3), row("2025-03-01", 4)});
    // Both tables list 4 March. The later argument wins, so its close is 3 and not 1, and the
    // result runs 1, 3, 4 March. The empty table between them stands for a month without rows and
    // changes nothing.
    const auto merged = hist::detail::_preprocess_data({a, frame::DataFrame(), b});
    EXPECT_EQ(index_ns(merged), (std::vector<std::int64_t>{day(2025, 3, 1).ns, day(2025, 3, 3).ns, day(2025, 3, 4).ns}));
    EXPECT_EQ(merged.float64("CLOSE")[2], 3.0);
    // With no tables, or only empty ones, the merge returns an empty table and does not throw.
    // Turning that into a "not found" error is left to the caller.
    EXPECT_TRUE(hist::detail::_preprocess_data({}).empty());
    EXPECT_TRUE(hist::detail::_preprocess_data({frame::DataFrame(), frame::DataFrame()}).empty());
}
