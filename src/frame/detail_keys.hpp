#pragma once
// Row keys over typed columns for hashing: de-duplication, grouping and label look-ups. Missing cells
// are one key; numbers compare by value.

#include "halvane/frame/column.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace halvane::frame::detail {

inline std::size_t mix(std::size_t h, std::size_t v) noexcept { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

inline std::size_t hash_double(double d) noexcept {
    if (std::isnan(d)) return 0x9e3779b97f4a7c15ULL;
    if (d == 0.0) d = 0.0;  // -0.0 and 0.0 are one key
    return std::hash<double>{}(d);
}

/// Hash of one cell, consistent with cell_same_key for cells of one column.
inline std::size_t cell_hash(const Column& c, std::size_t i) {
    switch (c.dtype()) {
        case Dtype::Float64: return hash_double(c.float64_data()[i]);
        case Dtype::Int64: return hash_double(static_cast<double>(c.int64_data()[i]));
        case Dtype::NullableInt64:
            if (!c.valid_data().empty() && !c.valid_data()[i]) return 0x9e3779b97f4a7c15ULL;
            return hash_double(static_cast<double>(c.int64_data()[i]));
        case Dtype::Bool: return hash_double(c.bool_data()[i] ? 1.0 : 0.0);
        case Dtype::Text:
            if (!c.text_state().empty() && c.text_state()[i] != TextCell::Present) return 0x9e3779b97f4a7c15ULL;
            return std::hash<std::string>{}(c.text_data()[i]);
        case Dtype::Datetime: {
            const auto v = c.datetime_data()[i];
            return v == kNaT ? 0x9e3779b97f4a7c15ULL : std::hash<std::int64_t>{}(v);
        }
        case Dtype::Object: return Value::key_hash(c.object_data()[i]);
    }
    return 0;
}

inline bool cell_same_key(const Column& c, std::size_t i, std::size_t j) {
    switch (c.dtype()) {
        case Dtype::Float64: {
            const double a = c.float64_data()[i], b = c.float64_data()[j];
            return a == b || (std::isnan(a) && std::isnan(b));
        }
        case Dtype::Int64: return c.int64_data()[i] == c.int64_data()[j];
        case Dtype::NullableInt64: {
            const auto valid = c.valid_data();
            const bool va = valid.empty() || valid[i], vb = valid.empty() || valid[j];
            return va == vb && (!va || c.int64_data()[i] == c.int64_data()[j]);
        }
        case Dtype::Bool: return c.bool_data()[i] == c.bool_data()[j];
        case Dtype::Text: {
            const auto st = c.text_state();
            const bool ma = !st.empty() && st[i] != TextCell::Present, mb = !st.empty() && st[j] != TextCell::Present;
            return ma == mb && (ma || c.text_data()[i] == c.text_data()[j]);
        }
        case Dtype::Datetime: return c.datetime_data()[i] == c.datetime_data()[j];
        case Dtype::Object: return Value::same_key(c.object_data()[i], c.object_data()[j]);
    }
    return false;
}

class RowKeys {
public:
    explicit RowKeys(std::span<const Column> levels) : levels_(levels) {
        const std::size_t n = levels.empty() ? 0 : levels[0].size();
        hashes_.assign(n, 0);
        for (const auto& l : levels)
            for (std::size_t i = 0; i < n; ++i) hashes_[i] = mix(hashes_[i], cell_hash(l, i));
    }
    struct Hash {
        const RowKeys* k;
        std::size_t operator()(std::size_t i) const noexcept { return k->hashes_[i]; }
    };
    struct Eq {
        const RowKeys* k;
        bool operator()(std::size_t i, std::size_t j) const {
            if (k->hashes_[i] != k->hashes_[j]) return false;
            for (const auto& l : k->levels_)
                if (!cell_same_key(l, i, j)) return false;
            return true;
        }
    };
    Hash hash() const { return Hash{this}; }
    Eq eq() const { return Eq{this}; }

private:
    std::span<const Column> levels_;
    std::vector<std::size_t> hashes_;
};

}  // namespace halvane::frame::detail
