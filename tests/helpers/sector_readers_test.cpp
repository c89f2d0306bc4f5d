/*
 * Checks the readers that turn order book, sector summary and performer pages, plus the
 * performers' JSON, into data frames. Tests on the sample market build rows, render them into a
 * page, parse that page and compare the frame with the same rows, so page builders and parsers are
 * held to one another. The other tests feed small handwritten pages or JSON bodies that isolate
 * one rule, such as caption matching, missing cells, label suffixes or rejected shapes. The tests
 * share no mutable state and can run in any order.
 */
#include "halvane/core/parsers.hpp"

#include "core/detail_parsers.hpp"
#include "halvane/core/errors.hpp"
#include "support/frames.hpp"
#include "support/pages.hpp"
#include "support/pages_board.hpp"
#include "support/pages_sectors.hpp"
#include "support/sample_market.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace halvane::core::parsers {
namespace {

namespace pages = testing::pages;
using frame::DataFrame;
using frame::Dtype;
using frame::Value;
using halvane::testing::floats;
using halvane::testing::labels;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::int64_t kLastDay = 1'736'069'405;

// NaN compares unequal even to itself, so a plain equality check could not confirm a missing
// price. A wanted NaN is met by a NaN result; other values must be exactly equal.
bool same(double got, double want) { return std::isnan(want) ? std::isnan(got) : got == want; }

// Searches the key and table pairs in order and returns a reference into the caller's container,
// which must therefore outlive the result. An absent key throws, so the test fails there and not
// on some later read.
const DataFrame& table_of(const PerformerTables& tables, std::string_view key) {
    for (const auto& [k, t] : tables)
        if (k == key) return t;
    throw std::out_of_range(std::string(key));
}

// Both arguments go in as raw markup: the head needs complete header cells and the rows need their
// own tr tags.
std::string ladder_page(const std::string& head, const std::string& rows) {
    return pages::document("Ladder", "<table class=\"tbl\"><thead><tr>" + head + "</tr></thead><tbody>" + rows +
                                         "</tbody></table>");
}

// ---- order book ----

TEST(BidLadder, ReadsTheFixturePortalsOrderBook) {
    const testing::SampleMarket market(7, 30, 1, kLastDay);
    const auto rows = pages::bid_ladder_rows(market);
    const DataFrame df = parse_bidladder_html(pages::bid_ladder_page(rows));

    EXPECT_THAT(df.columns(), ElementsAreArray(BIDLADDER_COLUMNS));
    EXPECT_EQ(df.index().name(), "SYMBOL");
    // Must stop the test on a mismatch, because the loop below indexes the frame by the position
    // of the source rows.
    ASSERT_EQ(df.num_rows(), rows.size());
    // With a volume present in all rows the column stays integer; the next test shows a single gap
    // turning it into floats.
    EXPECT_EQ(df.column("BID_VOLUME").dtype(), Dtype::Int64);
    bool saw_tag = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.symbol);
        EXPECT_EQ(df.index().label(i), Value(r.symbol + r.status));
        // Remembers whether some row carried a status. Without such a row the label check would
        // pass while never exercising the suffix.
        saw_tag = saw_tag || !r.status.empty();
        EXPECT_DOUBLE_EQ(floats(df, "BID_PRICE")[i], r.bid);
        EXPECT_DOUBLE_EQ(floats(df, "ASK_PRICE")[i], r.ask);
        EXPECT_EQ(df.column("BID_VOLUME").at(i), Value(*r.bid_volume));
        EXPECT_EQ(df.column("ASK_VOLUME").at(i), Value(*r.ask_volume));
        EXPECT_DOUBLE_EQ(floats(df, "SPREAD")[i], r.ask - r.bid);
        EXPECT_LT(r.bid, r.ask);
    }
    EXPECT_TRUE(saw_tag);
}

TEST(BidLadder, CellsAreFoundByTheirCaptions) {
    // The captions are out of the usual order and vary in case and spacing, so reading cells by
    // position would put volumes into prices. The Spread cells hold 9, a figure that must not
    // reach the result.
    const DataFrame df = parse_bidladder_html(ladder_page(
        "<th>Symbol</th><th> ask  vol. </th><th>Bid</th><th>Spread</th><th>ASK</th><th>Bid Vol.</th>",
        R"(<tr><td data-search="ABC"></td><td>1,200</td><td>1,234.50</td><td>9</td><td>1,235.00</td><td>-</td></tr>
           <tr><td data-search="DEF"></td><td>300</td><td>−2.50</td><td>9</td><td>N/A</td><td>400</td></tr>)"));
    EXPECT_THAT(labels(df), ElementsAre("ABC", "DEF"));
    // Thousands commas are dropped, and the typographic minus sign in the second bid is read as an
    // ordinary negative, giving -2.5.
    EXPECT_THAT(floats(df, "BID_PRICE"), ElementsAre(1234.5, -2.5));
    EXPECT_TRUE(same(floats(df, "ASK_PRICE")[1], std::nan("")));
    EXPECT_THAT(floats(df, "ASK_VOLUME"), ElementsAre(1200, 300));
    // A missing volume keeps the column as floats; a missing price leaves the spread missing.
    EXPECT_EQ(df.column("BID_VOLUME").dtype(), Dtype::Float64);
    EXPECT_TRUE(std::isnan(floats(df, "BID_VOLUME")[0]));
    // The spread is computed from the prices, 1235.00 - 1234.50 = 0.5, and not copied from the
    // page's 9.
    EXPECT_DOUBLE_EQ(floats(df, "SPREAD")[0], 0.5);
    EXPECT_TRUE(std::isnan(floats(df, "SPREAD")[1]));
}

// BBB is dropped for having two cells under three captions. CCC is kept although its last cell
// contains a whole table, and DDD is kept because its tbody belongs to the same outer table.
TEST(BidLadder, OnlyDataRowsWithACodeAndAllTheirCellsAreRead) {
    const DataFrame df = parse_bidladder_html(pages::document(
        "x", R"(<table><tr><th>Symbol</th><th>Bid</th><th>Ask</th></tr>
                <tr><th>AAA</th><th>1</th><th>2</th></tr>
                <tr><td>-</td><td>1</td><td>2</td></tr>
                <tr><td data-search="BBB"></td><td>1</td></tr>
                <tr><td data-search="CCC"></td><td>3</td><td>4<table><tr><td data-search="NST"></td><td>9</td><td>9</td></tr></table></td></tr>
                <tbody><tr><td data-search="DDD"></td><td>5</td><td>6</td></tr></tbody></table>
                <table><tr><td data-search="LATER"></td><td>7</td><td>8</td></tr></table>)"));
    // Header-cell rows, a row without a code, a row short of a cell and the rows of a nested or later
    // table are not order-book rows.
    EXPECT_THAT(labels(df), ElementsAre("CCC", "DDD"));
    // A bid of 3 for CCC shows that the 9s of the nested row did not leak into its parent row.
    EXPECT_THAT(floats(df, "BID_PRICE"), ElementsAre(3, 5));
}

// At most one tag is appended to the code. XR wins over DC and NC, DC alone adds nothing, and a
// code already ending in XD does not get it twice. Without a data-search attribute the code comes
// from the link's strong text in upper case, so "abc" with the tag "nc" becomes ABCNC.
TEST(BidLadder, LabelsFollowTheBoardsRule) {
    struct Case {
        const char* cell;
        const char* label;
    };
    const Case cases[] = {
        {R"(<td data-search="ABC"><div class="tag">XD</div></td>)", "ABCXD"},
        {R"(<td data-search="ABC"><div class="tag">DC</div><div class="tag">XR</div><div class="tag">NC</div></td>)", "ABCXR"},
        {R"(<td data-search="ABCXD"><div class="tag">XD</div></td>)", "ABCXD"},
        {R"(<td><a class="tbl__symbol" data-title="Abc Ltd"><strong>abc</strong></a><div class="tag">nc</div></td>)",
         "ABCNC"},
        {R"(<td data-search="ABC"><div class="tag">DC</div></td>)", "ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const std::string row = std::string("<tr>") + c.cell + "<td>1</td></tr>";
        // The same row goes through both page parsers under their own captions, and its symbol
        // cell then goes straight to the label helper, so the three routes cannot drift apart
        // unnoticed.
        const DataFrame ladder = parse_bidladder_html(ladder_page("<th>Symbol</th><th>Bid</th>", row));
        const DataFrame board = parse_quote_board_html(ladder_page("<th>SYMBOL</th><th>OPEN</th>", row));
        EXPECT_THAT(labels(ladder), ElementsAre(c.label));
        EXPECT_EQ(labels(ladder), labels(board));
        const codepick::SymbolCell cell = codepick::parse_symbol_from_td(html::parse("<table><tr>" + std::string(c.cell) + "</tr></table>").find("td"));
        EXPECT_EQ(detail::board_label(cell), c.label);
    }
}

TEST(BidLadder, PagesWithoutTheTableGiveTheColumnsWithoutRows) {
    // Empty input, a page with no table and a table with no rows all keep the column names and
    // index name, so callers can select columns without first testing for emptiness.
    for (const std::string& page : {std::string(), std::string("<p>closed</p>"), std::string("<table></table>")}) {
        const DataFrame df = parse_bidladder_html(page);
        EXPECT_TRUE(df.empty());
        EXPECT_EQ(df.num_rows(), 0u);
        EXPECT_THAT(df.columns(), ElementsAreArray(BIDLADDER_COLUMNS));
        EXPECT_EQ(df.index().name(), "SYMBOL");
    }
}

// ---- sector summary ----

TEST(SectorSummary, ReadsTheFixturePortalsSummaryAsTexts) {
    const testing::SampleMarket market(7, 30, 1, kLastDay);
    const auto tables = pages::sector_tables(market);
    const DataFrame df = parse_sector_summary_html(pages::sector_summary_page(pages::sector_summary_rows(tables), tables));

    EXPECT_THAT(df.columns(),
                ElementsAre("SECTOR_NAME", "ADVANCES", "DECLINES", "UNCHANGED", "TURNOVER", "MARKET_CAP"));
    EXPECT_EQ(df.index().name(), "SECTOR_CODE");
    // Codes are kept as text; as numbers they would lose their leading zero.
    EXPECT_THAT(labels(df), ElementsAre("0801", "0802", "0803", "0804", "0805", "0806", "0807", "0808", "0820"));
    EXPECT_EQ(df.column("SECTOR_NAME").at(8), Value("Oil & Gas"));
    // The counts are those of the board's rows of each sector.
    const auto board = pages::board_rows(market);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(tables[i].code);
        int up = 0, members = 0;
        // Recounts the advances from the board rows, independently of the sector tables. Only a
        // price strictly above lcp counts as up, so an unchanged symbol adds to the members but
        // not to the advances.
        for (const auto& r : board)
            if (market.find(r.symbol)->sector == tables[i].code) {
                ++members;
                up += r.current > r.lcp;
            }
        EXPECT_EQ(static_cast<int>(tables[i].members.size()), members);
        // The summary holds texts, so a count of 3 is expected as "3" and not as a number.
        EXPECT_EQ(df.column("ADVANCES").at(i), Value(std::to_string(up)));
        EXPECT_EQ(df.column("TURNOVER").dtype(), Dtype::Text);
    }
}

TEST(SectorSummary, HeadersAreMatchedStrippedAndInAnyCase) {
    const DataFrame df = parse_sector_summary_html(pages::document(
        "x", "<table><tr><th> Sector Code </th><th>sector name</th><th>Advance</th><th>DECLINE</th><th>% Chg</th>"
             "<th>Market Cap. (B)</th></tr><tr><td>0801</td><td>Banks</td><td>1,234</td><td>N/A</td><td>+2.5%</td>"
             "<td>1,234 567</td></tr></table><table><tr><th>SYMBOL</th></tr></table>"));
    // Known captions map to fixed names even in the singular or with a unit, as in "Advance" and
    // "Market Cap. (B)". An unknown one such as "% Chg" is kept in upper case, and the sector code
    // moves to the index.
    EXPECT_THAT(df.columns(), ElementsAre("SECTOR_NAME", "ADVANCES", "DECLINES", "% CHG", "MARKET_CAP"));
    EXPECT_THAT(labels(df), ElementsAre("0801"));
    // Cell texts are left as printed, commas, signs and percent marks included; only a marker such
    // as N/A turns into a missing value.
    EXPECT_EQ(df.column("ADVANCES").at(0), Value("1,234"));
    EXPECT_TRUE(df.column("DECLINES").at(0).is_missing());
    EXPECT_EQ(df.column("% CHG").at(0), Value("+2.5%"));
    EXPECT_EQ(df.column("MARKET_CAP").at(0), Value("1,234 567"));
    EXPECT_TRUE(df.attrs().empty());

    // Without a code column the row is still kept, under a plain range index.
    const DataFrame no_code = parse_sector_summary_html("<table><tr><th>Sector Name</th></tr><tr><td>Banks</td></tr></table>");
    EXPECT_TRUE(no_code.index().is_range());
    EXPECT_THAT(no_code.columns(), ElementsAre("SECTOR_NAME"));
}

// Having nothing to summarise is an ordinary result, even for a table with headers and no data
// rows. Data under two header rows, or under none, throws, since no single text names a column.
TEST(SectorSummary, NoSummaryIsTheEmptyTableAndHeadersMustBeOneRowOfTexts) {
    for (const std::string& page : {std::string(), std::string("<p>x</p>"),
                                    std::string("<table><tr><th>Sector Code</th></tr></table>")}) {
        EXPECT_TRUE(parse_sector_summary_html(page).empty()) << page;
    }
    const std::string two_rows =
        "<table><thead><tr><th>Sector</th><th>Sector</th></tr><tr><th>Code</th><th>Name</th></tr></thead>"
        "<tbody><tr><td>0801</td><td>Banks</td></tr></tbody></table>";
    EXPECT_THROW((void)parse_sector_summary_html(two_rows), TypeError);
    EXPECT_THROW((void)parse_sector_summary_html("<table><tr><td>0801</td></tr></table>"), TypeError);
}

// ---- performers ----

TEST(Performers, ReadsTheFixturePortalsThreeLists) {
    const testing::SampleMarket market(7, 30, 1, kLastDay);
    const auto lists = pages::performer_lists(market, 5);
    const PerformerTables tables = parse_performers_html(pages::performers_page(lists));

    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0].first, "top_active");
    EXPECT_EQ(tables[1].first, "top_advancers");
    EXPECT_EQ(tables[2].first, "top_decliners");
    // Must list the vectors in the same order as the parsed tables, because the loop pairs them by
    // position.
    const std::vector<pages::PerformerRow>* expected[] = {&lists.active, &lists.advancers, &lists.decliners};
    for (std::size_t k = 0; k < 3; ++k) {
        const DataFrame& t = tables[k].second;
        SCOPED_TRACE(tables[k].first);
        EXPECT_THAT(t.columns(), ElementsAre("PRICE", "CHANGE", "VOLUME", "%CHANGE"));
        EXPECT_EQ(t.index().name(), "SYMBOL");
        ASSERT_EQ(t.num_rows(), expected[k]->size());
        for (std::size_t i = 0; i < t.num_rows(); ++i) {
            const auto& r = (*expected[k])[i];
            EXPECT_EQ(t.index().label(i), Value(r.symbol));
            EXPECT_DOUBLE_EQ(floats(t, "PRICE")[i], r.price);
            // The tolerance sits just above 0.005, the largest error from rounding to two
            // decimals, so a page that prints rounded figures still matches.
            EXPECT_NEAR(floats(t, "CHANGE")[i], r.change, 0.006);
            EXPECT_NEAR(floats(t, "%CHANGE")[i], r.percent, 0.006);
            EXPECT_EQ(t.column("VOLUME").at(i), Value(r.volume));
        }
    }
    // The signs confirm that the rising and falling lists were not exchanged.
    EXPECT_GT(floats(tables[1].second, "%CHANGE")[0], 0);
    EXPECT_LT(floats(tables[2].second, "%CHANGE")[0], 0);
}

TEST(Performers, ListsThePageLacksAreEmptyTables) {
    // The only filled table on the page becomes the active list. Its figures agree with each
    // other: a rise of 1 to a price of 10 is 1/9, or 11.11 percent.
    const std::string one = pages::performers_table({{"ABC", 10, 1, 11.11, 500}});
    const PerformerTables tables = parse_performers_html(pages::document(
        "x", one + "<table><tr><th>SYMBOL</th><th>PRICE</th></tr></table>"));
    EXPECT_EQ(table_of(tables, "top_active").num_rows(), 1u);
    EXPECT_TRUE(table_of(tables, "top_advancers").empty());
    EXPECT_TRUE(table_of(tables, "top_decliners").empty());
    EXPECT_THROW((void)parse_performers_html("<table><tr><td>ABC</td><td>1</td></tr></table>"), TypeError);
}

TEST(PerformersJson, ListsByCategoryInTheSameKeys) {
    const PerformerTables tables = parse_performers_json(Json::parse(R"({"status": 1, "data": {
        "decliners": [{"SYMBOL": "DEF", "PRICE": 9.5, "CHANGE": -0.5, "VOLUME": 100, "CATEGORY": "x"}],
        "active": [{"SYMBOL": "ABC", "PRICE": 10}, {"SYMBOL": "GHI", "EXTRA": true}]}})"));
    ASSERT_EQ(tables.size(), 3u);
    const DataFrame& active = table_of(tables, "top_active");
    EXPECT_THAT(labels(active), ElementsAre("ABC", "GHI"));
    // Keys found in the rows come first, here PRICE and EXTRA, followed by the standard columns
    // that no row supplied.
    EXPECT_THAT(active.columns(), ElementsAre("PRICE", "EXTRA", "CHANGE", "VOLUME", "CATEGORY"));
    EXPECT_TRUE(active.column("CHANGE").at(0).is_none());
    EXPECT_EQ(active.column("CATEGORY").at(1), Value("active"));
    EXPECT_TRUE(table_of(tables, "top_advancers").empty());
    const DataFrame& decliners = table_of(tables, "top_decliners");
    EXPECT_THAT(decliners.columns(), ElementsAre("PRICE", "CHANGE", "VOLUME", "CATEGORY"));
    // The category is taken from the list's key and replaces the "x" that the row itself carried.
    EXPECT_EQ(decliners.column("CATEGORY").at(0), Value("decliners"));

    // Held by value on purpose: the parsed tables are a temporary that dies at the end of this
    // statement, so a reference as used above would dangle.
    const DataFrame none = table_of(parse_performers_json(Json::parse(R"({"data": {"advancers": []}})")), "top_advancers");
    EXPECT_EQ(none.num_rows(), 0u);
    EXPECT_THAT(none.columns(), ElementsAre("PRICE", "CHANGE", "VOLUME", "CATEGORY"));
    EXPECT_EQ(none.index().name(), "SYMBOL");
}

TEST(PerformersJson, OtherShapesAreValueErrors) {
    // The bodies are valid JSON, so the error comes from the shape check and not from Json::parse.
    // They cover a wrong top level, absent or non-object data, and lists that are not arrays of
    // objects. A category that is merely absent is accepted, as the test above shows.
    for (const char* body : {R"(null)", R"([])", R"({"rows": {}})", R"({"data": [{"SYMBOL": "ABC"}]})",
                             R"({"data": {"active": {"SYMBOL": ["ABC"]}}})", R"({"data": {"active": [["ABC", 1]]}})",
                             R"({"data": {"decliners": 5}})"}) {
        EXPECT_THROW((void)parse_performers_json(Json::parse(body)), ValueError) << body;
    }
}

}  // namespace
}  // namespace halvane::core::parsers
