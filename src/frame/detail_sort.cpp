/*
 * Orders row positions by the cells of one or more key columns. A lone Datetime, Int64,
 * NullableInt64 or Float64 key is copied into (value, position) pairs, which are sorted without
 * going back to the column; other dtypes and several keys go to a stable sort of positions that
 * compares through Key. Both ways keep tied rows in row order and put missing cells after the
 * present ones whatever the direction.
 */
#include "frame/detail_sort.hpp"

#include "halvane/frame/index.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

namespace halvane::frame::detail {

namespace {

// One key column seen through a uniform interface: missing(i) and cmp(i, j) for present cells.
struct Key {
    const Column* col;
    bool asc;

    // Asked apart from cmp, so that a descending key does not turn missing cells round to the
    // front.
    bool missing(std::size_t i) const { return col->is_missing(i); }
    // Both cells must be present: a NaN is neither below nor above any number and would come out
    // as equal to all of them.
    int cmp(std::size_t i, std::size_t j) const {
        int c = 0;
        switch (col->dtype()) {
            case Dtype::Float64: {
                const auto d = col->float64_data();
                c = d[i] < d[j] ? -1 : (d[j] < d[i] ? 1 : 0);
                break;
            }
            case Dtype::Int64:
            case Dtype::NullableInt64: {
                const auto d = col->int64_data();
                c = d[i] < d[j] ? -1 : (d[j] < d[i] ? 1 : 0);
                break;
            }
            case Dtype::Datetime: {
                const auto d = col->datetime_data();
                c = d[i] < d[j] ? -1 : (d[j] < d[i] ? 1 : 0);
                break;
            }
            case Dtype::Bool: {
                const auto d = col->bool_data();
                c = d[i] < d[j] ? -1 : (d[j] < d[i] ? 1 : 0);
                break;
            }
            case Dtype::Text: {
                const int r = col->text_data()[i].compare(col->text_data()[j]);
                c = r < 0 ? -1 : (r > 0 ? 1 : 0);
                break;
            }
            case Dtype::Object: c = compare_cells(col->object_data()[i], col->object_data()[j]); break;
        }
        // Negating leaves a tie at 0, so tied rows stay in row order for a descending key too.
        return asc ? c : -c;
    }
};

// Stable LSD radix sort of (key, position) pairs on 16-bit digits; digits shared by every key are
// skipped, so timestamps of one era cost two or three passes.
void radix_sort(std::vector<std::pair<std::uint64_t, std::size_t>>& items) {
    const std::size_t n = items.size();
    std::vector<std::pair<std::uint64_t, std::size_t>> buffer(n);
    std::vector<std::size_t> count(1 << 16);
    std::uint64_t all_and = ~std::uint64_t{0}, all_or = 0;
    for (const auto& it : items) {
        all_and &= it.first;
        all_or |= it.first;
    }
    // A bit with the same value in every key is equal in both masks and cancels. Keys 0x10005 and
    // 0x10007 give just these two masks, so varying is 2 and only the lowest digit gets a pass.
    const std::uint64_t varying = all_and ^ all_or;
    for (int shift = 0; shift < 64; shift += 16) {
        if (((varying >> shift) & 0xFFFF) == 0) continue;
        std::fill(count.begin(), count.end(), 0);
        for (const auto& it : items) ++count[(it.first >> shift) & 0xFFFF];
        std::size_t sum = 0;
        // Turns the counts into the start of each digit's run: 2, 0, 3 become 0, 2, 2.
        for (auto& c : count) {
            const std::size_t here = c;
            c = sum;
            sum += here;
        }
        // Going front to back keeps items with equal digits in their earlier order, on which each
        // later pass builds.
        for (const auto& it : items) buffer[count[(it.first >> shift) & 0xFFFF]++] = it;
        items.swap(buffer);
    }
}

std::vector<std::size_t> sort_int64(std::span<const std::int64_t> data, std::int64_t missing_marker, bool use_marker,
                                    std::span<const std::uint8_t> valid, bool asc) {
    const std::size_t n = data.size();
    std::vector<std::pair<std::uint64_t, std::size_t>> present;
    present.reserve(n);
    std::vector<std::size_t> missing;
    bool sorted = true;
    std::int64_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if ((use_marker && data[i] == missing_marker) || (!valid.empty() && !valid[i])) {
            missing.push_back(i);
            // One missing cell rules out the identity shortcut below, even when it already stands
            // last.
            sorted = false;
            continue;
        }
        if (sorted && !present.empty() && (asc ? data[i] < prev : prev < data[i])) sorted = false;
        prev = data[i];
        // Order-preserving map to unsigned; descending flips every bit, which keeps ties in place.
        std::uint64_t key = static_cast<std::uint64_t>(data[i]) ^ (std::uint64_t{1} << 63);
        // The flipped sign bit takes -1 to 0x7FFFFFFFFFFFFFFF and 0 to 0x8000000000000000, so
        // unsigned order equals signed order; the complement then reverses it while positions
        // still rise within a tie.
        if (!asc) key = ~key;
        present.emplace_back(key, i);
    }
    std::vector<std::size_t> out;
    out.reserve(n);
    if (sorted) {
        for (std::size_t i = 0; i < n; ++i) out.push_back(i);
        return out;
    }
    // The position in each pair settles ties, so the unstable std::sort still gives a stable
    // order. Few items do not repay radix passes that each clear and sum 65536 counters.
    if (present.size() < 4096)
        std::sort(present.begin(), present.end());
    else
        radix_sort(present);
    for (const auto& p : present) out.push_back(p.second);
    out.insert(out.end(), missing.begin(), missing.end());
    return out;
}

template <class T, class Missing>
std::vector<std::size_t> sort_scalar(std::span<const T> data, Missing is_missing, bool asc) {
    const std::size_t n = data.size();
    std::vector<std::size_t> out;
    out.reserve(n);
    std::vector<std::pair<T, std::size_t>> present;
    present.reserve(n);
    std::vector<std::size_t> missing;
    bool sorted = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (is_missing(i)) {
            missing.push_back(i);
            sorted = false;
            continue;
        }
        if (sorted && !present.empty()) {
            // While sorted holds, no row has been missing, so the last pair is the row just before
            // this one.
            const T& prev = present.back().first;
            if (asc ? data[i] < prev : prev < data[i]) sorted = false;
        }
        present.emplace_back(data[i], i);
    }
    if (sorted) {
        out.resize(n);
        std::iota(out.begin(), out.end(), std::size_t{0});
        return out;
    }
    if (asc)
        std::sort(present.begin(), present.end());
    else
        std::sort(present.begin(), present.end(), [](const auto& a, const auto& b) {
            // Only the values are reversed; equal values still go by rising position. Values 2, 5,
            // 2 give positions 1, 0, 2, where a plain reversed pair order would give 1, 2, 0.
            return b.first < a.first || (!(a.first < b.first) && a.second < b.second);
        });
    for (const auto& p : present) out.push_back(p.second);
    out.insert(out.end(), missing.begin(), missing.end());
    return out;
}

}  // namespace

std::vector<std::size_t> sorted_positions(std::span<const Column* const> keys, std::span<const bool> ascending) {
    const std::size_t n = keys.empty() ? 0 : keys[0]->size();
    // No flags means ascending, and the last flag serves the keys beyond the list: {true, false}
    // with three keys reads true, false, false.
    const auto asc_of = [&](std::size_t k) { return ascending.empty() ? true : ascending[std::min(k, ascending.size() - 1)]; };
    if (keys.size() == 1) {
        const Column& c = *keys[0];
        const bool asc = asc_of(0);
        switch (c.dtype()) {
            case Dtype::Datetime: return sort_int64(c.datetime_data(), kNaT, true, {}, asc);
            case Dtype::Int64: return sort_int64(c.int64_data(), 0, false, {}, asc);
            case Dtype::NullableInt64: return sort_int64(c.int64_data(), 0, false, c.valid_data(), asc);
            case Dtype::Float64: {
                const auto d = c.float64_data();
                return sort_scalar<double>(d, [d](std::size_t i) { return std::isnan(d[i]); }, asc);
            }
            default: break;
        }
    }
    std::vector<Key> ks;
    ks.reserve(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) ks.push_back(Key{keys[k], asc_of(k)});
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        for (const auto& k : ks) {
            const bool mi = k.missing(i), mj = k.missing(j);
            if (mi || mj) {
                // Two missing cells tie on this key and leave the decision to the next one.
                if (mi && mj) continue;
                return mj;  // present before missing
            }
            const int c = k.cmp(i, j);
            if (c != 0) return c < 0;
        }
        return false;
    });
    return order;
}

}  // namespace halvane::frame::detail
