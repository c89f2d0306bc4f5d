/*
 * Follows an index snapshot from the request for the home page to the finished tables. The request
 * tests check what is sent and how transport errors end; the panel tests feed markup to
 * `_extract_index_data`, which fills an ordered `IndexData`, and `_create_index_dataframe` turns
 * that into one row per metric. The last tests cover the two functions that combine several
 * snapshots, each fetched with its own GET. Base address, throttle and request probe are shared
 * state that outlives a test, so tests put them back.
 */
#include "halvane/endpoints/benchdossier.hpp"

#include "endpoints/detail_direct_get.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages.hpp"
#include "support/pages_indices.hpp"
#include "support/sample_market.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace bd = halvane::endpoints::benchdossier;
namespace constants = halvane::endpoints::constants;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using bd::detail::IndexData;
using bd::detail::IndexRange;
using frame::Value;
using halvane::Json;
using halvane::testing::Encoding;
using halvane::testing::labels;
using halvane::testing::RawCapture;
using halvane::testing::RecordedRequest;
using halvane::testing::Reply;
using halvane::testing::SampleMarket;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Keeps the order of the entries, which the tests depend on because that order becomes the row
// order of the table.
std::vector<std::string> keys(const IndexData& data) {
    std::vector<std::string> out;
    for (const auto& [k, v] : data.entries()) out.push_back(k);
    return out;
}

// The marker text separates a key that was not stored from one stored with an empty value. A check
// such as `is_none()` on the result therefore also proves that the key is there.
Value at(const IndexData& data, std::string_view key) {
    const Value* v = data.find(key);
    return v ? *v : Value("<absent>");
}

// The panel's `data-name` is fixed while `code` may differ, which shows that the "Index" entry is
// taken from the argument and not from the markup.
IndexData panel_data(const std::string& inner, std::string_view code = "BRV100") {
    const auto doc = halvane::html::parse("<div class=\"tabs__panel marketIndices__details\" data-name=\"BRV100\">" +
                                          inner + "</div>");
    return bd::detail::_extract_index_data(*doc.find("div"), code);
}

// `extra` lands inside the item, after the value, which is where a `numRange` element has to be to
// belong to that item.
std::string stats_item(const std::string& label, const std::string& value, const std::string& extra = "") {
    return "<div class=\"stats_item\"><span class=\"stats_label\">" + label + "</span><span class=\"stats_value\">" + value +
           "</span>" + extra + "</div>";
}

// Gives eight metrics before any from `metrics`: Price, Change, Date, High, Day Range and the low,
// high and current of that range. Tests that list rows or columns count on these eight and their
// order.
pages::HomeIndex home_index(std::string code, std::vector<std::pair<std::string, std::string>> metrics = {}) {
    pages::HomeIndex h;
    // The name must be copied before `code` is moved from in the next statement.
    h.name = code;
    h.code = std::move(code);
    h.value = "1,000.00";
    h.change = "+1.00";
    h.percent = "(+0.10%)";
    h.date = "Jan 01, 2026";
    h.price = "1,000.00 +1.00 (+0.10%)";
    // The array holds low, high and current in that order, so "Day Range low" comes out as the
    // number 990.
    h.stats = {{"High", "1,010.00"}, {"Day Range", "990.00 \u2014 1,010.00", std::array<double, 3>{990, 1010, 1000}}};
    h.metrics = std::move(metrics);
    return h;
}

class BenchdossierTest : public halvane::testing::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        // The throttle's state is shared by the whole process. Clearing it lets a test take an
        // empty `_last_request_time()` as proof that its own requests bypassed the throttle.
        halvane::core::fetchers::detail::_reset_throttle();
    }
    void TearDown() override {
        // A probe may hold a reference to a local variable of the test that set it, as the
        // deadline test does. Left in place, it would be called by a later request after that
        // variable is gone.
        halvane::endpoints::detail::set_direct_get_probe_for_testing(nullptr);
        PortalTest::TearDown();
    }
    void home(const std::vector<pages::HomeIndex>& indices) {
        server().route("GET", "/", Reply::html(pages::home_page(indices)));
    }
};

}  // namespace

// ---- the request ----

TEST(BenchdossierRequest, SixHeadersInOrderToTheBaseAddressItself) {
    // A raw capture is used here because the order of the headers matters, not just their
    // presence. Its page has no panel, so the call returns nothing although the request itself
    // succeeded.
    RawCapture capture("<html></html>", "text/html");
    constants::set_portal_base_url(capture.base_url());
    ScopedCapture log;
    EXPECT_FALSE(bd::get_benchdossier());
    // Restores the base address before the first ASSERT, which could otherwise leave the function
    // early and let later tests use the capture's address.
    constants::reset_settings();
    const auto heads = capture.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET / HTTP/1.1");
    auto headers = capture.headers();
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front().first, "Host");
    // Host is checked and removed on its own because it is not part of `SNAPSHOT_HEADERS`. What
    // remains must equal that list exactly, so an additional header from the HTTP client would
    // fail the test as well.
    headers.erase(headers.begin());
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [name, value] : bd::SNAPSHOT_HEADERS) expected.emplace_back(name, value);
    EXPECT_EQ(headers, expected);
    // The call above names no index, so this line also fixes BRV100 as the default.
    EXPECT_THAT(log.messages(spdlog::level::err), ElementsAre("No data found for index: BRV100"));
}

TEST_F(BenchdossierTest, EachCallSendsItsOwnGetPastTheThrottleWithAFifteenSecondDeadline) {
    std::vector<double> deadlines;
    // The probe receives the deadline of each direct GET, so two entries of 15.0 show that both
    // calls set it and that neither was answered without a request.
    halvane::endpoints::detail::set_direct_get_probe_for_testing([&](double d) { deadlines.push_back(d); });
    Reply zipped = Reply::html(pages::home_page({home_index("BRV100")}));
    // The panel is found only if the compressed body is unpacked first, so the ASSERTs below cover
    // that too.
    zipped.encoding = Encoding::gzip;
    server().route("GET", "/", zipped);
    ASSERT_TRUE(bd::get_benchdossier("BRV100"));
    ASSERT_TRUE(bd::get_benchdossier("BRV100"));
    EXPECT_EQ(server().requests_to("/").size(), 2u);  // nothing cached
    EXPECT_FALSE(halvane::core::fetchers::detail::_last_request_time());  // the throttle never saw them
    EXPECT_THAT(deadlines, ElementsAre(15.0, 15.0));
}

// An HTTP error status and too many redirects both end as one "Request failed" line and no result,
// even when JSON is asked for.
TEST_F(BenchdossierTest, TransportFailuresAreRequestFailures) {
    // Each /r/n leads to /r/(n-1) and /r/0 leads to /end. Starting from "/", the chain is /r/4,
    // /r/3, /r/2, /r/1, /r/0, /end: six redirects, the last of which must not be followed.
    server().route_prefix("GET", "/r/", [](const RecordedRequest& req) {
        const int n = std::stoi(req.path.substr(3));
        Reply r = Reply::html("", 302);
        r.headers = {{"Location", n == 0 ? "/end" : "/r/" + std::to_string(n - 1)}};
        return r;
    });
    const struct {
        Reply reply;
        std::string error;
    } cases[] = {
        {Reply::html("down", 500), "Request failed for index BRV100: 500 Server Error: Internal Server Error for url: " +
                                       server().base_url() + "/"},
        {[] {
             Reply r = Reply::html("", 302);
             r.headers = {{"Location", "/r/4"}};  // six redirects in all
             return r;
         }(),
         "Request failed for index BRV100: "},
    };
    for (const auto& c : cases) {
        server().route("GET", "/", c.reply);
        ScopedCapture log;
        EXPECT_FALSE(bd::get_benchdossier("BRV100", "json"));
        const auto errors = log.messages(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u);
        // `rfind` with position 0 tests for a prefix. The redirect case gives only the start of
        // its message, because the rest is the transport's own wording.
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    }
    // The second case would have reached /end if the sixth redirect had been followed.
    EXPECT_TRUE(server().requests_to("/end").empty());
}

// The code is compared with `data-name` as it stands, without trimming or upper-casing. The second
// text would close an attribute selector and match the panel if it were pasted into one; here it
// must simply be unequal.
TEST_F(BenchdossierTest, ThePanelIsFoundByAnExactDataName) {
    home({home_index("BRV100")});
    for (const char* code : {"brv100", "BRV100\"] , [data-name", "BRV10", "BRV100 "}) {
        SCOPED_TRACE(code);
        ScopedCapture log;
        EXPECT_FALSE(bd::get_benchdossier(code));
        EXPECT_THAT(log.messages(spdlog::level::err), ElementsAre(std::string("No data found for index: ") + code));
    }
}

TEST_F(BenchdossierTest, TheSampleHomePageGivesEachIndexsMetricTable) {
    pages::install_index_routes(server(), SampleMarket(7, 12, 1, 1'767'225'600));
    ScopedCapture log;
    const auto out = bd::get_benchdossier("HLM30");
    ASSERT_TRUE(out);
    const auto& t = out->table();
    EXPECT_EQ(t.index().name(), frame::Name("METRIC"));
    EXPECT_THAT(t.columns(), ElementsAre("VALUE", "LOW", "HIGH", "CURRENT"));
    EXPECT_THAT(labels(t), ElementsAre("Price", "Change", "Date", "Open", "Previous Close", "Day Range", "Day Range low",
                                       "Day Range high", "Day Range current", "52 Week Range", "52 Week Range low",
                                       "52 Week Range high", "52 Week Range current", "Volume", "Constituents",
                                       "Market Cap (M)", "Advancers", "Decliners", "Unchanged"));
    // Positions refer to the label list above: 5 is Day Range and 9 is 52 Week Range. The range's
    // own row carries the numbers in LOW, HIGH and CURRENT, and the rows after it repeat them one
    // by one.
    const auto low = t.column("LOW").to_float64(), high = t.column("HIGH").to_float64();
    EXPECT_LT(low[5], high[5]);  // Day Range from its range element
    EXPECT_LT(low[9], high[9]);  // 52 Week Range from its text
    // A range read from text has a current value only if the text ends with one in parentheses;
    // without it the cell is missing, which `to_float64` gives as NaN.
    EXPECT_TRUE(std::isnan(t.column("CURRENT").to_float64()[9]));
    // The count is the number of rows, so the range rows are included: 19 labels, 19 metrics.
    EXPECT_EQ(log.messages(spdlog::level::info).back(), "Successfully fetched detailed index snapshot for HLM30: 19 metrics");

    const auto json = bd::get_benchdossier("HLM30", "json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json()[0].begin().key(), "METRIC");
    EXPECT_EQ(json->json()[0]["METRIC"], "Price");
    EXPECT_TRUE(bd::get_benchdossier("HLM30", "JSON")->is_table());
}

TEST_F(BenchdossierTest, AnEmDashIsReadWithoutACharset) {
    const std::string page = "<div class=\"tabs__panel marketIndices__details\" data-name=\"BRV100\">" +
                             stats_item("Day Range", "90.00 \u2014 110.00 (101.50)") + "</div>";
    // The content type names no charset. If the bytes of the dash were decoded wrongly, the text
    // would no longer be a range and LOW and CURRENT would be missing.
    server().route("GET", "/", Reply::text(page, "text/html"));
    const auto out = bd::get_benchdossier("BRV100");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->table().column("LOW").to_float64()[0], 90.0);
    EXPECT_EQ(out->table().column("CURRENT").to_float64()[0], 101.5);
}

// A panel that is found but empty is reported differently from one that is not found: its data
// holds only the "Index" entry, no table can be made, and the line is a warning instead of an
// error.
TEST_F(BenchdossierTest, APanelWithoutMetricsGivesNothing) {
    server().route("GET", "/", Reply::html("<div class=\"tabs__panel marketIndices__details\" data-name=\"BRV100\"></div>"));
    ScopedCapture log;
    EXPECT_FALSE(bd::get_benchdossier("BRV100"));
    EXPECT_THAT(log.messages(spdlog::level::warn), ElementsAre("Failed to create DataFrame for index BRV100"));
}

// ---- the panel ----

TEST(BenchdossierPanel, PriceLineSplitsAtBlanks) {
    // The text is cut at blanks, the first piece is the price and the others, joined by single
    // blanks, are the change. Neighbouring elements count as separate pieces even with no blank
    // between them, so `<b>1</b><i>2</i>` gives "1" and "2". An empty element still sets "Price",
    // to an empty text.
    const struct {
        const char* markup;
        const char* price;
        const char* change;  // nullptr: no "Change"
    } cases[] = {
        {"12,345.67", "12,345.67", nullptr},
        {"", "", nullptr},
        {"12,345.67 <span>-45.10</span> <span>(-0.36%)</span>", "12,345.67", "-45.10 (-0.36%)"},
        {"<b>1</b><i>2</i>", "1", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        const IndexData data = panel_data(std::string("<div class=\"marketIndices__price\">") + c.markup + "</div>");
        EXPECT_EQ(at(data, "Price"), Value(c.price));
        EXPECT_EQ(at(data, "Change"), c.change ? Value(c.change) : Value("<absent>"));
    }
    // Without a price element there is no "Price" key at all, in contrast to the empty element
    // above.
    const IndexData none = panel_data("<div class=\"marketIndices__date\"> As of <b>Jan 01</b> </div>", "HLM30");
    EXPECT_THAT(keys(none), ElementsAre("Index", "Date"));
    EXPECT_EQ(at(none, "Index"), Value("HLM30"));
    EXPECT_EQ(at(none, "Date"), Value("As ofJan 01"));  // the joined text
}

TEST(BenchdossierPanel, RangesFromTheElementWinOverTheText) {
    // Attributes of a `numRange` element take precedence over the item's text, and the text is
    // tried as a range where there is no such element. "Week" has an element whose high is not a
    // number and which lacks a current value.
    const IndexData data = panel_data(
        stats_item("Day Range", "9,000.00 \u2014 11,000.00",
                   R"(<div class="numRange" data-low="9,000.50" data-high="11,000" data-current="10,000"></div>)") +
        stats_item("Week", "no dash here", R"(<div class="numRange" data-low="-5" data-high="n/a"></div>)") +
        stats_item("Year Range", "8,000 - 12,000 (10,500.5)") + stats_item("Change", "\u22122.50 (-0.3%)") +
        stats_item("Listed", "2025-01-15") + stats_item("Span", "10 to 20") + stats_item("Words", "value change 5 - 3 pts") +
        "<div class=\"stats_item\"><span class=\"stats_value\">1 - 2</span></div>" + stats_item("", "") +
        stats_item("Spread", "<b>1</b> <i>-</i> <b>2</b>"));
    // An element gives a key for each attribute it has, so there is no "Week current", while a
    // text range sets all three keys, so "Spread current" exists but is empty. "10 to 20" gets no
    // range keys here, although `_extract_range_from_text` accepts "to". An item without a label
    // element is skipped, but one with an empty label is stored under "".
    EXPECT_THAT(keys(data), ElementsAre("Index", "Day Range", "Day Range low", "Day Range high", "Day Range current",
                                        "Week", "Week low", "Week high", "Year Range", "Year Range low", "Year Range high",
                                        "Year Range current", "Change", "Listed", "Span", "Words", "", "Spread",
                                        "Spread low", "Spread high", "Spread current"));
    EXPECT_EQ(at(data, "Day Range"), Value("9,000.00 \u2014 11,000.00"));
    // The text says 9,000.00 and the attribute 9,000.50, so 9000.5 proves which of the two was
    // used.
    EXPECT_EQ(at(data, "Day Range low"), Value(9000.5));
    EXPECT_EQ(at(data, "Day Range high"), Value(11000.0));
    EXPECT_EQ(at(data, "Day Range current"), Value(10000.0));
    EXPECT_EQ(at(data, "Week low"), Value(-5.0));
    EXPECT_TRUE(at(data, "Week high").is_none());
    EXPECT_EQ(at(data, "Year Range low"), Value(8000.0));
    EXPECT_EQ(at(data, "Year Range current"), Value(10500.5));
    EXPECT_EQ(at(data, "Spread"), Value("1 - 2"));  // the spaced text
    EXPECT_TRUE(at(data, "Spread current").is_none());
}

// The whole text must be low, separator, high and optionally a current value in parentheses, with
// blanks allowed around it. A hyphen, en dash, em dash or "to" separates, and U+2212 counts as a
// minus sign. Low may equal high but not exceed it: "7 - 7" is a range, "110 - 90" is not. Text
// before or after the range rules it out, which keeps dates and sentences from being read as
// numbers.
TEST(BenchdossierPanel, RangeTexts) {
    const struct {
        const char* text;
        // Emptiness has two levels: an empty `range` means the text is no range, while an
        // `IndexRange` with an empty third field is a range without a current value.
        std::optional<IndexRange> range;
    } cases[] = {
        {"90.00 \u2014 110.00", IndexRange{90, 110, std::nullopt}},
        {"90.00-110.00 (101.5)", IndexRange{90, 110, 101.5}},
        {" 1,200.00 to 1,300.00 ", IndexRange{1200, 1300, std::nullopt}},
        {"-5 - 10", IndexRange{-5, 10, std::nullopt}},
        {"\u22125 \u2014 5", IndexRange{-5, 5, std::nullopt}},
        {"10 \u2013 20", IndexRange{10, 20, std::nullopt}},
        {"7 - 7", IndexRange{7, 7, std::nullopt}},
        {"110 - 90", std::nullopt},
        {"2025-01-15", std::nullopt},
        {"As of 2025-01-15: 10 - 20", std::nullopt},
        {"-5.00", std::nullopt},
        {"value change 5 - 3 pts", std::nullopt},
        {"10 - 20 (15", std::nullopt},
        {"10 - 20 ( 15)", std::nullopt},
        {"10 - 20 (15) x", std::nullopt},
        {"1.5.3 - 4", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bd::detail::_extract_range_from_text(c.text), c.range);
    }
}

// Sources are read in the order price, stats items, metric items, table rows. A later one
// overwrites the value of an existing key but leaves the key where it first appeared, so "Price"
// becomes "999" and stays at position 1, after "Index".
TEST(BenchdossierPanel, MetricItemsAndTableRowsComeLastAndReplaceInPlace) {
    const IndexData data = panel_data(
        "<div class=\"marketIndices__price\">1,000</div>" + stats_item("High", "1,010") +
        "<div class=\"marketIndices__metric\"><span class=\"label\">Breadth</span><span class=\"value\">12 up</span></div>"
        "<div class=\"index__stat\"><span class=\"metric__label\">Price</span><span class=\"metric__value\">999</span></div>"
        "<div class=\"metric__item\"><span class=\"metric__label\">Empty</span><span class=\"metric__value\"> </span></div>"
        "<div class=\"metric__item\"><span class=\"metric__label\">Alone</span></div>"
        "<table><tr><th>Name</th><th>Count</th></tr><tr><td>One cell</td></tr><tr><td>A</td><td>1</td><td>x</td></tr>"
        "<tr><td>X</td><td>outer</td></tr>"
        "<tr><td><table><tr><td>X</td><td>inner</td></tr></table></td></tr>"
        "<tr><td>X</td><td>last</td></tr><tr><td></td><td>no label</td></tr></table>");
    EXPECT_EQ(at(data, "Price"), Value("999"));  // replaced in its first place
    EXPECT_EQ(keys(data)[1], "Price");
    EXPECT_EQ(at(data, "Breadth"), Value("12 up"));
    EXPECT_EQ(at(data, "A"), Value("1"));
    // A metric item with a blank value, or with no value element, stores nothing, and neither does
    // a table row with a single cell. Of a row with three cells, the first two are used.
    EXPECT_EQ(at(data, "Empty"), Value("<absent>"));
    EXPECT_EQ(at(data, "Alone"), Value("<absent>"));
    EXPECT_EQ(at(data, "One cell"), Value("<absent>"));
    // The nested table is read once more after the outer one: its row has the last word.
    EXPECT_EQ(at(data, "X"), Value("inner"));
}

// In the first case the outer table is read as A=a, N=n, B=b, N=later, and the nested table is
// then read by itself and sets N=n again. The value ends as "n", while the key keeps the third
// place it got on first sight.
TEST(BenchdossierPanel, NestedTablesRowsInPageOrderAndAgainWithTheirOwnTable) {
    const struct {
        const char* what;
        std::string tables;
        std::vector<std::string> keys;
        std::vector<std::string> values;
    } cases[] = {
        {"a nested table's row takes its key's place where the page shows it and, read again with its own "
         "table, has the last word over a later row of the table around it",
         "<table><tr><td>A<table><tr><td>N</td><td>n</td></tr></table></td><td>a</td></tr>"
         "<tr><td>B</td><td>b</td></tr><tr><td>N</td><td>later</td></tr></table>",
         {"Index", "A", "N", "B"}, {"BRV100", "a", "n", "b"}},
        {"a later table has the last word over a table nested in an earlier one",
         "<table><tr><td>x<table><tr><td>N</td><td>n</td></tr></table></td></tr></table>"
         "<div><table><tr><td>N</td><td>second</td></tr></table></div>",
         {"Index", "N"}, {"BRV100", "second"}},
        {"a row's text and cells are its own: a nested table lends the row around it neither",
         "<table><tr><td>Label<table><tr><td>K</td><td>k</td></tr></table></td><td>v</td></tr>"
         "<tr><td>Only<table><tr><td>J</td><td>j</td></tr></table></td></tr></table>",
         {"Index", "Label", "K", "J"}, {"BRV100", "v", "k", "j"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IndexData data = panel_data(c.tables);
        // Keys and values are compared separately because place and last value follow different
        // rules: the first sighting fixes the one, the last reading the other.
        EXPECT_EQ(keys(data), c.keys);
        std::vector<std::string> values;
        for (const auto& key : keys(data)) values.push_back(at(data, key).str());
        EXPECT_EQ(values, c.values);
    }
}

// LOW, HIGH and CURRENT of a row are looked up under its key plus " low", " high" and " current".
// The match is exact, so a shorter key such as "Day", or a key with a second blank, must not pick
// up another metric's numbers.
TEST(BenchdossierTable, OneRowPerKeyWithItsExactRangeKeys) {
    IndexData data;
    data.set("Index", Value("BRV100"));
    data.set("Price", Value("1,000"));
    data.set("Day Range", Value("90 \u2014 110"));
    data.set("Day Range low", Value(90.0));
    data.set("Day Range high", Value(110.0));
    data.set("Day Range current", Value());
    data.set("Day", Value("Mon"));
    data.set("Week Range", Value("1 - 2"));
    data.set("Week Range  low", Value(1.0));  // two blanks: no range key of "Week Range"
    data.set("index", Value("lower case"));
    // The code passed here appears nowhere in the result; the "Index" entry does not become a row
    // either, but "index" in lower case is an ordinary metric.
    const auto t = bd::detail::_create_index_dataframe(data, "ignored");
    ASSERT_TRUE(t);
    EXPECT_THAT(labels(*t), ElementsAre("Price", "Day Range", "Day Range low", "Day Range high", "Day Range current",
                                        "Day", "Week Range", "Week Range  low", "index"));
    EXPECT_THAT(t->columns(), ElementsAre("VALUE", "LOW", "HIGH", "CURRENT"));
    const auto low = t->column("LOW").to_values();
    EXPECT_EQ(low[1], Value(90.0));
    EXPECT_EQ(t->column("HIGH").at(1), Value(110.0));
    // The key "Day Range current" was stored with an empty value, which comes out as a missing
    // cell.
    EXPECT_TRUE(t->column("CURRENT").at(1).is_missing());
    EXPECT_TRUE(low[5].is_missing());  // "Day" takes nothing from "Day Range low"
    EXPECT_TRUE(low[6].is_missing());
    EXPECT_EQ(t->column("VALUE").at(0), Value("1,000"));
    // A range key is also a metric of its own, so its number stands in VALUE of its own row as
    // well as in LOW of the range's row.
    EXPECT_EQ(t->column("VALUE").at(2), Value(90.0));

    IndexData only_index;
    only_index.set("Index", Value("BRV100"));
    // "Index" alone does not count as a metric, so this is the same as no data at all: no table
    // instead of one without rows.
    EXPECT_FALSE(bd::detail::_create_index_dataframe(only_index, "BRV100"));
    EXPECT_FALSE(bd::detail::_create_index_dataframe(IndexData(), "BRV100"));
}

// ---- all indices and the comparison ----

TEST_F(BenchdossierTest, AllIndicesKeepTheRetrievedSnapshotsInListOrder) {
    // The page shows BRVALLCAP before HLM30, yet the result has HLM30 first, because the
    // function's own list sets the order. NMI30 is on the page but not in that list, and listed
    // indices without a panel are left out.
    home({home_index("BRVALLCAP"), home_index("HLM30", {{"Extra", "1"}}), home_index("NMI30")});
    ScopedCapture log;
    const auto out = bd::get_all_benchglance_detailed();
    ASSERT_TRUE(out);
    const auto& t = out->table();
    // The page is fetched again for each of the five listed indices, including the three that turn
    // out to have no panel.
    EXPECT_EQ(server().requests_to("/").size(), 5u);
    EXPECT_EQ(t.index().nlevels(), 2u);
    EXPECT_EQ(t.index().names(), (std::vector<frame::Name>{"INDEX", "METRIC"}));
    EXPECT_THAT(t.columns(), ElementsAre("VALUE", "LOW", "HIGH", "CURRENT"));
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < t.num_rows(); ++i)
        rows.push_back(t.index().level_value(0, i).str() + "/" + t.index().level_value(1, i).str());
    EXPECT_THAT(rows, ElementsAre("HLM30/Price", "HLM30/Change", "HLM30/Date", "HLM30/High", "HLM30/Day Range",
                                  "HLM30/Day Range low", "HLM30/Day Range high", "HLM30/Day Range current",
                                  "HLM30/Extra", "BRVALLCAP/Price", "BRVALLCAP/Change", "BRVALLCAP/Date",
                                  "BRVALLCAP/High", "BRVALLCAP/Day Range", "BRVALLCAP/Day Range low",
                                  "BRVALLCAP/Day Range high", "BRVALLCAP/Day Range current"));
    EXPECT_EQ(log.messages(spdlog::level::info).front(), "Fetching detailed snapshot for all indices");
    EXPECT_EQ(log.messages(spdlog::level::info).back(), "Successfully fetched detailed snapshot for 2 indices");

    const auto json = bd::get_all_benchglance_detailed("json");
    ASSERT_TRUE(json && json->is_json());
    auto first = json->json()[0].begin();
    EXPECT_EQ(first.key(), "INDEX");
    EXPECT_EQ((++first).key(), "METRIC");
}

TEST_F(BenchdossierTest, NoSnapshotAtAll) {
    // The only panel belongs to an index that is not asked for, so each snapshot fails while every
    // request succeeds.
    home({home_index("NMI30")});
    ScopedCapture log;
    EXPECT_FALSE(bd::get_all_benchglance_detailed());
    EXPECT_EQ(log.messages(spdlog::level::err).size(), 5u);  // one per index, from the snapshot
    EXPECT_THAT(log.messages(spdlog::level::warn), ElementsAre("No detailed index data retrieved"));
    // The last info line is the start of the last index's fetch, which shows that earlier failures
    // did not stop the loop and that no success line followed.
    EXPECT_EQ(log.messages(spdlog::level::info).back(), "Fetching detailed index snapshot for HLMALLCAP");
}

TEST_F(BenchdossierTest, TheComparisonSetsTheValuesSideBySide) {
    // HLM30 gets a metric labelled INDEX on purpose, the same name as the index of the comparison
    // table. BRV30 is left out to show that a missing snapshot costs only its own row.
    home({home_index("BRV100", {{"Constituents", "27"}}), home_index("HLM30", {{"INDEX", "metric"}, {"Turnover", "5"}})});
    {
        ScopedCapture log;
        const auto out = bd::get_index_comparison();
        ASSERT_TRUE(out);
        const auto& t = out->table();
        EXPECT_EQ(t.index().name(), frame::Name("INDEX"));
        EXPECT_THAT(labels(t), ElementsAre("BRV100", "HLM30"));  // BRV30 has no panel
        // Columns appear in the order in which the metrics are first met: those of BRV100 up to
        // Constituents, then Turnover, which only HLM30 has. An index without a metric gets a
        // missing cell in that column.
        EXPECT_THAT(t.columns(), ElementsAre("Price", "Change", "Date", "High", "Day Range", "Day Range low",
                                             "Day Range high", "Day Range current", "Constituents", "Turnover"));
        EXPECT_EQ(t.column("Constituents").at(0), Value("27"));
        EXPECT_TRUE(t.column("Constituents").at(1).is_missing());
        EXPECT_TRUE(t.column("Turnover").at(0).is_missing());
        EXPECT_EQ(t.column("Day Range low").at(0), Value(990.0));
        EXPECT_EQ(log.messages(spdlog::level::info).front(), "Getting comparison data for indices: ['BRV100', 'HLM30', 'BRV30']");
        EXPECT_EQ(log.messages(spdlog::level::info).back(), "Successfully created comparison for 2 indices");
    }
    // The comparison above already sent requests, so the log is cleared to let the count below
    // start from zero.
    server().clear_requests();
    // Repeated codes are not merged: each one costs its own request and gives its own row.
    const auto twice = bd::get_index_comparison(std::vector<std::string>{"HLM30", "HLM30"}, "json");
    ASSERT_TRUE(twice && twice->is_json());
    ASSERT_EQ(twice->json().size(), 2u);
    EXPECT_EQ(twice->json()[1].begin().key(), "INDEX");
    EXPECT_EQ(twice->json()[1]["INDEX"], "HLM30");  // a metric labelled INDEX takes the code
    EXPECT_EQ(server().requests_to("/").size(), 2u);

    server().clear_requests();
    ScopedCapture log;
    // An empty list is taken literally and not replaced by the default indices. No request goes
    // out, and the result is nothing with a warning, as when no snapshot could be retrieved.
    EXPECT_FALSE(bd::get_index_comparison(std::vector<std::string>{}));
    EXPECT_TRUE(server().requests().empty());
    EXPECT_THAT(log.messages(spdlog::level::warn), ElementsAre("No comparison data retrieved"));
    EXPECT_THAT(log.messages(spdlog::level::info), ElementsAre("Getting comparison data for indices: []"));
}
