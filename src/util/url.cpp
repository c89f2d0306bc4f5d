#include "halvane/util/url.hpp"

#include "detail/ascii.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace halvane::util {

using halvane::detail::iequals;

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void append_escaped(std::string& out, unsigned char c) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}

bool is_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_slash(char c) { return c == '/' || c == '\\'; }

bool starts_with_two_slashes(std::string_view s) { return s.size() >= 2 && is_slash(s[0]) && is_slash(s[1]); }

// The scheme a reference begins with (the text before its first ":" when that text has a scheme's
// form: a letter, then letters, digits, "+", "-", "."), as written; empty when it has none.
std::string_view scheme_of(std::string_view ref) {
    if (ref.empty() || !is_alpha(static_cast<unsigned char>(ref[0]))) return {};
    std::size_t j = 1;
    while (j < ref.size() &&
           (is_alnum(static_cast<unsigned char>(ref[j])) || ref[j] == '+' || ref[j] == '-' || ref[j] == '.'))
        ++j;
    return j < ref.size() && ref[j] == ':' ? ref.substr(0, j) : std::string_view();
}

// http and https: the schemes whose addresses a browser reads with its own slash rules.
bool is_web_scheme(std::string_view scheme) {
    return iequals(scheme, "http") || iequals(scheme, "https");
}

// Reads the slashes of a web address as a browser reads them, in place. `base_scheme` is the scheme
// of the address the reference is resolved against (empty for none). Where the address is http(s)
// (by the reference's own scheme, or by the base's for a reference without one):
//   - a backslash before the query or fragment is a "/" (so it also ends the host);
//   - after "http:" or "https:" any run of slashes, none or one as well as three, introduces the
//     host ("https:///a.pdf" reads "https://a.pdf"); so does a run of two or more at the start of a
//     reference without a scheme ("\\cdn\a.pdf" reads "//cdn/a.pdf");
//   - a reference that names the base's own scheme without two slashes after it is relative to the
//     base ("http:a.pdf" against an http base reads "a.pdf").
// Query and fragment keep their backslashes, and references to other schemes, or without a scheme
// against a base of another scheme, stay as written.
void read_web_slashes(std::string& ref, std::string_view base_scheme) {
    const std::string_view scheme = scheme_of(ref);
    std::size_t at = 0;  // where the part after the scheme begins
    bool host_follows = false;
    if (!scheme.empty()) {
        if (!is_web_scheme(scheme)) return;
        at = scheme.size() + 1;
        const bool two_slashes = starts_with_two_slashes(std::string_view(ref).substr(at));
        if (iequals(scheme, base_scheme) && !two_slashes) {
            ref.erase(0, at);
            at = 0;
        } else {
            host_follows = true;
        }
    } else if (is_web_scheme(base_scheme)) {
        host_follows = starts_with_two_slashes(ref);
    } else {
        return;
    }
    if (host_follows) {
        std::size_t run_end = at;
        while (run_end < ref.size() && is_slash(ref[run_end])) ++run_end;
        if (run_end - at != 2 || ref[at] != '/' || ref[at + 1] != '/') ref.replace(at, run_end - at, "//");
    }
    for (std::size_t i = at; i < ref.size() && ref[i] != '?' && ref[i] != '#'; ++i)
        if (ref[i] == '\\') ref[i] = '/';
}

// Where a reference's host part ends: after "//" and up to the next "/", "?" or "#" when the reference
// starts with "//" or a scheme and "//"; 0 when it has none. The host part is never encoded: a blank
// there is no address.
std::size_t authority_end(std::string_view ref) {
    const std::string_view scheme = scheme_of(ref);
    const std::size_t i = scheme.empty() ? 0 : scheme.size() + 1;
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

std::string link_reference(std::string_view href, std::string_view base) {
    const auto trimmed = [](unsigned char c) { return c <= 0x20; };
    while (!href.empty() && trimmed(static_cast<unsigned char>(href.front()))) href.remove_prefix(1);
    while (!href.empty() && trimmed(static_cast<unsigned char>(href.back()))) href.remove_suffix(1);
    // Most links hold nothing to drop or encode (reading the slashes adds nothing of the kind): they
    // are taken as their slashes read, after one look at each byte.
    const bool plain = std::none_of(href.begin(), href.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return encoded_in(Part::path, c) || encoded_in(Part::query, c) || encoded_in(Part::fragment, c);
    });
    std::string ref(href);
    if (!plain) std::erase_if(ref, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
    read_web_slashes(ref, scheme_of(base));
    if (plain) return ref;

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
    const std::string ref = link_reference(reference, base);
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
