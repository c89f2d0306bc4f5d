/*
 * Runs market::get_indices_breakdown and market::get_sector_breakdown against pages served by a
 * local portal, and checks the nested Value maps they return. Tests that look at the log serve
 * their pages first and open a ScopedCapture just before the call, so that it holds what that call
 * logged. Pages are written by hand where ties, rounding or unreadable cells matter, and built
 * from a sample market where two pages have to agree with each other. Request counts show which
 * constituent pages an index breakdown goes on to fetch.
 */
#include "halvane/market.hpp"

#include "support/pages.hpp"
#include "support/pages_indices.hpp"
#include "support/pages_sectors.hpp"
#include "support/portal.hpp"
#include "ticker/ticker_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

namespace frame = halvane::frame;
namespace market = halvane::market;
namespace pages = halvane::testing::pages;
using frame::Value;
using halvane::testing::keys;
using halvane::testing::Reply;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;

namespace {

constexpr auto kWarn = spdlog::level::warn;

class BreakdownTest : public halvane::testing::TickerPortal {
protected:
    // Keeps only the messages that start with "No data from", so another warning logged during the
    // call does not upset the exact matches. An empty result therefore means no such message, not
    // a silent log.
    std::vector<std::string> warnings(const ScopedCapture& log) {
        std::vector<std::string> out;
        for (const auto& m : log.messages(kWarn))
            if (m.starts_with("No data from")) out.push_back(m);
        return out;
    }
    // The trailing slash leaves the overview page "/indices" out of the count. Requests for pages
    // that have no route count as well.
    std::size_t constituent_requests() {
        std::size_t n = 0;
        for (const auto& r : server().requests()) n += r.path.starts_with("/indices/") ? 1 : 0;
        return n;
    }
};

using frame::at;

// Symbols are the prefix and a two-digit number, so members("A", 2) gives A00 and A01. Two calls
// with the same prefix repeat the same symbols, which is how a test makes two indices share a
// member.
std::vector<pages::ConstituentRow> members(const std::string& prefix, int count) {
    std::vector<pages::ConstituentRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({fmt::format("{}{:02d}", prefix, i), "", "Member Limited", 10, 11, 1, 0.5, 1000, 5, 50});
    return rows;
}

// ---- sector breakdown fixtures: a summary and a board written cell by cell ----

/// One board row: symbol, sector text, then the change in percent and the volume as shown.
struct Cells {
    std::string symbol, sector, percent, volume;
    // Rows given with four values keep this price. The two banks below pass 20.00 and 30.00
    // instead, so that their mean differs from both rows.
    std::string current = "10.00";
};

std::string board_page(const std::vector<Cells>& rows) {
    std::string body =
        "<table class=\"tbl\"><thead><tr><th>SYMBOL</th><th>SECTOR</th><th>LISTED IN</th><th>LCP</th><th>OPEN</th>"
        "<th>HIGH</th><th>LOW</th><th>CURRENT</th><th>CHANGE</th><th>CHANGE (%)</th><th>VOLUME</th></tr></thead><tbody>";
    // The cells must follow the order of the header above, since the columns are matched by
    // position. The current price comes before the percentage here, although it is the last field
    // of Cells.
    for (const auto& r : rows)
        body += "<tr>" + pages::board_symbol_cell(r.symbol, "") +
                fmt::format("<td>{}</td><td>BRV100</td><td>9.00</td><td>9.50</td><td>10.50</td><td>9.00</td><td>{}</td>"
                            "<td>1.00</td><td>{}</td><td>{}</td></tr>",
                            r.sector, r.current, r.percent, r.volume);
    return pages::document("Market Watch", body + "</tbody></table>");
}

}  // namespace

// ---- indices ----

TEST_F(BreakdownTest, IndicesWithoutAnOverviewAreAZeroBreakdownAndNoConstituentsAreAskedFor) {
    serve("/indices", Reply::html("down", 500));
    ScopedCapture log;
    // The zero breakdown has the same four keys as a full one, so a caller can read it without
    // testing for failure first.
    EXPECT_EQ(market::get_indices_breakdown(),
              (Value::Map{{"total_indices", Value(0)},
                          {"indices", Value(Value::List{})},
                          {"total_symbols_analyzed", Value(0)},
                          {"unique_symbols", Value(0)}}));
    EXPECT_THAT(warnings(log), ElementsAre("No data from get_benchglance; returning a zero breakdown"));
    EXPECT_EQ(constituent_requests(), 0u);
}

TEST_F(BreakdownTest, IndicesLargestFirstInOverviewOrderWithCountsAndFigures) {
    // A and C have 30 constituents each and share one; B's page is missing, D's has no rows.
    serve("/indices", Reply::html(pages::overview_page({{"A", "A Index", 110, 90, 100, 2, 2.04},
                                                        {"B", "B Index", 210, 190, 200, -1, -0.5},
                                                        {"C", "C Index", 310, 290, 300, 0, 0},
                                                        {"D", "D Index", 410, 390, 400, 4, 1.01}})));
    // C00 to C28 and the borrowed A00 make 30 rows, which ties C with A.
    std::vector<pages::ConstituentRow> c = members("C", 29);
    c.push_back(members("A", 1).front());
    serve("/indices/A", Reply::html(pages::constituents_page(members("A", 30))));
    serve("/indices/C", Reply::html(pages::constituents_page(c)));
    serve("/indices/D", Reply::html(pages::constituents_page({})));

    ScopedCapture log;
    const Value::Map out = market::get_indices_breakdown();
    // Comparing vectors fixes the order of the keys as well as their names.
    EXPECT_EQ(keys(out), (std::vector<std::string>{"total_indices", "indices", "total_symbols_analyzed", "unique_symbols"}));
    EXPECT_EQ(at(out, "total_indices"), Value(4));
    // Adds up the constituent counts, 30 + 0 + 30 + 0, so the shared A00 is counted twice here and
    // once in the 59 unique symbols.
    EXPECT_EQ(at(out, "total_symbols_analyzed"), Value(60));
    EXPECT_EQ(at(out, "unique_symbols"), Value(59));
    const Value::List& indices = at(out, "indices").as_list();
    ASSERT_EQ(indices.size(), 4u);
    const Value::Map a_stats{{"high", Value(110.0)},
                             {"low", Value(90.0)},
                             {"current", Value(100.0)},
                             {"change", Value(2.0)},
                             {"percentage_change", Value(2.04)}};
    // An entry is a list of code, constituent count and figures. Entries go by count, largest
    // first, and ties keep the overview's order: A and C with 30, then B and D with 0.
    EXPECT_EQ(indices[0], Value(Value::List{Value("A"), Value(30), Value(a_stats)}));
    EXPECT_EQ(indices[1].as_list()[0], Value("C"));
    EXPECT_EQ(indices[1].as_list()[1], Value(30));
    EXPECT_EQ(keys(indices[1].as_list()[2].as_map()),
              (std::vector<std::string>{"high", "low", "current", "change", "percentage_change"}));
    // An index without constituents loses its figures too, even though the overview page has them:
    // B's current value of 200 does not appear.
    EXPECT_EQ(indices[2], Value(Value::List{Value("B"), Value(0), Value(Value::Map{})}));
    EXPECT_EQ(indices[3], Value(Value::List{Value("D"), Value(0), Value(Value::Map{})}));
    EXPECT_TRUE(warnings(log).empty());
    // One request for each index of the overview, with B's missing page asked for once and not
    // again.
    EXPECT_EQ(constituent_requests(), 4u);
}

// ---- sectors ----

TEST_F(BreakdownTest, SectorsWithoutASummaryAreAZeroBreakdown) {
    serve("/sector-summary", Reply::html("down", 500));
    // The board is in order, so the zero result comes from the failed summary alone.
    serve("/market-watch", Reply::html(board_page({{"ABC", "Banks", "1.00%", "100"}})));
    ScopedCapture log;
    EXPECT_EQ(market::get_sector_breakdown(),
              (Value::Map{{"total_sectors", Value(0)}, {"sectors", Value(Value::List{})}, {"total_companies", Value(0)}}));
    EXPECT_THAT(warnings(log), ElementsAre("No data from get_sector_summary; returning a zero breakdown"));
}

TEST_F(BreakdownTest, SectorRecordsFromTheSummaryAndTheBoardsCompanies) {
    // After code and name come advances, declines, unchanged and turnover. Thousands separators
    // are dropped from the three counts, and a cell that is not a number, such as "x" or an empty
    // one, becomes none. Two codes share the name "Banks" to show that companies are matched by
    // name.
    serve("/sector-summary",
          Reply::html(pages::sector_summary_page({{"0801", "Banks", "1,234", "3", "x", "1,234,567", "1.5"},
                                                  {"0802", "Cement", "12", "", "0", "1.2B", "2"},
                                                  {"0803", "Energy", "4", "5", "6", "7", "8"},
                                                  {"0804", "Banks", "1", "1", "1", "1", "1"}},
                                                 {})));
    // Five of the seven rows match a sector name. Had LOWR counted as a bank, the mean change of
    // the banks would be (1 + 3 + 9) / 3, about 4.33, instead of 2.0.
    serve("/market-watch", Reply::html(board_page({
                               {"BNK1", "Banks", "1.00%", "100", "20.00"},
                               {"NRG1", "Energy", "1.234%", "-"},
                               {"BNK2", "Banks", "3.00%", "300", "30.00"},
                               {"LOWR", "banks", "9.00%", "900"},  // another letter case: counted nowhere
                               {"NRG2", "Energy", "2.345%", "-"},
                               {"CEM1", "Cement", "-", "50"},
                               {"NONE", "", "5.00%", "5"},
                           })));
    ScopedCapture log;
    const Value::Map out = market::get_sector_breakdown();
    EXPECT_EQ(keys(out), (std::vector<std::string>{"total_sectors", "sectors", "total_companies"}));
    EXPECT_EQ(at(out, "total_sectors"), Value(4));
    // The sum of the records' counts, 2 + 2 + 2 + 1, not the number of distinct companies.
    EXPECT_EQ(at(out, "total_companies"), Value(7));  // both "Banks" rows count the two banks
    const Value::List& sectors = at(out, "sectors").as_list();
    ASSERT_EQ(sectors.size(), 4u);
    std::vector<std::string> codes;
    for (const auto& s : sectors) codes.push_back(at(s.as_map(), "code").as_text());
    EXPECT_THAT(codes, ElementsAre("0801", "0803", "0804", "0802"));  // 2, 2, 2, 1: ties in summary order

    const Value::Map& banks = sectors[0].as_map();
    EXPECT_EQ(keys(banks), (std::vector<std::string>{"code", "name", "advances", "declines", "unchanged", "turnover",
                                                     "company_count", "averages"}));
    EXPECT_EQ(at(banks, "name"), Value("Banks"));
    EXPECT_TRUE(at(banks, "advances").is_float());
    EXPECT_EQ(at(banks, "advances"), Value(1234.0));
    EXPECT_EQ(at(banks, "declines"), Value(3.0));
    EXPECT_TRUE(at(banks, "unchanged").is_none());
    // Turnover stays text exactly as shown, so a value with a unit, such as "1.2B", is kept as
    // well.
    EXPECT_EQ(at(banks, "turnover"), Value("1,234,567"));
    EXPECT_EQ(at(banks, "company_count"), Value(2));
    // Means over the two banks: current (20 + 30) / 2, change_% (1 + 3) / 2 and volume (100 + 300)
    // / 2.
    EXPECT_EQ(at(banks, "averages"), Value(Value::Map{{"lcp", Value(9.0)},
                                                     {"open", Value(9.5)},
                                                     {"high", Value(10.5)},
                                                     {"low", Value(9.0)},
                                                     {"current", Value(25.0)},
                                                     {"change", Value(1.0)},
                                                     {"change_%", Value(2.0)},
                                                     {"volume", Value(200.0)}}));

    const Value::Map& energy = sectors[1].as_map();
    const Value::Map& averages = at(energy, "averages").as_map();
    // (1.234 + 2.345) / 2 is 1.7895, which is rounded to two decimals.
    EXPECT_EQ(at(averages, "change_%"), Value(1.79));
    // Both energy rows show "-" for the volume. With no number to average, the key is left out
    // instead of being set to 0.
    EXPECT_FALSE(frame::find(averages, "volume"));
    EXPECT_EQ(keys(averages), (std::vector<std::string>{"lcp", "open", "high", "low", "current", "change", "change_%"}));

    const Value::Map& cement = sectors[3].as_map();
    EXPECT_TRUE(at(cement, "declines").is_none());
    EXPECT_EQ(at(cement, "unchanged"), Value(0.0));
    EXPECT_EQ(at(cement, "turnover"), Value("1.2B"));
    EXPECT_FALSE(frame::find(at(cement, "averages").as_map(), "change_%"));
    EXPECT_TRUE(warnings(log).empty());
}

TEST_F(BreakdownTest, SectorsWithoutABoardKeepTheirFiguresAndCountNothing) {
    // The fixed seed and last day give the same companies and sectors whatever day the test runs.
    static const halvane::testing::SampleMarket m(5, 20, 1, 1'767'225'600);
    const auto tables = pages::sector_tables(m);
    serve("/sector-summary", Reply::html(pages::sector_summary_page(pages::sector_summary_rows(tables), tables)));
    serve("/market-watch", Reply::html("down", 503));
    ScopedCapture log;
    const Value::Map out = market::get_sector_breakdown();
    EXPECT_EQ(at(out, "total_sectors"), Value(9));
    EXPECT_EQ(at(out, "total_companies"), Value(0));
    std::vector<std::string> codes;
    for (const auto& s : at(out, "sectors").as_list()) {
        codes.push_back(at(s.as_map(), "code").as_text());
        EXPECT_EQ(at(s.as_map(), "company_count"), Value(0));
        EXPECT_EQ(at(s.as_map(), "averages"), Value(Value::Map{}));
        EXPECT_TRUE(at(s.as_map(), "advances").is_float());
    }
    // Every count is 0, so all sectors tie and the summary's own order remains.
    EXPECT_THAT(codes, ElementsAre("0801", "0802", "0803", "0804", "0805", "0806", "0807", "0808", "0820"));
    EXPECT_THAT(warnings(log), ElementsAre("No data from get_quote_board; company counts are 0"));
}

TEST_F(BreakdownTest, SummaryColumnsThatAreMissing) {
    // No name column: the code names the sector and meets the board's sector texts.
    serve("/sector-summary", Reply::html(pages::document(
                                 "x", "<table><thead><tr><th>Sector Code</th><th>Advance</th></tr></thead><tbody>"
                                      "<tr><td>0801</td><td>7</td></tr><tr><td>0802</td><td>n/a</td></tr></tbody></table>")));
    // "0801" matches the first record by its code. "Banks" matches neither record, as the page
    // gives no names.
    serve("/market-watch", Reply::html(board_page({{"ABC", "0801", "1.00%", "10"}, {"DEF", "Banks", "1.00%", "10"}})));
    // Copied on purpose: the breakdown is a temporary, and a reference into it would dangle after
    // this statement.
    const Value::List sectors = at(market::get_sector_breakdown(), "sectors").as_list();
    ASSERT_EQ(sectors.size(), 2u);
    const Value::Map& first = sectors[0].as_map();
    EXPECT_EQ(at(first, "name"), Value("0801"));
    EXPECT_EQ(at(first, "company_count"), Value(1));
    EXPECT_EQ(at(first, "advances"), Value(7.0));
    // Columns that the page lacks read as none, not as 0.
    for (const char* key : {"declines", "unchanged", "turnover"}) EXPECT_TRUE(at(first, key).is_none()) << key;
    EXPECT_TRUE(at(sectors[1].as_map(), "advances").is_none());
}

TEST_F(BreakdownTest, TheSamplePortalsBoardAndSummaryAgree) {
    halvane::testing::install_sample_portal(server(), market());
    const Value::Map out = market::get_sector_breakdown();
    // Holds only if each company's sector text on the board meets exactly one name in the summary.
    EXPECT_EQ(at(out, "total_companies"), Value(static_cast<std::int64_t>(market().companies().size())));
    for (const auto& s : at(out, "sectors").as_list()) {
        const auto& record = s.as_map();
        EXPECT_EQ(at(record, "name"), Value(market().sector_name(at(record, "code").as_text())));
    }

    const Value::Map indices = market::get_indices_breakdown();
    EXPECT_EQ(at(indices, "total_indices"), Value(5));
    std::int64_t sum = 0;
    for (const auto& entry : at(indices, "indices").as_list()) sum += entry.as_list()[1].as_int();
    // A company adds one for each index it belongs to, so this sum may exceed the number of
    // companies.
    EXPECT_EQ(at(indices, "total_symbols_analyzed"), Value(sum));
    // Equality here means that every company of the sample market belongs to at least one index.
    EXPECT_EQ(at(indices, "unique_symbols"), Value(static_cast<std::int64_t>(market().companies().size())));
}
