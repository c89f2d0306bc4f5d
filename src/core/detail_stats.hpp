#pragma once
// The statistic items of the portal's pages (class "stats_item", each holding a "stats_label" and a
// "stats_value"), shared by core/parse and the endpoints that read them. Items and their parts are
// read from their own content (html/detail_parts.hpp): one nested in another of its kind is read on
// its own.

#include "halvane/core/parse.hpp"
#include "html/detail_parts.hpp"

#include <optional>
#include <string>

namespace halvane::core::parse::detail {

inline bool is_stats_item(const xmlNode* n) { return html::detail::has_class(n, "stats_item"); }
inline bool is_stats_label(const xmlNode* n) { return html::detail::has_class(n, "stats_label"); }
inline bool is_stats_value(const xmlNode* n) { return html::detail::has_class(n, "stats_value"); }

/// The cleaned text (clean_text) of the first element of an item's own content that `is_part`
/// accepts, read from that element's own content; none without such an element. `is_item_of_kind`
/// tells the items nested in it that are read on their own.
template <class Item, class Part>
std::optional<std::string> part_text(xmlNode* item, Item&& is_item_of_kind, Part&& is_part) {
    xmlNode* part = html::detail::first_own(item, is_item_of_kind, is_part);
    if (part == nullptr) return std::nullopt;
    return clean_text(html::detail::own_text(part, is_part));
}

}  // namespace halvane::core::parse::detail
