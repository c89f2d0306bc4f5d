#pragma once
// Minus signs as the portal's pages write them. Numbers on its pages may begin with a typographic
// minus instead of "-": U+2212 MINUS SIGN, U+2012 FIGURE DASH, U+2013 EN DASH, U+FE63 SMALL
// HYPHEN-MINUS and U+FF0D FULLWIDTH HYPHEN-MINUS. Every reader of numeric cell text folds them to
// "-" before the number is read, so "−6.80" is -6.8 rather than missing. The table facility's own
// number reading (parse_number, to_numeric) keeps to ASCII.

#include <string>
#include <string_view>

namespace halvane::core::detail {

/// Whether `text` holds a lead byte of a minus variant (E2 or EF), so a caller can read the common
/// ASCII cell without a copy; false means fold_minus_signs would change nothing.
inline bool may_hold_minus_sign(std::string_view text) {
    for (const char c : text)
        if (c == '\xE2' || c == '\xEF') return true;
    return false;
}

/// Rewrites every minus variant in `text` to "-", in place (each is three bytes in UTF-8).
inline void fold_minus_signs(std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] != '\xE2' && text[at] != '\xEF') ++at;
    std::size_t out = at;
    while (at < text.size()) {
        const std::string_view rest = std::string_view(text).substr(at);
        if (rest.starts_with("\xE2\x88\x92") || rest.starts_with("\xE2\x80\x92") || rest.starts_with("\xE2\x80\x93") ||
            rest.starts_with("\xEF\xB9\xA3") || rest.starts_with("\xEF\xBC\x8D")) {
            text[out++] = '-';
            at += 3;
        } else {
            text[out++] = text[at++];
        }
    }
    text.resize(out);
}

/// A copy of `text` with every minus variant written "-".
inline std::string minus_folded(std::string_view text) {
    std::string out(text);
    fold_minus_signs(out);
    return out;
}

}  // namespace halvane::core::detail
