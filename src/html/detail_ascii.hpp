#pragma once
// The ASCII rules markup and selectors share: tag and attribute names compare lower-cased, and class
// lists and tag tokens split at the blanks of HTML (space, tab, LF, CR, FF).

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace halvane::html::detail {

inline bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// Calls visit(token) for each token of a class list until it returns true; whether one did.
template <class Visit>
bool any_class_token(std::string_view classes, Visit&& visit) {
    std::size_t i = 0;
    while (i < classes.size()) {
        while (i < classes.size() && is_ascii_blank(classes[i])) ++i;
        const std::size_t start = i;
        while (i < classes.size() && !is_ascii_blank(classes[i])) ++i;
        if (i > start && visit(classes.substr(start, i - start))) return true;
    }
    return false;
}

}  // namespace halvane::html::detail
