/*
 * Applies arithmetic, comparisons, selection, fills and running values to labelled series and
 * tables, matching rows by label rather than by position. Functions of two series pass both
 * indexes to join_indexes, which reports either that the labels already agree or which source row
 * feeds each result row; the cells are then lined up and combined by position. LabelTable is the
 * hash table behind those lookups, and NumericView presents a column's cells as doubles. Some
 * Int64 operations have their own wrapping integer path, while much other numeric work goes to the
 * kernels through map_numbers. The label helpers rest on one contract: labels that compare equal
 * must also hash equal.
 */
#include "halvane/frame/ops.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/frame/kernels.hpp"
#include "halvane/util/textforms.hpp"

#include "frame/detail_keys.hpp"
#include "frame/detail_ops.hpp"
#include "frame/detail_sort.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numeric>

namespace halvane::frame {

namespace detail {

// ---- numeric views ----

std::string subject_of(const Series& s) {
    // The text is meant for error messages; an unnamed series is reported as plain "series".
    return s.name() ? fmt::format("series {}", util::repr_str(*s.name())) : std::string("series");
}

// Builds the exception without throwing it, so the message is formatted only on a failing path.
// Text and datetime columns fall to the default case and are refused.
NumericView::NumericView(const Column& c, std::string_view what, std::string_view subject) {
    const auto fail = [&] { return TypeError(fmt::format("{} needs numbers: {} holds {}", what, subject, c.dtype_name())); };
    switch (c.dtype()) {
        // Float64 cells are borrowed, not copied, so the column must outlive the view. The early
        // return matters: falling through to the last line would replace the span with the empty
        // owned_.
        case Dtype::Float64: span_ = c.float64_data(); return;
        case Dtype::Int64:
        case Dtype::NullableInt64:
        case Dtype::Bool: owned_ = c.to_float64(); break;
        case Dtype::Object:
            // An object column is checked cell by cell before conversion, so one text cell rejects
            // the whole column, while missing cells are let through.
            for (const auto& v : c.object_data())
                if (!v.is_missing() && !v.is_number() && !v.is_bool()) throw fail();
            owned_ = c.to_float64();
            break;
        default: throw fail();
    }
    // Converted cells live in owned_, so the span is set only after that buffer has been filled.
    span_ = owned_;
}

NumericView::NumericView(const Series& s, std::string_view what) : NumericView(s.values(), what, subject_of(s)) {}

// Delegates with the quoted column label as subject, so a failure in a wide table says which
// column was at fault.
NumericView::NumericView(const DataFrame& df, std::size_t column, std::string_view what)
    : NumericView(df.column_at(column), what, fmt::format("column {}", util::repr_str(df.columns()[column]))) {}

// ---- row labels ----

namespace {

// Missing datetime and missing object cells share this hash, so missing labels start probing at
// the same place whichever of the two column types holds them.
constexpr std::size_t kMissingHash = 0x9e3779b97f4a7c15ULL;

// Must agree with cell_label_equal across column types, because the two indexes being matched may
// store the same label differently. An object cell is therefore hashed by what it holds, not by
// the fact that its column is Object.
std::size_t cell_label_hash(const Column& c, std::size_t i) {
    switch (c.dtype()) {
        case Dtype::Float64:
        case Dtype::Int64:
        case Dtype::NullableInt64:
        case Dtype::Bool:
        case Dtype::Text: return cell_hash(c, i);
        case Dtype::Datetime: {
            const auto v = c.datetime_data()[i];
            // Uses the same int64 hash as a timestamp in an object cell below, so the same instant
            // hashes alike in either kind of column.
            return v == kNaT ? kMissingHash : std::hash<std::int64_t>{}(v);
        }
        case Dtype::Object: {
            const Value& v = c.object_data()[i];
            if (v.is_missing()) return kMissingHash;
            // Numbers and truth values are both hashed as doubles: integer 3 and 3.0 give one
            // hash, and true hashes as 1.0.
            if (v.is_number() || v.is_bool()) return hash_double(v.as_float());
            if (v.is_text()) return std::hash<std::string>{}(v.as_text());
            if (v.is_timestamp()) return std::hash<std::int64_t>{}(v.as_timestamp().ns);
            return Value::key_hash(v);
        }
    }
    return 0;
}

// Columns of one common type are compared on raw data, without building a Value per cell. Mixed
// types, and the types left to the default case, go through Value below.
bool cell_label_equal(const Column& a, std::size_t i, const Column& b, std::size_t j) {
    if (a.dtype() == b.dtype()) {
        switch (a.dtype()) {
            case Dtype::Float64: {
                const double x = a.float64_data()[i], y = b.float64_data()[j];
                // NaN equals NaN here, unlike in ordinary floating-point comparison, so a missing
                // label can find its counterpart and two missing labels count as a repeat.
                return x == y || (std::isnan(x) && std::isnan(y));
            }
            case Dtype::Int64: return a.int64_data()[i] == b.int64_data()[j];
            case Dtype::Datetime: return a.datetime_data()[i] == b.datetime_data()[j];
            case Dtype::Text: {
                const bool ma = a.is_missing(i), mb = b.is_missing(j);
                // Both flags must match before any text is read; two missing cells are equal
                // whatever their text slots hold.
                return ma == mb && (ma || a.text_data()[i] == b.text_data()[j]);
            }
            default: break;
        }
    }
    const Value x = a.at(i), y = b.at(j);
    // Timestamps are compared by their nanosecond count alone, which matches how they are hashed.
    if (x.is_timestamp() && y.is_timestamp()) return x.as_timestamp().ns == y.as_timestamp().ns;
    return Value::same_key(x, y);
}

}  // namespace

// Tells whether row i carries the same label in both indexes for every i. Order counts, so the
// same labels in a different order give false; level names are not looked at.
bool same_labels(const Index& a, const Index& b) {
    if (a.size() != b.size() || a.nlevels() != b.nlevels()) return false;
    // A range index is labelled by its row numbers, so two of them with equal size, checked just
    // above, must agree.
    if (a.is_range() && b.is_range()) return true;
    for (std::size_t k = 0; k < a.nlevels(); ++k) {
        const Column& x = a.level(k);
        const Column& y = b.level(k);
        // Indexes that share one level column need no cell comparison.
        if (&x == &y) continue;
        // Object levels, and levels of differing types, are compared cell by cell instead, so that
        // equal labels stored differently still match.
        if (x.dtype() == y.dtype() && x.dtype() != Dtype::Object) {
            if (!x.equals(y)) return false;
            continue;
        }
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!cell_label_equal(x, i, y, i)) return false;
    }
    return true;
}

std::size_t label_hash(const Index& ix, std::size_t row) {
    if (ix.is_range()) return hash_double(static_cast<double>(row));
    std::size_t h = 0;
    // The running hash is fed back into mix for each level, so a multi-level label gets one hash
    // built from all its parts.
    for (std::size_t k = 0; k < ix.nlevels(); ++k) h = mix(h, cell_label_hash(ix.level(k), row));
    return h;
}

// A differing number of levels means unequal, so a lookup with an index of another depth finds
// nothing rather than reading a level that does not exist.
bool label_equal(const Index& a, std::size_t i, const Index& b, std::size_t j) {
    if (a.nlevels() != b.nlevels()) return false;
    for (std::size_t k = 0; k < a.nlevels(); ++k)
        if (!cell_label_equal(a.level(k), i, b.level(k), j)) return false;
    return true;
}

// Open addressing with linear probing. Slots hold row numbers rather than labels, so comparisons
// go back to the index.
LabelTable::LabelTable(const Index& ix) : ix_(ix) {
    const std::size_t n = ix.size();
    // Capacity is a power of two and at least twice the row count, so masking can replace a modulo
    // and at least half the slots stay empty. Without an empty slot, a search for an absent label
    // would not end. For 9 rows, 2 * 9 = 18 rounds up to 32 and the mask is 31; 5 rows get the
    // minimum of 16.
    const std::size_t cap = std::bit_ceil(std::max<std::size_t>(16, 2 * n));
    slots_.assign(cap, kNoRow);
    mask_ = cap - 1;
    for (std::size_t r = 0; r < n; ++r) {
        std::size_t s = label_hash(ix, r) & mask_;
        while (slots_[s] != kNoRow) {
            // A repeated label keeps its first row and only sets the flag; the table itself does
            // not throw. Callers that need unique labels ask through require_unique.
            if (label_equal(ix, slots_[s], ix, r)) {
                repeats_ = true;
                break;
            }
            s = (s + 1) & mask_;
        }
        if (slots_[s] == kNoRow) slots_[s] = r;
    }
}

// Follows the same probe sequence as the constructor, so the first empty slot proves that the
// label is absent. `row` counts in `other`, whereas the result counts in the table's own index.
std::size_t LabelTable::find(const Index& other, std::size_t row) const {
    std::size_t s = label_hash(other, row) & mask_;
    while (slots_[s] != kNoRow) {
        if (label_equal(ix_, slots_[s], other, row)) return slots_[s];
        s = (s + 1) & mask_;
    }
    return kNoRow;
}

// Level names survive only if both sides agree on the whole list. One differing level blanks the
// names of all levels, not just its own.
Index with_common_names(Index ix, const Index& a, const Index& b) {
    if (a.names() == b.names()) return ix.names() == a.names() ? ix : ix.with_names(a.names());
    return ix.with_names(std::vector<Name>(ix.nlevels()));
}

void require_unique(const LabelTable& t) {
    if (t.has_repeats()) throw ValueError("cannot align series whose row labels repeat");
}

// Ascending order of the rows of `ix`; the order as it stands when the labels do not compare.
std::vector<std::size_t> label_order(const Index& ix) {
    std::vector<const Column*> keys;
    for (std::size_t k = 0; k < ix.nlevels(); ++k) keys.push_back(&ix.level(k));
    try {
        return sorted_positions(keys, {});
    } catch (const TypeError&) {
        // Labels such as text mixed with numbers may have no common order. The fallback 0, 1, 2,
        // ... keeps the order of concatenation, so an outer join then lists the rows of a first,
        // followed by those found only in b.
        std::vector<std::size_t> order(ix.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        return order;
    }
}

// Works out, for each result row, the source row in a and in b, with kNoRow where a side lacks the
// label. It moves no cell values; callers do that with take.
Joined join_indexes(const Index& a, const Index& b, JoinKind kind) {
    Joined j;
    // Both row lists stay empty on this path, so callers must test `identity` before using them.
    // Repeated labels are accepted here, because rows then pair by position and no lookup is
    // needed.
    if (same_labels(a, b)) {
        j.identity = true;
        j.index = kind == JoinKind::Left ? a : with_common_names(a, a, b);
        return j;
    }
    if (kind != JoinKind::Outer) {
        const LabelTable tb(b);
        // Only b has to be unique here. A label repeated in a is fine: each of its rows finds the
        // same single row of b.
        require_unique(tb);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::size_t r = tb.find(a, i);
            if (kind == JoinKind::Inner && r == kNoRow) continue;
            j.left.push_back(i);
            j.right.push_back(r);
        }
        j.index = kind == JoinKind::Left ? a : with_common_names(a.take(j.left), a, b);
        // For a left join an empty list stands for all of a. An inner join without shared labels
        // also leaves it empty, but there it means no rows, so callers must look at the kind too.
        if (kind == JoinKind::Left) j.left.clear();  // every row of a, in order
        return j;
    }
    const LabelTable ta(a), tb(b);
    require_unique(ta);
    require_unique(tb);
    // `left` and `right` run in parallel over the unsorted union: all rows of a, then the rows
    // found only in b. The concatenated index below must follow that same layout, or the sort
    // order would point at the wrong rows.
    std::vector<std::size_t> left, right, b_only;
    for (std::size_t i = 0; i < a.size(); ++i) {
        left.push_back(i);
        right.push_back(tb.find(a, i));
    }
    for (std::size_t r = 0; r < b.size(); ++r)
        if (ta.find(b, r) == kNoRow) {
            left.push_back(kNoRow);
            right.push_back(r);
            b_only.push_back(r);
        }
    const Index extra = b.take(b_only);
    const Index* parts[] = {&a, &extra};
    const Index all = Index::concat(parts);
    const auto order = label_order(all);
    j.left.resize(order.size());
    j.right.resize(order.size());
    // One sort order is applied to both lists and to the index. With a labelled 1, 3 and b
    // labelled 2, 3, the union is 1, 3, 2 and the order 0, 2, 1; left becomes 0, kNoRow, 1 and
    // right becomes kNoRow, 0, 1.
    for (std::size_t k = 0; k < order.size(); ++k) {
        j.left[k] = left[order[k]];
        j.right[k] = right[order[k]];
    }
    j.index = with_common_names(all.take(order), a, b);
    return j;
}

}  // namespace detail

using detail::JoinKind;
using detail::kNoRow;
using detail::NumericView;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Name common_name(const Series& a, const Series& b) { return a.name() == b.name() ? a.name() : std::nullopt; }

// Two series on one index, position by position.
struct Pair {
    Index index;
    Series a, b;  // only set when realigned
    bool realigned = false;
};

// When the labels already agree, the pair carries just the index and the caller goes on with its
// original series, which saves two copies. The realigned series are unnamed, so result names must
// come from the originals.
Pair pair_up(const Series& a, const Series& b) {
    Pair p;
    const auto j = detail::join_indexes(a.index(), b.index(), JoinKind::Outer);
    p.index = j.index;
    if (j.identity) return p;
    p.realigned = true;
    p.a = Series(j.index, a.values().take(j.left));
    p.b = Series(j.index, b.values().take(j.right));
    return p;
}

// NullableInt64 is deliberately not matched: the integer paths have no way to represent a missing
// cell.
bool is_int(const Series& s) { return s.dtype() == Dtype::Int64; }

template <class Op>
Series binary(const Series& a, const Series& b, Op op, std::string_view what, bool int_closed) {
    const Pair p = pair_up(a, b);
    const Series& x = p.realigned ? p.a : a;
    const Series& y = p.realigned ? p.b : b;
    // Types are tested after alignment, since taking rows that one side lacks may change a
    // column's type. The flag is a run-time test, so this branch is compiled for double-only
    // operations too; it must not run for them, because a cell of -1 would reach them as a huge
    // unsigned number.
    if (int_closed && is_int(x) && is_int(y)) {
        const auto u = x.values().int64_data(), v = y.values().int64_data();
        Buffer<std::int64_t> out(u.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::int64_t>(op(static_cast<std::uint64_t>(u[i]), static_cast<std::uint64_t>(v[i])));
        return Series(p.index, Column::int64(std::move(out)), common_name(a, b));
    }
    // The views may borrow from `p`, which therefore has to stay alive until the loop is done.
    const NumericView u(x, what), v(y, what);
    Buffer<double> out(u.size());
    const auto su = u.span(), sv = v.span();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = op(su[i], sv[i]);
    return Series(p.index, std::move(out), common_name(a, b));
}

template <class Op>
Series with_scalar(const Series& a, Op op, std::string_view what) {
    // There is no integer branch: an Int64 cell 5 plus 2 gives 7.0 in a float column.
    const NumericView u(a, what);
    Buffer<double> out(u.size());
    const auto su = u.span();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = op(su[i]);
    return Series(a.index(), std::move(out), a.name());
}

Series truth(const Index& index, Buffer<std::uint8_t> v, Name name) {
    return Series(index, Column::boolean(std::move(v)), std::move(name));
}

template <class Cmp>
Series compare(const Series& a, const Series& b, Cmp cmp) {
    const Pair p = pair_up(a, b);
    const NumericView u(p.realigned ? p.a : a, "comparison"), v(p.realigned ? p.b : b, "comparison");
    Buffer<std::uint8_t> out(u.size());
    const auto su = u.span(), sv = v.span();
    // A row missing on one side compares as NaN, so the result is a definite false, or true for
    // "not equal", rather than a missing cell.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = cmp(su[i], sv[i]);
    return truth(p.index, std::move(out), common_name(a, b));
}

template <class Cmp>
Series compare(const Series& a, double b, Cmp cmp) {
    const NumericView u(a, "comparison");
    Buffer<std::uint8_t> out(u.size());
    const auto su = u.span();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = cmp(su[i], b);
    return truth(a.index(), std::move(out), a.name());
}

// Truth values of a truth-value series (TypeError otherwise); a missing cell (from alignment) is
// false.
Buffer<std::uint8_t> truth_values(const Series& s, std::string_view what) {
    const auto not_truth = [&] {
        return TypeError(
            fmt::format("{} needs truth values: {} holds {}", what, detail::subject_of(s), s.values().dtype_name()));
    };
    if (s.dtype() == Dtype::Bool) {
        const auto d = s.values().bool_data();
        return {d.begin(), d.end()};
    }
    if (s.dtype() == Dtype::Object || s.dtype() == Dtype::Float64) {
        // A truth-value series realigned with holes: truth values and missing cells only.
        Buffer<std::uint8_t> out(s.size(), 0);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const Value v = s.values().at(i);
            if (v.is_missing()) continue;
            // Numbers are refused even if they are 0 or 1. A Float64 series therefore passes only
            // when it has no present cell, as after an alignment that matched no rows.
            if (!v.is_bool()) throw not_truth();
            out[i] = v.as_bool();
        }
        return out;
    }
    throw not_truth();
}

template <class Op>
Series logical(const Series& a, const Series& b, Op op, std::string_view what) {
    // With missing cells read as false, a label found on one side only gives false under "and" and
    // keeps that side's value under "or".
    const Pair p = pair_up(a, b);
    auto u = truth_values(p.realigned ? p.a : a, what);
    const auto v = truth_values(p.realigned ? p.b : b, what);
    for (std::size_t i = 0; i < u.size(); ++i) u[i] = op(u[i] != 0, v[i] != 0);
    return truth(p.index, std::move(u), common_name(a, b));
}

// The condition's truth values on the rows of `s`; a label the condition lacks gives a missing cell,
// which counts as false.
Buffer<std::uint8_t> condition_on(const Series& s, const Series& cond, std::string_view what) {
    // A left join, so labels found only in the condition are ignored. Unless the two indexes
    // match, the condition's own labels must be unique.
    const auto j = detail::join_indexes(s.index(), cond.index(), JoinKind::Left);
    if (j.identity) return truth_values(cond, what);
    return truth_values(Series(s.index(), cond.values().take(j.right)), what);
}

// `other` on the rows of `s`: a number as it is, a series by label (NaN for labels it lacks).
double values_on(const Series&, double other, std::string_view) { return other; }
// The numeric check covers the whole of `other`, including cells whose labels `s` does not use, so
// a text cell there still throws. For `s` labelled 1, 2 and `other` holding 5 at label 2, the
// result is NaN, 5.
Buffer<double> values_on(const Series& s, const Series& other, std::string_view what) {
    const auto j = detail::join_indexes(s.index(), other.index(), JoinKind::Left);
    const NumericView v(other, what);
    if (j.identity) return {v.span().begin(), v.span().end()};
    Buffer<double> out(s.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = j.right[i] == kNoRow ? kNaN : v.span()[j.right[i]];
    return out;
}

// where (`keep_true`): `s` where the condition holds, `other` elsewhere; mask: the other way round.
template <class Other>
Series choose(const Series& s, const Series& cond, const Other& other, bool keep_true, std::string_view what) {
    // Both the condition and the replacement are laid out on the rows of `s` first, so the kernels
    // can work by position and the result keeps the index of `s`.
    const auto c = condition_on(s, cond, what);
    const auto o = values_on(s, other, what);
    return detail::map_numbers(s, what, [&](auto x, auto out) {
        if (keep_true)
            kernels::where(x, c, o, out);
        else
            kernels::mask(x, c, o, out);
    });
}

// Positions whose cell each row takes under a forward / backward fill (kNoRow: stays missing).
std::vector<std::size_t> fill_positions(const Column& c, bool forward) {
    const std::size_t n = c.size();
    std::vector<std::size_t> pos(n);
    std::size_t last = kNoRow;
    // One loop serves both directions by walking from the end when filling backward. For cells
    // missing, 5, missing, 7 the forward positions are kNoRow, 1, 1, 3 and the backward ones 1, 1,
    // 3, 3.
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = forward ? k : n - 1 - k;
        if (!c.is_missing(i)) last = i;
        pos[i] = c.is_missing(i) ? last : i;
    }
    return pos;
}

Series fill(const Series& s, bool forward) {
    if (s.dtype() == Dtype::Float64) {
        Buffer<double> out(s.size());
        if (forward)
            kernels::ffill(s.float64_data(), out);
        else
            kernels::bfill(s.float64_data(), out);
        return Series(s.index(), std::move(out), s.name());
    }
    // Other types are filled by copying whole cells by position, which works for text and
    // datetimes that have no numeric form.
    const auto pos = fill_positions(s.values(), forward);
    return Series(s.index(), s.values().take(pos), s.name());
}

// Each cell of an integer series through `op`, in wrapping (two's complement) arithmetic.
template <class Op>
Series map_int(const Series& s, Op op) {
    const auto d = s.values().int64_data();
    Buffer<std::int64_t> out(d.size());
    // `op` gets the cell twice: the signed value to test its sign, and the unsigned one to
    // calculate without undefined overflow.
    for (std::size_t i = 0; i < d.size(); ++i) out[i] = static_cast<std::int64_t>(op(d[i], static_cast<std::uint64_t>(d[i])));
    return Series(s.index(), Column::int64(std::move(out)), s.name());
}

// Running value of an integer series, which has no missing cells.
template <class Op>
Series running_int(const Series& s, Op op) {
    const auto d = s.values().int64_data();
    Buffer<std::int64_t> out(d.size());
    std::uint64_t acc = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        // The first cell seeds the total, so no operation needs a neutral start value. Starting a
        // product at 0 would keep it at 0; seeded this way, 2, 3, 4 gives 2, 6, 24.
        acc = i == 0 ? static_cast<std::uint64_t>(d[0]) : op(acc, static_cast<std::uint64_t>(d[i]));
        out[i] = static_cast<std::int64_t>(acc);
    }
    return Series(s.index(), Column::int64(std::move(out)), s.name());
}

std::ptrdiff_t periods_of(std::int64_t p) { return static_cast<std::ptrdiff_t>(p); }

}  // namespace

// ---- alignment ----

std::pair<Series, Series> align(const Series& a, const Series& b, Join join) {
    // Any join other than Inner or Left is treated as Outer.
    const JoinKind kind = join == Join::Inner ? JoinKind::Inner : (join == Join::Left ? JoinKind::Left : JoinKind::Outer);
    const auto j = detail::join_indexes(a.index(), b.index(), kind);
    if (j.identity) return {Series(j.index, a.values(), a.name()), Series(j.index, b.values(), b.name())};
    // The kind is tested as well as the empty list: an inner join without shared labels must yield
    // no rows, not the whole of a.
    Column av = j.left.empty() && kind == JoinKind::Left ? a.values() : a.values().take(j.left);
    return {Series(j.index, std::move(av), a.name()), Series(j.index, b.values().take(j.right), b.name())};
}

DataFrame from_series(const std::vector<std::pair<std::string, Series>>& columns) {
    // A label given twice: first position, last series.
    std::vector<std::string> labels;
    // Points into the caller's vector, so no series is copied while duplicates are sorted out.
    std::vector<const Series*> series;
    for (const auto& [label, s] : columns) {
        const auto it = std::find(labels.begin(), labels.end(), label);
        if (it == labels.end()) {
            labels.push_back(label);
            series.push_back(&s);
        } else {
            // Given x, y, x, the table has columns x, y, with x holding the third series. The
            // replaced series plays no further part, not even in the set of row labels.
            series[static_cast<std::size_t>(it - labels.begin())] = &s;
        }
    }
    if (series.empty()) return DataFrame();
    bool all_same = true;
    // Comparing with the first series is enough. When all agree, the columns are used as they
    // stand and repeated row labels are allowed; otherwise each series must have unique labels.
    for (const auto* s : series) all_same = all_same && detail::same_labels(s->index(), series[0]->index());
    ColumnList cols;
    if (all_same) {
        for (std::size_t k = 0; k < series.size(); ++k) cols.emplace_back(labels[k], series[k]->values());
        Index ix = series[0]->index();
        // Names are folded in one series at a time. Once blanked by a disagreement they stay
        // blank, since a later series with names differs from the blanks.
        for (const auto* s : series) ix = detail::with_common_names(ix, ix, s->index());
        return DataFrame::from_columns(std::move(cols), std::move(ix));
    }
    // The union: labels in order of first appearance, then sorted.
    for (const auto* s : series) detail::require_unique(detail::LabelTable(s->index()));
    Index acc = series[0]->index();
    for (std::size_t k = 1; k < series.size(); ++k) {
        // The table is rebuilt on each pass because `acc` may have grown, so a label added by an
        // earlier series is not added again.
        const detail::LabelTable seen(acc);
        std::vector<std::size_t> fresh;
        const Index& ix = series[k]->index();
        for (std::size_t r = 0; r < ix.size(); ++r)
            if (seen.find(ix, r) == kNoRow) fresh.push_back(r);
        if (fresh.empty()) continue;
        const Index extra = ix.take(fresh);
        const Index* two[] = {&acc, &extra};
        acc = Index::concat(two);
    }
    Index ix = acc.take(detail::label_order(acc));
    // Names are settled here, after the union, because they depend on all the series and not just
    // on those that contributed new rows.
    for (const auto* s : series) ix = detail::with_common_names(ix, ix, s->index());
    const detail::LabelTable where(ix);
    for (std::size_t k = 0; k < series.size(); ++k) {
        const Series& s = *series[k];
        std::vector<std::size_t> rows(ix.size(), kNoRow);
        // The lookup result is used as a subscript unchecked, which relies on every label of every
        // series being in the union. For a union 1, 2, 3 and a series labelled 3, 1, `rows`
        // becomes 1, kNoRow, 0, so label 2 gets a missing cell.
        for (std::size_t r = 0; r < s.size(); ++r) rows[where.find(s.index(), r)] = r;
        cols.emplace_back(labels[k], s.values().take(rows));
    }
    return DataFrame::from_columns(std::move(cols), std::move(ix));
}

// ---- arithmetic ----

Series operator+(const Series& a, const Series& b) {
    // The lambda is generic, so the same expression serves wrapping unsigned integers and doubles.
    return binary(a, b, [](auto x, auto y) { return x + y; }, "addition", true);
}
Series operator-(const Series& a, const Series& b) {
    return binary(a, b, [](auto x, auto y) { return x - y; }, "subtraction", true);
}
Series operator*(const Series& a, const Series& b) {
    return binary(a, b, [](auto x, auto y) { return x * y; }, "multiplication", true);
}
Series operator/(const Series& a, const Series& b) {
    // Integers are divided as doubles: 7 / 2 gives 3.5, and 1 / 0 gives infinity instead of a
    // trap.
    return binary(a, b, [](double x, double y) { return x / y; }, "division", false);
}
Series operator+(const Series& a, double b) { return with_scalar(a, [b](double x) { return x + b; }, "addition"); }
Series operator-(const Series& a, double b) { return with_scalar(a, [b](double x) { return x - b; }, "subtraction"); }
Series operator*(const Series& a, double b) { return with_scalar(a, [b](double x) { return x * b; }, "multiplication"); }
Series operator/(const Series& a, double b) { return with_scalar(a, [b](double x) { return x / b; }, "division"); }
Series operator+(double a, const Series& b) { return with_scalar(b, [a](double x) { return a + x; }, "addition"); }
Series operator-(double a, const Series& b) { return with_scalar(b, [a](double x) { return a - x; }, "subtraction"); }
Series operator*(double a, const Series& b) { return with_scalar(b, [a](double x) { return a * x; }, "multiplication"); }
Series operator/(double a, const Series& b) { return with_scalar(b, [a](double x) { return a / x; }, "division"); }

Series operator-(const Series& a) {
    // Subtracting from zero in unsigned arithmetic makes 5 into -5. The smallest int64 has no
    // positive counterpart and comes back unchanged.
    if (is_int(a)) return map_int(a, [](std::int64_t, std::uint64_t u) { return 0u - u; });
    return with_scalar(a, [](double x) { return -x; }, "negation");
}

Series maximum(const Series& a, const Series& b) {
    // NaN on either side gives NaN: `x != x` catches it in x, and a NaN in y makes `x > y` false,
    // so y is returned. Integer input yields a float column.
    return binary(a, b, [](double x, double y) { return (x > y || x != x) ? x : y; }, "maximum", false);
}
Series maximum(const Series& a, double b) {
    return with_scalar(a, [b](double x) { return (x > b || x != x) ? x : b; }, "maximum");
}

// ---- comparisons ----

Series gt(const Series& a, const Series& b) { return compare(a, b, [](double x, double y) { return x > y; }); }
Series ge(const Series& a, const Series& b) { return compare(a, b, [](double x, double y) { return x >= y; }); }
Series lt(const Series& a, const Series& b) { return compare(a, b, [](double x, double y) { return x < y; }); }
Series le(const Series& a, const Series& b) { return compare(a, b, [](double x, double y) { return x <= y; }); }
// Two missing cells are not equal here, whereas two missing row labels do match during alignment.
Series eq(const Series& a, const Series& b) { return compare(a, b, [](double x, double y) { return x == y; }); }
Series ne(const Series& a, const Series& b) { return compare(a, b, [](double x, double y) { return x != y; }); }
Series gt(const Series& a, double b) { return compare(a, b, [](double x, double y) { return x > y; }); }
Series ge(const Series& a, double b) { return compare(a, b, [](double x, double y) { return x >= y; }); }
Series lt(const Series& a, double b) { return compare(a, b, [](double x, double y) { return x < y; }); }
Series le(const Series& a, double b) { return compare(a, b, [](double x, double y) { return x <= y; }); }
Series eq(const Series& a, double b) { return compare(a, b, [](double x, double y) { return x == y; }); }
Series ne(const Series& a, double b) { return compare(a, b, [](double x, double y) { return x != y; }); }

Series operator&(const Series& a, const Series& b) {
    return logical(a, b, [](bool x, bool y) { return x && y; }, "logical and");
}
Series operator|(const Series& a, const Series& b) {
    return logical(a, b, [](bool x, bool y) { return x || y; }, "logical or");
}
Series operator~(const Series& a) {
    // Missing cells are read as false first, so they come out as true.
    auto v = truth_values(a, "logical not");
    for (auto& e : v) e = !e;
    return truth(a.index(), std::move(v), a.name());
}

// ---- selection ----

Series where(const Series& s, const Series& cond, double other) { return choose(s, cond, other, true, "where"); }
Series where(const Series& s, const Series& cond, const Series& other) { return choose(s, cond, other, true, "where"); }
// A row whose label the condition lacks counts as false, so mask keeps the original value there,
// whereas where replaces it.
Series mask(const Series& s, const Series& cond, double other) { return choose(s, cond, other, false, "mask"); }
Series mask(const Series& s, const Series& cond, const Series& other) { return choose(s, cond, other, false, "mask"); }

Series clip(const Series& s, std::optional<double> lower, std::optional<double> upper) {
    return detail::map_numbers(s, "clip",
                   [&](auto x, auto out) { kernels::clip(x, out, lower.value_or(kNaN), upper.value_or(kNaN)); });
}

Series abs(const Series& s) {
    // The smallest int64 has no positive counterpart and stays negative.
    if (is_int(s)) return map_int(s, [](std::int64_t v, std::uint64_t u) { return v < 0 ? 0u - u : u; });
    return detail::map_numbers(s, "abs", [](auto x, auto out) { kernels::abs(x, out); });
}

// ---- changes ----

Series shift(const Series& s, std::int64_t periods) {
    if (s.dtype() == Dtype::Float64)
        return detail::map_numbers(s, "shift", [&](auto x, auto out) { kernels::shift(x, out, periods_of(periods)); });
    const auto n = static_cast<std::int64_t>(s.size());
    std::vector<std::size_t> rows(s.size(), kNoRow);
    // Shifts that push out every row end here, which also handles the empty series. Past this
    // point the shift is smaller than the row count, so `i - periods` below cannot overflow.
    if (periods >= n || periods <= -n) return Series(s.index(), s.values().take(rows), s.name());
    for (std::int64_t i = 0; i < n; ++i) {
        // With 4 rows, a shift of 1 takes from rows kNoRow, 0, 1, 2, and a shift of -1 from 1, 2,
        // 3, kNoRow.
        const std::int64_t j = i - periods;
        rows[static_cast<std::size_t>(i)] = (j >= 0 && j < n) ? static_cast<std::size_t>(j) : kNoRow;
    }
    return Series(s.index(), s.values().take(rows), s.name());
}

Series diff(const Series& s, std::int64_t periods) {
    // Int64 input also goes through map_numbers here, without the wrapping integer path that
    // cumsum has.
    return detail::map_numbers(s, "diff", [&](auto x, auto out) { kernels::diff(x, out, periods_of(periods)); });
}

Series pct_change(const Series& s, std::int64_t periods) {
    return detail::map_numbers(s, "pct_change", [&](auto x, auto out) { kernels::pct_change(x, out, periods_of(periods)); });
}

// ---- fills ----

Series ffill(const Series& s) { return fill(s, true); }
Series bfill(const Series& s) { return fill(s, false); }

Series dropna(const Series& s) {
    auto keep = s.isna();
    bool any = false;
    for (auto& k : keep) {
        // The flag must be read before it is flipped: up to this point it means "missing",
        // afterwards "keep". With nothing missing, the filter is skipped.
        any = any || k;
        k = !k;
    }
    return any ? s.filter(keep) : s;
}

// ---- running values ----

Series cumsum(const Series& s) {
    if (is_int(s)) return running_int(s, [](std::uint64_t a, std::uint64_t v) { return a + v; });
    return detail::map_numbers(s, "cumsum", [](auto x, auto out) { kernels::cumsum(x, out); });
}
Series cumprod(const Series& s) {
    if (is_int(s)) return running_int(s, [](std::uint64_t a, std::uint64_t v) { return a * v; });
    return detail::map_numbers(s, "cumprod", [](auto x, auto out) { kernels::cumprod(x, out); });
}
Series cummax(const Series& s) {
    if (is_int(s))
        return running_int(s, [](std::uint64_t a, std::uint64_t v) {
            // The running value is carried unsigned, so it must be cast back to compare. Unsigned,
            // -1 would be the largest number, and the running maximum of -1, 3 would stay at -1.
            return static_cast<std::int64_t>(v) > static_cast<std::int64_t>(a) ? v : a;
        });
    return detail::map_numbers(s, "cummax", [](auto x, auto out) { kernels::cummax(x, out); });
}
Series cummin(const Series& s) {
    if (is_int(s))
        return running_int(s, [](std::uint64_t a, std::uint64_t v) {
            // The same cast is needed here: compared unsigned, the running minimum of 3, -1 would
            // stay at 3.
            return static_cast<std::int64_t>(v) < static_cast<std::int64_t>(a) ? v : a;
        });
    return detail::map_numbers(s, "cummin", [](auto x, auto out) { kernels::cummin(x, out); });
}

// ---- tables ----

DataFrame dropna(const DataFrame& df) {
    // One flag per row is shared by all columns, so a single missing cell drops the row. Rows
    // already dropped are not tested again in later columns.
    std::vector<std::uint8_t> keep(df.num_rows(), 1);
    bool any = false;
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const Column& col = df.column_at(c);
        for (std::size_t i = 0; i < keep.size(); ++i)
            if (keep[i] && col.is_missing(i)) {
                keep[i] = 0;
                any = true;
            }
    }
    return any ? df.filter(keep) : df;
}

DataFrame pct_change(const DataFrame& df, std::int64_t periods) {
    ColumnList cols;
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const std::string& label = df.columns()[c];
        // Columns are read by position, and one that is not numeric throws, so the call fails as a
        // whole rather than skipping that column.
        const NumericView v(df, c, "pct_change");
        Buffer<double> out(v.size());
        kernels::pct_change(v.span(), out, periods_of(periods));
        cols.emplace_back(label, Column::float64(std::move(out)));
    }
    DataFrame out = DataFrame::from_columns(std::move(cols), df.index());
    return out;
}

}  // namespace halvane::frame
