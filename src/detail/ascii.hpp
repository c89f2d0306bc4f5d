#pragma once
// ASCII case folding, for the names the library compares without case (header fields, codings,
// charsets, schemes, tag and attribute names): those are ASCII, and no locale applies. The listings
// also fold all-ASCII texts with it, where the Unicode case mapping would give the same.

#include <algorithm>
#include <string_view>

namespace halvane::detail {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

/// Whether the two texts are equal with ASCII letters compared without case (other bytes as they are).
inline bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace halvane::detail
