#pragma once
// Grouped aggregates of a table and counts of distinct values.
//
//     auto g = groupby(board, "SECTOR");
//     DataFrame per_sector = g.agg({{"%CHANGE", Agg::Mean}, {"VOLUME", Agg::Sum}});
//
// Defaults:
// - Rows whose key (any key column, with several) is missing belong to no group.
// - Groups come out in ascending order of the key (lexicographic over several keys); the result is
//   indexed by the key column(s), named after them.
// - count: non-missing cells (int64); sum: missing cells skipped, 0 for a group with none ("Int64"
//   for "Int64" columns, int64 for other integer and truth-value columns, float64 otherwise); mean: over the non-missing cells, NaN for
//   none (float64; truth values give the share of true); first: the first non-missing cell (missing
//   when there is none), keeping the column's type; size: rows per group.
// - count, sum, mean and first cover every column but the keys; sum and mean need numeric or
//   truth-value columns (TypeError naming another).
// - A grouping built from a named table refers to it (keep it alive while using the grouping); built
//   from a temporary it keeps its own copy.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace halvane::frame {

enum class Agg { Count, Sum, Mean, First, Size };

/// One result column: `how` applied to `column`, labelled `name` (the column's label when empty).
struct HALVANE_API NamedAgg {
    std::string column;
    Agg how;
    std::string name = {};
};

class HALVANE_API GroupBy {
public:
    /// KeyError for an absent key column, ValueError for a repeated one or for no keys.
    GroupBy(const DataFrame& df, const Labels& keys);
    GroupBy(DataFrame&& df, const Labels& keys);

    [[nodiscard]] std::size_t ngroups() const noexcept { return offsets_.size() - 1; }
    /// The groups' keys, in group order: the index of every result.
    [[nodiscard]] const Index& keys() const noexcept { return keys_; }
    /// Row positions of group `g` in the table, in table order.
    [[nodiscard]] std::span<const std::size_t> rows(std::size_t g) const;

    [[nodiscard]] DataFrame count() const;
    [[nodiscard]] DataFrame sum() const;
    [[nodiscard]] DataFrame mean() const;
    [[nodiscard]] DataFrame first() const;
    [[nodiscard]] Series size() const;
    /// Result columns in the order given; a column may appear more than once.
    [[nodiscard]] DataFrame agg(const std::vector<NamedAgg>& spec) const;

private:
    void build(const Labels& keys);
    Column aggregate(std::size_t column, Agg how) const;
    std::vector<std::size_t> value_columns() const;

    std::shared_ptr<const DataFrame> df_;
    std::vector<std::size_t> key_columns_;
    Index keys_;
    std::vector<std::size_t> group_of_;  // per row: group, or npos for a missing key
    std::vector<std::size_t> offsets_;   // rows of group g: order_->rows[offsets_[g] .. offsets_[g + 1])
    struct Order;
    std::shared_ptr<Order> order_;
};

HALVANE_API [[nodiscard]] GroupBy groupby(const DataFrame& df, const Labels& keys);
HALVANE_API [[nodiscard]] GroupBy groupby(DataFrame&& df, const Labels& keys);

/// Rows per distinct value, largest count first (ties in order of first appearance), missing values
/// left out: an int64 series named "count" indexed by the values (the index named after the series).
HALVANE_API [[nodiscard]] Series value_counts(const Series& s);

}  // namespace halvane::frame
