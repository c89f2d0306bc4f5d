/*
 * Groups small frames by one or more key columns and compares the groups and their aggregates with
 * values worked out by hand. A test calls groupby once and then reads the keys, the row lists and
 * the aggregates from it. Position k means the same group in g.keys(), in g.rows(k) and in each
 * result column, so the expected lists are written in ascending key order. A row whose key is
 * missing belongs to no group. The last test covers value_counts, which orders by count instead of
 * by key.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/groupby.hpp"

#include "ops_support.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvane::frame {
namespace {

using namespace halvane::frame::testing;
using ::testing::ElementsAre;

// A small board: sectors in no particular order, one row without a sector, one sector whose changes
// are all missing.
DataFrame board() {
    // The expected numbers below lean on these rows, counted from 0: Banks is 1 and 5, Cement 4
    // and 6, Tech 0 and 3. Row 2 has no sector, so its 5.0 and 300 must turn up in no result.
    // Changing a cell means reworking the sums in several tests.
    return DataFrame::from_map({
        {"SECTOR", {"Tech", "Banks", Value(), "Tech", "Cement", "Banks", "Cement"}},
        {"%CHANGE", {1.0, -2.0, 5.0, 3.0, Value(), 0.5, Value()}},
        {"VOLUME", {100, 200, 300, 400, 500, 600, 700}},
        {"NAME", {"t1", Value(), "x", "t2", "c1", "b2", "c2"}},
    });
}

TEST(GroupBy, OneKeyAscendingWithoutMissingKeys) {
    const GroupBy g = groupby(board(), "SECTOR");
    EXPECT_EQ(g.ngroups(), 3u);
    EXPECT_THAT(labels_of(g.keys()), ElementsAre("Banks", "Cement", "Tech"));
    EXPECT_EQ(g.keys().name(), "SECTOR");
    // Rows inside a group keep the order of the frame, and they are positions, not labels.
    EXPECT_THAT(std::vector<std::size_t>(g.rows(0).begin(), g.rows(0).end()), ElementsAre(1, 5));
    // Three groups are numbered 0 to 2, so 3 is the first index out of range.
    EXPECT_THROW((void)g.rows(3), IndexError);

    const DataFrame cnt = g.count();
    EXPECT_THAT(cnt.columns(), ElementsAre("%CHANGE", "VOLUME", "NAME"));
    // count looks at present cells, not rows: Cement has two rows but no change at all, hence 0.
    EXPECT_THAT(floats(cnt["%CHANGE"]), ElementsAre(2, 0, 2));
    EXPECT_THAT(floats(cnt["NAME"]), ElementsAre(1, 2, 2));
    EXPECT_EQ(cnt.column("VOLUME").dtype(), Dtype::Int64);

    // The third field of an entry names the result column; without it the source name is kept.
    // That is what lets VOLUME be aggregated twice in one call.
    const DataFrame m = g.agg({{"%CHANGE", Agg::Mean}, {"VOLUME", Agg::Sum}, {"VOLUME", Agg::Mean, "AVG_VOLUME"}});
    EXPECT_THAT(m.columns(), ElementsAre("%CHANGE", "VOLUME", "AVG_VOLUME"));
    // Banks is (-2.0 + 0.5) / 2 = -0.75, Cement has nothing to average and gives NaN, Tech is (1 +
    // 3) / 2 = 2.
    EXPECT_TRUE(same(m.column("%CHANGE").to_float64(), {-0.75, N, 2}));
    EXPECT_EQ(m.column("VOLUME").dtype(), Dtype::Int64);
    // 200 + 600, 500 + 700 and 100 + 400. An integer column keeps its type under a sum, while its
    // mean may be fractional.
    EXPECT_THAT(m.column("VOLUME").to_float64(), ElementsAre(800, 1200, 500));
    EXPECT_TRUE(same(m.column("AVG_VOLUME").to_float64(), {400, 600, 250}));

    const DataFrame first = g.first();
    EXPECT_EQ(first.column("NAME").dtype(), Dtype::Text);
    EXPECT_EQ(first.column("NAME").at(0).as_text(), "b2");  // the first present name of Banks
    // Group 1 is Cement, where no change is present, so first has nothing to pick and leaves NaN.
    EXPECT_TRUE(std::isnan(first.column("%CHANGE").float64_data()[1]));

    // size counts rows whether or not their cells are present, so Cement is 2 here where count
    // gave 0.
    const Series sz = g.size();
    EXPECT_THAT(floats(sz), ElementsAre(2, 2, 2));
    EXPECT_THAT(labels_of(sz.index()), ElementsAre("Banks", "Cement", "Tech"));
    // The same holds for Agg::Size on a named column: Banks has one missing name and still gives
    // 2.
    EXPECT_THAT(g.agg({{"NAME", Agg::Size, "ROWS"}}).column("ROWS").to_float64(), ElementsAre(2, 2, 2));
}

TEST(GroupBy, SumsSkipMissingAndGiveZeroForNone) {
    // NAME is left out because sum refuses a text column, as the throwing call below shows.
    const DataFrame d = board().select({"SECTOR", "%CHANGE"});
    const DataFrame s = groupby(d, "SECTOR").sum();
    // Banks is -2.0 + 0.5. A sum over no present value is 0, unlike the mean of Cement, which is
    // NaN.
    EXPECT_TRUE(same(s.column("%CHANGE").to_float64(), {-1.5, 0, 4}));
    EXPECT_THROW((void)groupby(board(), "SECTOR").sum(), TypeError);  // NAME holds texts
    EXPECT_TRUE(throws<TypeError>([] { (void)groupby(board(), "SECTOR").mean(); },
                                  "mean needs numbers: column 'NAME' holds object"));
    // Truth values: the sum counts true, the mean is the share.
    const DataFrame flags = DataFrame::from_map({{"K", {1, 1, 2}}, {"UP", {true, false, true}}});
    EXPECT_THAT(groupby(flags, "K").sum().column("UP").to_float64(), ElementsAre(1, 1));
    EXPECT_TRUE(same(groupby(flags, "K").mean().column("UP").to_float64(), {0.5, 1}));
    // "Int64" stays "Int64", with a sum (0 when no value is present) for every group.
    const DataFrame nullable = DataFrame::from_columns(
        {{"K", Column::int64({1, 1, 2, 3})}, {"V", Column::nullable_int64({5, 7, 9, 4}, {1, 0, 0, 1})}});
    // Both ways to ask for a sum must agree. The second list of each nullable column is its
    // validity: in group 1 the 7 is masked, leaving 5; in group 2 the only value is masked, giving
    // 0.
    for (const DataFrame& sums : {groupby(nullable, "K").sum(), groupby(nullable, "K").agg({{"V", Agg::Sum}})}) {
        const Column& v = sums.column("V");
        EXPECT_EQ(v.dtype_name(), "Int64");
        EXPECT_EQ(v.at(0), Value(5));
        EXPECT_EQ(v.at(1), Value(0));
        EXPECT_EQ(v.at(2), Value(4));
    }
}

TEST(GroupBy, SeveralKeysLexicographic) {
    // One missing key is enough to drop a row: row 4 lacks CAP and row 5 lacks STATUS, so 50 and
    // 60 enter no sum.
    const DataFrame d = DataFrame::from_map({
        {"STATUS", {"B", "A", "B", "A", "A", Value()}},
        {"CAP", {2, 1, 1, 1, Value(), 1}},
        {"SHARES", {10.0, 20.0, 30.0, 40.0, 50.0, 60.0}},
    });
    const GroupBy g = groupby(d, {"STATUS", "CAP"});
    EXPECT_EQ(g.ngroups(), 3u);
    EXPECT_EQ(g.keys().nlevels(), 2u);
    EXPECT_THAT(g.keys().names(), ElementsAre("STATUS", "CAP"));
    EXPECT_EQ(g.keys().label(0).str(), "['A', 1.0]");
    EXPECT_EQ(g.keys().label(1).str(), "['B', 1.0]");
    EXPECT_EQ(g.keys().label(2).str(), "['B', 2.0]");
    // Group A, 1 holds rows 1 and 3, so 20 + 40 = 60; the two B groups hold one row each.
    EXPECT_TRUE(same(g.sum().column("SHARES").to_float64(), {60, 30, 10}));
}

TEST(GroupBy, NumericKeysSortByValue) {
    const DataFrame d = DataFrame::from_map({{"K", {10, 9, 100, 9}}, {"V", {1.0, 2.0, 3.0, 4.0}}});
    const GroupBy g = groupby(d, "K");
    // Ordered as texts the keys would come out as 10, 100, 9.
    EXPECT_THAT(floats(Series(g.keys().level())), ElementsAre(9, 10, 100));
    EXPECT_TRUE(same(g.mean().column("V").to_float64(), {3, 1, 3}));
}

TEST(GroupBy, ManyGroupsOfEveryKeyType) {
    // 3,000 keys seen twice each, in a scrambled order: the tables grow several times.
    constexpr std::int64_t kKeys = 3000;
    std::vector<std::int64_t> ids;
    // 7919 and 3000 share no factor, so the first 3000 rows visit each id exactly once and the
    // next 3000 repeat them in the same order: row r and row r + 3000 hold one id.
    for (std::int64_t r = 0; r < 2 * kKeys; ++r) ids.push_back((r * 7919) % kKeys);
    std::vector<double> as_float, values;
    std::vector<std::string> as_text;
    std::vector<std::int64_t> as_time;
    for (const auto id : ids) {
        // Quarters are exact in binary, so equal ids give equal doubles and fractional keys are
        // covered too.
        as_float.push_back(static_cast<double>(id) / 4);
        as_text.push_back(fmt::format("K{}", id));
        as_time.push_back(id * 1'000'000'000LL);
        values.push_back(static_cast<double>(id));
    }
    const std::pair<const char*, Column> keys[] = {
        {"int64", Column::int64(ids)},
        {"float64", Column::float64(as_float)},
        {"text", Column::text(as_text)},
        {"datetime", Column::datetime(as_time)},
        {"object", Column::object(std::vector<Value>(ids.begin(), ids.end()))},
    };
    for (const auto& [what, key] : keys) {
        const DataFrame df = DataFrame::from_columns({{"K", key}, {"V", Column::float64(values)}});
        const GroupBy g = groupby(df, "K");
        ASSERT_EQ(g.ngroups(), static_cast<std::size_t>(kKeys)) << what;
        const DataFrame s = g.sum();
        const auto v = s.column("V").to_float64();
        const auto sizes = floats(g.size());
        for (std::size_t k = 0; k < v.size(); ++k) {
            ASSERT_EQ(sizes[k], 2.0) << what << " group " << k;
            // Checked before rows(k)[0] is read below.
            ASSERT_EQ(g.rows(k).size(), 2u) << what;
            // Each group sums two rows of one id.
            ASSERT_EQ(v[k], 2 * values[g.rows(k)[0]]) << what << " group " << k;
        }
        // Ascending keys: numbers by value (text keys by code points).
        const std::string first = g.keys().label(0).str(), second = g.keys().label(1).str();
        if (std::string(what) == "text") {
            EXPECT_EQ(first, "K0") << what;
            EXPECT_EQ(second, "K1") << what;  // "K1" < "K10" < "K100"
        } else {
            EXPECT_TRUE(same(v[0], 0.0)) << what;
            // The two smallest ids are 0 and 1, each summed over two rows, giving 0 and 2. Sums
            // are compared because the labels print differently for each key type.
            EXPECT_TRUE(same(v[1], 2.0)) << what;
        }
    }
}

TEST(GroupBy, SeveralKeysMeetByValueInEveryColumnKind) {
    // The second key of each case holds cells that are one key in pairs (rows 0 and 1, rows 2 and 3)
    // and a last row apart; some pairs share a hash word without being one key (2^53 and 2^53 + 1 are
    // one double), which only the comparison may tell.
    constexpr std::int64_t big = std::int64_t{1} << 53;
    const double nan = std::nan("");
    struct Case {
        const char* what;
        Column key;
        std::vector<double> sizes;  // in ascending key order
    };
    // Counted by hand: in the bool case false sorts first with rows 2 and 3, and true holds rows
    // 0, 1 and 4, so the sizes are 2 and 3. In the object case 1, 1.0, true and 1 are one key of
    // four rows. Lists order item by item: [1, 2] twice, [2, 1] once, [3] twice.
    const Case cases[] = {
        {"float64: -0.0 is 0.0", Column::float64({0.0, -0.0, 1.5, 1.5, 2.0}), {2, 2, 1}},
        {"float64: NaN rows dropped", Column::float64({nan, nan, 1.5, 1.5, 2.0}), {2, 1}},
        {"int64 past 2^53", Column::int64({big, big, big + 1, big + 1, big + 2}), {2, 2, 1}},
        {"Int64 with NA", Column::nullable_int64({7, 7, 0, 1, 1}, {1, 1, 0, 1, 1}), {2, 2}},
        {"bool", Column::boolean({1, 1, 0, 0, 1}), {2, 3}},
        {"text: empty is not missing", Column::text({"", "", "A", "A", "B"}, {TextCell::Present, TextCell::Present,
                                                                        TextCell::Present, TextCell::Present,
                                                                        TextCell::None}),
         {2, 2}},
        {"datetime", Column::datetime({5, 5, kNaT, 9, 9}), {2, 2}},
        {"object: 1 is 1.0", Column::object({Value(1), Value(1.0), Value(true), Value(1), Value(2)}), {4, 1}},
        {"object: a list by its items",
         Column::object({Value(Value::List{Value(1), Value(2)}), Value(Value::List{Value(1.0), Value(2.0)}),
                         Value(Value::List{Value(3)}), Value(Value::List{Value(3.0)}),
                         Value(Value::List{Value(2), Value(1)})}),
         {2, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // S is the same in each row, so K alone decides the groups while the grouping still runs
        // with two keys.
        const DataFrame d = DataFrame::from_columns(
            {{"S", Column::text({"X", "X", "X", "X", "X"})}, {"K", c.key}, {"V", Column::float64({1, 2, 3, 4, 5})}});
        const GroupBy g = groupby(d, {"S", "K"});
        EXPECT_EQ(floats(g.size()), c.sizes);
    }
}

TEST(GroupBy, BadKeys) {
    const DataFrame d = board();
    EXPECT_THROW((void)groupby(d, "MISSING"), KeyError);
    EXPECT_TRUE(throws<ValueError>([&] { (void)groupby(d, {"SECTOR", "SECTOR"}); }, "key 'SECTOR' given twice"));
    EXPECT_TRUE(throws<ValueError>([&] { (void)groupby(d, std::vector<std::string>{}); }, "grouping needs at least one key column"));
    // The frame groups well by SECTOR; it is the unknown column given to agg that raises the
    // error.
    EXPECT_THROW((void)groupby(d, "SECTOR").agg({{"NOPE", Agg::Sum}}), KeyError);
    // No rows: no groups, empty results.
    const DataFrame none = DataFrame::from_map({{"K", {}}, {"V", {}}});
    EXPECT_EQ(groupby(none, "K").ngroups(), 0u);
    EXPECT_EQ(groupby(none, "K").count().num_rows(), 0u);
}

TEST(ValueCounts, LargestFirstTiesInOrderOfAppearance) {
    const Series s = Series::from_values({"Tech", "Banks", "Cement", Value(), "Banks", "Tech", "Oil"}, "SECTOR");
    const Series vc = value_counts(s);
    // Tech and Banks both occur twice, and Tech leads because it appears first, at row 0; by name
    // Banks would lead. The missing entry at row 3 is not counted.
    EXPECT_THAT(labels_of(vc.index()), ElementsAre("Tech", "Banks", "Cement", "Oil"));
    EXPECT_THAT(floats(vc), ElementsAre(2, 2, 1, 1));
    EXPECT_EQ(vc.name(), "count");
    EXPECT_EQ(vc.index().name(), "SECTOR");
    EXPECT_EQ(vc.dtype(), Dtype::Int64);
}

}  // namespace
}  // namespace halvane::frame
