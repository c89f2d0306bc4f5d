#pragma once
// Small pieces shared by the sources of cells, columns, indexes and tables.

#include "halvane/frame/column.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace halvane::frame::detail {

/// Visitor built from lambdas, one per alternative of a variant.
template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

/// Column::to_float64 into the facility's storage, for results built from it.
Buffer<double> to_float64_buffer(const Column& c);

/// The positions whose mask byte is non-zero, in order (the caller checks the mask's length).
inline std::vector<std::size_t> rows_of_mask(std::span<const std::uint8_t> mask) {
    std::size_t kept = 0;
    for (const auto m : mask) kept += m != 0;
    std::vector<std::size_t> rows;
    rows.reserve(kept);
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) rows.push_back(i);
    return rows;
}

/// The rows head(n) / tail(n) keep of `len`: n at most, or all but |n| for a negative n.
inline std::size_t kept_rows(std::ptrdiff_t n, std::size_t len) {
    const auto l = static_cast<std::ptrdiff_t>(len);
    return static_cast<std::size_t>(n >= 0 ? (n < l ? n : l) : (l + n > 0 ? l + n : 0));
}

/// True when some label occurs twice.
inline bool has_repeats(const std::vector<std::string>& labels) {
    std::unordered_set<std::string_view> seen;
    for (const auto& l : labels)
        if (!seen.insert(l).second) return true;
    return false;
}

}  // namespace halvane::frame::detail
