/*
 * Exercises the performers endpoint at two levels. The getters are called against a fixture server
 * that serves pages at /performers, so these tests also cover request counts, the cache, the
 * output format and the wording of failures. The two readers in perf::detail are called directly
 * on hand-made HTML or JSON, with no server. Many cases compare the whole list of captured log
 * lines, so the text, level and number of the messages belong to the behaviour being pinned. Tests
 * that use the server share its routes and the cached page, which is why some of them advance the
 * clock or clear the cache between calls.
 */
#include "halvane/endpoints/performers.hpp"

#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages.hpp"
#include "support/pages_sectors.hpp"
#include "support/portal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace perf = halvane::endpoints::performers;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using halvane::Json;
using halvane::testing::floats;
using halvane::testing::labels;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::SampleMarket;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;

namespace {

constexpr std::int64_t kLastDay = 1'736'069'405;
constexpr auto kInfo = spdlog::level::info;
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kError = spdlog::level::err;

/// A performers table of raw header cells and rows.
std::string table(const std::string& head, const std::string& rows) {
    // The cells go in exactly as given, so a test controls header case, padding and odd cell text
    // that a page builder might tidy up. Callers pass whole th or tr elements.
    return "<table><thead><tr>" + head + "</tr></thead><tbody>" + rows + "</tbody></table>";
}

// The server() and clock_ used by these tests come from EndpointTest; this class adds just the
// shortcuts for the one path the endpoint reads.
class PerformersTest : public halvane::testing::EndpointTest {
protected:
    void serve(const std::string& page) { server().route("GET", "/performers", Reply::html(page)); }
    // Counts requests that reached the server, so an answer taken from the cache leaves the number
    // unchanged.
    std::size_t requests() { return server().requests_to("/performers").size(); }
};

}  // namespace

TEST_F(PerformersTest, TheThreeListsComeFromOnePageKeptThirtySeconds) {
    static const SampleMarket market(7, 30, 1, kLastDay);  // outlives the server, whose handlers read it
    halvane::testing::install_sample_portal(server(), market);
    // The expected lists are derived from the same market object that feeds the server's pages, so
    // they follow if the sample changes.
    const auto lists = pages::performer_lists(market);

    ScopedCapture log;
    const auto active = perf::get_performers();
    ASSERT_TRUE(active && active->is_table());
    const frame::DataFrame& t = active->table();
    EXPECT_EQ(t.index().name(), frame::Name("SYMBOL"));
    EXPECT_THAT(t.columns(), ElementsAre("PRICE", "CHANGE", "VOLUME", "%CHANGE"));
    ASSERT_EQ(t.num_rows(), lists.active.size());
    EXPECT_EQ(t.index().label(0), frame::Value(lists.active[0].symbol));
    // The getter's volume column has type Int64, while the page reader called directly gives int64
    // in RowsAreCleaned. The two spellings are different types here and both are pinned.
    EXPECT_EQ(t.column("VOLUME").dtype_name(), "Int64");
    EXPECT_EQ(t.column("VOLUME").at(0), frame::Value(lists.active[0].volume));
    // The whole log of one successful call is a start line and a result line. The "Successfully
    // parsed performers HTML" line that the PerformersPage tests expect from the detail reader is
    // not part of it.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, "Fetching top performers data for category: active"},
                                                 {kInfo, "Successfully fetched performers data for active: 10 stocks"}}));

    const auto most_active = perf::get_most_active();
    ASSERT_TRUE(most_active);
    // The call without arguments and get_most_active must give equal tables, which ties the
    // default category to "active".
    EXPECT_TRUE(most_active->table().equals(t));
    const auto gainers = perf::get_top_gainers();
    const auto losers = perf::get_top_losers();
    ASSERT_TRUE(gainers && losers);
    EXPECT_EQ(labels(gainers->table()).front(), lists.advancers.front().symbol);
    EXPECT_EQ(labels(losers->table()).front(), lists.decliners.front().symbol);
    // The page carries percentages with two decimals, so the sample's unrounded value is rounded
    // the same way before comparing: -7.5683 becomes -756.83, then -757, then -7.57.
    EXPECT_DOUBLE_EQ(floats(losers->table(), "%CHANGE")[0], std::round(lists.decliners[0].percent * 100) / 100);
    // Four getter calls for three categories have cost one request, so what is cached is the page
    // and not one list per category.
    EXPECT_EQ(requests(), 1u);
    // One second past the thirty makes the kept page stale, so the next call must go back to the
    // server.
    clock_->advance(31);
    ASSERT_TRUE(perf::get_performers("decliners"));
    EXPECT_EQ(requests(), 2u);
}

// Category names are matched exactly: a capital letter, a leading blank, the empty string and the
// near-synonym "gainers" are all refused.
TEST_F(PerformersTest, AnInvalidCategorySendsNothing) {
    serve(pages::performers_page({}));
    for (const char* category : {"Active", "gainers", "", " active"}) {
        SCOPED_TRACE(category);
        ScopedCapture log;
        EXPECT_FALSE(perf::get_performers(category));
        const std::string c = category;
        // The error is the single line logged. The usual "Fetching" line is absent, so the check
        // comes before the fetch is announced. The outer "Invalid category" prefix wraps an inner
        // message that repeats it, and that doubled wording is the expected text.
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kError, "Invalid category " + c + ": Invalid category: " + c +
                                                                  ". Use one of: ['active', 'advancers', 'decliners']"}}));
    }
    EXPECT_EQ(requests(), 0u);
}

TEST_F(PerformersTest, OnlyTheExactFormatJsonGivesRecordsLedBySymbol) {
    // The fields of a sample row are symbol, price, change, percent and volume, as the expected
    // record below shows; the two empty lists stand for advancers and decliners.
    serve(pages::performers_page({{{"ABC", 1234.5, -0.46, -7.57, 5'233'000}}, {}, {}}));
    const auto json = perf::get_performers("active", "json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json(), Json::parse(R"([{"SYMBOL": "ABC", "PRICE": 1234.5, "CHANGE": -0.46, "VOLUME": 5233000,
                                             "%CHANGE": -7.57}])"));
    // "JSON" in capitals is not an error; it falls back to the table, because the format is
    // compared with its exact lower-case spelling.
    EXPECT_TRUE(perf::get_most_active("JSON")->is_table());
}

// A failed call returns no value instead of throwing, even when JSON was asked for, and the reason
// is found in the log alone.
TEST_F(PerformersTest, NoListAndFailures) {
    const std::string url = server().base_url() + "/performers";
    // Two tables fill positions 0 and 1, so "decliners", which needs position 2, finds none.
    const std::string two_lists = pages::document(
        "x", pages::performers_table({{"ABC", 10, 1, 11.1, 5}}) + pages::performers_table({{"DEF", 10, 1, 11.1, 5}}));
    // The line member is the second of the two lines a failing call logs, the one that gives the
    // verdict.
    struct Case {
        const char* what;
        Reply reply;
        const char* category;
        LogLine line;
    };
    // The level separates two kinds of outcome: a page that was read but holds no rows for the
    // category is a warning, while a bad status or an unreadable header is an error. In the
    // duplicate header case "Change" and "CHANGE" collide because header names are put in upper
    // case before they are checked.
    const Case cases[] = {
        {"a page of two lists", Reply::html(two_lists), "decliners",
         {kWarn, "No performers data parsed for category decliners"}},
        {"an empty list", Reply::html(pages::performers_page({{{"ABC", 10, 1, 11.1, 5}}, {}, {}})), "advancers",
         {kWarn, "No performers data parsed for category advancers"}},
        {"status 500", Reply::html("down", 500), "active",
         {kError, "Error fetching performers data for active: HTTP 500 for " + url}},
        // A value error of the page reader takes the category's wording, any other error the fetch's.
        {"two CHANGE headers", Reply::html(table("<th>SYMBOL</th><th>Change</th><th>CHANGE</th>", "<tr><td>A</td></tr>")),
         "active", {kError, "Invalid category active: The column label 'CHANGE' is not unique."}},
        {"no header row", Reply::html("<table><tr><td>ABC</td><td>1</td></tr></table>"), "active",
         {kError, "Error fetching performers data for active: The performers table has no single header row of texts "
                  "(column labels: positions)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one URL and the clock stands still, so without this a page kept from one
        // case could answer the next.
        halvane::core::cache::cache_clear();
        server().route("GET", "/performers", c.reply);
        ScopedCapture log;
        EXPECT_FALSE(perf::get_performers(c.category, "json"));
        const auto lines = log.lines();
        // Stops the case here if the count is off, since the next line indexes the second entry.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.line);
    }
}

// ---- the module's own page reader ----

TEST(PerformersPage, CategoriesPickTablesByPosition) {
    // Three one-row tables with different symbols, so the symbol that comes back tells which
    // position was read.
    const halvane::html::Document soup = halvane::html::parse(pages::document(
        "x", pages::performers_table({{"AAA", 1, 0, 0, 1}}) + pages::performers_table({{"BBB", 1, 0, 0, 1}}) +
                 pages::performers_table({{"CCC", 1, 0, 0, 1}})));
    // Positions 0, 1 and 2 belong to active, advancers and decliners. Unlike the getter, this
    // reader does not refuse an unknown name: "Active" and "gainers" both read position 1, giving
    // BBB. A caller that needs strict names has to check them first.
    const struct {
        const char* category;
        const char* symbol;
    } cases[] = {{"active", "AAA"}, {"advancers", "BBB"}, {"decliners", "CCC"}, {"Active", "BBB"}, {"gainers", "BBB"}};
    for (const auto& c : cases) {
        ScopedCapture log;
        const auto t = perf::detail::_parse_performers_html(soup, c.category);
        ASSERT_TRUE(t) << c.category;
        EXPECT_THAT(labels(*t), ElementsAre(c.symbol)) << c.category;
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, std::string("Successfully parsed performers HTML for ") +
                                                                 c.category + ": 1 stocks"}}));
    }
}

TEST(PerformersPage, RowsAreCleaned) {
    // One row's raw cells and the numbers expected from them. When kept is false the row must
    // vanish, and the four numbers are not looked at.
    struct Case {
        const char* change;
        const char* price;
        const char* volume;
        bool kept;
        double change_value, percent, price_value, volume_value;
    };
    // The change cell holds two values: "-0.46 (-7.57%)" gives CHANGE -0.46 and %CHANGE -7.57. The
    // parentheses decide, not the percent sign, so "+1.15%" gives CHANGE 1.15 and %CHANGE 0, while
    // "(1.5%)" gives 0 and 1.5. Commas and inner blanks are dropped from numbers, and the
    // typographic minus counts as a minus. An unreadable change or volume becomes 0, but an
    // unreadable price costs the row, as the last three cases show.
    const Case cases[] = {
        {"-0.46 (-7.57%)", "6.08", "5,233,000", true, -0.46, -7.57, 6.08, 5233000},
        {"+0.30 (+0.34%)", "88.5", "1 234", true, 0.3, 0.34, 88.5, 1234},
        {"1.23", "1", "abc", true, 1.23, 0, 1, 0},
        {"(1.5%)", "1", "", true, 0, 1.5, 1, 0},
        {"+1.15%", "1", "7", true, 1.15, 0, 1, 7},
        {"", "1", "7", true, 0, 0, 1, 7},
        {"N/A", "1", "7", true, 0, 0, 1, 7},
        {"None", "1", "7", true, 0, 0, 1, 7},
        {"NAN", "1", "7", true, 0, 0, 1, 7},
        {"1,234.50 (2.1%)", "1,234.50", "7", true, 1234.5, 2.1, 1234.5, 7},
        {"−0.46 (−7.57%)", "−6.08", "7", true, -0.46, -7.57, -6.08, 7},
        {"abc (x%)", "1", "7", true, 0, 0, 1, 7},
        {"1", "", "7", false, 0, 0, 0, 0},
        {"1", "n/a", "7", false, 0, 0, 0, 0},
        {"1", "closed", "7", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.change) + " / " + c.price + " / " + c.volume);
        const std::string row =
            fmt::format("<tr><td>ABC</td><td>{}</td><td>{}</td><td>{}</td></tr>", c.price, c.change, c.volume);
        // The headers mix cases and one is padded, yet the columns below come out trimmed and in
        // upper case.
        const auto t = perf::detail::_parse_performers_html(
            halvane::html::parse(table("<th>Symbol</th><th> Price </th><th>change</th><th>VOLUME</th>", row)), "active");
        ASSERT_TRUE(t);
        // The page has no %CHANGE column; the reader makes it from the change cell and puts it
        // last. The order holds even when the row itself is dropped.
        EXPECT_THAT(t->columns(), ElementsAre("PRICE", "CHANGE", "VOLUME", "%CHANGE"));
        // A dropped row leaves a table with columns and no rows, which is still a value. The loop
        // moves on because there is no element 0 to read.
        if (!c.kept) {
            EXPECT_EQ(t->num_rows(), 0u);
            continue;
        }
        ASSERT_EQ(t->num_rows(), 1u);
        EXPECT_DOUBLE_EQ(floats(*t, "CHANGE")[0], c.change_value);
        EXPECT_DOUBLE_EQ(floats(*t, "%CHANGE")[0], c.percent);
        EXPECT_DOUBLE_EQ(floats(*t, "PRICE")[0], c.price_value);
        // The volume stays a whole-number column even when the cell was empty or text, because the
        // filler is 0 and not a missing value.
        EXPECT_EQ(t->column("VOLUME").dtype_name(), "int64");
        EXPECT_EQ(floats(*t, "VOLUME")[0], c.volume_value);
    }
}

// Rows whose symbol is XD or XRD are removed after trimming and ignoring case, so " xrd " goes
// too. DC is an ordinary symbol here and must stay.
TEST(PerformersPage, MarkerRowsGoAndColumnsAreCompleted) {
    const auto t = perf::detail::_parse_performers_html(
        halvane::html::parse(table("<th>SYMBOL</th><th>%CHANGE</th><th>PRICE</th><th>NOTE</th>",
                                   "<tr><td>XD</td><td>1%</td><td>1</td><td>a</td></tr>"
                                   "<tr><td> xrd </td><td>1%</td><td>1</td><td>b</td></tr>"
                                   "<tr><td>DC</td><td>+1.15%</td><td>2</td><td>c</td></tr>"
                                   "<tr><td>ABC</td><td>x</td><td>3</td><td>d</td></tr>")),
        "active");
    ASSERT_TRUE(t);
    EXPECT_THAT(labels(*t), ElementsAre("DC", "ABC"));
    // The page's %CHANGE stays in place; CHANGE and VOLUME are added at the end.
    EXPECT_THAT(t->columns(), ElementsAre("%CHANGE", "PRICE", "NOTE", "CHANGE", "VOLUME"));
    // With a %CHANGE column of its own the page supplies the percentage directly: "+1.15%" gives
    // 1.15 and the unreadable "x" gives 0. CHANGE has no source on this page and is filled with 0.
    EXPECT_THAT(floats(*t, "%CHANGE"), ElementsAre(1.15, 0));
    EXPECT_THAT(floats(*t, "CHANGE"), ElementsAre(0, 0));
    // Columns the reader does not know are carried along. Row 1 is ABC once the two marker rows
    // are gone, so "d" also shows that the cells still line up with their symbols.
    EXPECT_EQ(t->column("NOTE").at(1), frame::Value("d"));
    EXPECT_EQ(t->column("VOLUME").at(0), frame::Value(0));

    // Opened after the first parse, so the comparison below sees the second one's log alone.
    ScopedCapture log;
    // Without a PRICE column the reader adds one, but there is no price to put in it, so the row
    // is dropped just like one with an unreadable price. The result is an empty table and an info
    // line counting 0 stocks, not a failure.
    const auto no_price = perf::detail::_parse_performers_html(
        halvane::html::parse(table("<th>SYMBOL</th><th>CHANGE</th>", "<tr><td>ABC</td><td>1 (2%)</td></tr>")), "active");
    ASSERT_TRUE(no_price);
    EXPECT_EQ(no_price->num_rows(), 0u);
    EXPECT_THAT(no_price->columns(), ElementsAre("CHANGE", "%CHANGE", "PRICE", "VOLUME"));
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, "Successfully parsed performers HTML for active: 0 stocks"}}));
}

TEST(PerformersPage, PagesWithoutAUsableTable) {
    const std::string one = pages::performers_table({{"AAA", 1, 0, 0, 1}});
    struct Case {
        std::string page;
        const char* category;
        LogLine line;
    };
    // A header with no rows beneath it gives no value, unlike a table whose rows were dropped in
    // cleaning, which gives an empty one. In the second case the page has positions 0 and 1 while
    // decliners needs 2. The last case shows that an error inside the reader is logged and not
    // thrown.
    const Case cases[] = {
        {"<p>x</p>", "active", {kWarn, "No tables found in performers HTML"}},
        {one + one, "decliners", {kWarn, "Table index 2 not found for category decliners"}},
        {table("<th>SYMBOL</th>", ""), "active", {kWarn, "Empty DataFrame extracted from performers table"}},
        {"<table><tr><td>ABC</td></tr></table>", "active",
         {kError, "Error parsing performers HTML: The performers table has no single header row of texts (column "
                  "labels: positions)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ScopedCapture log;
        EXPECT_FALSE(perf::detail::_parse_performers_html(halvane::html::parse(c.page), c.category));
        EXPECT_EQ(log.lines(), std::vector<LogLine>{c.line});
    }
}

// ---- the JSON payload reader ----

TEST(PerformersPayload, TablesOfTheDataMember) {
    // Each case gives a payload and the exact log; a case that expects a table also lists its
    // columns, without SYMBOL, which becomes the index.
    struct Case {
        const char* what;
        const char* body;
        const char* category;
        std::vector<std::string> columns;  // empty: no value
        std::vector<LogLine> lines;
    };
    // The rows may sit under the category's key or directly in "data". Required columns that are
    // absent are named in one warning and added at the end, as PRICE is in the third case.
    // CATEGORY is added without a warning. An empty list still gives a table with the full set of
    // columns, though the warning then names all four required ones, SYMBOL included.
    const Case cases[] = {
        {"the category's list", R"({"data": {"active": [{"SYMBOL": "A", "PRICE": 1, "CHANGE": 0.5, "VOLUME": 9}]}})",
         "active", {"PRICE", "CHANGE", "VOLUME", "CATEGORY"}, {}},
        {"a data object without the category", R"({"data": {"active": [{"SYMBOL": "A"}]}})", "decliners", {},
         {{kWarn, "No 'decliners' key found in performers response"}}},
        {"rows missing a price, with their own category", R"({"data": [{"SYMBOL": "A", "CHANGE": 1, "VOLUME": 2,
         "CATEGORY": "x"}]})", "decliners", {"CHANGE", "VOLUME", "CATEGORY", "PRICE"},
         {{kWarn, "Missing columns in performers data: ['PRICE']"}}},
        {"no rows", R"({"data": []})", "active", {"PRICE", "CHANGE", "VOLUME", "CATEGORY"},
         {{kWarn, "Missing columns in performers data: ['SYMBOL', 'PRICE', 'CHANGE', 'VOLUME']"}}},
        {"no data member", R"({"status": 1})", "active", {}, {{kWarn, "No 'data' key found in performers response"}}},
        {"null", "null", "active", {}, {{kError, "Error parsing performers data: argument of type 'NoneType' is not iterable"}}},
        {"a truth value", "true", "active", {}, {{kError, "Error parsing performers data: argument of type 'bool' is not iterable"}}},
        {"a number under the category", R"({"data": {"active": 5}})", "active", {},
         {{kError, "Error parsing performers data: cannot build a table from a JSON number"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCapture log;
        const auto t = perf::detail::_parse_performers_data(Json::parse(c.body), c.category);
        // Compared before the branch, so the log is checked for payloads that give a table and for
        // those that do not.
        EXPECT_EQ(log.lines(), c.lines);
        if (c.columns.empty()) {
            EXPECT_FALSE(t);
            continue;
        }
        ASSERT_TRUE(t);
        EXPECT_EQ(t->columns(), c.columns);
        EXPECT_EQ(t->index().name(), frame::Name("SYMBOL"));
        if (t->num_rows()) {
            // The requested category overwrites one found in the rows: the third case sends "x"
            // and must read "decliners". The row count is tested first because the empty table has
            // no element 0.
            EXPECT_EQ(t->column("CATEGORY").at(0), frame::Value(c.category));
        }
    }
}
