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

    bool missing(std::size_t i) const { return col->is_missing(i); }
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
        return asc ? c : -c;
    }
};

template <class T>
std::vector<std::size_t> sort_scalar(std::span<const T> data, const Column& col, bool asc) {
    const std::size_t n = data.size();
    std::vector<std::size_t> out;
    out.reserve(n);
    std::vector<std::pair<T, std::size_t>> present;
    present.reserve(n);
    std::vector<std::size_t> missing;
    bool sorted = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (col.is_missing(i)) {
            missing.push_back(i);
            sorted = false;
            continue;
        }
        if (sorted && !present.empty()) {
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
            return b.first < a.first || (!(a.first < b.first) && a.second < b.second);
        });
    for (const auto& p : present) out.push_back(p.second);
    out.insert(out.end(), missing.begin(), missing.end());
    return out;
}

}  // namespace

std::vector<std::size_t> sorted_positions(std::span<const Column* const> keys, std::span<const bool> ascending) {
    const std::size_t n = keys.empty() ? 0 : keys[0]->size();
    const auto asc_of = [&](std::size_t k) { return ascending.empty() ? true : ascending[std::min(k, ascending.size() - 1)]; };
    if (keys.size() == 1) {
        const Column& c = *keys[0];
        const bool asc = asc_of(0);
        switch (c.dtype()) {
            case Dtype::Datetime: return sort_scalar<std::int64_t>(c.datetime_data(), c, asc);
            case Dtype::Int64:
            case Dtype::NullableInt64: return sort_scalar<std::int64_t>(c.int64_data(), c, asc);
            case Dtype::Float64: return sort_scalar<double>(c.float64_data(), c, asc);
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
