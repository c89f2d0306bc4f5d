/*
 * Checks the way from a raw table to display text. beautify_dataframe renames labels, can move a
 * symbol column into the index, reads certain columns as numbers, rounds percentages and makes
 * volumes nullable integers. format_dataframe_display then replaces cells of the renamed columns
 * with texts, which is why it is run on beautified labels. The currency, percentage and volume
 * formatters are also checked on single values. Both table functions must leave the caller's table
 * as it was, and each test builds its own tables, so the tests can run in any order.
 */
#include "halvane/format/tables.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/frame/dataframe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace halvane::format::tables {
namespace {

using frame::Column;
using frame::DataFrame;
using frame::Dtype;
using frame::Index;
using frame::Value;
using ::testing::ElementsAre;

// NaN is unequal to itself, so results that should be NaN are checked with std::isnan and not with
// EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

DataFrame one_column(const std::string& label, std::vector<Value> cells) {
    return DataFrame::from_map({{label, std::move(cells)}});
}

// ---- beautify_dataframe ----

TEST(BeautifyRename, LabelsTakeTheHouseNames) {
    // The label is matched as a whole and not word by word: percent_change becomes %CHANGE, yet
    // pe_ratio keeps its underscore and "% change" its space. Leading spaces survive too. "ß"
    // grows to "SS", so the upper-casing cannot work one character for one.
    const std::pair<const char*, const char*> cases[] = {
        {"price", "PRICE"},           {"Change", "CHANGE"},      {"percent_change", "%CHANGE"},
        {"Percent_Change", "%CHANGE"}, {"% change", "% CHANGE"}, {"lcp", "LCP"},
        {"%CHANGE", "%CHANGE"},       {"Sector Name", "SECTOR NAME"}, {"straße", "STRASSE"},
        {" open", " OPEN"},           {"pe_ratio", "PE_RATIO"},  {"TimeStamp", "TIMESTAMP"},
    };
    for (const auto& [label, expected] : cases) {
        SCOPED_TRACE(label);
        EXPECT_THAT(beautify_dataframe(one_column(label, {"1"})).columns(), ElementsAre(expected));
    }
}

TEST(BeautifyRename, ColumnOrderIsKept) {
    const DataFrame df = DataFrame::from_map({{"volume", {1}}, {"name", {"a"}}, {"close", {2}}});
    EXPECT_THAT(beautify_dataframe(df).columns(), ElementsAre("VOLUME", "NAME", "CLOSE"));
}

TEST(BeautifyRename, LabelsThatMapAlikeStayTwoColumns) {
    // Both labels become LCP, and neither column is dropped or merged. This holds for a column
    // that is not read as a number; two columns that both become CLOSE are an error, as a later
    // test shows.
    const DataFrame df = DataFrame::from_map({{"lcp", {1}}, {"LCP", {2}}});
    const DataFrame out = beautify_dataframe(df);
    EXPECT_THAT(out.columns(), ElementsAre("LCP", "LCP"));
}

// A table without rows skips the renaming and the symbol rule, so its labels stay in lower case
// and symbol stays a column. Callers cannot count on the house labels before they know that there
// are rows.
TEST(BeautifyRename, EmptyTableComesBackUntouchedEvenWithSymbol) {
    const DataFrame no_rows = DataFrame::from_map({{"close", {}}, {"symbol", {}}});
    const DataFrame out = beautify_dataframe(no_rows, "ABC");
    EXPECT_TRUE(out.equals(no_rows));
    EXPECT_THAT(out.columns(), ElementsAre("close", "symbol"));
    EXPECT_TRUE(beautify_dataframe(DataFrame()).equals(DataFrame()));
}

TEST(BeautifySymbolRule, SymbolColumnBecomesTheIndex) {
    const DataFrame df = DataFrame::from_map({{"symbol", {"ABC", "XYZ"}}, {"close", {1.0, 2.0}}});
    // The argument only switches the rule on. "QQQ" appears nowhere in the result, because the
    // index labels come from the column's own cells.
    const DataFrame out = beautify_dataframe(df, "QQQ");
    EXPECT_THAT(out.columns(), ElementsAre("CLOSE"));
    ASSERT_EQ(out.index().nlevels(), 1u);
    EXPECT_EQ(out.index().name(), "SYMBOL");
    EXPECT_EQ(out.index().label(0), Value("ABC"));
    EXPECT_EQ(out.index().label(1), Value("XYZ"));
}

TEST(BeautifySymbolRule, WithoutSymbolColumnTheIndexIsNamed) {
    const DataFrame df = DataFrame::from_map({{"close", {1.0, 2.0, 3.0}}});
    // With no symbol column to move, the index keeps its labels 0, 1, 2 and only gains the name
    // SYMBOL. The given symbol is not written into the rows.
    const DataFrame out = beautify_dataframe(df, "ABC");
    EXPECT_EQ(out.index().name(), "SYMBOL");
    EXPECT_EQ(out.index().label(2), Value(2));
    EXPECT_THAT(out.columns(), ElementsAre("CLOSE"));
}

TEST(BeautifySymbolRule, IndexLeftAloneWhenRuleDoesNotApply) {
    struct Case {
        const char* what;
        std::optional<std::string> symbol;
        bool index_has_symbol_level;
    };
    const Case cases[] = {
        {"no symbol", std::nullopt, false},
        {"empty symbol", std::string(), false},
        {"index already has a SYMBOL level", std::string("ABC"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a symbol column that could be moved, so only the condition under test
        // keeps it in place. The column is still renamed to SYMBOL. An empty symbol counts the
        // same as none.
        DataFrame df = DataFrame::from_map({{"symbol", {"ABC", "XYZ"}}, {"close", {1.0, 2.0}}});
        if (c.index_has_symbol_level)
            df.set_row_index(Index({Column::text({"A", "B"}), Column::int64({1, 2})}, {"SYMBOL", "TAB"}));
        const DataFrame out = beautify_dataframe(df, c.symbol);
        EXPECT_THAT(out.columns(), ElementsAre("SYMBOL", "CLOSE"));
        EXPECT_TRUE(out.index().equals(df.index()));
    }
}

TEST(BeautifyNumbers, TextsAreCoercedAndGroupedNumbersRead) {
    // Commas are accepted only as thousands separators: "1,234.50" reads as 1234.5 and "-12,345"
    // as -12345, but "1,2,3" has no groups of three and becomes NaN. Unreadable texts such as "-"
    // and "12%" also become NaN and do not raise an error.
    const DataFrame df = one_column("close", {"12.5", "1,234.50", "", Value(), "-", "12%", "1,2,3", "-12,345", "1e3"});
    const DataFrame out = beautify_dataframe(df);
    const Column& c = out.column("CLOSE");
    ASSERT_EQ(c.dtype(), Dtype::Float64);
    const auto v = c.float64_data();
    EXPECT_DOUBLE_EQ(v[0], 12.5);
    EXPECT_DOUBLE_EQ(v[1], 1234.5);
    EXPECT_TRUE(std::isnan(v[2]));
    EXPECT_TRUE(std::isnan(v[3]));
    EXPECT_TRUE(std::isnan(v[4]));
    EXPECT_TRUE(std::isnan(v[5]));
    EXPECT_TRUE(std::isnan(v[6]));
    EXPECT_DOUBLE_EQ(v[7], -12345.0);
    EXPECT_DOUBLE_EQ(v[8], 1000.0);
}

// With every text whole and none missing, the column is Int64. A single NaN or fraction makes it
// Float64, as in the test above.
TEST(BeautifyNumbers, AllIntegerTextsGiveAnIntegerColumn) {
    const DataFrame out = beautify_dataframe(one_column("open", {"1", "2,000", "3"}));
    ASSERT_EQ(out.column("OPEN").dtype(), Dtype::Int64);
    EXPECT_THAT(std::vector<std::int64_t>(out.column("OPEN").int64_data().begin(), out.column("OPEN").int64_data().end()),
                ElementsAre(1, 2000, 3));
}

// The numeric reading goes by label and not by content, so "1,000" keeps its comma in these
// columns even though it could be read as a number.
TEST(BeautifyNumbers, ColumnsOutsideTheListKeepTheirValues) {
    const DataFrame df = DataFrame::from_map({{"market_cap", {"1,000", "2.5"}}, {"turnover", {"1,000", "2.5"}},
                                              {"lcp", {"1,000", "x"}}});
    const DataFrame out = beautify_dataframe(df);
    for (const char* label : {"MARKET_CAP", "TURNOVER", "LCP"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(out.column(label).dtype(), Dtype::Text);
        EXPECT_EQ(out.column(label).at(0), Value("1,000"));
    }
}

TEST(BeautifyNumbers, ANumericNameSharedByTwoColumnsFails) {
    // Each label is fine alone; the clash arises only once both are renamed to CLOSE, and a column
    // to be read as a number must be found by a unique name.
    const DataFrame df = DataFrame::from_map({{"close", {"1"}}, {"Close", {"2"}}});
    EXPECT_THROW((void)beautify_dataframe(df), ValueError);
}

TEST(BeautifyPercentages, RoundedHalfEvenToTwoPlaces) {
    const DataFrame df = DataFrame::from_map({{"percent_change", {1.23456, 0.125, 0.375, 1.005, kNaN}},
                                              {"weight", {"2.345", "x", "0.005", "0.015", "1"}},
                                              {"change", {1.23456, 0.125, 0.375, 1.005, 0.0}}});
    const DataFrame out = beautify_dataframe(df);
    // Exact ties go to the even digit: 0.125 becomes 0.12 and 0.375 becomes 0.38. 1.005 is no tie,
    // because its double lies just below that value, so it gives 1.0.
    const auto pct = out.column("%CHANGE").float64_data();
    EXPECT_DOUBLE_EQ(pct[0], 1.23);
    EXPECT_DOUBLE_EQ(pct[1], 0.12);
    EXPECT_DOUBLE_EQ(pct[2], 0.38);
    EXPECT_DOUBLE_EQ(pct[3], 1.0);
    EXPECT_TRUE(std::isnan(pct[4]));
    // The texts are read as numbers before they are rounded, so "x" is already NaN by then.
    const auto w = out.column("WEIGHT").float64_data();
    EXPECT_DOUBLE_EQ(w[0], 2.35);
    EXPECT_TRUE(std::isnan(w[1]));
    // The double for 0.005 lies slightly above the tie, yet 0.0 is expected. That fits scaling by
    // 100 first: the product is 0.5, which rounds to the even 0, while 0.015 gives 1.5 and so
    // 0.02.
    EXPECT_DOUBLE_EQ(w[2], 0.0);
    EXPECT_DOUBLE_EQ(w[3], 0.02);
    // CHANGE is not a percentage column: left unrounded.
    EXPECT_DOUBLE_EQ(out.column("CHANGE").float64_data()[0], 1.23456);
}

// Whole numbers have nothing to round, and the rounding must not turn the column into floats.
TEST(BeautifyPercentages, IntegerColumnIsUnchanged) {
    const DataFrame out = beautify_dataframe(one_column("contribution", {1, 2}));
    EXPECT_EQ(out.column("CONTRIBUTION").dtype(), Dtype::Int64);
}

TEST(BeautifyVolume, BecomesNullableInteger) {
    // The unreadable "abc" ends as NA and not as NaN, since an integer column has no NaN to hold.
    // 7.0 is accepted because it has no fraction.
    const DataFrame out = beautify_dataframe(one_column("volume", {"1000", "abc", 7.0}));
    const Column& v = out.column("VOLUME");
    ASSERT_EQ(v.dtype(), Dtype::NullableInt64);
    EXPECT_EQ(v.dtype_name(), "Int64");
    EXPECT_EQ(v.at(0), Value(1000));
    EXPECT_EQ(v.at(1).kind(), Value::Kind::NA);
    EXPECT_EQ(v.at(2), Value(7));
}

// The nullable type is used even when no value is missing, so a volume column does not change type
// with the first gap in the data.
TEST(BeautifyVolume, IntegerColumnBecomesNullableInteger) {
    const DataFrame out = beautify_dataframe(one_column("VOLUME", {5, 6}));
    EXPECT_EQ(out.column("VOLUME").dtype(), Dtype::NullableInt64);
}

// The conversion to integers is all or nothing: one 10.5 or infinity leaves the whole column as
// floats, 100.0 included, with the gap as NaN. No error is raised and the other columns are still
// converted.
TEST(BeautifyVolume, FractionalOrInfiniteValueKeepsTheTableAsFloats) {
    for (const double odd : {10.5, kInf}) {
        SCOPED_TRACE(odd);
        const DataFrame df = DataFrame::from_map({{"volume", {Value(100.0), Value(odd), Value()}}, {"close", {1, 2, 3}}});
        const DataFrame out = beautify_dataframe(df);
        const Column& v = out.column("VOLUME");
        ASSERT_EQ(v.dtype(), Dtype::Float64);
        EXPECT_DOUBLE_EQ(v.float64_data()[0], 100.0);
        EXPECT_EQ(v.float64_data()[1], odd);
        EXPECT_TRUE(std::isnan(v.float64_data()[2]));
        EXPECT_EQ(out.column("CLOSE").dtype(), Dtype::Int64);
    }
}

TEST(BeautifyCopy, CallersTableIsUnchanged) {
    // This table sets off the symbol rule, the numeric reading, the rounding and the volume
    // conversion at once, so a change leaking from any of them into the caller's table would show.
    DataFrame df = DataFrame::from_map({{"symbol", {"ABC", "XYZ"}}, {"close", {"1,234.5", "x"}},
                                        {"percent_change", {0.125, 1.0}}, {"volume", {"10", "20"}}});
    df.attrs()["source"] = "board";
    const DataFrame before = df.copy();
    const DataFrame out = beautify_dataframe(df, "ABC");
    EXPECT_TRUE(df.equals(before));
    EXPECT_THAT(df.columns(), ElementsAre("symbol", "close", "percent_change", "volume"));
    EXPECT_EQ(df.column("close").at(0), Value("1,234.5"));
    // The attributes must travel with the result, because the API envelope later sends them as its
    // metadata.
    EXPECT_EQ(out.attrs()["source"], "board");
}

TEST(BeautifyUtils, PackageUtilitiesOfferTheSameFunction) {
    const DataFrame df = DataFrame::from_map({{"symbol", {"ABC"}}, {"close", {"1"}}});
    EXPECT_TRUE(core::utils::beautify_dataframe(df, "ABC").equals(beautify_dataframe(df, "ABC")));
}

// ---- formatters ----

TEST(FormatCurrency, Values) {
    // Numeric texts are read with surrounding spaces ignored, but the grouped "1,234" is returned
    // as it stands, unlike in beautify_dataframe. None, NaN and NA keep distinct texts, and true
    // counts as 1. 2.675 gives "2.67" because its double lies just below the tie, while 0.125 is
    // an exact tie and goes to the even digit. The sign survives rounding to zero, as in "-0.00".
    const std::pair<Value, const char*> cases[] = {
        {1234.5, "1,234.50"},   {-1234.5, "-1,234.50"}, {1234567.891, "1,234,567.89"},
        {0.125, "0.12"},        {0.375, "0.38"},        {2.675, "2.67"},
        {-0.001, "-0.00"},      {"12.5", "12.50"},      {"1,234", "1,234"},
        {Value(), "None"},      {kNaN, "nan"},          {kInf, "inf"},
        {-kInf, "-inf"},        {true, "1.00"},         {Value(frame::NA), "<NA>"},
        {1234, "1,234.00"},     {" 7 ", "7.00"},        {"abc", "abc"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.repr());
        EXPECT_EQ(format_currency(value), expected);
    }
}

TEST(FormatPercentage, Values) {
    // The value is taken as already in percent, so 0.05 gives "0.05%" and not "5%". There is no
    // thousands separator, and NaN and infinity carry the sign while values that are not numbers
    // do not.
    const std::pair<Value, const char*> cases[] = {
        {5.1234, "5.12%"}, {0.05, "0.05%"}, {1234.5, "1234.50%"}, {kNaN, "nan%"},
        {"abc", "abc"},    {"2.5", "2.50%"}, {Value(), "None"},    {-kInf, "-inf%"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.repr());
        EXPECT_EQ(format_percentage(value), expected);
    }
}

TEST(FormatVolume, Values) {
    // The unit is chosen before rounding: 999999 is below a million, so it is divided by 1000 and
    // 999.999 prints as "1000.0K". B is the largest unit, hence "1000.0B". Negative values are not
    // shortened, and -0.5 prints as "0" without a sign. 1250 is the exact tie 1.25 and gives
    // "1.2K", while 1.05 is stored slightly high and gives "1.1K".
    const std::pair<Value, const char*> cases[] = {
        {999, "999"},
        {1000, "1.0K"},
        {1050, "1.1K"},
        {1250, "1.2K"},
        {999999, "1000.0K"},
        {1000000, "1.0M"},
        {1000000000, "1.0B"},
        {std::int64_t{1000} * 1000000000, "1000.0B"},
        {-1500, "-1500"},
        {-0.5, "0"},
        {1999.9, "2.0K"},
        {"1e6", "1.0M"},
        {" 42 ", "42"},
        {kNaN, "nan"},
        {true, "1"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {"1,000", "1,000"},
        {Value(frame::NA), "<NA>"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.repr());
        EXPECT_EQ(format_volume(value), expected);
    }
}

TEST(FormatDisplay, FormatsTheHouseColumnsOnACopy) {
    // The volume "x" becomes NA in the first step and prints as "<NA>", while the missing close is
    // a float NaN and prints as "nan". CHANGE has no display format and stays numeric.
    const DataFrame beautified = beautify_dataframe(DataFrame::from_map({{"close", {1234.5, kNaN}},
                                                                         {"percent_change", {1.5, 2.0}},
                                                                         {"volume", {"1500", "x"}},
                                                                         {"change", {3.25, 1.0}}}));
    const DataFrame before = beautified.copy();
    const DataFrame out = format_dataframe_display(beautified);
    EXPECT_EQ(out.column("CLOSE").at(0), Value("1,234.50"));
    EXPECT_EQ(out.column("CLOSE").at(1), Value("nan"));
    EXPECT_EQ(out.column("%CHANGE").at(0), Value("1.50%"));
    EXPECT_EQ(out.column("VOLUME").at(0), Value("1.5K"));
    EXPECT_EQ(out.column("VOLUME").at(1), Value("<NA>"));
    EXPECT_EQ(out.column("CHANGE").dtype(), Dtype::Float64);
    EXPECT_TRUE(beautified.equals(before));
}

// beautify_dataframe leaves a volume column with an infinity as floats, so the display step has to
// accept that type and still format the other rows.
TEST(FormatDisplay, InfiniteVolumeDoesNotBreakTheTable) {
    const DataFrame df = one_column("VOLUME", {1500.0, kInf});
    const DataFrame out = format_dataframe_display(df);
    EXPECT_EQ(out.column("VOLUME").at(0), Value("1.5K"));
    EXPECT_EQ(out.column("VOLUME").at(1), Value("inf"));
}

TEST(FormatDisplay, EmptyTableComesBackUnchanged) {
    const DataFrame no_rows = DataFrame::from_map({{"CLOSE", {}}});
    EXPECT_TRUE(format_dataframe_display(no_rows).equals(no_rows));
}

}  // namespace
}  // namespace halvane::format::tables
