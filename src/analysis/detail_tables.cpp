/*
 * Turns the price column of a table into plain return values and pairs two such series on the row
 * labels they share. The returns carry table row numbers instead of labels, so a ReturnValues is
 * only meaningful together with the index of the table it was computed from. Labels are read from
 * that index when a Series is built or when two series are aligned. For two tables, the path runs
 * from prices to returns to an aligned pair, which can then be reduced to a beta.
 */
#include "analysis/detail_tables.hpp"

#include "halvane/errors.hpp"
#include "halvane/frame/kernels.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace halvane::analysis::detail {

using frame::Column;
using frame::DataFrame;
using frame::Dtype;
using frame::Index;

NumericColumn::NumericColumn(const DataFrame& df, std::string_view label) {
    const Column& c = df.column(label);
    switch (c.dtype()) {
        case Dtype::Float64:
            view_ = c.float64_data();
            // This view points into the table's own column, so the table must outlive this object.
            return;
        case Dtype::Text:
        case Dtype::Datetime:
            throw TypeError(fmt::format("Column {} holds {} values, not numbers", util::repr_str(label), c.dtype_name()));
        default:
            owned_ = c.to_float64();
            // The view points into the heap buffer of owned_. Moving a vector keeps that buffer,
            // so the defaulted move leaves the view valid, while a member-wise copy would still
            // view the source's buffer.
            view_ = owned_;
    }
}

ReturnValues table_returns(const DataFrame& df, const ColumnName& column) {
    ReturnValues r;
    r.name = stats::detail::_get_price_column(df, column);
    const NumericColumn prices(df, r.name);
    const std::size_t n = prices.size();
    // Without this exit the unsigned n - 1 below would wrap around.
    if (n == 0) return r;
    r.values.resize(n - 1);
    const std::size_t missing = filled_pct_change(prices.values(), r.values);
    // A single price also lands here, with zero changes and zero missing, and gives one NaN.
    // first_row stays 0, which tells return_labels that every table row is covered.
    if (missing == n - 1) {
        // Nothing would be left: the undropped changes come back, one NaN per row.
        r.values.assign(n, kNaN);
        return r;
    }
    // Change i runs from row i to row i + 1 and belongs to the later row, so row 0 has no entry.
    r.first_row = 1;
    if (missing == 0) return r;
    r.rows.reserve(n - 1 - missing);
    std::size_t k = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!present(r.values[i])) continue;
        // Compacts in place: k never passes i, so a write cannot hit a value still to be read.
        // Four prices with changes {0.1, NaN, 0.2} end as values {0.1, 0.2} and rows {1, 3}.
        r.values[k++] = r.values[i];
        r.rows.push_back(i + 1);
    }
    r.values.resize(k);
    return r;
}

Index return_labels(const DataFrame& df, const ReturnValues& r) {
    const Index& index = df.index();
    if (!r.rows.empty()) return index.take(r.rows);
    // Holds for the all-NaN result and for an empty table; gapless returns go on to the slice,
    // which skips row 0.
    if (r.first_row == 0 && r.values.size() == index.size()) return index;
    return index.slice(r.first_row, r.values.size());
}

frame::Series to_series(const DataFrame& df, ReturnValues&& r) {
    Index labels = return_labels(df, r);  // before the values move out
    return frame::Series(std::move(labels), std::move(r.values), std::move(r.name));
}

void require_columns(const DataFrame& df, std::initializer_list<std::string_view> required) {
    std::vector<std::string> missing;
    for (const auto label : required)
        if (!df.contains(label)) missing.emplace_back(label);
    if (missing.empty()) return;
    throw ValueError(fmt::format("Columns {} not found in DataFrame. Available columns: {}", util::repr_list(missing),
                                 util::repr_list(df.columns())));
}

std::size_t require_window(int value, std::string_view name) {
    // Checked before the cast, since a negative int would become a huge size_t.
    if (value < 1) throw ValueError(fmt::format("{} must be at least 1, got {}", name, value));
    return static_cast<std::size_t>(value);
}

namespace {

/// One-level labels that are whole numbers of one kind (positions, integers, naive or same-zone
/// timestamps) are matched on those numbers directly.
const Column* integer_level(const Index& index) {
    // A null result sends align_returns to its slower matching on whole labels.
    if (index.nlevels() != 1) return nullptr;
    const Column& level = index.level(0);
    return (level.dtype() == Dtype::Int64 || level.dtype() == Dtype::Datetime) ? &level : nullptr;
}

std::span<const std::int64_t> integer_labels(const Column& level) {
    return level.dtype() == Dtype::Int64 ? level.int64_data() : level.datetime_data();
}

/// The labels of the returns' rows out of a table's labels: a view when no return was dropped, else
/// gathered into `gathered`.
std::span<const std::int64_t> return_integer_labels(std::span<const std::int64_t> labels, const ReturnValues& r,
                                                    std::vector<std::int64_t>& gathered) {
    if (r.rows.empty()) return labels.subspan(r.first_row, r.values.size());
    gathered.reserve(r.rows.size());
    // The returned span views this vector, so the caller must keep it alive and unchanged while
    // using the span.
    for (const std::size_t row : r.rows) gathered.push_back(labels[row]);
    return gathered;
}

// Must agree with ValueEq: labels that compare equal have to hash alike, or the lookup would miss
// them.
struct ValueHash {
    std::size_t operator()(const frame::Value& v) const { return frame::Value::key_hash(v); }
};
struct ValueEq {
    bool operator()(const frame::Value& a, const frame::Value& b) const { return frame::Value::same_key(a, b); }
};

/// The body of both alignments: `R` is a const reference (the values are copied) or a plain
/// ReturnValues taken as an rvalue (identical labels hand the values over).
template <class R>
AlignedPair align_returns(const Index& ia, R&& a, const Index& ib, R&& b) {
    AlignedPair out;
    const std::size_t na = a.values.size();
    const std::size_t nb = b.values.size();
    auto take = [&](std::size_t i, std::size_t j) {
        out.first.push_back(a.values[i]);
        out.second.push_back(b.values[j]);
    };
    const Column* la = integer_level(ia);
    const Column* lb = integer_level(ib);
    // Raw numbers are comparable only within one kind: an integer 5 must not match a timestamp
    // stored as 5.
    if (la && lb && la->dtype() == lb->dtype() && (la->dtype() != Dtype::Datetime || la->zone() == lb->zone())) {
        std::vector<std::int64_t> gathered_a, gathered_b;
        const auto ka = return_integer_labels(integer_labels(*la), a, gathered_a);
        const auto kb = return_integer_labels(integer_labels(*lb), b, gathered_b);
        // Identical labels already pair up position by position, so no map is built.
        if (ka.size() == kb.size() && std::equal(ka.begin(), ka.end(), kb.begin())) {
            out.first = std::forward<R>(a).values;
            out.second = std::forward<R>(b).values;
            return out;
        }
        std::unordered_map<std::int64_t, std::size_t> where;
        where.reserve(kb.size());
        // emplace leaves an existing key alone, so a repeated label keeps its first position.
        // Labels {1, 2, 2} against {2, 2, 3} give the position pairs (1, 0) and (2, 0).
        for (std::size_t j = 0; j < kb.size(); ++j) where.emplace(kb[j], j);
        out.first.reserve(std::min(ka.size(), kb.size()));
        out.second.reserve(std::min(ka.size(), kb.size()));
        for (std::size_t i = 0; i < ka.size(); ++i) {
            const auto it = where.find(ka[i]);
            if (it != where.end()) take(i, it->second);
        }
        return out;
    }
    std::unordered_map<frame::Value, std::size_t, ValueHash, ValueEq> where;
    where.reserve(nb);
    // row(j) translates a position among the returns into a table row, which is what the index
    // expects.
    for (std::size_t j = 0; j < nb; ++j) where.emplace(ib.label(b.row(j)), j);
    for (std::size_t i = 0; i < na; ++i) {
        const auto it = where.find(ia.label(a.row(i)));
        if (it != where.end()) take(i, it->second);
    }
    return out;
}

}  // namespace

AlignedPair align(const Index& ia, const ReturnValues& a, const Index& ib, const ReturnValues& b) {
    return align_returns(ia, a, ib, b);
}

AlignedPair aligned_returns(const DataFrame& first, const DataFrame& second, const ColumnName& column) {
    ReturnValues a = table_returns(first, column);
    ReturnValues b = table_returns(second, column);
    return align_returns(first.index(), std::move(a), second.index(), std::move(b));
}

double beta_of(const AlignedPair& p) {
    // With a divisor of n - 1, a single row would have no sample variance.
    if (p.size() < 2) return kNaN;
    // The kernel's covariance would skip rows with a missing value; here such a row spoils it. A side
    // whose values are all equal covaries by exactly 0.
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!present(p.first[i]) || !present(p.second[i])) return kNaN;
    const double market_var = frame::kernels::var(p.second, 1);
    if (market_var == 0.0) return kNaN;
    // Both use the same n - 1 divisor. Sides {0.02, 0.04} and {0.01, 0.02} give 0.0001 / 0.00005 =
    // 2.
    return frame::kernels::cov(p.first, p.second, 1) / market_var;
}

}  // namespace halvane::analysis::detail
