#pragma once
// One column with its row index and an optional name.
//
// Building a result from numbers is allocation-free beyond the buffer the caller hands in:
//     Buffer<double> values(df.num_rows());               // not zero-filled: write every value
//     Series rsi(df.index(), std::move(values), "RSI");   // the index is shared, the values moved
// (a std::vector is copied into the storage) and reading a float64 column is a span over its
// storage: s.float64_data().

#include "halvane/frame/column.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halvane::frame {

class HALVANE_API Series {
public:
    /// An empty float64 series over an empty index.
    Series();
    /// ValueError when the index and the values differ in length.
    Series(Index index, Column values, Name name = std::nullopt);
    Series(Index index, const std::vector<double>& values, Name name = std::nullopt);
    template <BufferOf<double> B>
    Series(Index index, B&& values, Name name = std::nullopt)
        : Series(std::move(index), Column::float64(std::forward<B>(values)), std::move(name)) {}
    /// Over the position index.
    explicit Series(Column values, Name name = std::nullopt);
    explicit Series(const std::vector<double>& values, Name name = std::nullopt);
    /// Cells with an inferred type (see Column::from_values), over the position index; braces list
    /// the cells.
    [[nodiscard]] static Series from_values(std::initializer_list<Value> values, Name name = std::nullopt) {
        return Series(Column::from_values(values), std::move(name));
    }
    template <CellVector V>
    [[nodiscard]] static Series from_values(V&& values, Name name = std::nullopt) {
        return Series(Column::from_values(std::forward<V>(values)), std::move(name));
    }

    [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }
    [[nodiscard]] bool empty() const noexcept { return values_.size() == 0; }
    [[nodiscard]] Dtype dtype() const noexcept { return values_.dtype(); }

    [[nodiscard]] const Index& index() const noexcept { return index_; }
    [[nodiscard]] const Column& values() const noexcept { return values_; }
    [[nodiscard]] Column& values() noexcept { return values_; }
    [[nodiscard]] const Name& name() const noexcept { return name_; }
    void set_name(Name name) { name_ = std::move(name); }
    /// ValueError when the length differs.
    void set_index(Index index);

    [[nodiscard]] std::span<const double> float64_data() const { return values_.float64_data(); }
    [[nodiscard]] std::span<double> float64_data() { return values_.float64_data(); }

    /// The cell at a position; IndexError outside.
    [[nodiscard]] Value iat(std::size_t i) const;
    /// The cells whose label equals `label` (a one-level index), as a series; KeyError when none has
    /// it, naming the label and the labels there are (as DataFrame::loc).
    [[nodiscard]] Series loc(const Value& label) const;
    [[nodiscard]] Series iloc(std::span<const std::size_t> rows) const;
    /// The first / last n rows (fewer when the series is shorter); a negative n leaves out |n| rows
    /// at the other end.
    [[nodiscard]] Series head(std::ptrdiff_t n = 5) const;
    [[nodiscard]] Series tail(std::ptrdiff_t n = 5) const;
    [[nodiscard]] Series filter(std::span<const std::uint8_t> mask) const;

    /// Missing cells (None, NaN, NA, NaT) as 1.
    [[nodiscard]] std::vector<std::uint8_t> isna() const;
    /// Cells equal to one of `values` (by ==, so NaN matches nothing; missing cells never match).
    [[nodiscard]] std::vector<std::uint8_t> isin(const std::vector<Value>& values) const;
    /// The distinct cells in order of first appearance; missing cells count as one value.
    [[nodiscard]] std::vector<Value> unique() const;

    /// Same values, index and name.
    [[nodiscard]] bool equals(const Series& other) const;

private:
    Index index_;
    Column values_;
    Name name_;
};

/// An aligned text print: one line per row, the index on the left, then "Name: <name>, dtype: <dtype>".
HALVANE_API std::ostream& operator<<(std::ostream& os, const Series& s);

}  // namespace halvane::frame

/// fmt::format("{}", s): the text of the printer above (compiled in the library, as the cell
/// formatters of value.hpp are).
template <>
struct HALVANE_API fmt::formatter<halvane::frame::Series> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const halvane::frame::Series& s, fmt::format_context& ctx) const;
};
