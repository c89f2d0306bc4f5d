/*
 * Checks how index figures are read from two pages of a local fixture server: the table at
 * "/indices" and the headline panels at "/". Small builders write the markup, the server hands it
 * out, and the endpoint under test fetches, parses and filters it before the result is compared as
 * a table or as JSON. Log lines are part of the contract, so a ScopedCapture is opened just before
 * the calls whose lines matter. Fetched pages stay in a cache shared by the calls, so a test that
 * swaps a page after fetching must clear the cache or move the clock first.
 */
#include "halvane/endpoints/benchglance.hpp"

#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages.hpp"
#include "support/pages_indices.hpp"
#include "support/sample_market.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace bg = halvane::endpoints::benchglance;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
namespace utils = halvane::core::utils;
using halvane::Json;
using halvane::testing::labels;
using halvane::testing::Reply;
using halvane::testing::SampleMarket;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

/// An overview row: the first cell as markup, then cells with the given data-order values.
std::string row(const std::string& first, const std::vector<std::string>& orders = {"2", "1", "1.5", "0.5", "50"}) {
    // The default figures fill the columns in page order: HIGH 2, LOW 1, CURRENT 1.5, CHANGE 0.5,
    // PERCENTAGE_CHANGE 50. The visible text is the word "shown", so a reader that took the text
    // instead of data-order would find no number.
    std::string r = "<tr><td>" + first + "</td>";
    for (const auto& o : orders) r += "<td data-order=\"" + o + "\">shown</td>";
    return r + "</tr>";
}

// Rows go into the body as given and unescaped, so a test can pass broken or repeated rows; the
// header row sits apart in the thead and is not counted as an index.
std::string overview(const std::string& rows) {
    return pages::document("Indices", "<table class=\"tbl\"><thead><tr><th>INDEX</th></tr></thead><tbody>" + rows +
                                          "</tbody></table>");
}

class BenchglanceTest : public halvane::testing::IndexRoutesTest {};

}  // namespace

// ---- the overview ----

TEST(BenchglanceNumbers, DataOrderFigures) {
    // What counts as a figure is narrow: an optional leading minus, digits and at most one decimal
    // point. A thousands comma, a plus sign, an exponent or a leading blank all give no figure, so
    // "-1,234.50" is missing here although the home page reader accepts "161,281.76".
    const struct {
        const char* attr;
        double expected;  // NaN: no figure
    } cases[] = {
        {"data-order=\"-12.5\"", -12.5}, {"data-order=\"12\"", 12.0},       {"data-order=\"-1,234.50\"", NAN},
        {"data-order=\"\"", NAN},        {"", NAN},                          {"data-order=\"-\"", NAN},
        {"data-order=\"1.2.3\"", NAN},   {"data-order=\"12-\"", NAN},        {"data-order=\"--5\"", NAN},
        {"data-order=\" 12\"", NAN},     {"data-order=\"+5\"", NAN},         {"data-order=\"1e3\"", NAN},
        {"data-order=\"0.25\"", 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        // The attribute is pasted into the tag and the cell text is just "x", so a value can come
        // from data-order alone. The case with an empty string makes a cell that has no such
        // attribute.
        const auto doc = halvane::html::parse(std::string("<table><tr><td ") + c.attr + ">x</td></tr></table>");
        const auto value = bg::detail::get_numeric_value(*doc.find("td"));
        // NaN does not equal itself, so the "no figure" cases need their own branch; the other
        // branch asserts that a value exists before it is dereferenced.
        if (std::isnan(c.expected)) {
            EXPECT_FALSE(value);
        } else {
            ASSERT_TRUE(value);
            EXPECT_DOUBLE_EQ(*value, c.expected);
        }
    }
}

TEST(BenchglanceReader, RowsThatDoNotCountArePassedOverSilently) {
    // Seven rows go in and four come out. FIVE has four figures, which makes five cells with the
    // name, one too few; the next row has no bold text and the third only blanks in it. In the
    // fifth row the pieces "BRV" and "100" are trimmed and joined without a space, giving BRV100,
    // which also shows that a repeated code is kept.
    const std::string page = overview(
        row("<b>FIVE</b>", {"1", "2", "3", "4"}) + row("no bold") + row("<b>  </b>") +
        row("<a><b> BRV </b></a>", {"2", "1", "1.5", "-0.5", "-1.2", "999"}) + row("<b> BRV <i>100</i> </b>") +
        row("<b>BAD</b>", {"1.2.3", "12-", "3", "4", "5"}) + row("<b>BRV100</b>"));
    ScopedCapture log;
    const auto table = bg::detail::_parse_benchglance_html(halvane::html::parse(page));
    ASSERT_TRUE(table);
    EXPECT_THAT(labels(*table), ElementsAre("BRV", "BRV100", "BAD", "BRV100"));
    EXPECT_THAT(table->columns(), ElementsAre("HIGH", "LOW", "CURRENT", "CHANGE", "PERCENTAGE_CHANGE"));
    EXPECT_THAT(table->column("PERCENTAGE_CHANGE").to_float64()[0], -1.2);  // the seventh cell is ignored
    // A figure that reads as no number is missing; the row stays.
    EXPECT_TRUE(std::isnan(table->column("HIGH").to_float64()[2]));
    EXPECT_TRUE(std::isnan(table->column("LOW").to_float64()[2]));
    EXPECT_EQ(table->column("CURRENT").to_float64()[2], 3.0);
    // A row that is passed over leaves no trace in the log. The info line counts the rows kept,
    // repeats included, which is why it says 4.
    EXPECT_THAT(log.messages(spdlog::level::warn), IsEmpty());
    EXPECT_THAT(log.messages(spdlog::level::info), ElementsAre("Successfully parsed benchglance HTML: 4 indices"));
}

TEST_F(BenchglanceTest, TheOverviewListsTheLiveRowsAndSharesOneRequestWithTheLiveCodes) {
    ScopedCapture log;
    const auto out = bg::get_benchglance();
    ASSERT_TRUE(out);
    const auto& t = out->table();
    EXPECT_EQ(t.index().name(), frame::Name("INDEX"));
    EXPECT_EQ(labels(t), pages::kSampleIndices);
    const auto rows = pages::overview_rows(market_);
    // The tolerance is half of the second decimal, so a figure rounded to two places on the page
    // still matches the market's own value.
    EXPECT_NEAR(t.column("CURRENT").to_float64()[0], rows[0].current, 0.005);
    EXPECT_NEAR(t.column("CHANGE").to_float64()[0], rows[0].change, 0.005);
    // One request has reached the page by now, so working out the live codes costs no second
    // download.
    EXPECT_EQ(server().requests_to("/indices").size(), 1u);
    EXPECT_THAT(log.messages(spdlog::level::info),
                ElementsAre("Fetching benchglance data", "Successfully parsed benchglance HTML: 5 indices",
                            "Successfully fetched benchglance data: 5 indices"));
    const auto json = bg::get_benchglance("json");
    ASSERT_TRUE(json && json->is_json());
    // Alphabetical keys would put CHANGE first; finding INDEX there shows that a record opens with
    // the row label and then follows the columns.
    EXPECT_EQ(json->json()[0].begin().key(), "INDEX");
    EXPECT_EQ(json->json()[0]["INDEX"], "BRV100");
    // The format is compared with its case: "JSON" is not "json" and gives the table.
    EXPECT_TRUE(bg::get_benchglance("JSON")->is_table());
}

TEST_F(BenchglanceTest, TheLiveFilterIsExact) {
    server().route("GET", "/indices",
                   Reply::html(overview(row("<b>BRV100</b>") + row("<b>brv100</b>") + row("<b>X1</b>") +
                                        row("<b>HLM30</b>") + row("<b>BRV100</b>"))));
    // The live codes are listed in the opposite order to the page, so the expected labels prove
    // that the list only filters and does not sort. The row brv100 is dropped because case must
    // match, and X1 because it is not live.
    live({{"HLM30", "HLM30"}, {"BRV100", "BRV100"}});
    const auto out = bg::get_benchglance();
    ASSERT_TRUE(out);
    EXPECT_THAT(labels(out->table()), ElementsAre("BRV100", "HLM30", "BRV100"));  // page order, repeats kept
}

TEST_F(BenchglanceTest, NoLiveCodeGivesAnEmptyTableAndTheOverviewRowNone) {
    // An empty live list is a valid answer and not a failure: the call returns a value with zero
    // rows, or an empty array as JSON, and still logs its success line.
    live({});
    ScopedCapture log;
    const auto out = bg::get_benchglance();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->table().num_rows(), 0u);
    const auto json = bg::get_benchglance("json");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->json(), Json::array());
    EXPECT_EQ(log.messages(spdlog::level::info).back(), "Successfully fetched benchglance data: 0 indices");
    // Clearing the sink leaves only the lines of the next call for the warning check below.
    log.sink().clear();
    // With an empty snapshot the single lookup gives no value and stays silent; the "not found in
    // snapshot" warning belongs to a snapshot that has rows but lacks the code.
    EXPECT_FALSE(bg::get_index_overview("BRV100"));
    EXPECT_THAT(log.messages(spdlog::level::warn), IsEmpty());
}

TEST_F(BenchglanceTest, OverviewFailuresHaveTheirLines) {
    // The three pages fail at successive stages. An empty body counts as a failed fetch and is one
    // error; a page without the table, or with no usable row, gives two warnings, first the
    // parser's reason and then the caller's summary.
    const struct {
        std::string page;
        std::vector<std::string> warnings;
        std::vector<std::string> errors;
    } cases[] = {
        {"", {}, {"Failed to fetch benchglance data"}},
        {pages::document("x", "<p>maintenance</p>"), {"No indices table found in HTML", "No benchglance data parsed"}, {}},
        {overview(row("no bold")), {"No valid indices data extracted", "No benchglance data parsed"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Without this a page stored by the previous case could answer and the new route would not
        // be asked.
        halvane::core::cache::cache_clear();
        server().route("GET", "/indices", Reply::html(c.page));
        live({{"BRV100", "BRV100"}});
        ScopedCapture log;
        EXPECT_FALSE(bg::get_benchglance());
        EXPECT_EQ(log.messages(spdlog::level::warn), c.warnings);
        EXPECT_EQ(log.messages(spdlog::level::err), c.errors);
    }
}

TEST_F(BenchglanceTest, AFailingLiveLookupFetchesNothing) {
    // The source throws instead of returning codes. The live codes are asked for before the page,
    // so the exception ends the call with one error line and no request is sent.
    utils::set_benchglance_codes_source([]() -> utils::IndexCodes { throw std::runtime_error("list down"); });
    ScopedCapture log;
    EXPECT_FALSE(bg::get_benchglance());
    EXPECT_THAT(log.messages(spdlog::level::err), ElementsAre("Error fetching benchglance data: list down"));
    EXPECT_TRUE(server().requests_to("/indices").empty());
}

TEST_F(BenchglanceTest, OneIndexOverviewRowByItsUpperCaseCode) {
    // The argument is upper-cased before the lookup, so "brv30" finds BRV30.
    const auto one = bg::get_index_overview("brv30");
    ASSERT_TRUE(one);
    EXPECT_THAT(labels(one->table()), ElementsAre("BRV30"));
    EXPECT_EQ(one->table().index().name(), frame::Name("INDEX"));
    EXPECT_EQ(one->table().columns().size(), 5u);
    const auto json = bg::get_index_overview("HLM30", "json");
    ASSERT_TRUE(json && json->is_json());
    // A single index still comes back as an array, here with one record, so callers read both
    // endpoints' JSON in the same way.
    ASSERT_EQ(json->json().size(), 1u);
    EXPECT_EQ(json->json()[0].begin().key(), "INDEX");
    EXPECT_EQ(json->json()[0]["INDEX"], "HLM30");

    // A page code in mixed case cannot be reached; the first of a repeated code is taken.
    server().route("GET", "/indices", Reply::html(overview(row("<b>Brv30</b>") + row("<b>X1</b>", {"1", "1", "1", "1", "1"}) +
                                                          row("<b>X1</b>", {"2", "2", "2", "2", "2"}))));
    // The calls above left the sample page in the cache; the new route takes effect only once that
    // entry is gone.
    halvane::core::cache::cache_clear();
    ScopedCapture log;
    EXPECT_FALSE(bg::get_index_overview("Brv30"));
    // The lookup was made for BRV30, but the warning repeats the code as the caller wrote it.
    EXPECT_THAT(log.messages(spdlog::level::warn), ElementsAre("Index Brv30 not found in snapshot"));
    const auto first = bg::get_index_overview("x1");
    ASSERT_TRUE(first);
    // The two X1 rows differ only in their figures, so HIGH 1.0 identifies the first one.
    EXPECT_EQ(first->table().column("HIGH").to_float64()[0], 1.0);
}

// ---- the home page ----

/// A headline panel; a missing piece is left out of the markup.
std::string panel(const std::optional<std::string>& name, const std::optional<std::string>& value = {},
                  const std::optional<std::string>& change = {}, const std::optional<std::string>& percent = {},
                  const std::optional<std::string>& date = {}, const std::string& classes = "topIndices__item") {
    std::string p = "<div class=\"" + classes + "\">";
    const auto piece = [&](const std::optional<std::string>& text, const char* cls) {
        // An absent optional writes no element, while an empty string writes an empty one; the raw
        // columns tell the two apart. The text is not escaped, so a name may carry markup such as
        // "BRV <b>100</b>".
        if (text) p += std::string("<div class=\"topIndices__item__") + cls + "\">" + *text + "</div>";
    };
    piece(name, "name");
    piece(value, "val");
    piece(change, "change");
    piece(percent, "changep");
    piece(date, "date");
    return p + "</div>";
}

TEST_F(BenchglanceTest, PanelFiguresAreReadFromTheirTexts) {
    // The panels A to H must become rows. Two panels in between have no name or a blank one and
    // are dropped. H shows that the panel class may stand beside another class; the loose name
    // element and the class "topIndices__items" show that neither a part of a panel nor a longer
    // class name is enough.
    const std::string page = pages::document(
        "Home",
        panel("A", "161,281.76", "-1,521.39", "(-0.93%)", " Jan 01, 2026 ") +
            panel("B", "12,000.00 pts", "\u25b2 +487.24", "(+0.45%)") +
            panel("C", "1", "\u22125.00", "(\u22120.93%)") +   // a typographic minus is a minus for the change only
            panel("D", "", "-", "-0.93%") + panel("E", "2", "12.5 (3%)", "( 0.45%)") + panel("F", "3", "1.2.3", "(1,234.5%)") +
            panel("G") + panel("BRV <b>100</b>", "4", "+1", "(5.%)") + panel(std::nullopt, "9") + panel("  ", "9") +
            panel("H", "5", "\u20132.5", "up (2.5%) (9%)", std::nullopt, "big topIndices__item") +
            "<div class=\"topIndices__item__name\">not a panel</div>" + panel("I", "6", {}, {}, {}, "topIndices__items"));
    server().route("GET", "/", Reply::html(page));
    ScopedCapture log;
    const auto out = bg::get_homepage_benchglance();
    ASSERT_TRUE(out);
    const auto& t = out->table();
    EXPECT_EQ(t.index().name(), frame::Name("NAME"));
    EXPECT_THAT(labels(t), ElementsAre("A", "B", "C", "D", "E", "F", "G", "BRV 100", "H"));
    EXPECT_THAT(t.columns(),
                ElementsAre("VALUE", "VALUE_RAW", "CHANGE", "CHANGE_RAW", "CHANGE_PERCENT", "CHANGE_PERCENT_RAW", "DATE"));
    const auto value = t.column("VALUE").to_float64(), change = t.column("CHANGE").to_float64(),
               percent = t.column("CHANGE_PERCENT").to_float64();
    const double nan = std::nan("");
    // Each triple is VALUE, CHANGE, CHANGE_PERCENT. A change is the first number in its text, so
    // "12.5 (3%)" gives 12.5, "1.2.3" gives 1.2 and a dash before 2.5 gives -2.5. A percentage
    // must stand directly inside parentheses: "-0.93%" and "( 0.45%)" are missing, "(5.%)" is 5,
    // and of "(2.5%) (9%)" the first is taken. A value must be a number as a whole, so "12,000.00
    // pts" is missing.
    const std::vector<std::array<double, 3>> expected = {
        {161281.76, -1521.39, -0.93}, {nan, 487.24, 0.45}, {1, -5.0, nan}, {nan, nan, nan}, {2, 12.5, nan},
        {3, 1.2, nan},                {nan, nan, nan},     {4, 1, 5},      {5, -2.5, 2.5}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(labels(t)[i]);
        const double got[] = {value[i], change[i], percent[i]};
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(expected[i][k]))
                EXPECT_TRUE(std::isnan(got[k])) << k << ": " << got[k];
            else
                EXPECT_DOUBLE_EQ(got[k], expected[i][k]) << k;
        }
    }
    // The raw column keeps the text even where no figure could be read from it, and an empty
    // element at row 3 stays an empty text instead of becoming none.
    EXPECT_EQ(t.column("VALUE_RAW").at(1), frame::Value("12,000.00 pts"));
    EXPECT_EQ(t.column("VALUE_RAW").at(3), frame::Value(""));
    // The date stays text; only the blanks around it are trimmed.
    EXPECT_EQ(t.column("DATE").at(0), frame::Value("Jan 01, 2026"));
    for (const char* column : {"VALUE_RAW", "CHANGE_RAW", "CHANGE_PERCENT_RAW", "DATE"})
        EXPECT_TRUE(t.column(column).at(6).is_none()) << column;  // G has a name and nothing else
    EXPECT_THAT(log.messages(spdlog::level::warn), IsEmpty());
    EXPECT_THAT(log.messages(spdlog::level::info),
                ElementsAre("Fetching homepage benchglance", "Successfully fetched homepage benchglance: 9 indices"));
}

TEST_F(BenchglanceTest, TheSampleHomePageIsCachedForAMinute) {
    const auto out = bg::get_homepage_benchglance("json");
    ASSERT_TRUE(out && out->is_json());
    ASSERT_EQ(out->json().size(), 5u);
    EXPECT_EQ(out->json()[0].begin().key(), "NAME");
    EXPECT_EQ(out->json()[0]["NAME"], "BRV100");
    EXPECT_TRUE(out->json()[0]["VALUE"].is_number());
    // The first call asked for JSON and this one for the table, yet one request serves both, so
    // the format has no effect on what is cached.
    ASSERT_TRUE(bg::get_homepage_benchglance());
    EXPECT_EQ(server().requests_to("/").size(), 1u);
    // One second past the minute, so the stored page has expired and the next call must fetch
    // again.
    clock_->advance(61);
    ASSERT_TRUE(bg::get_homepage_benchglance());
    EXPECT_EQ(server().requests_to("/").size(), 2u);
}

TEST_F(BenchglanceTest, HomePageFailures) {
    // A null warning or an empty error means that no line of that level is expected. The error is
    // a std::string because one case needs the server's address, which is known only at run time.
    const struct {
        Reply reply;
        const char* warning;
        std::string error;
    } cases[] = {
        {Reply::html(""), nullptr, "Failed to fetch homepage"},
        {Reply::html(pages::document("Home", panel("  ") + panel(std::nullopt, "1"))), "No homepage indices data extracted", ""},
        {Reply::html("down", 502), nullptr, "Error fetching homepage benchglance: HTTP 502 for " + server().base_url() + "/"},
    };
    for (const auto& c : cases) {
        halvane::core::cache::cache_clear();
        server().route("GET", "/", c.reply);
        ScopedCapture log;
        EXPECT_FALSE(bg::get_homepage_benchglance());
        // Turning the absent message into an empty list makes every case check both levels, so an
        // extra line of the other level fails the test too.
        EXPECT_EQ(log.messages(spdlog::level::warn), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
        EXPECT_EQ(log.messages(spdlog::level::err), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    }
}
