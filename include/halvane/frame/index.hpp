#pragma once
// The row index of a table: one or more levels, each a typed column with an optional name. Labels may
// repeat. The default index is the position index 0..n-1, which stores nothing.
//
// An Index is immutable and shares its storage: copying one is a reference-count increment, so a
// Series built from a table's index costs no copy of the labels. Operations return new indexes.

#include "halvane/frame/column.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halvane::frame {

using Name = std::optional<std::string>;

namespace detail {
struct IndexData;
}

class HALVANE_API Index {
public:
    /// The empty position index.
    Index();
    /// The position index 0..n-1.
    [[nodiscard]] static Index range(std::size_t n, Name name = std::nullopt);
    /// A one-level index over the cells of `level`.
    explicit Index(Column level, Name name = std::nullopt);
    /// A multi-level index; every level has the same length. ValueError otherwise.
    Index(std::vector<Column> levels, std::vector<Name> names);
    /// A one-level index inferred from cells (braces list the cells, as for Column::from_values).
    [[nodiscard]] static Index from_values(std::initializer_list<Value> labels, Name name = std::nullopt) {
        return Index(Column::from_values(labels), std::move(name));
    }
    template <CellVector V>
    [[nodiscard]] static Index from_values(V&& labels, Name name = std::nullopt) {
        return Index(Column::from_values(std::forward<V>(labels)), std::move(name));
    }

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] std::size_t nlevels() const noexcept;
    /// True for the default position index (named or not).
    [[nodiscard]] bool is_range() const noexcept;
    /// A one-level index whose level holds timestamps ("is the index a date-time index").
    [[nodiscard]] bool is_datetime() const noexcept;

    [[nodiscard]] const std::vector<Name>& names() const noexcept;
    /// The name of a one-level index (of the first level otherwise).
    [[nodiscard]] const Name& name() const noexcept;
    /// The level's cells; for the position index a materialised int64 column (built once, shared).
    [[nodiscard]] const Column& level(std::size_t i = 0) const;
    /// The position of the level named `name`; KeyError when none has it ("Level X not found.
    /// Available levels: ['SYMBOL', None]").
    [[nodiscard]] std::size_t level_number(std::string_view name) const;

    /// The label of a row: the cell of a one-level index, the list of level cells otherwise. A row
    /// past the end is IndexError ("index 3 is out of bounds for size 3"), here and in level_value.
    [[nodiscard]] Value label(std::size_t row) const;
    [[nodiscard]] Value level_value(std::size_t level, std::size_t row) const;

    [[nodiscard]] Index with_names(std::vector<Name> names) const;  // ValueError when the count differs
    [[nodiscard]] Index with_name(Name name) const;                 // one-level indexes only
    /// The labels at `rows`, as Column::take takes cells (IndexError for a row past the end).
    [[nodiscard]] Index take(std::span<const std::size_t> rows) const;
    [[nodiscard]] Index slice(std::size_t start, std::size_t count) const;
    [[nodiscard]] Index filter(std::span<const std::uint8_t> mask) const;
    /// The levels in a new order given by level positions.
    [[nodiscard]] Index reorder_levels(std::span<const std::size_t> order) const;
    /// The index without level `i` (a one-level index left over stays one level).
    [[nodiscard]] Index drop_level(std::size_t i) const;
    /// Rows of this index followed by those of the others, levels matched by position (ValueError when
    /// the level counts differ). Position indexes concatenate as their labels (0..n-1 each).
    [[nodiscard]] static Index concat(std::span<const Index* const> parts);

    /// Which rows repeat a label seen elsewhere: with Keep::First every occurrence after the first is
    /// marked, with Keep::Last every occurrence before the last, with Keep::None every repeated label.
    /// Missing labels count as equal to each other. Multi-level labels compare as tuples.
    enum class Keep { First, Last, None };
    [[nodiscard]] std::vector<std::uint8_t> duplicated(Keep keep = Keep::First) const;
    /// Labels equal to one of `values` (one-level indexes; missing labels never match).
    [[nodiscard]] std::vector<std::uint8_t> isin(const std::vector<Value>& values) const;
    /// True when no label repeats.
    [[nodiscard]] bool is_unique() const;

    /// Greatest and least label of a one-level index, missing labels skipped; None when there is none.
    [[nodiscard]] Value max() const;
    [[nodiscard]] Value min() const;

    /// Same labels (cell for cell, NaN equal to NaN), same names.
    [[nodiscard]] bool equals(const Index& other) const;

private:
    explicit Index(std::shared_ptr<const detail::IndexData> d) : d_(std::move(d)) {}
    std::shared_ptr<const detail::IndexData> d_;
};

/// The index as the common data-frame library prints one: the position index as
/// "RangeIndex(start=0, stop=3, step=1)"; a one-level index as "Index(['ABC', 'XYZ'], dtype='object',
/// name='SYMBOL')" (date-times as "DatetimeIndex(['2025-01-02', ...], dtype='datetime64[ns]',
/// freq=None)", dates alone when the level is naive and at midnight); a multi-level one with a label
/// per line, each level right-aligned:
///     MultiIndex([('ABC', 1),
///                 ('XY',  2)],
///                names=['SYMBOL', 'N'])
/// Labels wrap at 80 characters; past 100 labels the first and last ten stand around "..." and
/// "length=<n>" follows. Also fmt::format("{}", index).
HALVANE_API std::ostream& operator<<(std::ostream& os, const Index& index);

/// Order of two cells for sorting: numbers by value, texts by code points, timestamps by instant,
/// truth values as numbers; -1, 0 or 1. Missing cells compare equal to each other; callers place them.
HALVANE_API [[nodiscard]] int compare_cells(const Value& a, const Value& b);

}  // namespace halvane::frame

/// fmt::format("{}", index): the text of the printer above (compiled in the library, as the cell
/// formatters of value.hpp are).
template <>
struct HALVANE_API fmt::formatter<halvane::frame::Index> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const halvane::frame::Index& index, fmt::format_context& ctx) const;
};
