#pragma once
// What the analysis modules read of a table: numeric columns as contiguous doubles, the returns of
// the price column, the column checks and the argument checks, and the alignment of two return
// series on their row labels.

#include "analysis/detail_numeric.hpp"
#include "halvane/analysis/stats.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/frame/series.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::analysis::detail {

/// Applies `fn` to every table of `tables`, in order, keeping the keys: the body of every map overload.
template <class Fn>
auto for_each_table(const FrameMap& tables, const Fn& fn) -> SymbolMap<decltype(fn(tables.front().second))> {
    SymbolMap<decltype(fn(tables.front().second))> out;
    out.reserve(tables.size());
    for (const auto& [symbol, table] : tables) out.emplace_back(symbol, fn(table));
    return out;
}

/// A column's values as doubles: a view of a float64 column, or a converted copy of an integer,
/// nullable-integer, truth-value or all-number object column. TypeError for texts and timestamps.
class NumericColumn {
public:
    NumericColumn(const frame::DataFrame& df, std::string_view label);
    NumericColumn(const NumericColumn&) = delete;
    NumericColumn& operator=(const NumericColumn&) = delete;
    NumericColumn(NumericColumn&&) = default;

    Values values() const noexcept { return view_; }
    std::size_t size() const noexcept { return view_.size(); }
    double operator[](std::size_t i) const noexcept { return view_[i]; }

private:
    std::vector<double> owned_;
    Values view_;
};

/// The returns of a table's price column (stats::returns), as plain values, and the table rows whose
/// labels they carry: rows[i], or first_row + i when no return was dropped (rows empty). The labels
/// themselves stay in the table until a result needs them.
struct ReturnValues {
    frame::Buffer<double> values;
    std::string name;
    std::size_t first_row = 0;
    std::vector<std::size_t> rows;
    std::size_t row(std::size_t i) const noexcept { return rows.empty() ? first_row + i : rows[i]; }
};
ReturnValues table_returns(const frame::DataFrame& df, const ColumnName& column);
/// The labels of the returns' rows in `df` (the table's own index when they are all its rows).
frame::Index return_labels(const frame::DataFrame& df, const ReturnValues& r);
/// The returns as stats::returns gives them: over their labels, named like the price column.
frame::Series to_series(const frame::DataFrame& df, ReturnValues&& r);

/// ValueError "Columns [...] not found in DataFrame. Available columns: [...]" listing the required
/// labels that the table lacks, in the order given (a label given twice and missing is listed twice).
void require_columns(const frame::DataFrame& df, std::initializer_list<std::string_view> required);

/// ValueError "<name> must be at least 1, got <value>" for a window below 1.
std::size_t require_window(int value, std::string_view name);

/// Two return series side by side on the row labels both have, in the order of the first.
struct AlignedPair {
    frame::Buffer<double> first;
    frame::Buffer<double> second;
    std::size_t size() const noexcept { return first.size(); }
};
/// `a` holds the returns of a table indexed by `ia`, `b` those of one indexed by `ib`.
AlignedPair align(const frame::Index& ia, const ReturnValues& a, const frame::Index& ib, const ReturnValues& b);
/// The returns of two tables, the first table's computed first, aligned as above.
AlignedPair aligned_returns(const frame::DataFrame& first, const frame::DataFrame& second, const ColumnName& column);

/// Sample covariance of the two sides over the sample variance of the second (stats::beta of two
/// aligned return series); NaN below two rows, when a value is missing, or when the second side does
/// not vary.
double beta_of(const AlignedPair& stock_market);

}  // namespace halvane::analysis::detail
