#pragma once
// Texts as the fixture pages write them into their markup.

#include <string>
#include <string_view>

namespace halvane::testing::pages {

/// The text with &, <, > and " as character references, safe in element text and quoted attributes.
inline std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace halvane::testing::pages
