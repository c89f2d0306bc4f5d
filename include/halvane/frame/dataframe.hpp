#pragma once
// A table: ordered columns with text labels over a row Index, plus an attrs map of free-form metadata.
//
// - Duplicate labels are representable: construction, rename and concatenation may produce them, and
//   the steps that need one column (column(), operator[], set() on a repeated label, the JSON layouts
//   that key by label) fail on them with ValueError.
// - empty() is true when there are no rows or no columns; num_rows() and num_columns() count apart.
// - Tables are values: copying one copies its columns and its attrs (the row index is immutable and
//   shared); moving is cheap. copy() spells the deep copy out.
// - Operations that derive a table (select, set_index, head, loc, ...) return a new table and leave
//   this one unchanged; set/insert/drop/rename change this table in place.

#include "halvane/frame/column.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::frame {

/// Ordered label -> column pairs, as from_columns takes them.
using ColumnList = std::vector<std::pair<std::string, Column>>;
/// Ordered label -> cells pairs, as from_map takes them.
using ValueColumns = std::vector<std::pair<std::string, std::vector<Value>>>;

/// One column label or several: set_index("SYMBOL"), set_index({"SYMBOL", "TAB", "METRIC"}),
/// drop(labels_vector).
class HALVANE_API Labels {
public:
    Labels(const char* one) : v_{std::string(one)} {}
    Labels(std::string_view one) : v_{std::string(one)} {}
    Labels(const std::string& one) : v_{one} {}
    Labels(std::initializer_list<std::string_view> many) {
        for (const auto l : many) v_.emplace_back(l);
    }
    Labels(std::vector<std::string> many) : v_(std::move(many)) {}
    [[nodiscard]] const std::vector<std::string>& list() const noexcept { return v_; }

private:
    std::vector<std::string> v_;
};

class HALVANE_API DataFrame {
public:
    /// The empty table: no rows, no columns, an unnamed position index.
    DataFrame();
    DataFrame(const DataFrame& other);
    DataFrame& operator=(const DataFrame& other);
    DataFrame(DataFrame&&) noexcept = default;
    DataFrame& operator=(DataFrame&&) noexcept = default;
    ~DataFrame() = default;

    // ---- construction ----
    /// One row per record, in order; columns in order of first appearance across the records; a record
    /// that lacks a field gives a missing cell (None). Column types are inferred per column.
    [[nodiscard]] static DataFrame from_records(const std::vector<Value::Map>& records);
    /// One row per list; a row shorter than `names` is padded with None; a longer one is ValueError.
    [[nodiscard]] static DataFrame from_rows(const std::vector<std::vector<Value>>& rows,
                                             const std::vector<std::string>& names);
    /// Columns of cells; unequal lengths are ValueError ("All arrays must be of the same length").
    [[nodiscard]] static DataFrame from_map(const ValueColumns& columns);
    /// Typed columns over `index` (the position index by default); lengths must agree (ValueError).
    [[nodiscard]] static DataFrame from_columns(ColumnList columns, Index index = Index());
    /// One row from a record.
    [[nodiscard]] static DataFrame from_row(const Value::Map& record);
    /// From a JSON value: an array of objects (records), an array of arrays (rows, columns labelled
    /// "0", "1", ...), an empty array (the empty table), an object of arrays (columns), an object of
    /// objects (columns of label -> cell, the row index the union of the inner keys). An object of
    /// scalars is ValueError ("If using all scalar values, you must pass an index"); any other value
    /// is TypeError.
    [[nodiscard]] static DataFrame from_json(const Json& json);
    /// The same shapes given as a cell (a List of Maps, a List of Lists, a Map of Lists or Maps).
    [[nodiscard]] static DataFrame from_value(const Value& value);

    // ---- shape ----
    [[nodiscard]] std::size_t num_rows() const noexcept { return index_.size(); }
    [[nodiscard]] std::size_t num_columns() const noexcept { return labels_.size(); }
    /// No rows or no columns.
    [[nodiscard]] bool empty() const noexcept { return num_rows() == 0 || num_columns() == 0; }

    // ---- columns ----
    [[nodiscard]] const std::vector<std::string>& columns() const noexcept { return labels_; }
    [[nodiscard]] bool contains(std::string_view label) const noexcept;
    /// How many columns carry `label`.
    [[nodiscard]] std::size_t count(std::string_view label) const noexcept;
    /// Position of the one column `label`; ValueError when repeated, KeyError when absent, naming the
    /// label and the columns there are: "'Close'. Available columns: ['CLOSE', 'VOLUME', 'OPEN']" (the
    /// first 40 labels, each cut after 60 characters, then "..." and the count). Every KeyError of a
    /// column lookup below ends with the same list.
    [[nodiscard]] std::size_t position(std::string_view label) const;
    /// The one column `label` (errors as position()).
    [[nodiscard]] const Column& column(std::string_view label) const;
    [[nodiscard]] Column& column(std::string_view label);
    /// The column at a position; IndexError past the last one ("column position 3 is out of bounds"),
    /// here and in series_at.
    [[nodiscard]] const Column& column_at(std::size_t pos) const;
    [[nodiscard]] Column& column_at(std::size_t pos);
    /// A float64 column's storage, contiguous; TypeError when the column holds another type.
    [[nodiscard]] std::span<const double> float64(std::string_view label) const { return column(label).float64_data(); }
    /// The column as a Series over this table's index (a copy of the cells, the index shared).
    [[nodiscard]] Series operator[](std::string_view label) const;
    [[nodiscard]] Series series_at(std::size_t pos) const;
    /// Every column carrying `label`, as a table (several with duplicates); KeyError when none.
    [[nodiscard]] DataFrame get(std::string_view label) const;
    /// The columns named, in the order given (a repeated label brings all its columns); KeyError
    /// "['X', 'Y'] not in index. Available columns: [...]" naming every absent label.
    [[nodiscard]] DataFrame select(const Labels& labels) const;

    /// Adds the column at the end, or overwrites the one column of that label in its place. ValueError
    /// for a length other than num_rows() (any length when the table has no columns and the position
    /// index: the table takes it) and for a repeated label.
    void set(std::string_view label, Column values);
    /// A series is aligned on this table's index: equal indexes take the cells as they stand;
    /// otherwise each row takes the cell of its label (missing when the series lacks it; ValueError
    /// when the series repeats a label).
    void set(std::string_view label, const Series& values);
    void set(std::string_view label, std::vector<double> values) { set(label, Column::float64(std::move(values))); }
    /// Broadcasts one cell to every row.
    void set(std::string_view label, const Value& scalar);
    /// Inserts at `pos` (0 = first); ValueError "cannot insert X, already exists" when the label is
    /// there, or when `pos` is beyond the end.
    void insert(std::size_t pos, std::string_view label, Column values);
    void insert(std::size_t pos, std::string_view label, const Value& scalar);
    /// Removes every column of each label; KeyError "['X'] not found in axis. Available columns: [...]"
    /// for absent ones.
    void drop(const Labels& labels);
    /// Renames by map (unmapped labels stay; columns are never merged, so two labels renamed alike give
    /// two columns of that label) or by a function over labels.
    void rename(const std::vector<std::pair<std::string, std::string>>& mapping);
    void rename(const std::function<std::string(const std::string&)>& fn);
    /// Replaces every label; ValueError when the count differs.
    void set_columns(std::vector<std::string> labels);

    // ---- index ----
    [[nodiscard]] const Index& index() const noexcept { return index_; }
    /// Replaces the row index; ValueError when the length differs (unless the table has no columns).
    void set_row_index(Index index);
    /// The column(s) become the row index and leave the columns; the old index is dropped, or kept as
    /// the outer levels with `append`. KeyError "None of ['X'] are in the columns. Available columns:
    /// [...]" for an absent label, ValueError for a repeated one.
    [[nodiscard]] DataFrame set_index(const Labels& labels, bool append = false) const;
    /// The index levels come back as leading columns, in level order, under their names ("index" for
    /// an unnamed one-level index, or "level_0" when "index" is taken; "level_<i>" for unnamed levels of
    /// a multi-level index); the new index is the position index. With `drop` the levels are discarded.
    /// ValueError when a level's column label already exists.
    [[nodiscard]] DataFrame reset_index(bool drop = false) const;
    /// Swaps two levels (the last two by default; negative positions count from the end).
    [[nodiscard]] DataFrame swaplevel(int i = -2, int j = -1) const;
    /// Level names (one per level; ValueError when the count differs).
    [[nodiscard]] DataFrame set_index_names(std::vector<Name> names) const;

    // ---- rows ----
    /// All rows whose label equals `label` (for a multi-level index, rows whose first level equals it,
    /// with that level dropped). KeyError when no row has it, naming the label and the index's distinct
    /// labels (the first level's for a multi-level index) in order of first appearance: "'ABX'.
    /// Available labels: ['ABC', 'XYZ']"; the first 40 of those in the first 10,000 rows, "..." when
    /// there may be more.
    [[nodiscard]] DataFrame loc(const Value& label) const;
    /// Rows of the labels given, in that order, every row of a repeated label; KeyError naming the
    /// labels that no row has and the labels there are ("['ABX'] not in index. Available labels: [...]").
    [[nodiscard]] DataFrame loc(const std::vector<Value>& labels) const;
    /// Rows whose mask byte is non-zero; ValueError when the mask length differs.
    [[nodiscard]] DataFrame filter(std::span<const std::uint8_t> mask) const;
    /// Rows at positions (IndexError outside the table).
    [[nodiscard]] DataFrame iloc(std::span<const std::size_t> rows) const;
    /// One row as a record of label -> cell (duplicate labels repeat).
    [[nodiscard]] Value::Map row(std::size_t pos) const;
    /// First / last n rows (fewer when the table is shorter); a negative n leaves out |n| rows at the
    /// other end. Default 5.
    [[nodiscard]] DataFrame head(std::ptrdiff_t n = 5) const;
    [[nodiscard]] DataFrame tail(std::ptrdiff_t n = 5) const;
    /// Rows in order of their labels, ascending by default; a stable sort; missing labels last in
    /// either direction; multi-level labels lexicographically over the levels.
    [[nodiscard]] DataFrame sort_index(bool ascending = true) const;
    /// Rows whose cell in column `label` equals `value` (== semantics: NaN never equals).
    [[nodiscard]] DataFrame where_equal(std::string_view label, const Value& value) const;

    // ---- metadata ----
    /// Free-form metadata travelling with the table (a JSON object, empty by default).
    [[nodiscard]] Json& attrs() noexcept { return *attrs_; }
    [[nodiscard]] const Json& attrs() const noexcept { return *attrs_; }
    /// The attrs map object itself, for holders that keep it beside the table.
    [[nodiscard]] std::shared_ptr<Json> attrs_handle() const noexcept { return attrs_; }

    /// A deep copy: columns and attrs copied; changing either table leaves the other as it was.
    [[nodiscard]] DataFrame copy() const { return DataFrame(*this); }

    /// Same labels, columns (type and cells) and index.
    [[nodiscard]] bool equals(const DataFrame& other) const;

    // ---- writers (see frame/json.hpp and frame/csv.hpp for the layouts and defaults) ----
    /// frame::to_json(*this, orient) with the default options.
    [[nodiscard]] Json to_json(std::string_view orient = "records") const;
    /// frame::to_csv(*this, path) with the default options.
    void to_csv(const std::string& path) const;

private:
    void fit_length(std::size_t n);

    std::vector<std::string> labels_;
    std::vector<Column> cols_;
    Index index_;
    std::shared_ptr<Json> attrs_;
};

/// A readable, aligned text print: the column labels on top, the index on the left (its level names on
/// a line of their own when named). Floats with the decimals the column needs (at most 6), missing
/// numbers as NaN, "Int64" missing as <NA>, NaT, None. Tables over 60 rows show the first and last 5
/// rows around "..." and end with "[<rows> rows x <columns> columns]". A table without rows or columns
/// prints "Empty DataFrame", its columns and its index.
HALVANE_API std::ostream& operator<<(std::ostream& os, const DataFrame& df);

/// The text form of a list of labels for messages: ['A', 'B'].
HALVANE_API [[nodiscard]] std::string labels_repr(const std::vector<std::string>& labels);

}  // namespace halvane::frame

/// fmt::format("{}", df): the text of the printer above (compiled in the library, as the cell
/// formatters of value.hpp are).
template <>
struct HALVANE_API fmt::formatter<halvane::frame::DataFrame> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const halvane::frame::DataFrame& df, fmt::format_context& ctx) const;
};
