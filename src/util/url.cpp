#include "halvane/util/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace halvane::util {

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void append_escaped(std::string& out, unsigned char c) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}
}  // namespace

std::string quote_path_segment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (const char ch : segment) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out.push_back(ch);
        else append_escaped(out, c);
    }
    return out;
}

std::string quote_form_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out.push_back(ch);
        else if (c == ' ') out.push_back('+');
        else append_escaped(out, c);
    }
    return out;
}

std::string encode_form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out.push_back('&');
        out += quote_form_component(name);
        out.push_back('=');
        out += quote_form_component(value);
    }
    return out;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
    // Both texts go to libcurl as C strings: an embedded NUL would silently cut them.
    if (base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    // Any scheme parses, so that the caller, not the parser, decides which schemes it keeps.
    constexpr unsigned int flags = CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), flags) != CURLUE_OK) return std::nullopt;
    // Set on a handle that holds an address, a relative reference is resolved against it.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace halvane::util
