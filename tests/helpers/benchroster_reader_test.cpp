#include "halvane/core/parsers.hpp"

#include "halvane/core/errors.hpp"
#include "support/frames.hpp"
#include "support/pages.hpp"
#include "support/pages_board.hpp"
#include "support/pages_indices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

/// A page whose first table has one th caption row and rows of td cells given as markup.
std::string table_page(const std::vector<std::string>& captions, const std::vector<std::string>& rows) {
    std::string body = "<table><tr>";
    for (const auto& c : captions) body += "<th>" + c + "</th>";
    body += "</tr>";
    for (const auto& r : rows) body += "<tr>" + r + "</tr>";
    return pages::document("Index", body + "</table>");
}

pages::ConstituentRow constituent(std::string symbol, std::string status, double lcp, double current) {
    std::string name = symbol + " Limited";
    return {std::move(symbol), std::move(status), std::move(name), lcp, current, 12.5, -3.25, 1'234'567, 45, 98'765.43};
}

TEST(BenchrosterReader, ReadsTheFixturePagesCaptionsTagsAndSeparators) {
    const std::string page = pages::constituents_page(
        {constituent("ABC", "XD", 1234.5, 1200.25), constituent("DEF", "", 10, 10.5), constituent("GHI", "NC", 99, 98)});
    const DataFrame df = parse_benchroster_html(page);

    EXPECT_EQ(df.index().name(), "SYMBOL");
    EXPECT_THAT(labels(df), ElementsAre("ABC", "DEF", "GHI"));
    EXPECT_THAT(df.columns(), ElementsAreArray(BENCHROSTER_COLUMNS));
    EXPECT_EQ(df.column("NAME").at(0), Value("ABC Limited"));
    // Grouping commas in every numeric column: "1,234.50" is 1234.5, never the default.
    EXPECT_THAT(floats(df, "LCP"), ElementsAre(1234.5, 10.0, 99.0));
    EXPECT_THAT(floats(df, "CHANGE"), ElementsAre(-34.25, 0.5, -1.0));
    EXPECT_DOUBLE_EQ(floats(df, "%CHANGE")[0], -2.77);
    EXPECT_THAT(floats(df, "IDX_WTG"), ElementsAre(12.5, 12.5, 12.5));
    EXPECT_THAT(floats(df, "IDX_POINT"), ElementsAre(-3.25, -3.25, -3.25));
    EXPECT_EQ(df.column("VOLUME").dtype(), Dtype::Int64);
    EXPECT_EQ(df.column("VOLUME").at(0), Value(1'234'567));
    EXPECT_EQ(df.column("FREE_FLOAT").at(0), Value(45));
    EXPECT_THAT(floats(df, "MARKET_CAP"), ElementsAre(98'765.43, 98'765.43, 98'765.43));
}

TEST(BenchrosterReader, CaptionSpellingsGiveTheSameColumns) {
    auto captions = pages::kConstituentCaptions;
    const std::vector<std::pair<std::size_t, std::string>> spellings = {
        {0, " Symbol "}, {1, "name"}, {5, "change (%)"}, {6, "WEIGHT (%)"}, {7, "Contribution"}, {9, "FreeFloat (M)"}};
    for (const auto& [at, caption] : spellings) captions[at] = caption;
    const DataFrame df = parse_benchroster_html(pages::constituents_page({constituent("ABC", "", 1, 2)}, captions));
    EXPECT_EQ(df.index().name(), "SYMBOL");
    EXPECT_THAT(df.columns(), ElementsAreArray(BENCHROSTER_COLUMNS));
    EXPECT_THAT(floats(df, "IDX_WTG"), ElementsAre(12.5));
}

TEST(BenchrosterReader, BothCaptionsOfAPairFail) {
    for (const auto& [first, second] : {std::pair{"IDX WTG (%)", "WEIGHT (%)"}, std::pair{"IDX POINT", "CONTRIBUTION"}}) {
        SCOPED_TRACE(second);
        const std::string page =
            table_page({"SYMBOL", first, second}, {R"(<td data-search="ABC">ABC</td><td>1</td><td>2</td>)"});
        EXPECT_THROW((void)parse_benchroster_html(page), ValueError);
    }
}

TEST(BenchrosterReader, RowsThatDoNotPairWithTheTableCleanTheSymbolTexts) {
    // A row without cells leaves the table's rows one short of the page's rows: the codes come from the
    // SYMBOL texts, one trailing tag removed in any letter case (also from a code that ends in one).
    const std::string page = table_page(
        {"SYMBOL", "CURRENT"},
        {"<td>abcxd</td><td>1</td>", "", "<td> ghi Nc</td><td>2</td>", "<td>ABDC</td><td>3</td>", "<td>XYZ </td><td>4</td>"});
    const DataFrame df = parse_benchroster_html(page);
    EXPECT_THAT(labels(df), ElementsAre("ABC", "GHI", "AB", "XYZ"));
    EXPECT_THAT(floats(df, "CURRENT"), ElementsAre(1, 2, 3, 4));
}

TEST(BenchrosterReader, ARowWithoutTdCellsStillPairsAndGivesAnEmptyCode) {
    // A row of th cells is a body row to the table reader, so the counts agree; it has no td to read a
    // code from, while a symbol cell's code drops its tag marker.
    const std::string page = table_page({"SYMBOL", "CURRENT"}, {pages::board_symbol_cell("ABC", "XD") + "<td>1</td>",
                                                                "<th>total</th><th>5</th>"});
    const DataFrame df = parse_benchroster_html(page);
    EXPECT_THAT(labels(df), ElementsAre("ABC", ""));
}

TEST(BenchrosterReader, WithoutSymbolTheRowsKeepTheirPositionsAndDefaultsFillIn) {
    const std::string page =
        table_page({"Name", "LCP", "CHANGE", "VOLUME", "CHANGE (%)"},
                   {"<td>Alpha</td><td>-</td><td>\u22125.00</td><td>1, 234</td><td>+1.5 %</td>",
                    "<td>Beta</td><td>N/A</td><td>n/a</td><td>12.5</td><td>x</td>"});
    const DataFrame df = parse_benchroster_html(page);
    EXPECT_TRUE(df.index().is_range());
    EXPECT_THAT(df.columns(), ElementsAre("NAME", "LCP", "CHANGE", "VOLUME", "%CHANGE", "CURRENT", "IDX_WTG",
                                          "IDX_POINT", "FREE_FLOAT", "MARKET_CAP"));
    EXPECT_THAT(floats(df, "LCP"), ElementsAre(0.0, 0.0));
    EXPECT_THAT(floats(df, "CHANGE"), ElementsAre(-5.0, 0.0));  // a typographic minus reads as "-"
    EXPECT_THAT(floats(df, "%CHANGE"), ElementsAre(1.5, 0.0));
    EXPECT_EQ(df.column("VOLUME").dtype(), Dtype::Float64);  // 12.5 is no whole number
    EXPECT_THAT(floats(df, "VOLUME"), ElementsAre(1234.0, 12.5));
    EXPECT_EQ(df.column("FREE_FLOAT").dtype(), Dtype::Int64);
    EXPECT_EQ(df.column("FREE_FLOAT").at(1), Value(0));
    EXPECT_EQ(df.column("MARKET_CAP").dtype(), Dtype::Float64);
    EXPECT_THAT(floats(df, "MARKET_CAP"), ElementsAre(0.0, 0.0));
}

TEST(BenchrosterReader, PagesWithoutConstituentsGiveTheEmptyTable) {
    for (const std::string& page : {pages::document("Index", "<p>maintenance</p>"), pages::constituents_page({}),
                                    std::string()}) {
        const DataFrame df = parse_benchroster_html(page);
        EXPECT_EQ(df.num_rows(), 0u);
        EXPECT_EQ(df.index().name(), "SYMBOL");
        EXPECT_THAT(df.columns(), ElementsAreArray(BENCHROSTER_COLUMNS));
        EXPECT_EQ(df.column("VOLUME").dtype(), Dtype::Int64);
    }
}

TEST(BenchrosterReader, CaptionsThatAreNoTextsFail) {
    // No header row: the table reader labels the columns by position.
    EXPECT_THROW((void)parse_benchroster_html("<table><tr><td>SYMBOL</td></tr><tr><td>ABC</td></tr></table>"), TypeError);
}

TEST(BenchrosterReader, TheFirstTableIsTheConstituentsTableEvenWhenNested) {
    const std::string page = "<div><table><tr><th>SYMBOL</th><th>CURRENT</th></tr><tr><td>ABC</td><td>"
                             "<table><tr><th>x</th></tr><tr><td>9</td></tr></table>7</td></tr></table></div>";
    const DataFrame df = parse_benchroster_html(page);
    // The nested table's rows do not pair with the outer table's, so the code comes from the text.
    EXPECT_THAT(labels(df), ElementsAre("ABC"));
    EXPECT_EQ(df.num_rows(), 1u);
}

}  // namespace
}  // namespace halvane::core::parsers
