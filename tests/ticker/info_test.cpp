/*
 * Drives OrlithTicker::info() against pages served by the test portal and compares the map it
 * builds, key order included. The map starts with the symbol, goes on with the board row and one
 * map per fundamentals category, and ends with five board figures repeated at the top level. Two
 * further tests skip the portal and hand a table straight to _fold_fundamentals, which adds its
 * maps to an info map that already holds the symbol.
 */
#include "halvane/ticker.hpp"

#include "halvane/endpoints/firmbasics.hpp"
#include "support/pages_company.hpp"
#include "support/portal.hpp"
#include "ticker/ticker_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using frame::Value;
using halvane::OrlithTicker;
using halvane::testing::board_row;
using halvane::testing::keys;
using halvane::testing::Reply;

namespace {

class InfoTest : public halvane::testing::TickerPortal {};

using frame::at;

/// A board of its own: one row with `columns` only.
class OwnBoardTicker : public OrlithTicker {
public:
    OwnBoardTicker(std::string_view symbol, frame::DataFrame board) : OrlithTicker(symbol), board_(std::move(board)) {}
    // info() takes its board from this override, so the symbol lookup and its not-found error play
    // no part and the board may have any columns.
    frame::DataFrame quote_board() const override { return board_; }

private:
    frame::DataFrame board_;
};

}  // namespace

TEST_F(InfoTest, TheBoardRowTheFundamentalsByCategoryThenThePromotedFigures) {
    halvane::testing::install_sample_portal(server(), market());
    const std::string s = market().companies().front().symbol;
    const Value::Map info = OrlithTicker(s).info();

    const auto basics = halvane::endpoints::firmbasics::get_firmbasics(s);
    ASSERT_TRUE(basics);
    std::vector<std::string> categories;
    const auto& cat = basics->table().index().level(1);
    // The index level repeats a category for each of its metrics. The search keeps the first
    // appearance only and preserves the order, which a sorted set would lose.
    for (std::size_t i = 0; i < cat.size(); ++i)
        if (std::find(categories.begin(), categories.end(), cat.at(i).as_text()) == categories.end())
            categories.push_back(cat.at(i).as_text());
    ASSERT_GE(categories.size(), 5u);

    std::vector<std::string> expected = {"symbol", "Quote Board"};
    // Categories go between the board and the promoted figures; the order matters because keys()
    // is compared as a list.
    expected.insert(expected.end(), categories.begin(), categories.end());
    for (const char* f : {"Sector", "Current", "Change", "Change %", "Volume"}) expected.push_back(f);
    EXPECT_EQ(keys(info), expected);
    EXPECT_EQ(at(info, "symbol"), Value(s));

    const Value::Map& board = at(info, "Quote Board").as_map();
    EXPECT_EQ(keys(board), (std::vector<std::string>{"Sector", "Current", "Change", "Change %", "Volume", "LCP", "Open",
                                                     "High", "Low"}));
    // The served row must agree with the sample market: the sector by its name, and Current with
    // the close of the last history entry.
    EXPECT_EQ(at(board, "Sector"), Value(market().sector_name(market().companies().front().sector)));
    EXPECT_DOUBLE_EQ(at(board, "Current").as_float(), market().companies().front().history.back().close);
    for (const char* f : {"Sector", "Current", "Change", "Change %", "Volume"}) EXPECT_EQ(at(info, f), at(board, f)) << f;
    // With start position 0, rfind can match only at the very beginning, so a result of 0 means
    // that the text has this prefix.
    EXPECT_EQ(at(at(info, "Profile").as_map(), "Business Description").as_text().rfind("Alpha Holdings Limited is", 0), 0u);
}

TEST_F(InfoTest, FailedSourcesLeavePlaceholders) {
    // Neither on the board nor with a company page: the board's note only.
    serve("/market-watch", Reply::html(pages::quote_board_page({board_row("XYZ")})));
    const Value::Map missing = OrlithTicker("abc").info();
    EXPECT_EQ(missing, (Value::Map{{"symbol", Value("ABC")},
                                   {"Quote Board", Value(Value::Map{{"Note", Value("Quote board data unavailable for ABC")}})}}));

    // A board row without any of the nine columns and no fundamentals: only the note of limited data.
    frame::DataFrame bare = frame::DataFrame::from_row({{"Listed In", Value("BRV100")}});
    // "Listed In" is none of the nine columns, so the row yields neither a "Quote Board" map nor
    // promoted figures. With only the symbol left, the limited-data note goes under "Profile".
    const Value::Map limited = OwnBoardTicker("abc", bare).info();
    EXPECT_EQ(limited,
              (Value::Map{{"symbol", Value("ABC")},
                          {"Profile", Value(Value::Map{{"Note", Value("Limited data available for ABC on Orlith website.")}})}}));
}

TEST_F(InfoTest, EmptyBlankAndNanValuesAreLeftOutARepeatedMetricKeepsItsPlace) {
    pages::CompanyPage page;
    page.description = "Abc makes things.";
    // Free Float is empty and Cap is "nan", so both are dropped. Shares comes twice: the later
    // "2,000" replaces "1,000" but stays ahead of Beta. The text "0" is not empty and is kept.
    page.equity = {{"Shares", "1,000"}, {"Free Float", ""}, {"Cap", "nan"}, {"Shares", "2,000"}, {"Beta", "0"}};
    // Both ratios are dropped, so no empty "Ratios" map may appear among the keys checked below.
    page.ratios = {{"P/E", {""}}, {"EPS", {"nan"}}};
    serve("/company/ABC", Reply::html(pages::company_page(page)));
    serve("/market-watch", Reply::html(pages::quote_board_page({board_row("ABC", "", "")})));

    const Value::Map info = OrlithTicker("ABC").info();
    EXPECT_EQ(keys(info), (std::vector<std::string>{"symbol", "Quote Board", "Profile", "Equity Profile", "Sector",
                                                    "Current", "Change", "Change %", "Volume"}));
    EXPECT_EQ(at(info, "Equity Profile"), Value(Value::Map{{"Shares", Value("2,000")}, {"Beta", Value("0")}}));
    EXPECT_EQ(at(info, "Profile"), Value(Value::Map{{"Business Description", Value("Abc makes things.")}}));
    // The blank sector is promoted all the same: the filter for empty values applies to the
    // fundamentals, not to the board figures.
    EXPECT_EQ(at(info, "Sector"), Value(""));
}

TEST(FoldFundamentals, KeepsTruthyTrimmedValuesPerCategoryInFirstAppearanceOrder) {
    const std::vector<std::string> names = {"SYMBOL", "CATEGORY", "METRIC", "VALUE"};
    // Text is trimmed before it is judged, so " \t " and " nan " both go, while "NaN" stays
    // because the comparison is case-sensitive. The number 0 is dropped, unlike the text "0". A
    // row without a category is skipped, but one without a metric is kept under an empty key.
    const frame::DataFrame table = frame::DataFrame::from_rows(
                                       {
                                           {"ABC", "Profile", "Website", "www.one.example"},
                                           {"ABC", "Ratios", "P/E", Value()},
                                           {"ABC", "Profile", "Address", " \t "},
                                           {"ABC", "Ratios", "EPS", " nan "},
                                           {"ABC", "Profile", Value(), "orphan"},
                                           {"ABC", Value(), "Lost", "kept nowhere"},
                                           {"ABC", "Equity Profile", "Shares", 0},
                                           {"ABC", "Equity Profile", "Cap", 12},
                                           {"ABC", "Equity Profile", "Ratio", "NaN"},
                                           {"ABC", "Profile", "Website", "www.two.example"},
                                       },
                                       names)
                                       .set_index({"SYMBOL", "CATEGORY", "METRIC"});
    Value::Map info{{"symbol", Value("ABC")}};
    halvane::ticker::detail::_fold_fundamentals(table, info);
    // Website holds its second value in its first place, and Ratios is absent because neither of
    // its two rows survived.
    EXPECT_EQ(info, (Value::Map{{"symbol", Value("ABC")},
                                {"Profile", Value(Value::Map{{"Website", Value("www.two.example")}, {"", Value("orphan")}})},
                                {"Equity Profile", Value(Value::Map{{"Cap", Value(12)}, {"Ratio", Value("NaN")}})}}));
}

TEST(FoldFundamentals, AnotherShapeGivesOneMapPerColumn) {
    // With a single-level index there are no categories to fold by. Column A becomes a map from
    // index label to cell, and the SYMBOL column gets no map of its own.
    frame::DataFrame table = frame::DataFrame::from_rows({{"k1", "ABC", 1.5}, {"k2", "ABC", Value()}}, {"KEY", "SYMBOL", "A"})
                                 .set_index("KEY");
    Value::Map info{{"symbol", Value("ABC")}};
    halvane::ticker::detail::_fold_fundamentals(table, info);
    ASSERT_EQ(keys(info), (std::vector<std::string>{"symbol", "A"}));
    const Value::Map& a = at(info, "A").as_map();
    EXPECT_EQ(keys(a), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(a[0].second, Value(1.5));
    // In this shape a missing cell keeps its key, whereas the fold by category drops it.
    EXPECT_TRUE(a[1].second.is_missing());
}
