// Row and column positions past the end: IndexError, never a read outside the storage.
#include "halvane/core/errors.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace halvane::frame {
namespace {

// The largest size_t, which take reads as a hole and fills with a missing cell. kHole - 1 is
// therefore the largest number that take must still reject.
constexpr std::size_t kHole = std::numeric_limits<std::size_t>::max();
// 2^31 is one more than a signed 32-bit integer can hold, so a position narrowed to that type
// would not stay the same number.
constexpr std::size_t kFar = std::size_t{1} << 31;

/// The message of the IndexError `f` throws; empty when it throws none.
std::string index_error(const std::function<void()>& f) {
    // Another exception type is not caught here, so it leaves the helper and fails the calling
    // test instead of passing as an IndexError.
    try {
        f();
    } catch (const IndexError& e) {
        return e.what();
    }
    // No expected message is empty, so a call that throws nothing fails the comparison.
    return {};
}

/// Three rows of each storage type.
std::vector<std::pair<std::string, Column>> three_row_columns() {
    // With three rows, 2 is the last valid position and 3 the first bad one. The Int64 column has
    // a missing middle row, and the object column mixes text, a number and a list.
    return {
        {"float64", Column::float64(std::vector<double>{1.5, 2.5, 3.5})},
        {"int64", Column::int64(std::vector<std::int64_t>{1, 2, 3})},
        {"Int64", Column::nullable_int64(std::vector<std::int64_t>{1, 0, 3}, std::vector<std::uint8_t>{1, 0, 1})},
        {"bool", Column::boolean(std::vector<std::uint8_t>{1, 0, 1})},
        {"text", Column::text({"a", "b", "c"})},
        {"datetime", Column::datetime(std::vector<std::int64_t>{0, 1, 2}, "UTC")},
        {"object", Column::object({Value("a"), Value(1), Value::List{2}})},
    };
}

TEST(PositionsPastTheEnd, TakeOfEveryColumnTypeAndIndex) {
    const std::string message = "positional indexers are out-of-bounds";
    for (const auto& named : three_row_columns()) {
        SCOPED_TRACE(named.first);
        const Column& column = named.second;
        // The bad position comes after a good one, alone, before a good one, and just below the
        // hole marker, so checking just the first or last entry is not enough.
        for (const std::vector<std::size_t>& rows : {std::vector<std::size_t>{0, 5}, {3}, {kFar, 0}, {kHole - 1}}) {
            EXPECT_EQ(index_error([&] { (void)column.take(rows); }), message) << rows[0];
            const Index index(column, "i");
            EXPECT_EQ(index_error([&] { (void)index.take(rows); }), message);
        }
        // The last row and the hole marker stay valid: a hole is a missing cell.
        const Column taken = column.take(std::vector<std::size_t>{2, kHole});
        // An assertion that stops the test, since the next two lines read rows 0 and 1.
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_TRUE(taken.at(0) == column.at(2));
        EXPECT_TRUE(taken.is_missing(1));
    }
    const std::vector<std::size_t> past{0, 5};
    EXPECT_EQ(index_error([&] { (void)Index::range(3).take(past); }), message);
    const Index two_levels({Column::text({"a", "b", "c"}), Column::int64(std::vector<std::int64_t>{1, 2, 3})}, {"x", "y"});
    EXPECT_EQ(index_error([&] { (void)two_levels.take(past); }), message);
    // A label of a two-level index is a list with one value per level, here "c" and 3 from row 2.
    EXPECT_EQ(two_levels.take(std::vector<std::size_t>{2}).label(0), Value(Value::List{"c", 3}));
}

TEST(PositionsPastTheEnd, LabelsOfEveryIndexKind) {
    struct Case {
        const char* kind;
        Index index;
    };
    const Case cases[] = {
        {"range", Index::range(3)},
        {"one level", Index(Column::text({"a", "b", "c"}))},
        {"two levels", Index({Column::text({"a", "b", "c"}), Column::int64(std::vector<std::int64_t>{1, 2, 3})}, {"x", "y"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_FALSE(c.index.label(2).is_missing());
        // kHole has no special meaning here: label and level_value reject it like 3, while take
        // accepts it.
        for (const std::size_t row : {std::size_t{3}, kHole - 1, kHole}) {
            const std::string message = "index " + std::to_string(row) + " is out of bounds for size 3";
            EXPECT_EQ(index_error([&] { (void)c.index.label(row); }), message);
            EXPECT_EQ(index_error([&] { (void)c.index.level_value(0, row); }), message);
        }
    }
    EXPECT_EQ(Index::range(3).label(2), Value(2));
    // In an empty index even position 0 is past the end.
    EXPECT_EQ(index_error([] { (void)Index::range(0).label(0); }), "index 0 is out of bounds for size 0");
}

TEST(PositionsPastTheEnd, SeriesAtAColumnPositionPastTheLast) {
    const DataFrame df = DataFrame::from_map({{"A", {1, 2}}});
    EXPECT_EQ(df.series_at(0).name(), "A");
    // Position 1 is below the row count of 2 but equals the column count of 1, so a check against
    // the rows would let it through.
    for (const std::size_t pos : {std::size_t{1}, std::size_t{3}, kHole}) {
        const std::string message = "column position " + std::to_string(pos) + " is out of bounds";
        EXPECT_EQ(index_error([&] { (void)df.series_at(pos); }), message);
        EXPECT_EQ(index_error([&] { (void)df.column_at(pos); }), message);
    }
    EXPECT_EQ(index_error([] { (void)DataFrame().series_at(0); }), "column position 0 is out of bounds");
}

}  // namespace
}  // namespace halvane::frame
