#include "halvane/util/url.hpp"

#include <curl/curl.h>

#include <algorithm>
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

bool is_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where a reference's host part ends: after "//" and up to the next "/", "?" or "#" when the reference
// starts with "//" or a scheme and "//"; 0 when it has none. The host part is never encoded: a blank
// there is no address.
std::size_t authority_end(std::string_view ref) {
    std::size_t i = 0;
    if (!ref.empty() && is_alpha(static_cast<unsigned char>(ref[0]))) {
        std::size_t j = 1;
        while (j < ref.size() && (is_alnum(static_cast<unsigned char>(ref[j])) || ref[j] == '+' || ref[j] == '-' ||
                                  ref[j] == '.'))
            ++j;
        if (j < ref.size() && ref[j] == ':') i = j + 1;
    }
    if (ref.substr(i, 2) != "//") return 0;
    const std::size_t end = ref.find_first_of("/?#", i + 2);
    return end == std::string_view::npos ? ref.size() : end;
}

// Whether a browser percent-encodes the byte in a path, a query or a fragment: C0 controls, the
// blank, DEL and every byte of a non-ASCII character anywhere, and some printable characters each part
// cannot hold as they are.
enum class Part { path, query, fragment };
bool encoded_in(Part part, unsigned char c) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') return true;
    switch (part) {
        case Part::path: return c == '^' || c == '`' || c == '{' || c == '}';
        case Part::query: return c == '\'';
        case Part::fragment: return c == '`';
    }
    return false;
}
}  // namespace

std::string link_reference(std::string_view href) {
    const auto trimmed = [](unsigned char c) { return c <= 0x20; };
    while (!href.empty() && trimmed(static_cast<unsigned char>(href.front()))) href.remove_prefix(1);
    while (!href.empty() && trimmed(static_cast<unsigned char>(href.back()))) href.remove_suffix(1);
    // Most links hold nothing to drop or encode: they are taken as they are, in one look at each byte.
    if (std::none_of(href.begin(), href.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return encoded_in(Part::path, c) || encoded_in(Part::query, c) || encoded_in(Part::fragment, c);
        }))
        return std::string(href);
    std::string ref;
    ref.reserve(href.size());
    for (const char ch : href)
        if (ch != '\t' && ch != '\n' && ch != '\r') ref.push_back(ch);

    const std::size_t host_end = authority_end(ref);
    std::string out(ref, 0, host_end);
    out.reserve(ref.size());
    Part part = Part::path;
    for (std::size_t i = host_end; i < ref.size(); ++i) {
        const auto c = static_cast<unsigned char>(ref[i]);
        if (c == '?' && part == Part::path) part = Part::query;
        else if (c == '#' && part != Part::fragment) part = Part::fragment;
        if (encoded_in(part, c)) append_escaped(out, c);
        else out.push_back(ref[i]);
    }
    return out;
}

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
    // Both texts go to libcurl as C strings: an embedded NUL would silently cut them. The reference
    // keeps one only in its host part, which it makes no address.
    const std::string ref = link_reference(reference);
    if (base.find('\0') != std::string_view::npos || ref.find('\0') != std::string::npos) return std::nullopt;
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    // Any scheme parses, so that the caller, not the parser, decides which schemes it keeps.
    constexpr unsigned int flags = CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), flags) != CURLUE_OK) return std::nullopt;
    // Set on a handle that holds an address, a relative reference is resolved against it.
    if (curl_url_set(url.get(), CURLUPART_URL, ref.c_str(), flags) != CURLUE_OK) return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace halvane::util
