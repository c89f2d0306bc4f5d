/*
 * Implements a table as two parallel vectors, labels_ and cols_, beside one row index and a JSON
 * attrs object. Nested input enters through from_value, which judges its shape and passes it to
 * from_records, from_rows or from_map. Selecting rows mostly comes down to a list of positions
 * handed to iloc, while selecting columns matches labels. Code that changes a table must keep
 * labels_ and cols_ in step and the columns as long as the index, which fit_length checks for new
 * columns. Labels may repeat, so code that needs exactly one column goes through position, which
 * refuses duplicates.
 */
#include "halvane/frame/dataframe.hpp"

#include "frame/detail_column.hpp"
#include "frame/detail_keys.hpp"
#include "frame/detail_names.hpp"
#include "frame/detail_sort.hpp"
#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace halvane::frame {

namespace {

// Fills the cells of keys that a record or an inner map does not have.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Marks "no position": position uses it for a label not yet found, and set for a row whose label
// the series lacks.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Rows start .. start + count as a new table (labels and attrs kept).
DataFrame row_range(const DataFrame& df, std::size_t start, std::size_t count) {
    ColumnList cols;
    cols.reserve(df.num_columns());
    for (std::size_t i = 0; i < df.num_columns(); ++i)
        cols.emplace_back(df.columns()[i], df.column_at(i).slice(start, count));
    DataFrame out = DataFrame::from_columns(std::move(cols), df.index().slice(start, count));
    // from_columns starts with an empty attrs object, so the source's attrs have to be carried
    // over here.
    out.attrs() = df.attrs();
    return out;
}

}  // namespace

std::string labels_repr(const std::vector<std::string>& labels) { return util::repr_list(labels); }

namespace {

// KeyError naming the labels the table has no column for, through `message` ("{}" for the list).
void require_columns(const DataFrame& df, const std::vector<std::string>& labels,
                     fmt::format_string<std::string> message) {
    // Absent labels are all gathered before throwing, so one error names the full list. Callers
    // run this check before they change or build anything.
    std::vector<std::string> absent;
    for (const auto& l : labels)
        if (!df.contains(l)) absent.push_back(l);
    if (!absent.empty())
        throw KeyError(fmt::format(message, labels_repr(absent)) + detail::available_names("columns", df.columns()));
}

}  // namespace

// ---- construction ----

DataFrame::DataFrame() : attrs_(std::make_shared<Json>(Json::object())) {}

// attrs_ is a shared pointer, so the copy makes a new Json object; copying the pointer would let a
// change to one table's attrs show in the other.
DataFrame::DataFrame(const DataFrame& other)
    : labels_(other.labels_),
      cols_(other.cols_),
      index_(other.index_),
      attrs_(std::make_shared<Json>(*other.attrs_)) {}

DataFrame& DataFrame::operator=(const DataFrame& other) {
    if (this != &other) {
        // The copy is made in full before this table changes, so a failed allocation leaves it as
        // it was.
        DataFrame tmp(other);
        *this = std::move(tmp);
    }
    return *this;
}

// Works in two passes: the first fixes the columns in order of first appearance, the second fills
// the cells. Records {a: 1} and {b: 2, a: 3} give a = [1, 3] and b = [NaN, 2].
DataFrame DataFrame::from_records(const std::vector<Value::Map>& records) {
    std::vector<std::string> labels;
    std::unordered_map<std::string, std::size_t> pos;
    // emplace succeeds for a new key alone, and the position stored is the slot the label is about
    // to take, so pos and labels agree.
    for (const auto& r : records)
        for (const auto& [k, v] : r)
            if (pos.emplace(k, labels.size()).second) labels.push_back(k);
    const std::size_t n = records.size();
    std::vector<std::vector<Value>> cells(labels.size(), std::vector<Value>(n, Value(kNaN)));
    // The first pass entered all keys, so pos[k] finds an entry and never adds one. If a record
    // repeats a key, its last value stays.
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& [k, v] : records[i]) cells[pos[k]][i] = v;
    DataFrame df;
    // The index carries the row count by itself, so records without any keys still count as rows.
    df.index_ = Index::range(n);
    df.labels_ = std::move(labels);
    df.cols_.reserve(cells.size());
    for (auto& c : cells) df.cols_.push_back(Column::from_values(std::move(c)));
    return df;
}

// A row shorter than names leaves its remaining cells as default Values, not the NaN that
// from_records uses; a longer row throws.
DataFrame DataFrame::from_rows(const std::vector<std::vector<Value>>& rows, const std::vector<std::string>& names) {
    const std::size_t n = rows.size();
    std::vector<std::vector<Value>> cells(names.size(), std::vector<Value>(n));
    for (std::size_t i = 0; i < n; ++i) {
        if (rows[i].size() > names.size())
            throw ValueError(fmt::format("{} columns passed, passed data had {} columns", names.size(), rows[i].size()));
        for (std::size_t k = 0; k < rows[i].size(); ++k) cells[k][i] = rows[i][k];
    }
    DataFrame df;
    df.index_ = Index::range(n);
    df.labels_ = names;
    df.cols_.reserve(cells.size());
    for (auto& c : cells) df.cols_.push_back(Column::from_values(std::move(c)));
    return df;
}

DataFrame DataFrame::from_map(const ValueColumns& columns) {
    ColumnList list;
    list.reserve(columns.size());
    for (const auto& [label, cells] : columns) list.emplace_back(label, Column::from_values(cells));
    // Lengths are compared here first, so unequal arrays get a message about arrays and not the
    // one about the index in from_columns.
    if (!list.empty()) {
        const std::size_t n = list[0].second.size();
        for (const auto& [label, col] : list)
            if (col.size() != n) throw ValueError("All arrays must be of the same length");
    }
    return from_columns(std::move(list));
}

DataFrame DataFrame::from_columns(ColumnList columns, Index index) {
    DataFrame df;
    std::size_t n = index.size();
    // An empty position index stands for "no index given": the length then comes from the first
    // column and the name is kept. With columns of three rows it becomes a range of 3. An empty
    // index of another kind is not adopted, so it accepts empty columns alone.
    const bool adopt = index.is_range() && index.size() == 0;
    if (adopt && !columns.empty()) n = columns[0].second.size();
    // All lengths are checked before the columns are moved from.
    for (const auto& [label, col] : columns)
        if (col.size() != n)
            throw ValueError(fmt::format("Length of values ({}) does not match length of index ({})", col.size(), n));
    df.index_ = adopt ? Index::range(n, index.name()) : std::move(index);
    df.labels_.reserve(columns.size());
    df.cols_.reserve(columns.size());
    for (auto& [label, col] : columns) {
        df.labels_.push_back(std::move(label));
        df.cols_.push_back(std::move(col));
    }
    return df;
}

DataFrame DataFrame::from_row(const Value::Map& record) { return from_records({record}); }

// Chooses a layout from the shape of the value: a list of maps gives records, a list of lists
// gives rows, any other list a single column. A map gives columns, from inner maps or from arrays.
// An empty list or map gives an empty table.
DataFrame DataFrame::from_value(const Value& value) {
    if (value.is_list()) {
        const auto& items = value.as_list();
        if (items.empty()) return DataFrame();
        // Both flags need all items to agree, so a list mixing maps with lists or scalars falls
        // through to the single column.
        bool all_maps = true, all_lists = true;
        for (const auto& it : items) {
            all_maps = all_maps && it.is_map();
            all_lists = all_lists && it.is_list();
        }
        if (all_maps) {
            std::vector<Value::Map> records;
            records.reserve(items.size());
            for (const auto& it : items) records.push_back(it.as_map());
            return from_records(records);
        }
        if (all_lists) {
            // The widest inner list sets the column count, so from_rows cannot meet a row that is
            // too long. [[1], [2, 3]] gives columns "0" and "1", with the first row padded.
            std::size_t width = 0;
            for (const auto& it : items) width = std::max(width, it.as_list().size());
            std::vector<std::string> names;
            for (std::size_t k = 0; k < width; ++k) names.push_back(std::to_string(k));
            std::vector<std::vector<Value>> rows;
            rows.reserve(items.size());
            for (const auto& it : items) rows.push_back(it.as_list());
            return from_rows(rows, names);
        }
        // A list of scalars: one column labelled "0".
        return from_map({{"0", items}});
    }
    if (value.is_map()) {
        const auto& m = value.as_map();
        if (m.empty()) return DataFrame();
        bool any_array = false, all_maps = true;
        for (const auto& [k, v] : m) {
            any_array = any_array || v.is_list();
            all_maps = all_maps && v.is_map();
        }
        if (all_maps) {
            // Outer keys are columns; inner keys the row labels, in order of first appearance.
            std::vector<std::string> row_labels;
            // Maps each row label to its slot in row_labels. {a: {x: 1}, b: {y: 2}} gives rows x
            // and y, with a = [1, NaN] and b = [NaN, 2].
            std::unordered_map<std::string, std::size_t> row_pos;
            for (const auto& [k, v] : m)
                for (const auto& [rk, rv] : v.as_map())
                    if (row_pos.emplace(rk, row_labels.size()).second) row_labels.push_back(rk);
            ValueColumns cols;
            for (const auto& [k, v] : m) {
                std::vector<Value> cells(row_labels.size(), Value(kNaN));
                for (const auto& [rk, rv] : v.as_map()) cells[row_pos[rk]] = rv;
                cols.emplace_back(k, std::move(cells));
            }
            DataFrame df = from_map(cols);
            std::vector<std::string> labels = row_labels;
            // Replaces the position index set by from_map. The sizes agree because each column was
            // made with one cell per row label.
            df.index_ = Index(Column::text(std::move(labels)));
            return df;
        }
        // Without an array there is nothing to take a row count from; a mix of maps and scalars
        // ends here too.
        if (!any_array) throw ValueError("If using all scalar values, you must pass an index");
        // The first array sets the length for broadcast scalars: {a: [1, 2], b: 5} gives b = [5,
        // 5]. Other arrays of a different length are caught in from_map.
        std::size_t n = 0;
        for (const auto& [k, v] : m)
            if (v.is_list()) {
                n = v.as_list().size();
                break;
            }
        ValueColumns cols;
        for (const auto& [k, v] : m) {
            if (v.is_list())
                cols.emplace_back(k, v.as_list());
            else
                cols.emplace_back(k, std::vector<Value>(n, v));  // a scalar beside arrays is broadcast
        }
        return from_map(cols);
    }
    throw TypeError(fmt::format("cannot build a table from a {} value", value.kind_name()));
}

// Scalars are turned away before conversion, so the error can name the JSON type.
DataFrame DataFrame::from_json(const Json& json) {
    if (!json.is_array() && !json.is_object())
        throw TypeError(fmt::format("cannot build a table from a JSON {}", json.type_name()));
    return from_value(Value::from_json(json));
}

// ---- columns ----

bool DataFrame::contains(std::string_view label) const noexcept {
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

std::size_t DataFrame::count(std::string_view label) const noexcept {
    return static_cast<std::size_t>(std::count(labels_.begin(), labels_.end(), label));
}

// The scan goes on after a match, because a second match must raise an error rather than quietly
// pick the first column.
std::size_t DataFrame::position(std::string_view label) const {
    std::size_t found = npos;
    for (std::size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i] == label) {
            if (found != npos) throw ValueError(fmt::format("The column label {} is not unique.", util::repr_str(label)));
            found = i;
        }
    if (found == npos) throw KeyError(util::repr_str(label) + detail::available_names("columns", labels_));
    return found;
}

// The reference points into cols_, so adding or dropping columns can leave it dangling.
const Column& DataFrame::column(std::string_view label) const { return cols_[position(label)]; }
Column& DataFrame::column(std::string_view label) { return cols_[position(label)]; }

const Column& DataFrame::column_at(std::size_t pos) const {
    if (pos >= cols_.size()) throw IndexError(fmt::format("column position {} is out of bounds", pos));
    return cols_[pos];
}
Column& DataFrame::column_at(std::size_t pos) {
    if (pos >= cols_.size()) throw IndexError(fmt::format("column position {} is out of bounds", pos));
    return cols_[pos];
}

Series DataFrame::operator[](std::string_view label) const {
    const std::size_t p = position(label);
    return Series(index_, cols_[p], labels_[p]);
}

Series DataFrame::series_at(std::size_t pos) const {
    const Column& values = column_at(pos);  // checks pos before the label is read
    return Series(index_, values, labels_[pos]);
}

// Returns a table with all columns of that label, so a repeated label works here, whereas
// operator[] throws for it.
DataFrame DataFrame::get(std::string_view label) const {
    if (!contains(label)) throw KeyError(util::repr_str(label) + detail::available_names("columns", labels_));
    return select(label);
}

// Columns come out in the order asked for, and each label brings all its matches. From columns a,
// b, a, asking for b then a gives b, a, a. A label asked for twice appears twice.
DataFrame DataFrame::select(const Labels& wanted) const {
    const auto& labels = wanted.list();
    require_columns(*this, labels, "{} not in index");
    DataFrame out;
    // The index is copied even if no labels are wanted, so the row count survives.
    out.index_ = index_;
    *out.attrs_ = *attrs_;
    for (const auto& l : labels)
        for (std::size_t i = 0; i < labels_.size(); ++i)
            if (labels_[i] == l) {
                out.labels_.push_back(labels_[i]);
                out.cols_.push_back(cols_[i]);
            }
    return out;
}

// A table without columns over the empty position index takes the length it is given.
void DataFrame::fit_length(std::size_t n) {
    if (cols_.empty() && index_.is_range() && index_.size() == 0) index_ = Index::range(n, index_.name());
    if (n != num_rows())
        throw ValueError(fmt::format("Length of values ({}) does not match length of index ({})", n, num_rows()));
}

// Replaces the column in place if the label exists, otherwise appends it at the end. A repeated
// label throws, since there is no single column to replace.
void DataFrame::set(std::string_view label, Column values) {
    fit_length(values.size());
    const std::size_t c = count(label);
    if (c > 1) throw ValueError(fmt::format("The column label {} is not unique.", util::repr_str(label)));
    if (c == 1) {
        cols_[position(label)] = std::move(values);
        return;
    }
    labels_.emplace_back(label);
    cols_.push_back(std::move(values));
}

// Aligns the series to this table by row label. Alignment is skipped when the table is still
// empty, when the indexes are equal, or when both are position indexes of the same length.
void DataFrame::set(std::string_view label, const Series& values) {
    if ((cols_.empty() && index_.is_range() && index_.size() == 0) || values.index().equals(index_) ||
        (values.size() == num_rows() && values.index().is_range() && index_.is_range())) {
        // An empty table takes over the labels of the series. This must come before the column is
        // set, so that fit_length sees the right length and does not put a plain range there.
        if (cols_.empty() && index_.size() == 0) index_ = values.index();
        set(label, values.values());
        return;
    }
    // A repeated label in the series would leave the choice of cell open. Repeated labels in this
    // table are fine: each such row gets the same cell.
    if (!values.index().is_unique()) throw ValueError("cannot reindex on an axis with duplicate labels");
    // Each row takes the cell of its label.
    std::vector<Column> src_levels;
    for (std::size_t k = 0; k < values.index().nlevels(); ++k) src_levels.push_back(values.index().level(k));
    // A multimap, because different labels may share a hash; same_key below settles the match.
    std::unordered_multimap<std::size_t, std::size_t> by_hash;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::size_t h = 0;
        for (const auto& l : src_levels) h = detail::mix(h, Value::key_hash(l.at(i)));
        by_hash.emplace(h, i);
    }
    // Holds the source row for each row here. Series labels x, y, z against table labels z, x, w
    // give [2, 0, npos].
    std::vector<std::size_t> rows(num_rows(), npos);
    for (std::size_t r = 0; r < num_rows(); ++r) {
        const Value lab = index_.label(r);
        std::size_t h = 0;
        // A one-level label is the value itself, while a multi-level label is a list of parts.
        // Both branches must mix in the same order, starting from 0, as the loop that filled
        // by_hash, or equal labels would not meet.
        if (index_.nlevels() == 1)
            h = detail::mix(0, Value::key_hash(lab));
        else
            for (const auto& e : lab.as_list()) h = detail::mix(h, Value::key_hash(e));
        auto [b, e] = by_hash.equal_range(h);
        for (auto it = b; it != e; ++it)
            if (Value::same_key(values.index().label(it->second), lab)) {
                rows[r] = it->second;
                break;
            }
    }
    set(label, values.values().take(rows));
}

void DataFrame::set(std::string_view label, const Value& scalar) { set(label, Column::full(scalar, num_rows())); }

// Unlike set, this refuses an existing label. All checks come before the first change, so a throw
// leaves the columns as they were. A pos equal to the column count appends.
void DataFrame::insert(std::size_t pos, std::string_view label, Column values) {
    if (contains(label)) throw ValueError(fmt::format("cannot insert {}, already exists", label));
    if (pos > cols_.size()) throw ValueError(fmt::format("loc must be an integer between 0 and {}", cols_.size()));
    fit_length(values.size());
    labels_.insert(labels_.begin() + static_cast<std::ptrdiff_t>(pos), std::string(label));
    cols_.insert(cols_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(values));
}

void DataFrame::insert(std::size_t pos, std::string_view label, const Value& scalar) {
    insert(pos, label, Column::full(scalar, num_rows()));
}

// Removes all columns bearing a listed label. The index is not touched, so the row count stays
// even when no columns are left.
void DataFrame::drop(const Labels& dropped) {
    const auto& labels = dropped.list();
    require_columns(*this, labels, "{} not found in axis");
    std::vector<std::string> keep_labels;
    std::vector<Column> keep_cols;
    // Kept entries are moved out of the old vectors, so the absent-label check has to come first.
    for (std::size_t i = 0; i < labels_.size(); ++i)
        if (std::find(labels.begin(), labels.end(), labels_[i]) == labels.end()) {
            keep_labels.push_back(std::move(labels_[i]));
            keep_cols.push_back(std::move(cols_[i]));
        }
    labels_ = std::move(keep_labels);
    cols_ = std::move(keep_cols);
}

// Each label is renamed at most once, because the search stops at its first match. The pairs a to
// b and b to a therefore swap two columns. Pairs that match no label are ignored.
void DataFrame::rename(const std::vector<std::pair<std::string, std::string>>& mapping) {
    for (auto& l : labels_)
        for (const auto& [from, to] : mapping)
            if (l == from) {
                l = to;
                break;
            }
}

void DataFrame::rename(const std::function<std::string(const std::string&)>& fn) {
    for (auto& l : labels_) l = fn(l);
}

void DataFrame::set_columns(std::vector<std::string> labels) {
    if (labels.size() != labels_.size())
        throw ValueError(fmt::format("Length mismatch: Expected axis has {} elements, new values have {} elements",
                                     labels_.size(), labels.size()));
    labels_ = std::move(labels);
}

// ---- index ----

void DataFrame::set_row_index(Index index) {
    // Without columns there are no cells to disagree with, so an index of any length is accepted.
    if (!cols_.empty() && index.size() != num_rows())
        throw ValueError(fmt::format("Length mismatch: Expected axis has {} elements, new values have {} elements",
                                     num_rows(), index.size()));
    index_ = std::move(index);
}

// Turns columns into index levels, in the order asked for; with append they follow the existing
// levels. The result leaves out the columns used, and this table is unchanged.
DataFrame DataFrame::set_index(const Labels& wanted, bool append) const {
    const auto& labels = wanted.list();
    require_columns(*this, labels, "None of {} are in the columns");
    std::vector<Column> levels;
    std::vector<Name> names;
    if (append)
        for (std::size_t k = 0; k < index_.nlevels(); ++k) {
            levels.push_back(index_.level(k));
            names.push_back(index_.names()[k]);
        }
    std::vector<std::size_t> used;
    for (const auto& l : labels) {
        // position throws for a repeated label, which require_columns lets through.
        const std::size_t p = position(l);
        levels.push_back(cols_[p]);
        names.emplace_back(l);
        used.push_back(p);
    }
    DataFrame out;
    *out.attrs_ = *attrs_;
    for (std::size_t i = 0; i < labels_.size(); ++i)
        if (std::find(used.begin(), used.end(), i) == used.end()) {
            out.labels_.push_back(labels_[i]);
            out.cols_.push_back(cols_[i]);
        }
    out.index_ = Index(std::move(levels), std::move(names));
    return out;
}

// Rows are numbered afresh, and unless drop is set the old levels become the leading columns.
DataFrame DataFrame::reset_index(bool drop) const {
    DataFrame out;
    *out.attrs_ = *attrs_;
    out.index_ = Index::range(num_rows());
    if (!drop) {
        const std::size_t nl = index_.nlevels();
        for (std::size_t k = 0; k < nl; ++k) {
            // A named level keeps its name. A single unnamed level becomes "index", or "level_0"
            // if that label is taken; among several levels, an unnamed one is called after its
            // position, such as "level_1".
            std::string name;
            if (index_.names()[k])
                name = *index_.names()[k];
            else if (nl == 1)
                name = contains("index") ? "level_0" : "index";
            else
                name = fmt::format("level_{}", k);
            // The name must differ from the table's columns and from the levels already placed, so
            // two levels of the same name also throw.
            if (contains(name) || std::find(out.labels_.begin(), out.labels_.end(), name) != out.labels_.end())
                throw ValueError(fmt::format("cannot insert {}, already exists", name));
            out.labels_.push_back(std::move(name));
            out.cols_.push_back(index_.level(k));
        }
    }
    out.labels_.insert(out.labels_.end(), labels_.begin(), labels_.end());
    out.cols_.insert(out.cols_.end(), cols_.begin(), cols_.end());
    return out;
}

// Negative levels count from the end: with three levels, -1 means 2, while -4 becomes -1 and is
// rejected.
DataFrame DataFrame::swaplevel(int i, int j) const {
    const int nl = static_cast<int>(index_.nlevels());
    if (i < 0) i += nl;
    if (j < 0) j += nl;
    if (i < 0 || j < 0 || i >= nl || j >= nl)
        throw IndexError(fmt::format("Too many levels: Index has only {} levels", nl));
    // Starts as the identity order and has two entries exchanged: swapping 0 and 2 of three levels
    // gives [2, 1, 0].
    std::vector<std::size_t> order(static_cast<std::size_t>(nl));
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
    DataFrame out(*this);
    out.index_ = index_.reorder_levels(order);
    return out;
}

DataFrame DataFrame::set_index_names(std::vector<Name> names) const {
    DataFrame out(*this);
    out.index_ = index_.with_names(std::move(names));
    return out;
}

// ---- rows ----

DataFrame DataFrame::iloc(std::span<const std::size_t> rows) const {
    // Positions may repeat and come in any order, but each must be in range. They are all checked
    // before a column is taken, and npos is rejected too.
    for (const auto r : rows)
        if (r >= num_rows()) throw IndexError("positional indexers are out-of-bounds");
    DataFrame out;
    *out.attrs_ = *attrs_;
    out.labels_ = labels_;
    out.index_ = index_.take(rows);
    out.cols_.reserve(cols_.size());
    for (const auto& c : cols_) out.cols_.push_back(c.take(rows));
    return out;
}

// Matches against the first index level and keeps all matching rows in table order. A missing
// label is looked up with is_missing instead of ==.
DataFrame DataFrame::loc(const Value& label) const {
    std::vector<std::size_t> rows;
    const bool multi = index_.nlevels() > 1;
    if (!multi && label.is_missing()) {
        for (std::size_t i = 0; i < num_rows(); ++i)
            if (index_.level(0).is_missing(i)) rows.push_back(i);
    } else {
        for (std::size_t i = 0; i < num_rows(); ++i)
            if (index_.level_value(0, i) == label) rows.push_back(i);
    }
    if (rows.empty()) throw KeyError(label.repr() + detail::available_labels(index_, true));
    DataFrame out = iloc(rows);
    // All rows found share the same outer label, so that level is dropped. A one-level index keeps
    // its labels.
    if (multi) out.index_ = out.index_.drop_level(0);
    return out;
}

// Compares whole labels, and rows follow the order of the request: for index a, b, a, asking for b
// then a gives positions 1, 0, 2. Each label costs a scan of the table.
DataFrame DataFrame::loc(const std::vector<Value>& labels) const {
    std::vector<std::size_t> rows;
    std::vector<Value> absent;
    for (const auto& l : labels) {
        bool found = false;
        for (std::size_t i = 0; i < num_rows(); ++i)
            if (Value::same_key(index_.label(i), l)) {
                rows.push_back(i);
                found = true;
            }
        if (!found) absent.push_back(l);
    }
    if (!absent.empty())
        throw KeyError(fmt::format("{} not in index", Value(Value::List(absent)).str()) +
                       detail::available_labels(index_, false));
    return iloc(rows);
}

// The mask needs one entry per row; a shorter or longer one throws.
DataFrame DataFrame::filter(std::span<const std::uint8_t> mask) const {
    if (mask.size() != num_rows())
        throw ValueError(fmt::format("Item wrong length {} instead of {}.", mask.size(), num_rows()));
    return iloc(detail::rows_of_mask(mask));
}

// Cells are listed in column order, and a repeated column label gives one entry per column.
Value::Map DataFrame::row(std::size_t pos) const {
    if (pos >= num_rows()) throw IndexError("single positional indexer is out-of-bounds");
    Value::Map out;
    out.reserve(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) out.emplace_back(labels_[i], cols_[i].at(pos));
    return out;
}

DataFrame DataFrame::head(std::ptrdiff_t n) const { return row_range(*this, 0, detail::kept_rows(n, num_rows())); }

DataFrame DataFrame::tail(std::ptrdiff_t n) const {
    // The count must not exceed the row count, or the unsigned subtraction below would wrap. With
    // 10 rows and a count of 3, the slice starts at row 7.
    const std::size_t c = detail::kept_rows(n, num_rows());
    return row_range(*this, num_rows() - c, c);
}

// Sorts by all index levels, outermost first, with one direction given for the lot.
DataFrame DataFrame::sort_index(bool ascending) const {
    std::vector<const Column*> keys;
    for (std::size_t k = 0; k < index_.nlevels(); ++k) keys.push_back(&index_.level(k));
    const bool asc[] = {ascending};
    const auto order = detail::sorted_positions(keys, asc);
    // If the sorted order is 0, 1, 2 and so on, the rows are already in place and a plain copy is
    // returned without taking them again.
    bool identity = true;
    for (std::size_t i = 0; i < order.size() && identity; ++i) identity = order[i] == i;
    if (identity) return DataFrame(*this);
    return iloc(order);
}

DataFrame DataFrame::where_equal(std::string_view label, const Value& value) const {
    const Column& c = column(label);
    std::vector<std::uint8_t> mask(num_rows(), 0);
    // Compares doubles directly, without making a Value for each cell. By floating-point rules NaN
    // equals nothing, so asking for NaN selects no rows here.
    if (c.dtype() == Dtype::Float64 && value.is_number()) {
        const double v = value.as_float();
        const auto d = c.float64_data();
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = d[i] == v;
    } else {
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = c.at(i) == value;
    }
    return filter(mask);
}

// Label order counts, attrs do not. Equal label lists also mean equal column counts, which keeps
// the loop within other.cols_.
bool DataFrame::equals(const DataFrame& other) const {
    if (labels_ != other.labels_ || !index_.equals(other.index_)) return false;
    for (std::size_t i = 0; i < cols_.size(); ++i)
        if (!cols_[i].equals(other.cols_[i])) return false;
    return true;
}

}  // namespace halvane::frame
