/*
 * Implements row labels, kept either as a bare count standing for 0..n-1 or as one or more equally
 * long columns with one name each. Every constructor ends in make_range or in make_levels, which
 * checks the columns and passes them to share_levels; reshaping methods build a new index through
 * the same routes instead of changing the current one. A position index has no column until
 * level() is called, which then fills it once in the shared data block. Lookups, masks and
 * comparisons read labels through level(), label() or the stored columns, and compare_cells
 * supplies the ordering used by max and min.
 */
#include "halvane/frame/index.hpp"

#include "frame/detail_column.hpp"
#include "frame/detail_keys.hpp"
#include "frame/detail_names.hpp"
#include "halvane/errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <unordered_set>

namespace halvane::frame {

namespace detail {
// When range is true, levels is null and n alone defines the labels; otherwise levels is non-empty
// and n is the length of each column. names always has one entry per level, so a position index
// has exactly one. The once_flag makes this struct impossible to copy, which is why a renamed
// index gets a fresh block.
struct IndexData {
    bool range = true;
    std::size_t n = 0;
    // The level columns; none for the position index. Shared by indexes that differ only in names.
    std::shared_ptr<const std::vector<Column>> levels;
    std::vector<Name> names{Name{}};
    // Guards range_column, which stays unfilled until level() is first called on a position index;
    // both are mutable because that call is const.
    mutable std::once_flag once;
    mutable Column range_column;
};
}  // namespace detail

using detail::IndexData;

namespace {

std::shared_ptr<IndexData> make_range(std::size_t n, Name name) {
    auto d = std::make_shared<IndexData>();
    d->range = true;
    d->n = n;
    d->names = {std::move(name)};
    return d;
}

void check_names(std::size_t names, std::size_t levels) {
    if (names != levels)
        throw ValueError(fmt::format("Length of names must match number of levels in MultiIndex: {} names for {} levels",
                                     names, levels));
}

// Reads the first column without checking that there is one, so callers must pass levels that
// make_levels has already accepted. Renaming comes here directly and copies no column.
std::shared_ptr<IndexData> share_levels(std::shared_ptr<const std::vector<Column>> levels, std::vector<Name> names) {
    auto d = std::make_shared<IndexData>();
    d->range = false;
    d->n = (*levels)[0].size();
    d->levels = std::move(levels);
    d->names = std::move(names);
    return d;
}

// Enforces what the rest of the class relies on: at least one level, one name per level, and equal
// lengths. Methods that assemble new columns go through here, so an empty level selection ends in
// ValueError.
std::shared_ptr<IndexData> make_levels(std::vector<Column> levels, std::vector<Name> names) {
    if (levels.empty()) throw ValueError("an index needs at least one level");
    check_names(names.size(), levels.size());
    const std::size_t n = levels[0].size();
    for (const auto& l : levels)
        if (l.size() != n) throw ValueError("all levels of an index must have the same length");
    return share_levels(std::make_shared<const std::vector<Column>>(std::move(levels)), std::move(names));
}

}  // namespace

Index::Index() : d_(make_range(0, std::nullopt)) {}

Index Index::range(std::size_t n, Name name) { return Index(make_range(n, std::move(name))); }

Index::Index(Column level, Name name) {
    std::vector<Column> levels;
    levels.push_back(std::move(level));
    d_ = make_levels(std::move(levels), {std::move(name)});
}

Index::Index(std::vector<Column> levels, std::vector<Name> names) : d_(make_levels(std::move(levels), std::move(names))) {}

std::size_t Index::size() const noexcept { return d_->n; }
std::size_t Index::nlevels() const noexcept { return d_->range ? 1 : d_->levels->size(); }
bool Index::is_range() const noexcept { return d_->range; }
bool Index::is_datetime() const noexcept {
    return !d_->range && d_->levels->size() == 1 && (*d_->levels)[0].dtype() == Dtype::Datetime;
}
const std::vector<Name>& Index::names() const noexcept { return d_->names; }
const Name& Index::name() const noexcept { return d_->names[0]; }

// The reference points into this index's data block or its shared columns, so it must not outlive
// them. For a position index of size 3 the first call builds the column 0, 1, 2.
const Column& Index::level(std::size_t i) const {
    if (i >= nlevels()) throw IndexError(fmt::format("Too many levels: Index has only {} levels, not {}", nlevels(), i + 1));
    if (!d_->range) return (*d_->levels)[i];
    // call_once lets several threads read the same index while one of them fills the column; if
    // the fill throws, the flag stays unset and the next call tries again.
    std::call_once(d_->once, [d = d_.get()] {
        Buffer<std::int64_t> v(d->n);
        std::iota(v.begin(), v.end(), std::int64_t{0});
        d->range_column = Column::int64(std::move(v));
    });
    return d_->range_column;
}

// With repeated names the first matching level wins. Unnamed levels never match and appear as None
// in the error's list.
std::size_t Index::level_number(std::string_view name) const {
    for (std::size_t i = 0; i < d_->names.size(); ++i)
        if (d_->names[i] && *d_->names[i] == name) return i;
    std::vector<std::string> printed;
    for (const auto& n : d_->names) printed.push_back(n ? detail::listed_name(*n) : std::string("None"));
    throw KeyError(fmt::format("Level {} not found", name) + detail::available("levels", printed, printed.size()));
}

// Collects distinct labels in row order for an error message, comparing either the first level
// alone or the whole label. The linear search through seen stays cheap because both the rows read
// and the labels kept are capped.
std::string detail::available_labels(const Index& index, bool first_level) {
    std::vector<Value> seen;
    const std::size_t scanned = std::min(index.size(), kScannedRows);
    // The loop may collect one label more than kListedNames; that extra one is the evidence that
    // the list is cut short.
    for (std::size_t i = 0; i < scanned && seen.size() <= kListedNames; ++i) {
        Value label = first_level ? index.level_value(0, i) : index.label(i);
        if (std::none_of(seen.begin(), seen.end(), [&](const Value& s) { return Value::same_key(s, label); }))
            seen.push_back(std::move(label));
    }
    std::vector<std::string> printed;
    for (const auto& v : seen) printed.push_back(v.is_text() ? listed_name(v.as_text()) : v.repr());
    // Rows left unread may hold more labels: the list then ends with "...", uncounted.
    const bool complete = scanned == index.size() && seen.size() <= kListedNames;
    return available("labels", printed, complete ? printed.size() : kUncounted);
}

namespace {

void check_row(std::size_t row, std::size_t n) {
    if (row >= n) throw IndexError(fmt::format("index {} is out of bounds for size {}", row, n));
}

}  // namespace

// A position index answers from the row number without building its column. One level gives the
// plain cell; several give a list with one cell per level, in level order.
Value Index::label(std::size_t row) const {
    check_row(row, size());
    if (d_->range) return Value(static_cast<std::int64_t>(row));
    const auto& levels = *d_->levels;
    if (levels.size() == 1) return levels[0].at(row);
    Value::List tuple;
    tuple.reserve(levels.size());
    for (const auto& l : levels) tuple.push_back(l.at(row));
    return Value(std::move(tuple));
}

Value Index::level_value(std::size_t lvl, std::size_t row) const {
    check_row(row, size());
    if (d_->range) return Value(static_cast<std::int64_t>(row));
    return level(lvl).at(row);
}

// The count check comes first, so names[0] exists in the position case. Stored columns are shared
// with the new index, while a position index stays one.
Index Index::with_names(std::vector<Name> names) const {
    check_names(names.size(), nlevels());
    if (d_->range) return range(d_->n, std::move(names[0]));
    return Index(share_levels(d_->levels, std::move(names)));
}

Index Index::with_name(Name name) const {
    if (nlevels() != 1) throw ValueError("a multi-level index takes a list of names");
    return with_names({std::move(name)});
}

// Rows may repeat and come in any order. The result always holds stored columns, even when taken
// from a position index, because the picked labels need not be 0..n-1.
Index Index::take(std::span<const std::size_t> rows) const {
    std::vector<Column> levels;
    levels.reserve(nlevels());
    for (std::size_t i = 0; i < nlevels(); ++i) levels.push_back(level(i).take(rows));
    return Index(std::move(levels), d_->names);
}

// Out-of-range requests are clamped, not refused: on 5 rows, start 3 with count 10 gives 2 rows,
// and start 9 gives none.
Index Index::slice(std::size_t start, std::size_t count) const {
    const std::size_t n = size();
    if (start > n) start = n;
    // Comparing with n - start avoids the overflow that start + count could cause for a very large
    // count.
    if (count > n - start) count = n - start;
    // Only a slice from row 0 still has labels 0..count-1; one starting at row 2 must keep the
    // labels 2, 3 and so on, so it is stored as a column.
    if (d_->range && start == 0) return range(count, d_->names[0]);
    std::vector<Column> levels;
    levels.reserve(nlevels());
    for (std::size_t i = 0; i < nlevels(); ++i) levels.push_back(level(i).slice(start, count));
    return Index(std::move(levels), d_->names);
}

Index Index::filter(std::span<const std::uint8_t> mask) const {
    if (mask.size() != size()) throw ValueError("boolean mask length does not match the index");
    return take(detail::rows_of_mask(mask));
}

// The order may also leave out or repeat levels; each name travels with its column. A number past
// the last level throws from level().
Index Index::reorder_levels(std::span<const std::size_t> order) const {
    std::vector<Column> levels;
    std::vector<Name> names;
    for (const std::size_t i : order) {
        levels.push_back(level(i));
        names.push_back(d_->names.at(i));
    }
    return Index(std::move(levels), std::move(names));
}

Index Index::drop_level(std::size_t i) const {
    if (nlevels() < 2) throw ValueError("Cannot remove the only level of an index");
    std::vector<Column> levels;
    std::vector<Name> names;
    for (std::size_t k = 0; k < nlevels(); ++k)
        if (k != i) {
            levels.push_back(level(k));
            names.push_back(d_->names[k]);
        }
    return Index(std::move(levels), std::move(names));
}

// Labels are carried over, not renumbered: position indexes of sizes 2 and 3 join to 0, 1, 0, 1,
// 2. No parts at all give an empty position index.
Index Index::concat(std::span<const Index* const> parts) {
    if (parts.empty()) return Index();
    const std::size_t nl = parts[0]->nlevels();
    std::vector<Name> names = parts[0]->names();
    bool all_range = true;
    std::size_t total = 0;
    for (const auto* p : parts) {
        if (p->nlevels() != nl) throw ValueError("cannot join indexes with different numbers of levels");
        // A name survives only if all parts agree on it. Once cleared it stays cleared, so the
        // names a, b, a end as none.
        for (std::size_t k = 0; k < nl; ++k)
            if (p->names()[k] != names[k]) names[k] = std::nullopt;
        // Holds only while each part is an empty position index; any part with rows sends the join
        // through stored columns.
        all_range = all_range && p->is_range() && p->size() == 0;
        total += p->size();
    }
    if (all_range) return range(total, names[0]);
    std::vector<Column> levels;
    for (std::size_t k = 0; k < nl; ++k) {
        std::vector<const Column*> cols;
        cols.reserve(parts.size());
        for (const auto* p : parts) cols.push_back(&p->level(k));
        levels.push_back(Column::concat(cols));
    }
    return Index(std::move(levels), std::move(names));
}

// For labels a, b, a, Keep::First marks 0, 0, 1, Keep::None marks 1, 0, 1, and the remaining mode
// marks 1, 0, 0. Position labels cannot repeat, so they return at once.
std::vector<std::uint8_t> Index::duplicated(Keep keep) const {
    const std::size_t n = size();
    std::vector<std::uint8_t> out(n, 0);
    if (d_->range) return out;
    detail::RowKeys keys(*d_->levels);
    // The set holds row numbers, and its hash and equality look the rows up in keys, which must
    // therefore outlive it. The bucket count exceeds the number of possible entries, so inserting
    // causes no rehash.
    std::unordered_set<std::size_t, detail::RowKeys::Hash, detail::RowKeys::Eq> seen(n * 2 + 1, keys.hash(), keys.eq());
    if (keep == Keep::First || keep == Keep::None) {
        for (std::size_t i = 0; i < n; ++i) {
            auto [it, inserted] = seen.insert(i);
            if (!inserted) {
                out[i] = 1;
                // A failed insert returns the earlier row with the same key, which has to be
                // marked as well when no copy is kept.
                if (keep == Keep::None) out[*it] = 1;
            }
        }
    } else {
        // Scanning from the end makes the last copy the one that enters the set, so earlier copies
        // are marked.
        for (std::size_t i = n; i-- > 0;) {
            if (!seen.insert(i).second) out[i] = 1;
        }
    }
    return out;
}

// Each label is tested against the values in turn, so the cost grows with rows times values. A
// missing label is never a member, even when the values contain a missing one.
std::vector<std::uint8_t> Index::isin(const std::vector<Value>& values) const {
    const std::size_t n = size();
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Value l = label(i);
        if (l.is_missing()) continue;
        for (const auto& v : values)
            if (l == v) {
                out[i] = 1;
                break;
            }
    }
    return out;
}

bool Index::is_unique() const {
    for (const auto d : duplicated(Keep::First))
        if (d) return false;
    return true;
}

namespace {
// sign is 1 for the largest label and -1 for the smallest, and flips the comparison. Missing cells
// are skipped, and mixed kinds that compare_cells cannot order throw TypeError.
Value extreme(const Index& idx, int sign) {
    if (idx.nlevels() != 1) throw ValueError("max and min of a multi-level index are not offered");
    if (idx.is_range()) {
        // Without this return, size() - 1 would wrap around for an empty index.
        if (idx.size() == 0) return Value();
        return Value(static_cast<std::int64_t>(sign > 0 ? idx.size() - 1 : 0));
    }
    const Column& c = idx.level(0);
    if (c.dtype() == Dtype::Datetime) {
        // kNaT doubles as "nothing found yet", so a column with no real time yields a NaT
        // timestamp in the column's zone.
        std::int64_t best = kNaT;
        for (const auto v : c.datetime_data())
            if (v != kNaT && (best == kNaT || (sign > 0 ? v > best : v < best))) best = v;
        return Value(Timestamp{best, c.zone()});
    }
    Value best;
    bool have = false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c.is_missing(i)) continue;
        Value v = c.at(i);
        // The strict comparison keeps the first of several equal labels.
        if (!have || compare_cells(v, best) * sign > 0) {
            best = std::move(v);
            have = true;
        }
    }
    if (!have) return c.dtype() == Dtype::Float64 ? Value(std::nan("")) : Value();
    return best;
}
}  // namespace

Value Index::max() const { return extreme(*this, 1); }
Value Index::min() const { return extreme(*this, -1); }

// Names count as part of equality. Columns of different types can still be equal when their cells
// match one by one under same_key.
bool Index::equals(const Index& other) const {
    if (size() != other.size() || nlevels() != other.nlevels() || names() != other.names()) return false;
    if (is_range() && other.is_range()) return true;
    for (std::size_t k = 0; k < nlevels(); ++k) {
        const Column& a = level(k);
        const Column& b = other.level(k);
        if (a.dtype() == b.dtype()) {
            if (!a.equals(b)) return false;
            continue;
        }
        for (std::size_t i = 0; i < size(); ++i)
            if (!Value::same_key(a.at(i), b.at(i))) return false;
    }
    return true;
}

namespace {

/// Lists in order of their elements, then of their lengths. Element pairs of two lists are compared
/// a level further down while the enclosing levels wait on a list (empty unless both sides nest), so
/// that no depth exhausts the stack; any other pair is compare_cells' own.
int compare_lists(const Value::List& a, const Value::List& b) {
    struct Level {
        const Value::List* x;
        const Value::List* y;
        std::size_t next;
    };
    std::vector<Level> outer;
    Level at{&a, &b, 0};
    for (;;) {
        if (at.next < at.x->size() && at.next < at.y->size()) {
            const Value& p = (*at.x)[at.next];
            const Value& q = (*at.y)[at.next];
            // Advancing before the push means the enclosing pair resumes after the nested lists,
            // not on them again.
            ++at.next;
            if (p.is_list() && q.is_list()) {
                outer.push_back(at);
                at = Level{&p.as_list(), &q.as_list(), 0};
            } else if (const int c = compare_cells(p, q); c != 0) {
                return c;
            }
            continue;
        }
        // One list has run out with no difference so far, so the shorter sorts first: [1] comes
        // before [1, 2]. A length difference inside nested lists decides the whole comparison.
        const std::size_t m = at.x->size(), n = at.y->size();
        const int c = m < n ? -1 : (m > n ? 1 : 0);
        if (c != 0 || outer.empty()) return c;
        at = outer.back();
        outer.pop_back();
    }
}

}  // namespace

// Returns exactly -1, 0 or 1, so a caller may multiply the result by a sign. Missing values sort
// after everything else and tie with each other.
int compare_cells(const Value& a, const Value& b) {
    using K = Value::Kind;
    if (a.is_missing() || b.is_missing()) {
        if (a.is_missing() && b.is_missing()) return 0;
        return a.is_missing() ? 1 : -1;
    }
    const auto numeric = [](K k) { return k == K::Int || k == K::Float || k == K::Bool; };
    if (numeric(a.kind()) && numeric(b.kind())) {
        // Integers and truth values are compared as integers because doubles would merge large
        // neighbours such as 2^53 and 2^53 + 1. As soon as one side is a float, both are compared
        // as doubles.
        if (a.kind() != K::Float && b.kind() != K::Float) {
            const auto x = a.as_int(), y = b.as_int();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.as_float(), y = b.as_float();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.kind() != b.kind())
        throw TypeError(fmt::format("'<' not supported between instances of '{}' and '{}'", a.kind_name(), b.kind_name()));
    switch (a.kind()) {
        case K::Text: {
            const int c = a.as_text().compare(b.as_text());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case K::Timestamp: {
            // Only the instant counts; two timestamps with equal ns tie whatever their zones.
            const auto x = a.as_timestamp().ns, y = b.as_timestamp().ns;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case K::List: return compare_lists(a.as_list(), b.as_list());
        // Kinds without an order, such as maps, are refused even when both sides have the same
        // kind.
        default:
            throw TypeError(fmt::format("'<' not supported between instances of '{}' and '{}'", a.kind_name(), b.kind_name()));
    }
}

}  // namespace halvane::frame
