#include "halvane/core/normalize.hpp"

#include "halvane/frame/convert.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace halvane::core::normalize {
namespace {

using frame::Column;
using frame::DataFrame;
using frame::Dtype;
using frame::Value;
using ::testing::ElementsAre;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FieldNameMapping, HoldsEveryCaptionOnceInOrder) {
    EXPECT_EQ(std::size(FIELD_NAME_MAPPING), 44u);
    EXPECT_EQ(FIELD_NAME_MAPPING[0].first, "LCP");
    EXPECT_EQ(FIELD_NAME_MAPPING[24], (std::pair<std::string_view, std::string_view>{"Free Float", "free_float"}));
    EXPECT_EQ(FIELD_NAME_MAPPING[43].second, "price");
}

TEST(NormalizeFieldNames, CaptionsAreComparedExactly) {
    const DataFrame df = DataFrame::from_map({{"LCP ", {1}},
                                              {"Lcp", {2}},
                                              {"Vol", {3}},
                                              {"CHANGE (%)", {4}},
                                              {"Free Float", {5}},
                                              {"Freefloat (M)", {6}},
                                              {"Listed In", {"x"}},
                                              {"other", {7}}});
    EXPECT_THAT(normalize_field_names(df).columns(), ElementsAre("LCP ", "Lcp", "volume", "change_pct", "free_float",
                                                                 "freefloat_m", "listed_in", "other"));
}

TEST(NormalizeFieldNames, CallersTableKeepsItsLabelsEitherWay) {
    const DataFrame df = DataFrame::from_map({{"SYMBOL", {"A"}}, {"CURRENT", {1.0}}});
    for (const bool inplace : {false, true}) {
        SCOPED_TRACE(inplace);
        const DataFrame out = normalize_field_names(df, inplace);
        EXPECT_THAT(out.columns(), ElementsAre("symbol", "current_price"));
        EXPECT_THAT(df.columns(), ElementsAre("SYMBOL", "CURRENT"));
    }
    const DataFrame none = DataFrame::from_map({{"x", {1}}});
    EXPECT_TRUE(normalize_field_names(none, true).equals(none));
}

TEST(NormalizeNumericValues, NumericTextColumnsBecomeNumbers) {
    const DataFrame df = DataFrame::from_map({{"A", {"1,234,567", "2", "3"}},
                                              {"P", {"12.5%", "7%", "1.5"}},
                                              {"M", {"1.5", Value(), "2%"}},
                                              {"N", {"1", "nan", "2"}}});
    const DataFrame out = normalize_numeric_values(df);
    ASSERT_EQ(out.column("A").dtype(), Dtype::Int64);
    EXPECT_EQ(out.column("A").at(0), Value(1234567));
    const auto p = out.column("P").float64_data();
    EXPECT_DOUBLE_EQ(p[0], 0.125);
    EXPECT_DOUBLE_EQ(p[1], 0.07);
    EXPECT_DOUBLE_EQ(p[2], 1.5);  // the percent rule holds per value
    const auto m = out.column("M").float64_data();
    EXPECT_DOUBLE_EQ(m[0], 1.5);
    EXPECT_DOUBLE_EQ(m[1], 0.0);
    EXPECT_DOUBLE_EQ(m[2], 0.02);
    EXPECT_DOUBLE_EQ(out.column("N").float64_data()[1], 0.0);
}

TEST(NormalizeNumericValues, FillNaOffKeepsMissingValues) {
    const DataFrame out = normalize_numeric_values(DataFrame::from_map({{"M", {"1.5", Value()}}}), false);
    EXPECT_TRUE(std::isnan(out.column("M").float64_data()[1]));
}

TEST(NormalizeNumericValues, TextColumnsStayAsTheyAre) {
    const DataFrame df = DataFrame::from_map({{"NAME", {"Abc Ltd", "Xyz"}},
                                              {"MIXED", {"1,000", "n/a"}},
                                              {"GAPS", {"", "n/a"}},
                                              {"PCT", {"%", "5%"}},
                                              {"DASHES", {"--", "1"}},
                                              {"FLAGS", {true, false}}});
    const DataFrame out = normalize_numeric_values(df);
    EXPECT_TRUE(out.equals(df));
    const DataFrame no_rows = DataFrame::from_columns({{"T", Column::text({})}});
    EXPECT_TRUE(normalize_numeric_values(no_rows).equals(no_rows));
}

TEST(NormalizeNumericValues, EmptyBlankAndDashTextsAreMissing) {
    struct Case {
        const char* what;
        std::vector<Value> cells;
        std::vector<double> filled, kept;  // fill_na true / false (NaN: missing)
    };
    const Case cases[] = {
        {"percent beside an empty text", {"1,5%", ""}, {0.15, 0.0}, {0.15, kNaN}},
        {"blank and dash among numbers", {"12", "  ", "-", " - ", "3"}, {12, 0, 0, 0, 3}, {12, kNaN, kNaN, kNaN, 3}},
        {"no-break space", {"\u00a0", "7"}, {0, 7}, {kNaN, 7}},
        {"a column of dashes", {"-", "-"}, {0, 0}, {kNaN, kNaN}},
        {"a column of empty texts", {"", ""}, {0, 0}, {kNaN, kNaN}},
        {"a column of missing cells", {Value(), Value()}, {0, 0}, {kNaN, kNaN}},
        {"a typographic minus alone", {"\u2212", "2"}, {0, 2}, {kNaN, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataFrame df = DataFrame::from_columns({{"X", Column::object(c.cells)}});
        for (const bool fill : {true, false}) {
            SCOPED_TRACE(fill);
            const DataFrame converted = normalize_numeric_values(df, fill);
            const Column& out = converted.column("X");
            ASSERT_EQ(out.dtype(), Dtype::Float64);
            const auto& want = fill ? c.filled : c.kept;
            ASSERT_EQ(out.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                if (std::isnan(want[i]))
                    EXPECT_TRUE(std::isnan(out.float64_data()[i])) << i;
                else
                    EXPECT_DOUBLE_EQ(out.float64_data()[i], want[i]) << i;
        }
    }
}

TEST(NormalizeNumericValues, MixedCellsReadByTheirText) {
    DataFrame df = DataFrame::from_columns({{"O", Column::object({Value(5), Value("1,000"), Value(2.5)})}});
    const DataFrame out = normalize_numeric_values(df);
    ASSERT_EQ(out.column("O").dtype(), Dtype::Float64);
    EXPECT_THAT(std::vector<double>(out.column("O").float64_data().begin(), out.column("O").float64_data().end()),
                ElementsAre(5.0, 1000.0, 2.5));
}

TEST(NormalizeNumericValues, NumericColumnsAreNotFilled) {
    const DataFrame df = DataFrame::from_columns({{"F", Column::float64({1.0, kNaN})}});
    const DataFrame out = normalize_numeric_values(df, true);
    EXPECT_TRUE(std::isnan(out.column("F").float64_data()[1]));
}

TEST(EnsureNoNulls, DefaultTable) {
    const DataFrame df = DataFrame::from_columns({{"volume", Column::float64({kNaN, 5.0})},
                                                  {"open", Column::float64({kNaN, 1.0})},
                                                  {"close", Column::float64({kNaN, 2.0})},
                                                  {"name", Column::text({"a", ""}, {frame::TextCell::Present, frame::TextCell::None})}});
    const DataFrame out = ensure_no_nulls(df);
    EXPECT_EQ(out.column("volume").at(0), Value(0.0));
    EXPECT_EQ(out.column("open").at(0), Value(0.0));
    EXPECT_TRUE(out.column("close").is_missing(0));
    EXPECT_TRUE(out.column("name").is_missing(1));
    EXPECT_TRUE(df.column("volume").is_missing(0));
}

TEST(EnsureNoNulls, GivenMapReplacesTheDefaults) {
    const DataFrame df = DataFrame::from_columns({{"volume", Column::float64({kNaN})}, {"close", Column::float64({kNaN})}});
    const DataFrame out = ensure_no_nulls(df, DefaultValues{{"close", Value(9.5)}, {"absent", Value(1)}});
    EXPECT_TRUE(out.column("volume").is_missing(0));
    EXPECT_EQ(out.column("close").at(0), Value(9.5));
}

TEST(EnsureNoNulls, NullableVolumeStaysInteger) {
    const DataFrame df = DataFrame::from_columns({{"volume", frame::astype(Column::float64({kNaN, 3.0}), "Int64")}});
    const DataFrame out = ensure_no_nulls(df);
    EXPECT_EQ(out.column("volume").dtype(), Dtype::NullableInt64);
    EXPECT_EQ(out.column("volume").at(0), Value(0));
}

}  // namespace
}  // namespace halvane::core::normalize
