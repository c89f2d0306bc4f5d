// A response as the transport turns it into text: the input's first line is the Content-Type value,
// the rest the body's bytes. The charset named is read with net::charset_of and the body decoded
// with net::decode_text. The text is always valid UTF-8; without a charset, or for UTF-8 by name, it
// is the bytes with each invalid sequence made U+FFFD and every other byte (NUL included) kept.
// Through a pivot of 2 to 14 units (picked by the body's length), so that pieces' edges fall inside
// characters, the text is the same; bounded by its own size it is the same, a byte less gives none.

#include "detail/utf8.hpp"
#include "halvane/net/session.hpp"
#include "net/detail_text.hpp"
#include "support.hpp"

#include <cctype>
#include <string>
#include <string_view>

using halvane::fuzz::require;

namespace {

bool utf8_by_name(const std::string& name) {
    std::string lower;
    for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "utf-8" || lower == "utf8";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = halvane::fuzz::text_of(data, size);
    const std::size_t newline = input.find('\n');
    const std::string_view content_type = input.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const std::optional<std::string> charset = halvane::net::charset_of(content_type);
    if (charset) {
        require(!charset->empty(), "a charset is never empty");
        require(content_type.find(*charset) != std::string_view::npos, "a charset is taken from the line");
    }

    const std::string text = halvane::net::decode_text(body, charset);
    require(halvane::detail::utf8_first_invalid(text) == std::string_view::npos, "the text is valid UTF-8");
    if (!charset || utf8_by_name(*charset))
        require(text == halvane::detail::utf8_repair(body), "UTF-8 text is the bytes repaired");
    require(halvane::net::decode_text(body, charset) == text, "the same bytes decode the same");

    const std::size_t units = 2 + body.size() % 13;
    require(halvane::net::detail::decode_text_within(body, charset, text.size(), units) == text,
            "a small pivot gives the same text");
    require(halvane::net::decode_text_within(body, charset, text.size()) == text, "the text fits its own size");
    if (!text.empty())
        require(!halvane::net::decode_text_within(body, charset, text.size() - 1), "a byte less is refused");
    return 0;
}
