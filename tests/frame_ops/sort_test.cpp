/*
 * Checks sorting of frames and series by value, and picking the largest or smallest rows, against
 * one small table of sectors. Each result is compared through its row labels, which travel with
 * the rows and so show where a row ended up. The table holds missing cells and equal values on
 * purpose, since the rules for those two are what the expected orders pin down.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/sort.hpp"

#include "ops_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvane::frame {
namespace {

using namespace halvane::frame::testing;
using ::testing::ElementsAre;

// Rows named r0.. so that the order of the result reads off the index.
DataFrame sectors() {
    // The missing cells sit in different rows: r5 lacks a sector and r1 lacks a change. Equal
    // values are r0 and r3 in %CHANGE (2.0), and r1 and r3 in VOLUME (100). Changing a cell shifts
    // the expected orders in both tests that use this table.
    DataFrame df = DataFrame::from_map({
        {"SECTOR", {"Oil", "Tech", "Banks", "Tech", "Oil", Value()}},
        {"%CHANGE", {2.0, Value(), -1.0, 2.0, 0.5, 3.0}},
        {"VOLUME", {300, 100, 200, 100, 500, 50}},
    });
    df.set_row_index(Index(Column::text({"r0", "r1", "r2", "r3", "r4", "r5"})));
    return df;
}

// Descending order is not the ascending one reversed: r0 and r3 tie at 2.0 and keep their order
// both ways, and r1 stays last. With VOLUME ascending and %CHANGE descending, r3 and r1 tie at
// 100, and r3 goes first because r1's change is missing.
TEST(SortValues, MissingLastInBothDirectionsAndStable) {
    struct Case {
        const char* what;
        Labels by;
        std::vector<bool> ascending;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"ascending", "%CHANGE", {true}, {"r2", "r4", "r0", "r3", "r5", "r1"}},
        {"descending, ties keep their order", "%CHANGE", {false}, {"r5", "r0", "r3", "r4", "r2", "r1"}},
        {"texts", "SECTOR", {true}, {"r2", "r0", "r4", "r1", "r3", "r5"}},
        {"two keys, mixed directions", {"VOLUME", "%CHANGE"}, {true, false}, {"r5", "r3", "r1", "r2", "r0", "r4"}},
        {"two keys, second breaks ties", {"SECTOR", "VOLUME"}, {false, true}, {"r1", "r3", "r0", "r4", "r2", "r5"}},
    };
    for (const auto& c : cases) {
        const DataFrame sorted = sort_values(sectors(), c.by, c.ascending);
        EXPECT_EQ(labels_of(sorted.index()), c.rows) << c.what;
        EXPECT_EQ(sorted.num_columns(), 3u) << c.what;
    }
    // Here the direction is a single bool instead of a list with one flag per key.
    EXPECT_EQ(labels_of(sort_values(sectors(), "VOLUME", false).index()),
              (std::vector<std::string>{"r4", "r0", "r2", "r1", "r3", "r5"}));
}

TEST(SortValues, SeriesAndErrors) {
    const Series s = labelled({"a", "b", "c", "d"}, {3, N, 1, 2});
    EXPECT_THAT(labels_of(sort_values(s).index()), ElementsAre("c", "d", "a", "b"));
    EXPECT_THAT(labels_of(sort_values(s, false).index()), ElementsAre("a", "d", "c", "b"));
    EXPECT_THROW((void)sort_values(sectors(), "PRICE"), KeyError);
    // The flags are spelled as a vector, because one flag for two keys must fail and not be spread
    // over both.
    EXPECT_TRUE(throws<ValueError>([] { (void)sort_values(sectors(), {"VOLUME", "SECTOR"}, std::vector<bool>{true}); },
                                   "Length of ascending (1) != length of by (2)"));
    EXPECT_TRUE(throws<ValueError>([] { (void)sort_values(sectors(), {"VOLUME", "VOLUME"}); },
                                   "sort column 'VOLUME' given twice"));
    // A number and a text in one column have no order between them, so the sort throws.
    const DataFrame mixed = DataFrame::from_map({{"X", {1, "a"}}});
    EXPECT_THROW((void)sort_values(mixed, "X"), TypeError);
}

// Unlike sorting, which puts missing values last, the selection drops them: asking for 10 rows
// gives five, without r1.
TEST(TopRows, LargestAndSmallestLeaveOutMissing) {
    struct Case {
        const char* what;
        DataFrame got;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"three largest changes", nlargest(sectors(), 3, "%CHANGE"), {"r5", "r0", "r3"}},
        {"two smallest changes", nsmallest(sectors(), 2, "%CHANGE"), {"r2", "r4"}},
        {"more than there are", nlargest(sectors(), 10, "%CHANGE"), {"r5", "r0", "r3", "r4", "r2"}},
        {"none", nlargest(sectors(), 0, "%CHANGE"), {}},
        {"ties broken by the next column", nlargest(sectors(), 2, {"%CHANGE", "VOLUME"}), {"r5", "r0"}},
        {"most traded", nlargest(sectors(), 3, "VOLUME"), {"r4", "r0", "r2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(labels_of(c.got.index()), c.rows) << c.what;

    // The values a and c tie at 3, so the two largest are d (5) and then a, the earlier of the
    // tied rows. A negative count gives an empty series.
    const Series s = labelled({"a", "b", "c", "d"}, {3, N, 3, 5});
    EXPECT_THAT(labels_of(nlargest(s, 2).index()), ElementsAre("d", "a"));
    EXPECT_THAT(labels_of(nsmallest(s, 5).index()), ElementsAre("a", "c", "d"));
    EXPECT_EQ(nsmallest(s, -1).size(), 0u);
}

}  // namespace
}  // namespace halvane::frame
