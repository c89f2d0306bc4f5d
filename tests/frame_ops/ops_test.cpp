/*
 * Pins down how the series and table operations treat labels, missing values, number types and
 * names. A test builds small inputs with labelled, ints or dates, runs an operation, converts the
 * result with floats or to_float64 and compares it through same. Because that conversion hides the
 * stored type, dtypes are checked separately where they matter, as are names and row labels.
 * Inputs are local to their test, so the tests can run in any order.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/ops.hpp"

#include "ops_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvane::frame {
namespace {

using namespace halvane::frame::testing;
using ::testing::ElementsAre;

// Gives no labels, so the series gets its default index; the realigned case below relies on two
// such series matching row for row from the start.
Series ints(std::vector<std::int64_t> v, Name name = std::nullopt) { return Series(Column::int64(std::move(v)), std::move(name)); }

Series dates(std::vector<std::int64_t> days, std::vector<double> values, Name name = std::nullopt) {
    // Day counts become nanoseconds, so day 3 is stored as 259'200'000'000'000. The vector is a
    // by-value copy, which leaves the caller's data alone.
    for (auto& d : days) d *= 86'400'000'000'000LL;
    return Series(Index(Column::datetime(std::move(days)), "Date"), std::move(values), std::move(name));
}

TEST(SeriesArithmetic, SameLabelsCombineByPosition) {
    const Series a = labelled({"x", "y", "z"}, {1, 2, 3}, "CLOSE");
    const Series b = labelled({"x", "y", "z"}, {10, 0, N}, "CLOSE");
    EXPECT_TRUE(same(floats(a + b), {11, 2, N}));
    EXPECT_TRUE(same(floats(a - b), {-9, 2, N}));
    EXPECT_TRUE(same(floats(a * b), {10, 0, N}));
    // The rows cover an ordinary quotient 1/10, a zero divisor 2/0 giving Inf, and 3/NaN staying
    // NaN.
    EXPECT_TRUE(same(floats(a / b), {0.1, Inf, N}));
    EXPECT_EQ((a + b).name(), "CLOSE");
    Series c = b;
    c.set_name("OPEN");
    EXPECT_EQ((a + c).name(), std::nullopt);  // names differ
    EXPECT_EQ((a * 2.0).name(), "CLOSE");
}

TEST(SeriesArithmetic, DivisionNeverThrows) {
    const Series num = labelled({"a", "b", "c", "d"}, {1, -1, 0, N});
    const Series den = labelled({"a", "b", "c", "d"}, {0, 0, 0, 0});
    // Follows IEEE rules: 1/0 is Inf, -1/0 is -Inf, and both 0/0 and NaN/0 are NaN. The next line
    // expects the same from a scalar zero.
    EXPECT_TRUE(same(floats(num / den), {Inf, -Inf, N, N}));
    EXPECT_TRUE(same(floats(num / 0.0), {Inf, -Inf, N, N}));
    EXPECT_TRUE(same(floats(1.0 / den), {Inf, Inf, Inf, Inf}));
}

TEST(SeriesArithmetic, ScalarsOnEitherSide) {
    const Series s = labelled({"a", "b"}, {2, N});
    EXPECT_TRUE(same(floats(s + 1.0), {3, N}));
    // Subtraction shows whether operand order survives a scalar on the left: 1 - 2 is -1, while
    // swapped operands would give 1.
    EXPECT_TRUE(same(floats(1.0 - s), {-1, N}));
    EXPECT_TRUE(same(floats(3.0 * s), {6, N}));
    EXPECT_TRUE(same(floats(s / 4.0), {0.5, N}));
    EXPECT_TRUE(same(floats(-s), {-2, N}));
}

TEST(SeriesArithmetic, IntegersStayIntegersWhereNothingIsMissing) {
    const Series a = ints({1, 2, 3}), b = ints({10, 20, 30});
    struct Case {
        const char* what;
        Series got;
        Dtype dtype;
        std::vector<double> want;
    };
    // Int64 survives sum, difference, product and negation. Division gives Float64 even when it
    // comes out even, as in 10/1, and so does a fractional scalar. In the last case row 2 has no
    // partner, and the NaN it needs turns the whole column to Float64.
    const Case cases[] = {
        {"sum", a + b, Dtype::Int64, {11, 22, 33}},
        {"difference", a - b, Dtype::Int64, {-9, -18, -27}},
        {"product", a * b, Dtype::Int64, {10, 40, 90}},
        {"quotient", b / a, Dtype::Float64, {10, 10, 10}},
        {"with a scalar", a + 0.5, Dtype::Float64, {1.5, 2.5, 3.5}},
        {"negation", -a, Dtype::Int64, {-1, -2, -3}},
        {"realigned with a gap", a + ints({1, 2}), Dtype::Float64, {2, 4, N}},
    };
    for (const auto& c : cases) {
        // The dtype needs its own check because floats turns both kinds into doubles, so an Int64
        // 11 and a Float64 11.0 would look alike to same.
        EXPECT_EQ(c.got.dtype(), c.dtype) << c.what;
        EXPECT_TRUE(same(floats(c.got), c.want)) << c.what;
    }
}

TEST(SeriesAlignment, OtherLabelsAlignOnTheUnionAscending) {
    const Series a = labelled({"b", "a", "c"}, {1, 2, 3});
    const Series b = labelled({"c", "d", "a"}, {10, 20, 30});
    // Rows pair by label, not position: a is 2 + 30 = 32 and c is 3 + 10 = 13. Labels b and d each
    // exist on one side, so their sums are missing.
    const Series s = a + b;
    EXPECT_THAT(labels_of(s.index()), ElementsAre("a", "b", "c", "d"));
    EXPECT_TRUE(same(floats(s), {32, N, 13, N}));
    // A row present on one side stays missing here too: b gives NaN, not the 1 that the first
    // series holds.
    EXPECT_TRUE(same(floats(maximum(a, b)), {30, N, 10, N}));
}

TEST(SeriesAlignment, InnerJoinKeepsTheFirstSeriesOrder) {
    const Series a = labelled({"d", "b", "a", "c"}, {4, 2, 1, 3}, "CLOSE");
    const Series b = labelled({"a", "c", "e", "d"}, {10, 30, 50, 40}, "CLOSE");
    // With no join given, align keeps the shared labels. Here d, a and c stay in the order of the
    // first series, so the second is reordered from 10, 30, 40 to 40, 10, 30.
    const auto [x, y] = align(a, b);
    EXPECT_THAT(labels_of(x.index()), ElementsAre("d", "a", "c"));
    EXPECT_THAT(labels_of(y.index()), ElementsAre("d", "a", "c"));
    EXPECT_TRUE(same(floats(x), {4, 1, 3}));
    EXPECT_TRUE(same(floats(y), {40, 10, 30}));
    EXPECT_EQ(x.name(), "CLOSE");  // two series of one name stay apart
    EXPECT_EQ(y.name(), "CLOSE");

    // A left join keeps the first series' rows untouched: b has no partner and becomes NaN on the
    // right, while e is dropped.
    const auto [l, r] = align(a, b, Join::Left);
    EXPECT_THAT(labels_of(l.index()), ElementsAre("d", "b", "a", "c"));
    EXPECT_TRUE(same(floats(r), {40, N, 10, 30}));

    // An outer join gives both results the sorted union, so unlike the other two joins it does not
    // keep the first series' order.
    const auto [o1, o2] = align(a, b, Join::Outer);
    EXPECT_THAT(labels_of(o1.index()), ElementsAre("a", "b", "c", "d", "e"));
    EXPECT_TRUE(same(floats(o1), {1, 2, 3, 4, N}));
    EXPECT_TRUE(same(floats(o2), {10, N, 30, 40, 50}));
}

TEST(SeriesAlignment, DatesNumbersAndNoOverlap) {
    // A year of stock rows against a shorter index series: only the shared dates remain.
    const Series stock = dates({1, 2, 3, 4, 5}, {0.1, 0.2, 0.3, 0.4, 0.5});
    const Series index = dates({3, 5, 9}, {1, 2, 3});
    // Days 3 and 5 are shared, and day 9 is dropped along with the unmatched stock days. The
    // checks after the values make sure the index keeps its datetime type and its name.
    const auto [s, i] = align(stock, index);
    EXPECT_TRUE(same(floats(s), {0.3, 0.5}));
    EXPECT_TRUE(same(floats(i), {1, 2}));
    EXPECT_TRUE(s.index().is_datetime());
    EXPECT_EQ(s.index().name(), "Date");

    // An integer label meets the same number stored as a float.
    const Series by_int(Index(Column::int64({1, 2, 3})), std::vector<double>{1, 2, 3});
    // The float labels come as 3.0, 1.0, so the expected 10, 30 proves both the match across types
    // and the order taken from the integer side.
    const Series by_float(Index(Column::float64({3.0, 1.0})), std::vector<double>{30, 10});
    EXPECT_TRUE(same(floats(align(by_int, by_float).second), {10, 30}));

    // Having no shared label is a valid outcome with two empty series, not an error.
    const auto [e1, e2] = align(dates({1, 2}, {1, 2}), dates({7, 8}, {1, 2}));
    EXPECT_EQ(e1.size(), 0u);
    EXPECT_EQ(e2.size(), 0u);
}

TEST(SeriesAlignment, RepeatedLabelsCannotBeAligned) {
    const Series rep = labelled({"a", "a"}, {1, 2});
    const Series other = labelled({"a", "b"}, {1, 2});
    // A repeated label has no single partner. The repeat sits in the second argument here and in
    // the left operand on the next line, so both sides are covered.
    EXPECT_TRUE(throws<ValueError>([&] { (void)align(other, rep); }, "cannot align series whose row labels repeat"));
    EXPECT_THROW((void)(rep + other), ValueError);
    // Equal label sequences combine by position, repeats and all.
    EXPECT_TRUE(same(floats(rep + rep), {2, 4}));
}

TEST(SeriesComparisons, NaNComparesFalse) {
    const Series a = labelled({"a", "b", "c"}, {1, N, 3});
    const Series b = labelled({"a", "b", "c"}, {1, 1, 2});
    struct Case {
        const char* what;
        Series got;
        std::vector<double> want;
    };
    // Row b sets NaN against 1: the ordered comparisons and eq give false there, while ne gives
    // true. The last case compares with a NaN scalar, and even the row that is itself NaN counts
    // as unequal. The results are plain Bool, with 0 rather than a missing marker in the NaN row.
    const Case cases[] = {
        {"gt", gt(a, b), {0, 0, 1}},     {"ge", ge(a, b), {1, 0, 1}},     {"lt", lt(a, b), {0, 0, 0}},
        {"le", le(a, b), {1, 0, 0}},     {"eq", eq(a, b), {1, 0, 0}},     {"ne", ne(a, b), {0, 1, 1}},
        {"gt 2", gt(a, 2.0), {0, 0, 1}}, {"le 1", le(a, 1.0), {1, 0, 0}}, {"ne NaN", ne(a, N), {1, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.dtype(), Dtype::Bool) << c.what;
        EXPECT_TRUE(same(floats(c.got), c.want)) << c.what;
    }
}

TEST(SeriesComparisons, LogicalCombinations) {
    const Series up = labelled({"a", "b", "c"}, {2, -1, 3});
    const Series down = labelled({"a", "b", "c"}, {1, 4, 5});
    // up > down holds in row a alone and up > 0 in rows a and c, so both are true just in a.
    const Series both = gt(up, down) & gt(up, 0.0);
    EXPECT_TRUE(same(floats(both), {1, 0, 0}));
    EXPECT_TRUE(same(floats(gt(up, down) | gt(down, 4.0)), {1, 0, 1}));
    EXPECT_TRUE(same(floats(~gt(up, 0.0)), {0, 1, 0}));
    // The operators take truth values; float series are refused rather than read as zero or
    // nonzero.
    EXPECT_THROW((void)(up & down), TypeError);
    // A label one side lacks counts as false.
    const Series partial = gt(labelled({"a"}, {1}), 0.0);
    // Row c is true on the left and absent from partial, so it turns false under & but stays true
    // under | on the next line.
    EXPECT_TRUE(same(floats(gt(up, 0.0) & partial), {1, 0, 0}));
    EXPECT_TRUE(same(floats(gt(up, 0.0) | partial), {1, 0, 1}));
}

TEST(SeriesSelection, WhereMaskClipAbs) {
    // The directional-movement choice: the upward move where it is larger and positive, else 0.
    const Series high_diff = labelled({"r0", "r1", "r2"}, {N, 2, -1});
    const Series low_diff = labelled({"r0", "r1", "r2"}, {N, -1, 2});
    // In r0 the NaN comparisons are false, so the gap becomes 0 instead of staying missing. r1
    // keeps 2 because 2 > -1 and 2 > 0; r2 fails both tests.
    const Series plus_dm = where(high_diff, gt(high_diff, low_diff) & gt(high_diff, 0.0), 0.0);
    EXPECT_TRUE(same(floats(plus_dm), {0, 2, 0}));
    // Without a replacement, rows that fail the condition become missing; the next line takes them
    // from the same row of low_diff instead, so r2 becomes 2.
    EXPECT_TRUE(same(floats(where(high_diff, gt(high_diff, 0.0))), {N, 2, N}));
    EXPECT_TRUE(same(floats(where(high_diff, gt(high_diff, 0.0), low_diff)), {N, 2, 2}));
    // mask is the reverse of where: it replaces rows whose condition is true. The NaN in r0
    // compares false and is therefore kept.
    EXPECT_TRUE(same(floats(mask(high_diff, gt(high_diff, 0.0), 0.0)), {N, 0, -1}));
    EXPECT_TRUE(same(floats(mask(high_diff, gt(high_diff, 0.0), low_diff)), {N, -1, -1}));
    // A condition lacking a label: where replaces that row, mask keeps it.
    const Series cond = gt(labelled({"r1"}, {1}), 0.0);
    // Both results follow from reading an absent label as false: where swaps r0 and r2 for 9, and
    // mask changes just r1.
    EXPECT_TRUE(same(floats(where(high_diff, cond, 9.0)), {9, 2, 9}));
    EXPECT_TRUE(same(floats(mask(high_diff, cond, 9.0)), {N, 9, -1}));
    EXPECT_THROW((void)where(high_diff, low_diff), TypeError);

    // Either bound may be left out with nullopt, and a missing value passes through without being
    // pulled to a bound.
    EXPECT_TRUE(same(floats(clip(low_diff, 0.0, std::nullopt)), {N, 0, 2}));
    EXPECT_TRUE(same(floats(clip(low_diff, std::nullopt, 1.0)), {N, -1, 1}));
    EXPECT_TRUE(same(floats(abs(low_diff)), {N, 1, 2}));
    const Series vol = abs(ints({-3, 4}));
    EXPECT_EQ(vol.dtype(), Dtype::Int64);
    EXPECT_TRUE(same(floats(vol), {3, 4}));
}

TEST(SeriesChanges, ShiftDiffPctChange) {
    const Series p = labelled({"a", "b", "c", "d"}, {100, 110, 0, 5}, "CLOSE");
    EXPECT_TRUE(same(floats(shift(p)), {N, 100, 110, 0}));
    // A negative count moves values up: the 0 and 5 from rows c and d land in a and b, and the
    // last two rows are vacated.
    EXPECT_TRUE(same(floats(shift(p, -2)), {0, 5, N, N}));
    EXPECT_TRUE(same(floats(diff(p)), {N, 10, -110, 5}));
    // The rows are 110/100 - 1 = 0.1, 0/110 - 1 = -1, and 5/0, which gives Inf. Two zeros in a row
    // make 0/0, hence the NaN on the next line.
    EXPECT_TRUE(same(floats(pct_change(p)), {N, 0.1, -1, Inf}));
    EXPECT_TRUE(same(floats(pct_change(labelled({"a", "b"}, {0, 0}))), {N, N}));
    EXPECT_EQ(shift(p).name(), "CLOSE");
    EXPECT_THAT(labels_of(shift(p).index()), ElementsAre("a", "b", "c", "d"));

    // Other types move too; a vacated row needs a missing marker.
    const Series closes = ints({10, 11, 12});
    EXPECT_EQ(shift(closes).dtype(), Dtype::Float64);
    EXPECT_TRUE(same(floats(shift(closes)), {N, 10, 11}));
    // Shifting by zero vacates no row, so no missing marker is needed and the integers stay Int64.
    EXPECT_EQ(shift(closes, 0).dtype(), Dtype::Int64);
    EXPECT_TRUE(same(floats(diff(closes)), {N, 1, 1}));
    // The smallest int64 has no positive counterpart, so a plain negation of the count would
    // overflow. The expected result is that of a shift past the end: a full column of missing
    // values.
    EXPECT_TRUE(same(floats(shift(closes, std::numeric_limits<std::int64_t>::min())), {N, N, N}));
    const Series names = Series::from_values({"x", "y"});
    const Series moved = shift(names);
    EXPECT_EQ(moved.dtype(), Dtype::Text);
    EXPECT_TRUE(moved.values().is_missing(0));
    EXPECT_EQ(moved.iat(1).as_text(), "x");
}

TEST(SeriesFills, ForwardBackwardAndDrop) {
    const Series p = labelled({"a", "b", "c", "d", "e"}, {N, 10, N, 12, N});
    // A leading gap has nothing before it to copy and stays missing; bfill leaves the trailing gap
    // for the mirrored reason.
    EXPECT_TRUE(same(floats(ffill(p)), {N, 10, 10, 12, 12}));
    EXPECT_TRUE(same(floats(bfill(p)), {10, 10, 12, 12, N}));
    // Order matters: ffill first gives row c the earlier 10, and bfill then closes just the
    // leading gap. The other way round, c would take the later 12.
    EXPECT_TRUE(same(floats(bfill(ffill(p))), {10, 10, 10, 12, 12}));
    // Inf counts as a value, so dropna removes the NaN row and keeps b.
    const Series kept = dropna(labelled({"a", "b", "c"}, {N, Inf, 1}));
    EXPECT_THAT(labels_of(kept.index()), ElementsAre("b", "c"));
    EXPECT_TRUE(same(floats(kept), {Inf, 1}));

    // A default Value is the missing marker in a text column, and the fills keep the column as
    // text.
    const Series sectors = Series::from_values({Value(), "Banks", Value(), "Cement"});
    const Series filled = ffill(sectors);
    EXPECT_EQ(filled.dtype(), Dtype::Text);
    EXPECT_TRUE(filled.values().is_missing(0));
    EXPECT_EQ(filled.iat(2).as_text(), "Banks");
    EXPECT_EQ(bfill(sectors).iat(0).as_text(), "Banks");
    EXPECT_EQ(dropna(sectors).size(), 2u);
}

TEST(SeriesRunning, SkipMissingAndKeepIntegers) {
    const Series r = labelled({"a", "b", "c", "d"}, {0.1, N, -0.1, 0.1});
    // The factors are 1.1, NaN, 0.9 and 1.1. The gap stays NaN in its own row but does not stop
    // the product, which goes on as 1.1 * 0.9 = 0.99 and then 1.089.
    EXPECT_TRUE(same(floats(cumprod(r + 1.0)), {1.1, N, 0.99, 1.089}));
    EXPECT_TRUE(same(floats(cumsum(r)), {0.1, N, 0.0, 0.1}));
    EXPECT_TRUE(same(floats(cummax(cumprod(r + 1.0))), {1.1, N, 1.1, 1.1}));
    EXPECT_TRUE(same(floats(cummin(r)), {0.1, N, -0.1, -0.1}));
    // Signed volumes 0, 200, 0, -400 give an integer running total.
    const Series obv = cumsum(ints({0, 200, 0, -400}));
    EXPECT_EQ(obv.dtype(), Dtype::Int64);
    EXPECT_TRUE(same(floats(obv), {0, 200, 200, -200}));
    EXPECT_EQ(cummax(ints({3, 1, 4})).dtype(), Dtype::Int64);
    EXPECT_TRUE(same(floats(cummin(ints({3, 1, 4}))), {3, 1, 1}));
}

TEST(SeriesTypes, TextIsNotANumber) {
    const Series names = Series::from_values({"a", "b"}, "NAME");
    // The whole message is compared, so it fixes the operation's wording, the quoted series name,
    // and the word object for a text column.
    EXPECT_TRUE(throws<TypeError>([&] { (void)(names + 1.0); }, "addition needs numbers: series 'NAME' holds object"));
    EXPECT_THROW((void)pct_change(names), TypeError);
    EXPECT_THROW((void)gt(names, 0.0), TypeError);
    // Truth values and nullable integers take part as numbers.
    const Series flags = Series::from_values({true, false});
    EXPECT_TRUE(same(floats(flags * 2.0), {2, 0}));
    // The second list flags which values are present: 5 counts, and the 0 is a gap that reads as
    // NaN.
    const Series nullable(Column::nullable_int64({5, 0}, {1, 0}));
    EXPECT_TRUE(same(floats(nullable + 1.0), {6, N}));
}

TEST(FrameFromSeries, UnionOfLabels) {
    const Series a = dates({3, 1, 2}, {30, 10, 20});
    const Series b = dates({2, 4}, {200, 400});
    // The two indexes differ, so rows are sorted into days 1 to 4. A's values, given for days 3,
    // 1, 2, are rearranged to 10, 20, 30, and day 4 is missing for it.
    const DataFrame df = from_series({{"A", a}, {"B", b}});
    EXPECT_THAT(df.columns(), ElementsAre("A", "B"));
    EXPECT_EQ(df.num_rows(), 4u);
    EXPECT_TRUE(df.index().is_datetime());
    EXPECT_EQ(df.index().name(), "Date");
    EXPECT_TRUE(same(df.column("A").to_float64(), {10, 20, 30, N}));
    EXPECT_TRUE(same(df.column("B").to_float64(), {N, 200, N, 400}));

    // Identical labels keep their order; a label given twice keeps its place and takes the last series.
    const Series c = dates({3, 1}, {1, 2});
    // Days 3, 1 are out of order and stay so, since sorting happens only when the indexes differ.
    // X ends as c * 3, that is 3 and 6, still ahead of Y.
    const DataFrame same_ix = from_series({{"X", c}, {"Y", c * 2.0}, {"X", c * 3.0}});
    EXPECT_THAT(same_ix.columns(), ElementsAre("X", "Y"));
    EXPECT_TRUE(same(same_ix.column("X").to_float64(), {3, 6}));
    EXPECT_EQ(labels_of(same_ix.index()), labels_of(c.index()));
    EXPECT_EQ(from_series({}).num_columns(), 0u);
}

TEST(FrameOps, ReturnsTableDropsGapsAndTheirNextRow) {
    // One symbol lacks a close on day 3: the change at day 3 and at day 4 is missing, both rows go.
    const DataFrame prices = from_series({{"A", dates({1, 2, 3, 4, 5}, {100, 101, 102, 103, 104})},
                                          {"B", dates({1, 2, 4, 5}, {50, 51, 52, 53})}});
    // Day 1 has no earlier row and goes as well. B's change on day 4 is not measured from day 2
    // across the gap; doing so would keep that row and give three rows instead of two.
    const DataFrame returns = dropna(pct_change(prices));
    EXPECT_EQ(returns.num_rows(), 2u);  // days 2 and 5
    EXPECT_TRUE(same(returns.column("A").to_float64(), {0.01, 1.0 / 103}));
    EXPECT_TRUE(same(returns.column("B").to_float64(), {0.02, 1.0 / 52}));

    const DataFrame mixed = DataFrame::from_map({{"A", {1.0, 2.0}}, {"S", {"x", "y"}}});
    // One text column makes the whole call fail, and the message names that column rather than
    // skipping it.
    EXPECT_TRUE(throws<TypeError>([&] { (void)pct_change(mixed); }, "pct_change needs numbers: column 'S' holds object"));
    // A gap in a text column also drops its row, even though the number beside it is present.
    const DataFrame holes = DataFrame::from_map({{"S", {"x", Value()}}, {"A", {1.0, 2.0}}});
    EXPECT_EQ(dropna(holes).num_rows(), 1u);
}

}  // namespace
}  // namespace halvane::frame
