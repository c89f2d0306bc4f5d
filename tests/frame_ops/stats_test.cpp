/*
 * Checks the statistics of a single series, of two series paired by label, of a frame's columns
 * against each other, and of a frame's rows. Expected values are worked out by hand from small
 * inputs. Undefined results are expected as N, so most numbers are compared with a helper that
 * accepts NaN against NaN, which EXPECT_EQ would not. Input that is not numeric has to throw a
 * TypeError.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/ops.hpp"
#include "halvane/frame/stats.hpp"

#include "ops_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace halvane::frame {
namespace {

using namespace halvane::frame::testing;
using ::testing::ElementsAre;

// Missing values leave both the sum and the divisor: for 1, N, 3 the count is 2, the mean 4 / 2 =
// 2 and the sample deviation sqrt(2 / 1). An empty series has count and sum 0, while its other
// results are undefined.
TEST(SeriesReductions, SkipMissingOfEveryNumericType) {
    struct Case {
        const char* what;
        Series s;
        double count, sum, mean, min, max, std;
    };
    const Case cases[] = {
        {"float with NaN", Series(std::vector<double>{1, N, 3}), 2, 4, 2, 1, 3, std::sqrt(2.0)},
        {"empty", Series(std::vector<double>{}), 0, 0, N, N, N, N},
        {"integers", Series(Column::int64({1, 2, 3, 4})), 4, 10, 2.5, 1, 4, std::sqrt(5.0 / 3)},
        {"nullable integers", Series(Column::nullable_int64({5, 0, 7}, {1, 0, 1})), 2, 12, 6, 5, 7, std::sqrt(2.0)},
        {"truth values: mean is the share of true", Series::from_values({true, false, true, true}), 4, 3, 0.75, 0, 1,
         0.5},
    };
    for (const auto& c : cases) {
        // The count is cast because the table keeps all expected results as doubles.
        EXPECT_EQ(static_cast<double>(count(c.s)), c.count) << c.what;
        EXPECT_TRUE(same(sum(c.s), c.sum)) << c.what;
        EXPECT_TRUE(same(mean(c.s), c.mean)) << c.what;
        EXPECT_TRUE(same(min(c.s), c.min)) << c.what;
        EXPECT_TRUE(same(max(c.s), c.max)) << c.what;
        EXPECT_TRUE(same(std_dev(c.s), c.std)) << c.what;
    }
    // The mean is 0.02 / 4 = 0.005. Sorted, the values are -0.02, 0, 0.01, 0.03, so the median
    // lies halfway between 0 and 0.01.
    const Series r(std::vector<double>{0.01, -0.02, 0.0, 0.03});
    EXPECT_TRUE(same(prod(r + 1.0), 1.01 * 0.98 * 1.0 * 1.03));
    EXPECT_TRUE(same(median(r), 0.005));
    // The second argument is what the divisor takes off the number of values: with 0 it divides by
    // 4 and not by 3.
    EXPECT_TRUE(same(var(r, 0), (0.0001 + 0.0004 + 0.0 + 0.0009 - 4 * 0.005 * 0.005) / 4));
    // The quantile interpolates: position 0.25 * 3 = 0.75 lies between -0.02 and 0, giving -0.02 +
    // 0.75 * 0.02 = -0.005.
    EXPECT_TRUE(same(quantile(r, 0.25), -0.005));
    // With false as the last argument, missing values are not skipped, and one of them makes the
    // result NaN.
    EXPECT_TRUE(std::isnan(quantile(Series(std::vector<double>{1, N}), 0.5, false)));
    // The mean is 4 and the deviations are -3, -2, -1, 6. Their squares add up to 50 and their
    // cubes to 180; the factor 4 * sqrt(3) / 2 is the correction for a sample of four.
    EXPECT_TRUE(same(skew(Series(std::vector<double>{1, 2, 3, 10})), 4 * std::sqrt(3.0) / 2 * 180 / std::pow(50.0, 1.5)));
    // Constant values give a kurtosis of 0, whereas a correlation with a constant side is NaN.
    EXPECT_TRUE(same(kurt(Series(std::vector<double>{0, 0, 0, 0})), 0.0));
    EXPECT_TRUE(throws<TypeError>([] { (void)mean(Series::from_values({"x"}, "NAME")); },
                                  "mean needs numbers: series 'NAME' holds object"));
    EXPECT_THROW((void)sum(Series(Column::datetime({0, 1}))), TypeError);
}

TEST(PairedSeries, StatisticsOverSharedLabels) {
    // Two returns series: only d2, d3, d4 are shared.
    const Series stock = labelled({"d1", "d2", "d3", "d4"}, {0.5, 0.01, 0.03, 0.02});
    // The labels run in another order than in the first series, so pairing by position would give
    // wrong pairs. The unshared 0.5 and 9 are large enough to spoil the results if they got in.
    const Series market = labelled({"d4", "d3", "d2", "d9"}, {0.03, 0.04, 0.02, 9});
    // Shared rows: (0.01, 0.02), (0.03, 0.04), (0.02, 0.03): y = x + 0.01.
    EXPECT_TRUE(same(corr(stock, market), 1.0));
    // The deviations are -0.01, 0.01, 0 on both sides, so the products add up to 0.0002, divided
    // by 2 here and by 3 below.
    EXPECT_TRUE(same(cov(stock, market), 0.0001));
    EXPECT_TRUE(same(cov(stock, market, 0), 0.0002 / 3));

    // A shared first row holding NaN leaves one complete pair.
    const Series s2 = labelled({"d1", "d2"}, {N, 0.01});
    const Series m2 = labelled({"d1", "d2"}, {0.02, 0.04});
    EXPECT_TRUE(std::isnan(corr(s2, m2)));
    EXPECT_TRUE(std::isnan(cov(s2, m2)));
    EXPECT_TRUE(std::isnan(corr(labelled({"a"}, {1}), labelled({"b"}, {1}))));
    // A constant side.
    EXPECT_TRUE(std::isnan(corr(labelled({"a", "b", "c"}, {0, 0, 0}), labelled({"a", "b", "c"}, {1, 2, 3}))));
    // A lag of -1 pairs each value with its successor: (1, 2), (2, 4), (4, 8) lie on one line,
    // hence 1.
    EXPECT_TRUE(same(autocorr(Series(std::vector<double>{1, 2, 4, 8}), -1), 1.0));
}

TEST(FrameCorrelation, MatrixOverPairwiseCompleteRows) {
    // B stands before A, so a result with sorted labels would fail. A's missing last cell takes
    // that row out of A's pairs only; B against DOWN still uses four rows.
    const DataFrame df = DataFrame::from_columns({
        {"B", Column::float64({1, 2, 3, 4})},
        {"A", Column::float64({2, 4, 6, N})},
        {"FLAT", Column::float64({5, 5, 5, 5})},
        {"DOWN", Column::int64({4, 3, 2, 1})},
    });
    const DataFrame m = corr(df);
    EXPECT_THAT(m.columns(), ElementsAre("B", "A", "FLAT", "DOWN"));
    EXPECT_THAT(labels_of(m.index()), ElementsAre("B", "A", "FLAT", "DOWN"));
    EXPECT_TRUE(same(m.column("B").to_float64(), {1, 1, N, -1}));
    EXPECT_TRUE(same(m.column("A").to_float64(), {1, 1, N, -1}));
    // A column without variation has no correlation, not even with itself, so its diagonal cell is
    // NaN too.
    EXPECT_TRUE(same(m.column("FLAT").to_float64(), {N, N, N, N}));
    EXPECT_TRUE(same(m.column("DOWN").to_float64(), {-1, -1, N, 1}));
    EXPECT_EQ(m.column("B").float64_data()[0], 1.0);  // the diagonal of a varying column is exactly 1

    const DataFrame mixed = DataFrame::from_map({{"A", {1.0, 2.0}}, {"NAME", {"x", "y"}}});
    EXPECT_TRUE(throws<TypeError>([&] { (void)corr(mixed); }, "corr needs numbers: column 'NAME' holds object"));
}

TEST(FrameRows, MeanOverPresentCells) {
    // A sector's daily return: the mean of the member returns present that day.
    const DataFrame members = DataFrame::from_columns({
        {"A", Column::float64({0.01, N, 0.03, N})},
        {"B", Column::float64({0.03, 0.02, N, N})},
        {"C", Column::int64({0, 0, 0, 0})},
    });
    // The divisor is the number of cells present: the second row is 0.02 / 1 without C, and 0.02 /
    // 2 = 0.01 with C's zero. The last row has no value until C joins in.
    EXPECT_TRUE(same(floats(row_mean(members.select({"A", "B"}))), {0.02, 0.02, 0.03, N}));
    EXPECT_TRUE(same(floats(row_mean(members)), {0.04 / 3, 0.01, 0.015, 0}));
    // Rows are kept even where their mean is missing.
    EXPECT_EQ(row_mean(members).index().size(), 4u);
    EXPECT_THROW((void)row_mean(DataFrame::from_map({{"S", {"x"}}})), TypeError);
}

}  // namespace
}  // namespace halvane::frame
