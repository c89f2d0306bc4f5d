// Any bytes as a caller's or a page's text on its way into a log line or an error message
// (util::escape_controls, the error classes): the result is valid UTF-8 without C0 or C1 controls,
// DEL or U+2028/U+2029; a text with nothing to escape comes back as it is; escaping twice changes
// nothing; an error's what() is the whole escaped text.

#include "detail/utf8.hpp"
#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"
#include "support.hpp"

#include <string>
#include <string_view>

using halvane::fuzz::require;

namespace {

// Whether the text holds a unit a terminal or log viewer acts on (the text is valid UTF-8).
bool acts_on_a_terminal(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return true;
        const auto next = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
        if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return true;
        if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = halvane::fuzz::text_of(data, size);
    const std::string escaped = halvane::util::escape_controls(text);
    require(halvane::detail::utf8_first_invalid(escaped) == std::string_view::npos, "the result is valid UTF-8");
    require(!acts_on_a_terminal(escaped), "no control, DEL or line separator is left");
    require(halvane::util::has_controls(text) == (escaped != text), "only a text with something to escape changes");
    require(halvane::util::escape_controls(escaped) == escaped, "a text is escaped once");
    require(escaped.size() >= text.size(), "nothing is dropped");
    require(std::string(halvane::ValueError(std::string(text)).what()) == escaped, "what() is the whole text");
    return 0;
}
