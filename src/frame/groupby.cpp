/*
 * Groups the rows of a table by key columns and reduces other columns per group. group_rows
 * numbers the groups by first appearance with hash tables; GroupBy::build then renumbers them in
 * ascending key order and stores a group number per row, the running offsets of the group sizes
 * and the key index. The aggregates make one pass over those row numbers, while the row lists are
 * laid out only when rows() is first called. A row with a missing key holds kNoRow and enters no
 * group. value_counts shares the grouping but orders by count.
 */
#include "halvane/frame/groupby.hpp"

#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include "frame/detail_keys.hpp"
#include "frame/detail_ops.hpp"
#include "frame/detail_sort.hpp"
#include "frame/detail_sum.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <numeric>

namespace halvane::frame {

namespace {

using detail::kNoRow;

using detail::bits_of;
using detail::mix64;
using detail::text_hash;

/// Missing cells of a column, one byte per row, in one typed pass.
std::vector<std::uint8_t> missing_mask(const Column& c) {
    const std::size_t n = c.size();
    std::vector<std::uint8_t> m(n, 0);
    switch (c.dtype()) {
        case Dtype::Float64: {
            const auto d = c.float64_data();
            // A NaN is the one double that differs from itself.
            for (std::size_t i = 0; i < n; ++i) m[i] = d[i] != d[i];
            break;
        }
        // These two dtypes have no missing cells, so the mask stays zero.
        case Dtype::Int64:
        case Dtype::Bool: break;
        case Dtype::NullableInt64: {
            const auto v = c.valid_data();
            // An empty validity span means that no cell is missing; the text states below follow
            // the same rule.
            if (!v.empty())
                for (std::size_t i = 0; i < n; ++i) m[i] = !v[i];
            break;
        }
        case Dtype::Text: {
            const auto st = c.text_state();
            if (!st.empty())
                for (std::size_t i = 0; i < n; ++i) m[i] = st[i] != TextCell::Present;
            break;
        }
        case Dtype::Datetime: {
            const auto d = c.datetime_data();
            for (std::size_t i = 0; i < n; ++i) m[i] = d[i] == kNaT;
            break;
        }
        case Dtype::Object: {
            const auto d = c.object_data();
            for (std::size_t i = 0; i < n; ++i) m[i] = d[i].is_missing();
            break;
        }
    }
    return m;
}

// Groups of rows by the cells of key columns, numbered in order of first appearance: one hash per
// row, an open-addressing table of the groups' first rows. Rows with a missing key get kNoRow.
struct FirstSeen {
    std::vector<std::size_t> group_of;  // per row
    // Rises with the group number, since groups are numbered in the order the row scan meets them.
    std::vector<std::size_t> first;     // per group, its first row
};

// A slot of the one-key tables: 64 bits of the key (the key itself, or a text's hash) and its group.
struct Slot {
    std::uint64_t key;
    // kNoRow marks a free slot. The key cannot do so, because 0 is a valid key.
    std::size_t group;
};

// Doubles the table, each taken slot moved to the first free one from its home position.
template <class Home>
void grow(std::vector<Slot>& slots, std::size_t& cap, Home home) {
    // The vector is built at the new size and swapped in, so slots becomes the empty larger table
    // and old holds the entries to move. The capacity must stay a power of two, since cap - 1
    // serves as the mask.
    std::vector<Slot> old(2 * cap, Slot{0, kNoRow});
    old.swap(slots);
    cap *= 2;
    for (const Slot& o : old)
        if (o.group != kNoRow) {
            // home must give the same start as the caller's own probe, or later searches would
            // miss the moved entries. No keys are compared, as every taken slot is a different
            // group.
            std::size_t t = home(o.key) & (cap - 1);
            while (slots[t].group != kNoRow) t = (t + 1) & (cap - 1);
            slots[t] = o;
        }
}

// One numeric key: the table holds each group's 64 key bits beside its number, so a probe touches one
// slot and no row.
template <class Get>
FirstSeen group_by_bits(std::size_t n, Get get) {
    FirstSeen fs;
    fs.group_of.assign(n, kNoRow);
    std::size_t cap = 256;
    std::vector<Slot> slots(cap, Slot{0, kNoRow});
    for (std::size_t r = 0; r < n; ++r) {
        std::uint64_t key;
        // A false return from get marks a missing key, and the row keeps kNoRow.
        if (!get(r, key)) continue;
        // The mask keeps only the low bits, and raw keys may share them: 10^9 is a multiple of
        // 512, so whole-second timestamps would all start at slot 0 of the first table. The key is
        // therefore mixed first.
        std::size_t s = mix64(key) & (cap - 1);
        while (slots[s].group != kNoRow && slots[s].key != key) s = (s + 1) & (cap - 1);
        if (slots[s].group == kNoRow) {
            slots[s] = Slot{key, fs.first.size()};
            fs.first.push_back(r);
            // With 256 slots the 65th group doubles the table. The free slots this leaves are also
            // what ends every probe loop.
            if (4 * fs.first.size() > cap) {  // grow: keep the load under a quarter
                grow(slots, cap, [](std::uint64_t k) { return mix64(k); });
                // Growing has moved the entries, so the slot of this key is searched again before
                // its group is read below.
                s = mix64(key) & (cap - 1);
                while (slots[s].key != key || slots[s].group == kNoRow) s = (s + 1) & (cap - 1);
            }
        }
        fs.group_of[r] = slots[s].group;
    }
    return fs;
}

// One text key: slots hold the hash and the group; texts are compared only on equal hashes.
FirstSeen group_texts(const Column& c, std::size_t n) {
    const auto text = c.text_data();
    const auto state = c.text_state();
    FirstSeen fs;
    fs.group_of.assign(n, kNoRow);
    std::size_t cap = 256;
    std::vector<Slot> slots(cap, Slot{0, kNoRow});
    for (std::size_t r = 0; r < n; ++r) {
        if (!state.empty() && state[r] != TextCell::Present) continue;
        const std::string& t = text[r];
        const std::uint64_t h = text_hash(t);
        std::size_t s = h & (cap - 1);
        // The order of the tests matters: a free slot has no group whose first row could be read,
        // and the hash spares most text comparisons. Different texts with one hash go to separate
        // slots.
        while (slots[s].group != kNoRow && (slots[s].key != h || text[fs.first[slots[s].group]] != t))
            s = (s + 1) & (cap - 1);
        // The group number is held in g, so growing the table below needs no second search, unlike
        // in group_by_bits.
        std::size_t g = slots[s].group;
        if (g == kNoRow) {
            g = fs.first.size();
            slots[s] = Slot{h, g};
            fs.first.push_back(r);
            if (4 * fs.first.size() > cap)  // grow: keep the load under a quarter
                grow(slots, cap, [](std::uint64_t hash) { return hash; });
        }
        fs.group_of[r] = g;
    }
    return fs;
}

// A single Float64, Int64, Datetime or Text key has a table of its own; several keys, or one of
// another dtype, share the general table below. Both number groups by first appearance, so callers
// need not know which one ran.
FirstSeen group_rows(const std::vector<const Column*>& keys, std::size_t n) {
    if (keys.size() == 1) {
        const Column& c = *keys[0];
        switch (c.dtype()) {
            case Dtype::Float64: {
                const auto d = c.float64_data();
                return group_by_bits(n, [d](std::size_t i, std::uint64_t& k) {
                    k = bits_of(d[i]);
                    // False for a NaN, which leaves the row without a group.
                    return d[i] == d[i];
                });
            }
            case Dtype::Int64: {
                const auto d = c.int64_data();
                return group_by_bits(n, [d](std::size_t i, std::uint64_t& k) {
                    // The cast to unsigned is one to one, so different integers never fall
                    // together.
                    k = static_cast<std::uint64_t>(d[i]);
                    return true;
                });
            }
            case Dtype::Datetime: {
                const auto d = c.datetime_data();
                return group_by_bits(n, [d](std::size_t i, std::uint64_t& k) {
                    k = static_cast<std::uint64_t>(d[i]);
                    return d[i] != kNaT;
                });
            }
            case Dtype::Text: return group_texts(c, n);
            default: break;
        }
    }
    FirstSeen fs;
    fs.group_of.assign(n, kNoRow);
    std::vector<std::uint64_t> h(n, 0);
    std::vector<std::uint8_t> missing(n, 0);
    for (const Column* c : keys) {
        detail::fold_digests(*c, h);
        const auto m = missing_mask(*c);
        // One missing cell in any key column keeps the whole row out.
        for (std::size_t i = 0; i < n; ++i) missing[i] |= m[i];
    }
    // Equal hashes do not prove equal keys, so a candidate is confirmed cell by cell over every
    // key column.
    const auto same = [&](std::size_t i, std::size_t j) {
        for (const Column* c : keys)
            if (!detail::cell_same_key(*c, i, j)) return false;
        return true;
    };
    // Kept per group to reject most candidates without reading cells, and to place the groups
    // again when the table grows.
    std::vector<std::uint64_t> group_hash;
    std::size_t cap = 64;
    std::vector<std::size_t> slots(cap, kNoRow);
    for (std::size_t r = 0; r < n; ++r) {
        if (missing[r]) continue;
        const std::uint64_t hr = h[r];
        std::size_t s = hr & (cap - 1);
        std::size_t g = kNoRow;
        while (slots[s] != kNoRow) {
            const std::size_t cand = slots[s];
            if (group_hash[cand] == hr && same(fs.first[cand], r)) {
                g = cand;
                break;
            }
            s = (s + 1) & (cap - 1);
        }
        if (g == kNoRow) {
            g = fs.first.size();
            fs.first.push_back(r);
            group_hash.push_back(hr);
            slots[s] = g;
            // With 64 slots the 33rd group doubles the table.
            if (2 * fs.first.size() > cap) {  // grow: keep the load under one half
                cap *= 2;
                slots.assign(cap, kNoRow);
                // The groups are all different, so each takes the next free slot without a
                // comparison. Slots hold group numbers, which do not change here, so g stays
                // valid.
                for (std::size_t k = 0; k < group_hash.size(); ++k) {
                    std::size_t t = group_hash[k] & (cap - 1);
                    while (slots[t] != kNoRow) t = (t + 1) & (cap - 1);
                    slots[t] = k;
                }
            }
        }
        fs.group_of[r] = g;
    }
    return fs;
}

}  // namespace

namespace {
// Rows per group, from the groups' offsets.
Column group_sizes(const std::vector<std::size_t>& offsets) {
    // offsets has one entry more than there are groups and is never empty: 0, 2, 5 gives the sizes
    // 2 and 3.
    Buffer<std::int64_t> out(offsets.size() - 1);
    for (std::size_t g = 0; g < out.size(); ++g) out[g] = static_cast<std::int64_t>(offsets[g + 1] - offsets[g]);
    return Column::int64(std::move(out));
}
}  // namespace

// The row lists and the flag that guards their single construction. A once_flag can be neither
// copied nor moved, so GroupBy holds this through a pointer.
struct GroupBy::Order {
    std::once_flag once;
    std::vector<std::size_t> rows;
};

// Borrows the table: the deleter does nothing, so df must outlive this object.
GroupBy::GroupBy(const DataFrame& df, const Labels& keys)
    : df_(std::shared_ptr<const DataFrame>(&df, [](const DataFrame*) {})) {
    build(keys);
}

// Takes the table over, so a temporary can be grouped without a lifetime to watch.
GroupBy::GroupBy(DataFrame&& df, const Labels& keys) : df_(std::make_shared<const DataFrame>(std::move(df))) {
    build(keys);
}

void GroupBy::build(const Labels& keys) {
    const DataFrame& df = *df_;
    if (keys.list().empty()) throw ValueError("grouping needs at least one key column");
    for (std::size_t k = 0; k < keys.list().size(); ++k) {
        const auto& label = keys.list()[k];
        // Searches only the labels before k, so a repeated key is reported at its second place.
        if (std::find(keys.list().begin(), keys.list().begin() + static_cast<std::ptrdiff_t>(k), label) !=
            keys.list().begin() + static_cast<std::ptrdiff_t>(k))
            throw ValueError(fmt::format("key {} given twice", util::repr_str(label)));
        key_columns_.push_back(df.position(label));
    }
    std::vector<const Column*> cols;
    for (const auto c : key_columns_) cols.push_back(&df.column_at(c));
    const std::size_t n = df.num_rows();
    FirstSeen fs = group_rows(cols, n);
    const std::size_t ng = fs.first.size();

    // Ascending key order.
    std::vector<Column> key_cells;
    std::vector<const Column*> key_ptrs;
    key_cells.reserve(cols.size());
    // One row stands for each group, so the sort below handles as many cells as there are groups,
    // not rows.
    for (const Column* c : cols) key_cells.push_back(c->take(fs.first));
    // Pointers are taken only once key_cells is complete, since a growing vector could move its
    // columns.
    for (const auto& c : key_cells) key_ptrs.push_back(&c);
    const auto sorted = detail::sorted_positions(key_ptrs, {});
    std::vector<std::size_t> rank(ng);
    // The inverse of sorted: if sorted is 2, 0, 1, then old group 2 becomes 0 and rank is 1, 2, 0.
    for (std::size_t k = 0; k < ng; ++k) rank[sorted[k]] = k;

    std::vector<Column> levels;
    std::vector<Name> names;
    for (std::size_t k = 0; k < key_cells.size(); ++k) {
        levels.push_back(key_cells[k].take(sorted));
        names.emplace_back(keys.list()[k]);
    }
    keys_ = Index(std::move(levels), std::move(names));

    group_of_ = std::move(fs.group_of);
    // Sizes are counted one place up, so that the running sum below turns them into starting
    // points: sizes 2 and 3 are stored as 0, 2, 3 and become 0, 2, 5. The last entry is the number
    // of rows that have a group.
    offsets_.assign(ng + 1, 0);
    for (auto& g : group_of_)
        if (g != kNoRow) {
            g = rank[g];
            ++offsets_[g + 1];
        }
    for (std::size_t g = 0; g < ng; ++g) offsets_[g + 1] += offsets_[g];
    order_ = std::make_shared<Order>();
}

// The span points into the shared row list and is valid only as long as that list lives. Within a
// group the rows rise.
std::span<const std::size_t> GroupBy::rows(std::size_t g) const {
    if (g >= ngroups()) throw IndexError(fmt::format("group {} is out of bounds for {} groups", g, ngroups()));
    // The rows of every group, laid out once on first use (the aggregates do not need them).
    std::call_once(order_->once, [this] {
        auto& rows = order_->rows;
        rows.resize(offsets_.back());
        // The next free place of each group; the last offset is left out because it is an end, not
        // a start. Scanning the rows upward then keeps each group in row order.
        std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
        for (std::size_t r = 0; r < group_of_.size(); ++r)
            if (group_of_[r] != kNoRow) rows[fill[group_of_[r]]++] = r;
    });
    return std::span<const std::size_t>(order_->rows).subspan(offsets_[g], offsets_[g + 1] - offsets_[g]);
}

std::vector<std::size_t> GroupBy::value_columns() const {
    std::vector<std::size_t> out;
    for (std::size_t c = 0; c < df_->num_columns(); ++c)
        if (std::find(key_columns_.begin(), key_columns_.end(), c) == key_columns_.end()) out.push_back(c);
    return out;
}

Column GroupBy::aggregate(std::size_t column, Agg how) const {
    const DataFrame& df = *df_;
    const Column& col = df.column_at(column);
    const std::size_t ng = ngroups();
    const std::size_t n = group_of_.size();
    switch (how) {
        // Counts rows whether or not the column's cell is missing, unlike Count below.
        case Agg::Size: return group_sizes(offsets_);
        case Agg::Count: {
            Buffer<std::int64_t> out(ng, 0);
            const auto missing = missing_mask(col);
            for (std::size_t r = 0; r < n; ++r)
                if (group_of_[r] != kNoRow && !missing[r]) ++out[group_of_[r]];
            return Column::int64(std::move(out));
        }
        case Agg::First: {
            std::vector<std::size_t> first(ng, kNoRow);
            const auto missing = missing_mask(col);
            // Runs backward so that the last write for a group is its earliest present row. A
            // group without a present cell keeps kNoRow.
            for (std::size_t r = n; r-- > 0;)
                if (group_of_[r] != kNoRow && !missing[r]) first[group_of_[r]] = r;
            return col.take(first);
        }
        case Agg::Sum:
        case Agg::Mean: break;
    }
    const bool integral = col.dtype() == Dtype::Int64 || col.dtype() == Dtype::NullableInt64 || col.dtype() == Dtype::Bool;
    // Integers and booleans are summed in int64, since a double cannot hold every integer above
    // 2^53. Their mean goes through doubles further down.
    if (how == Agg::Sum && integral) {
        Buffer<std::int64_t> out(ng, 0);
        if (col.dtype() == Dtype::Bool) {
            const auto d = col.bool_data();
            for (std::size_t r = 0; r < n; ++r)
                if (group_of_[r] != kNoRow) out[group_of_[r]] += d[r];
        } else {
            const auto d = col.int64_data();
            const auto valid = col.dtype() == Dtype::NullableInt64 ? col.valid_data() : std::span<const std::uint8_t>();
            // Adding as unsigned makes an overflow wrap round, where signed overflow would be
            // undefined: the largest int64 plus 1 gives the smallest.
            for (std::size_t r = 0; r < n; ++r)
                if (group_of_[r] != kNoRow && (valid.empty() || valid[r]))
                    out[group_of_[r]] = static_cast<std::int64_t>(static_cast<std::uint64_t>(out[group_of_[r]]) +
                                                                  static_cast<std::uint64_t>(d[r]));
        }
        // Every group has a sum (0 without values), so "Int64" stays "Int64" with nothing missing.
        if (col.dtype() == Dtype::NullableInt64) return Column::nullable_int64(std::move(out));
        return Column::int64(std::move(out));
    }
    const detail::NumericView v(df, column, how == Agg::Sum ? "sum" : "mean");
    const auto x = v.span();
    // Compensated sums per group; infinities counted apart so that they do not poison the compensation.
    std::vector<detail::CompensatedSum> sums(ng);
    // Counts every value that is not NaN, infinities included, as the divisor of the mean.
    std::vector<std::size_t> cnt(ng, 0);
    std::vector<std::uint8_t> pinf(ng, 0), minf(ng, 0);
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t g = group_of_[r];
        const double e = x[r];
        if (g == kNoRow || e != e) continue;
        ++cnt[g];
        // In CompensatedSum::add an infinity would make the correction infinity minus infinity, a
        // NaN that stays in the sum.
        if (!std::isfinite(e)) {
            (e > 0 ? pinf : minf)[g] = 1;
            continue;
        }
        sums[g].add(e);
    }
    Buffer<double> out(ng);
    for (std::size_t g = 0; g < ng; ++g) {
        double total = sums[g].value();
        // Infinities of both signs cancel to NaN; a single sign decides the total whatever the
        // finite values add up to.
        if (pinf[g] || minf[g]) total = pinf[g] && minf[g] ? NAN : (pinf[g] ? HUGE_VAL : -HUGE_VAL);
        // A group without values sums to 0, but its mean is NaN, which also avoids dividing by
        // zero.
        out[g] = how == Agg::Sum ? total : (cnt[g] ? total / static_cast<double>(cnt[g]) : NAN);
    }
    return Column::float64(std::move(out));
}

namespace {
// Applies f to each listed column and keeps its label; the result has one row per group, indexed
// by the sorted keys.
DataFrame over_values(const GroupBy& g, const DataFrame& df, const std::vector<std::size_t>& cols,
                      const std::function<Column(std::size_t)>& f) {
    ColumnList out;
    for (const auto c : cols) out.emplace_back(df.columns()[c], f(c));
    return DataFrame::from_columns(std::move(out), g.keys());
}
}  // namespace

DataFrame GroupBy::count() const {
    return over_values(*this, *df_, value_columns(), [&](std::size_t c) { return aggregate(c, Agg::Count); });
}
DataFrame GroupBy::sum() const {
    return over_values(*this, *df_, value_columns(), [&](std::size_t c) { return aggregate(c, Agg::Sum); });
}
DataFrame GroupBy::mean() const {
    return over_values(*this, *df_, value_columns(), [&](std::size_t c) { return aggregate(c, Agg::Mean); });
}
DataFrame GroupBy::first() const {
    return over_values(*this, *df_, value_columns(), [&](std::size_t c) { return aggregate(c, Agg::First); });
}

Series GroupBy::size() const { return Series(keys_, group_sizes(offsets_)); }

// Result columns follow the order of spec. Labels are looked up in the whole table, so a key
// column can be aggregated too, and an empty name falls back to the source column's label.
DataFrame GroupBy::agg(const std::vector<NamedAgg>& spec) const {
    ColumnList out;
    for (const auto& a : spec) {
        const std::size_t c = df_->position(a.column);
        out.emplace_back(a.name.empty() ? a.column : a.name, aggregate(c, a.how));
    }
    return DataFrame::from_columns(std::move(out), keys_);
}

// The result refers to df, which has to stay alive; the overload for temporaries below moves the
// table in instead.
GroupBy groupby(const DataFrame& df, const Labels& keys) { return GroupBy(df, keys); }
GroupBy groupby(DataFrame&& df, const Labels& keys) { return GroupBy(std::move(df), keys); }

// Missing values are not counted, as group_rows gives them no group.
Series value_counts(const Series& s) {
    const std::vector<const Column*> keys{&s.values()};
    const FirstSeen fs = group_rows(keys, s.size());
    std::vector<std::int64_t> counts(fs.first.size(), 0);
    for (const auto g : fs.group_of)
        if (g != kNoRow) ++counts[g];
    std::vector<std::size_t> order(counts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The groups start in order of first appearance and the sort is stable, so equal counts keep
    // that order: b, a, a, b, c gives b 2, a 2, c 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    std::vector<std::size_t> rows(order.size());
    Buffer<std::int64_t> sorted(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        // The group's first row supplies the value that labels its count.
        rows[k] = fs.first[order[k]];
        sorted[k] = counts[order[k]];
    }
    return Series(Index(s.values().take(rows), s.name()), Column::int64(std::move(sorted)), std::string("count"));
}

}  // namespace halvane::frame
