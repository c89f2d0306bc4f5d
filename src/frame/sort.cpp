/*
 * Orders frames and series by their values and picks their n largest or smallest rows. The entry
 * points gather pointers to the key columns, get row positions from detail::sorted_positions and
 * pass those to iloc, so rows move as a whole. The pointers lead into the caller's frame or
 * series, which must stay alive and unchanged until the order is computed.
 */
#include "halvane/frame/sort.hpp"

#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include "frame/detail_sort.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace halvane::frame {

namespace {

std::vector<const Column*> key_columns(const DataFrame& df, const Labels& by) {
    std::vector<const Column*> keys;
    const auto& list = by.list();
    for (std::size_t k = 0; k < list.size(); ++k) {
        // Searches only the names before k, so a repeat is caught at its second appearance: for a,
        // b, a the search at k = 2 finds position 0 and throws.
        if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(k), list[k]) !=
            list.begin() + static_cast<std::ptrdiff_t>(k))
            throw ValueError(fmt::format("sort column {} given twice", util::repr_str(list[k])));
        keys.push_back(&df.column(list[k]));
    }
    return keys;
}

std::vector<std::size_t> order_of(const std::vector<const Column*>& keys, const std::vector<bool>& ascending) {
    // One flag per key, in contiguous storage (which std::vector<bool> lacks).
    const auto flags = std::make_unique<bool[]>(ascending.size());
    std::copy(ascending.begin(), ascending.end(), flags.get());
    return detail::sorted_positions(keys, std::span<const bool>(flags.get(), ascending.size()));
}

// The first n positions of the order, leaving out rows with a missing key.
std::vector<std::size_t> top(const std::vector<const Column*>& keys, std::int64_t n, bool largest) {
    std::vector<std::size_t> out;
    // Zero or a negative n gives no rows, but a column named twice still throws, since key_columns
    // has run by then.
    if (n <= 0) return out;
    // Largest first means descending on each key, hence the negated flag. The full order is
    // computed even for a small n.
    const auto order = order_of(keys, std::vector<bool>(keys.size(), !largest));
    for (const auto r : order) {
        // n is positive here, so the cast keeps its value. An n beyond the usable rows just lets
        // the loop run out.
        if (out.size() == static_cast<std::size_t>(n)) break;
        const bool missing = std::any_of(keys.begin(), keys.end(), [r](const Column* c) { return c->is_missing(r); });
        if (!missing) out.push_back(r);
    }
    return out;
}

}  // namespace

DataFrame sort_values(const DataFrame& df, const Labels& by, bool ascending) {
    // Repeats the single flag once per name, which satisfies the length check in the overload
    // below.
    return sort_values(df, by, std::vector<bool>(by.list().size(), ascending));
}

DataFrame sort_values(const DataFrame& df, const Labels& by, const std::vector<bool>& ascending) {
    if (ascending.size() != by.list().size())
        throw ValueError(fmt::format("Length of ascending ({}) != length of by ({})", ascending.size(), by.list().size()));
    const auto keys = key_columns(df, by);
    // Without keys the rows keep their present order.
    if (keys.empty()) return df;
    const auto order = order_of(keys, ascending);
    return df.iloc(order);
}

Series sort_values(const Series& s, bool ascending) {
    const std::vector<const Column*> keys{&s.values()};
    return s.iloc(order_of(keys, {ascending}));
}

DataFrame nlargest(const DataFrame& df, std::int64_t n, const Labels& columns) {
    return df.iloc(top(key_columns(df, columns), n, true));
}

DataFrame nsmallest(const DataFrame& df, std::int64_t n, const Labels& columns) {
    return df.iloc(top(key_columns(df, columns), n, false));
}

Series nlargest(const Series& s, std::int64_t n) { return s.iloc(top({&s.values()}, n, true)); }
Series nsmallest(const Series& s, std::int64_t n) { return s.iloc(top({&s.values()}, n, false)); }

}  // namespace halvane::frame
