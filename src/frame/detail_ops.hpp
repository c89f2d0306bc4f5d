#pragma once
// Shared pieces of the table operations: float64 views of numeric columns, and row-label matching
// between two indexes (hashing and equality that agree across column types, so an int64 label 3
// meets a float64 label 3.0 and a text label meets the same text in an object column).

#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/frame/series.hpp"

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::frame::detail {

inline constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();

/// The cells of a numeric column as doubles: float64 storage is used in place; int64, "Int64" (NA as
/// NaN), truth values (0/1) and objects holding only numbers are copied. TypeError "<what> needs
/// numbers: <subject> holds <dtype>" for texts, date-times and other objects.
class NumericView {
public:
    NumericView(const Column& c, std::string_view what, std::string_view subject);
    NumericView(const Series& s, std::string_view what);
    /// A column of a table, named "column '<label>'" in the error.
    NumericView(const DataFrame& df, std::size_t column, std::string_view what);
    std::span<const double> span() const noexcept { return span_; }
    std::size_t size() const noexcept { return span_.size(); }

private:
    std::vector<double> owned_;
    std::span<const double> span_;
};

/// "series 'CLOSE'" or "series" for an unnamed one.
std::string subject_of(const Series& s);

/// kernel(values, out) over the series' numbers: a float64 series over its index, with its name.
template <class Kernel>
Series map_numbers(const Series& s, std::string_view what, Kernel kernel) {
    const NumericView v(s, what);
    Buffer<double> out(v.size());  // every kernel writes every row
    kernel(v.span(), std::span<double>(out));
    return Series(s.index(), std::move(out), s.name());
}

/// True when both indexes hold the same labels in the same order (names not compared).
bool same_labels(const Index& a, const Index& b);

/// Hash and equality of row labels across indexes.
std::size_t label_hash(const Index& ix, std::size_t row);
bool label_equal(const Index& a, std::size_t i, const Index& b, std::size_t j);

/// Open-addressing table of the rows of one index by label. insert() reports a repeated label.
class LabelTable {
public:
    explicit LabelTable(const Index& ix);
    /// The row of `ix` holding the label of row `row` of `other`, or kNoRow.
    std::size_t find(const Index& other, std::size_t row) const;
    /// True when some label of the index occurs twice.
    bool has_repeats() const noexcept { return repeats_; }

private:
    const Index& ix_;
    std::vector<std::size_t> slots_;
    std::size_t mask_ = 0;
    bool repeats_ = false;
};

/// ValueError when the table saw a repeated label.
void require_unique(const LabelTable& t);
/// Ascending order of the rows of `ix` (missing labels last); the order as it stands when the labels
/// do not compare.
std::vector<std::size_t> label_order(const Index& ix);

/// How two indexes are combined.
enum class JoinKind { Inner, Left, Outer };

/// The rows of each side for every row of the joined index (kNoRow where that side lacks the label).
struct Joined {
    Index index;
    std::vector<std::size_t> left, right;
    bool identity = false;  // both sides already have the joined index; left/right stay empty
};

/// Inner: the labels of both, in the order of `a`. Left: the labels of `a`. Outer: the labels of
/// either, ascending (first-appearance order when the labels do not compare). Equal label sequences
/// join position by position. ValueError when a side that needs looking up repeats a label.
Joined join_indexes(const Index& a, const Index& b, JoinKind kind);

/// The index name both share, or none.
Index with_common_names(Index ix, const Index& a, const Index& b);

}  // namespace halvane::frame::detail
