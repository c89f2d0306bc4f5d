/*
 * Pairs an index with a column of values under a name and derives new series from them by label,
 * position or mask. The constructors that take an index check its length against the values, while
 * those without one number the rows through Index::range. Selections apply the same rows to index
 * and values, so each value keeps its label; loc only finds positions and leaves the rest to iloc.
 */
#include "halvane/frame/series.hpp"

#include "halvane/errors.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "frame/detail_column.hpp"
#include "frame/detail_keys.hpp"
#include "frame/detail_names.hpp"

namespace halvane::frame {

namespace {
void check_lengths(const Index& index, const Column& values) {
    if (index.size() != values.size())
        throw ValueError(fmt::format("Length of values ({}) does not match length of index ({})", values.size(),
                                     index.size()));
}
}  // namespace

Series::Series() : values_(Column::float64({})) {}

Series::Series(Index index, Column values, Name name)
    : index_(std::move(index)), values_(std::move(values)), name_(std::move(name)) {
    // Reads the members, because the parameters have already been moved from at this point.
    check_lengths(index_, values_);
}

Series::Series(Index index, const std::vector<double>& values, Name name)
    : Series(std::move(index), Column::float64(values), std::move(name)) {}

Series::Series(Column values, Name name)
    : index_(Index::range(values.size())), values_(std::move(values)), name_(std::move(name)) {}

Series::Series(const std::vector<double>& values, Name name) : Series(Column::float64(values), std::move(name)) {}

void Series::set_index(Index index) {
    // Checked before the assignment, so an index of the wrong length throws and leaves the series
    // as it was.
    check_lengths(index, values_);
    index_ = std::move(index);
}

Value Series::iat(std::size_t i) const {
    if (i >= size()) throw IndexError(fmt::format("index {} is out of bounds for size {}", i, size()));
    return values_.at(i);
}

// Scans the whole index, so a repeated label yields all its rows in their present order. A NaN
// label equals nothing under Value's ==, so looking one up ends in the KeyError.
Series Series::loc(const Value& label) const {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < index_.size(); ++i)
        if (index_.label(i) == label) rows.push_back(i);
    if (rows.empty()) throw KeyError(label.repr() + detail::available_labels(index_, false));
    return iloc(rows);
}

// Positions may repeat or come in any order; one that is too large throws before anything is
// taken.
Series Series::iloc(std::span<const std::size_t> rows) const {
    for (const auto r : rows)
        if (r >= size()) throw IndexError("positional indexers are out-of-bounds");
    return Series(index_.take(rows), values_.take(rows), name_);
}

Series Series::head(std::ptrdiff_t n) const {
    const std::size_t c = detail::kept_rows(n, size());
    return Series(index_.slice(0, c), values_.slice(0, c), name_);
}

Series Series::tail(std::ptrdiff_t n) const {
    const std::size_t c = detail::kept_rows(n, size());
    // c must not exceed size(), or this unsigned subtraction would wrap around.
    const std::size_t start = size() - c;
    return Series(index_.slice(start, c), values_.slice(start, c), name_);
}

Series Series::filter(std::span<const std::uint8_t> mask) const {
    return Series(index_.filter(mask), values_.filter(mask), name_);
}

std::vector<std::uint8_t> Series::isna() const {
    std::vector<std::uint8_t> out(size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = values_.is_missing(i);
    return out;
}

std::vector<std::uint8_t> Series::isin(const std::vector<Value>& values) const {
    std::vector<std::uint8_t> out(size(), 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A missing cell stays 0 even when values holds None, which == would otherwise match with
        // a None cell.
        if (values_.is_missing(i)) continue;
        const Value v = values_.at(i);
        for (const auto& w : values)
            if (v == w) {
                out[i] = 1;
                break;
            }
    }
    return out;
}

std::vector<Value> Series::unique() const {
    detail::RowKeys keys(std::span<const Column>(&values_, 1));
    // The set stores row numbers and compares them through keys, so no cell is copied until its
    // first occurrence is pushed to out. The + 1 keeps the bucket count above zero for an empty
    // series.
    std::unordered_set<std::size_t, detail::RowKeys::Hash, detail::RowKeys::Eq> seen(size() * 2 + 1, keys.hash(),
                                                                                      keys.eq());
    std::vector<Value> out;
    for (std::size_t i = 0; i < size(); ++i)
        if (seen.insert(i).second) out.push_back(values_.at(i));
    return out;
}

bool Series::equals(const Series& other) const {
    return name_ == other.name_ && values_.equals(other.values_) && index_.equals(other.index_);
}

}  // namespace halvane::frame
