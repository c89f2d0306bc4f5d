#pragma once
// Row keys over typed columns for hashing: de-duplication, grouping and label look-ups. Missing cells
// are one key; numbers compare by value.
//
// Two families. The digests (mix64, text_hash, cell words, row_digests) use no seed and no std::hash,
// so the same cells give the same 64 bits in every process and on every build: grouping hashes its
// rows with them, and the board reader stores a row's digest in its table's attrs, which may be
// written out and compared later. cell_hash and RowKeys serve look-ups inside one process and agree
// with Value::key_hash across column types.

#include "frame/detail_nesting.hpp"
#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace halvane::frame::detail {

// ---- digests ----

/// splitmix64's step and finaliser: every bit of x reaches every bit of the result.
inline constexpr std::uint64_t mix64(std::uint64_t x) noexcept {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

/// The bits of a number as a key, -0.0 read as 0.0 (a NaN keeps its bits: callers that meet one
/// treat it as missing).
inline std::uint64_t bits_of(double d) noexcept { return std::bit_cast<std::uint64_t>(d == 0.0 ? 0.0 : d); }

/// The word of every missing cell (NaN, NA, NaT, a missing text or object): one value for all, apart
/// from every text's hash (an empty text is not a missing one).
inline constexpr std::uint64_t kMissingWord = 0x6d697373696e6721ULL;

/// The word of a number: by value (1, true and 1.0 agree), NaN missing.
inline std::uint64_t number_word(double d) noexcept { return d != d ? kMissingWord : bits_of(d); }

/// The word of an integer, equal to number_word of the same value as a double (no conversion of an
/// integer gives -0.0 or NaN).
inline std::uint64_t number_word(std::int64_t v) noexcept { return std::bit_cast<std::uint64_t>(static_cast<double>(v)); }

/// A hash of a text, eight bytes at a time as little-endian words (so a text hashes alike on every
/// machine), from its length (labels and symbols are short). The last bytes are gathered one by one:
/// a copy of a variable length is a call, which doubled the time of grouping by a text key. Always
/// inlined: grouping hashes one text per row, and a call costs it about 5 % more instructions.
[[gnu::always_inline]] inline std::uint64_t text_hash(std::string_view t) noexcept {
    const std::size_t n = t.size();
    const char* p = t.data();
    std::uint64_t h = n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        h = mix64(h ^ w);
    }
    std::uint64_t w = 0;
    for (unsigned shift = 0; i < n; ++i, shift += 8) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << shift;
    return mix64(h ^ w);
}

/// The word of a dynamic cell, by value as the typed columns give it: cells equal under
/// Value::same_key give equal words (a list or map by its elements in order; past kMaxNesting levels
/// by its length alone, so that no depth exhausts the stack).
inline std::uint64_t value_word(const Value& v, std::size_t depth = 0) {
    if (v.is_missing()) return kMissingWord;
    switch (v.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Int: return number_word(v.as_int());
        case Value::Kind::Float: return number_word(v.as_float());
        case Value::Kind::Text: return text_hash(v.as_text());
        case Value::Kind::Timestamp: return static_cast<std::uint64_t>(v.as_timestamp().ns);
        case Value::Kind::List: {
            std::uint64_t h = mix64(0x6c697374ULL ^ v.as_list().size());
            if (depth == kMaxNesting) return h;
            for (const auto& e : v.as_list()) h = mix64(h ^ value_word(e, depth + 1));
            return h;
        }
        case Value::Kind::Map: {
            std::uint64_t h = mix64(0x6d6170ULL ^ v.as_map().size());
            if (depth == kMaxNesting) return h;
            for (const auto& [k, e] : v.as_map()) h = mix64(mix64(h ^ text_hash(k)) ^ value_word(e, depth + 1));
            return h;
        }
        default: return kMissingWord;
    }
}

/// Folds the word of every cell of `c` into its row's hash, h[i] = mix64(h[i] ^ word), in one typed
/// pass. Cells equal under cell_same_key give equal words; an int64, bool or float64 cell of one value
/// gives one word, so a column that changes kind (int64 gaining a gap) keeps its rows' digests.
inline void fold_digests(const Column& c, std::span<std::uint64_t> h) {
    const std::size_t n = h.size();
    switch (c.dtype()) {
        case Dtype::Float64: {
            const auto d = c.float64_data();
            for (std::size_t i = 0; i < n; ++i) h[i] = mix64(h[i] ^ number_word(d[i]));
            return;
        }
        case Dtype::Int64: {
            const auto d = c.int64_data();
            for (std::size_t i = 0; i < n; ++i) h[i] = mix64(h[i] ^ number_word(d[i]));
            return;
        }
        case Dtype::NullableInt64: {
            const auto d = c.int64_data();
            const auto valid = c.valid_data();
            for (std::size_t i = 0; i < n; ++i)
                h[i] = mix64(h[i] ^ (!valid.empty() && !valid[i] ? kMissingWord : number_word(d[i])));
            return;
        }
        case Dtype::Bool: {
            const auto d = c.bool_data();
            const std::uint64_t word[2] = {number_word(std::int64_t{0}), number_word(std::int64_t{1})};
            for (std::size_t i = 0; i < n; ++i) h[i] = mix64(h[i] ^ word[d[i] ? 1 : 0]);
            return;
        }
        case Dtype::Text: {
            const auto d = c.text_data();
            const auto state = c.text_state();
            if (state.empty()) {
                for (std::size_t i = 0; i < n; ++i) h[i] = mix64(h[i] ^ text_hash(d[i]));
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    h[i] = mix64(h[i] ^ (state[i] != TextCell::Present ? kMissingWord : text_hash(d[i])));
            }
            return;
        }
        case Dtype::Datetime: {
            const auto d = c.datetime_data();
            for (std::size_t i = 0; i < n; ++i)
                h[i] = mix64(h[i] ^ (d[i] == kNaT ? kMissingWord : static_cast<std::uint64_t>(d[i])));
            return;
        }
        case Dtype::Object: {
            const auto d = c.object_data();
            for (std::size_t i = 0; i < n; ++i) h[i] = mix64(h[i] ^ value_word(d[i]));
            return;
        }
    }
}

/// A digest of each row's cells, every column in order (not the row labels), from the number of
/// columns: the same cells give the same digest in every process.
inline std::vector<std::uint64_t> row_digests(const DataFrame& table) {
    std::vector<std::uint64_t> h(table.num_rows(), table.num_columns());
    for (std::size_t j = 0; j < table.num_columns(); ++j) fold_digests(table.column_at(j), h);
    return h;
}

// ---- look-ups inside one process ----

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
