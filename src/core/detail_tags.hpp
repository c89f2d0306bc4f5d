#pragma once
// Status tags of security codes: one set for the cell reader, the board reader and the symbol
// utilities, and the one way a tag is taken off the end of a code.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace halvane::core::detail {

/// Every tag a table cell may show next to a code.
inline constexpr std::string_view kCellTags[] = {"XD", "XR", "NC", "DC"};
/// The tags a board label carries after its code ("ABCXD"); "DC" never goes into a label.
inline constexpr std::string_view kBoardTags[] = {"XD", "XR", "NC"};

template <std::size_t N>
bool is_tag(const std::string_view (&tags)[N], std::string_view text) {
    return std::find(std::begin(tags), std::end(tags), text) != std::end(tags);
}

/// The upper-case text without one trailing tag of `tags`.
template <std::size_t N>
std::string_view without_trailing_tag(std::string_view text, const std::string_view (&tags)[N]) {
    for (const auto tag : tags)
        if (text.ends_with(tag)) return text.substr(0, text.size() - tag.size());
    return text;
}

}  // namespace halvane::core::detail
