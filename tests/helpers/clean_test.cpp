/*
 * Checks the cleaning of raw columns: one function turns texts into numbers with a default for
 * what cannot be read, the other turns missing entries and their spellings into empty text. Both
 * also accept no series at all and then return an empty one. The tests pin down the result's type
 * as well as its values.
 */
#include "halvane/core/clean.hpp"

#include "halvane/core/errors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace halvane::core::clean {
namespace {

using frame::Column;
using frame::Dtype;
using frame::Index;
using frame::Series;
using frame::Value;
using ::testing::ElementsAre;

// Copies the values out, so the returned vector stays valid after a temporary argument is gone.
// The series must already hold Float64; the helper below needs Int64 in the same way.
std::vector<double> floats(const Series& s) { return {s.float64_data().begin(), s.float64_data().end()}; }
std::vector<std::int64_t> ints(const Series& s) {
    return {s.values().int64_data().begin(), s.values().int64_data().end()};
}

TEST(CleanNumericSeries, Percent) {
    // Grouping commas, outer spaces and the percent sign are dropped, and 12% becomes 12, not
    // 0.12. Blank, missing and unreadable entries become 0 when no default is given.
    const Series s = Series::from_values({" 1,234 ", "12%", "", Value(), "  ", "banana", "nan", "NaN", "None"}, "X");
    const Series out = clean_numeric_series(s, true);
    EXPECT_EQ(out.dtype(), Dtype::Float64);
    EXPECT_THAT(floats(out), ElementsAre(1234, 12, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(out.name(), "X");
    EXPECT_TRUE(out.index().equals(s.index()));
}

TEST(CleanNumericSeries, PercentSignIsNoNumberWithoutIsPercent) {
    EXPECT_THAT(floats(clean_numeric_series(Series::from_values({"12%", "3.5"}))), ElementsAre(0.0, 3.5));
}

TEST(CleanNumericSeries, DefaultsAndIntegers) {
    // The missing value and the text x both take the default of 5. Conversion to integers cuts
    // towards zero, so -7.9 becomes -7, where rounding down would give -8.
    const Series s(Index(Column::text({"a", "b", "c", "d"})), Column::object({Value(), Value(7.9), Value(-7.9), Value("x")}));
    EXPECT_THAT(floats(clean_numeric_series(s, false, false, Value(5))), ElementsAre(5, 7.9, -7.9, 5));
    const Series as_int = clean_numeric_series(s, false, true, Value(5));
    EXPECT_EQ(as_int.dtype(), Dtype::Int64);
    EXPECT_THAT(ints(as_int), ElementsAre(5, 7, -7, 5));
    EXPECT_EQ(as_int.index().label(3), Value("d"));
}

// A NaN in a numeric column counts as missing and takes the default, while 1.5 comes through
// unchanged.
TEST(CleanNumericSeries, NumericInputIsReadThroughItsText) {
    const Series s(Column::float64({1.5, std::numeric_limits<double>::quiet_NaN()}));
    EXPECT_THAT(floats(clean_numeric_series(s, false, false, Value(2.5))), ElementsAre(1.5, 2.5));
}

// The default itself must be a number; a text there throws instead of ending up in the column.
TEST(CleanNumericSeries, DefaultThatIsNoNumberFails) {
    const Series s = Series::from_values({"x"});
    EXPECT_THROW((void)clean_numeric_series(s, false, false, Value("abc")), ValueError);
}

TEST(CleanNumericSeries, NoSeriesGivesAnEmptyOne) {
    const Series f = clean_numeric_series(std::nullopt);
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(f.dtype(), Dtype::Float64);
    // The integer flag decides the type even where there are no values to convert.
    const Series i = clean_numeric_series(std::nullopt, false, true);
    EXPECT_TRUE(i.empty());
    EXPECT_EQ(i.dtype(), Dtype::Int64);
}

TEST(CleanIndicesSeries, MissingAndTokensBecomeEmptyText) {
    // The tokens must be the whole text: "banana nan" merely ends in one and is kept.
    const Series s = Series::from_values({"BRV100,HLM30", Value(), "None", "nan", "NaN", "<NA>", "banana nan",
                                          std::numeric_limits<double>::quiet_NaN(), Value(frame::NA)});
    const Series out = clean_indices_series(s);
    ASSERT_EQ(out.dtype(), Dtype::Text);
    std::vector<std::string> texts(out.values().text_data().begin(), out.values().text_data().end());
    EXPECT_THAT(texts, ElementsAre("BRV100,HLM30", "", "", "", "", "", "banana nan", "", ""));
    // The cleaned entries are real empty texts, not missing cells that happen to read as empty.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FALSE(out.values().is_missing(i));
}

// The type differs from the Text result that an actual series gives.
TEST(CleanIndicesSeries, NoSeriesGivesAnEmptyObjectSeries) {
    const Series out = clean_indices_series(std::nullopt);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(out.dtype(), Dtype::Object);
}

}  // namespace
}  // namespace halvane::core::clean
