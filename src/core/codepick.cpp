#include "halvane/core/codepick.hpp"

#include "halvane/frame/convert.hpp"

#include <array>

namespace halvane::core::codepick {

namespace {

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

/// Word characters for a word boundary: ASCII letters, digits, "_", and every byte of a non-ASCII
/// character (letters of other scripts are word characters).
bool is_word(unsigned char c) { return is_alnum(static_cast<char>(c)) || c == '_' || c >= 0x80; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

constexpr std::array<std::string_view, 4> kTrailingTags = {"XD", "XR", "NC", "DC"};
constexpr std::array<std::string_view, 4> kWordTags = {"XD", "NC", "DC", "XR"};

bool tag_at(std::string_view text, std::size_t i, std::string_view tag) {
    return i + 2 <= text.size() && ascii_upper(text[i]) == tag[0] && ascii_upper(text[i + 1]) == tag[1];
}

/// The code after the first "/company/" (any letter case) that is followed by a letter or digit.
std::optional<std::string> company_code(std::string_view href) {
    constexpr std::string_view marker = "/company/";
    for (std::size_t i = 0; i + marker.size() < href.size() + 1; ++i) {
        bool hit = true;
        for (std::size_t k = 0; k < marker.size() && hit; ++k)
            hit = i + k < href.size() && ascii_upper(href[i + k]) == ascii_upper(marker[k]);
        if (!hit) continue;
        std::size_t e = i + marker.size();
        while (e < href.size() && is_alnum(href[e])) ++e;
        if (e > i + marker.size()) return ascii_upper(href.substr(i + marker.size(), e - i - marker.size()));
    }
    return std::nullopt;
}

/// Every tag standing as a whole word, left to right, repeats included.
std::vector<std::string> word_tags(std::string_view text) {
    std::vector<std::string> tags;
    std::size_t i = 0;
    while (i + 2 <= text.size()) {
        const bool before = i == 0 || !is_word(static_cast<unsigned char>(text[i - 1]));
        const bool after = i + 2 == text.size() || !is_word(static_cast<unsigned char>(text[i + 2]));
        if (before && after) {
            bool found = false;
            for (const auto tag : kWordTags)
                if (tag_at(text, i, tag)) {
                    tags.emplace_back(tag);
                    found = true;
                    break;
                }
            if (found) {
                i += 2;
                continue;
            }
        }
        ++i;
    }
    return tags;
}

std::string without_trailing_tag(std::string text) {
    if (text.size() >= 2) {
        for (const auto tag : kTrailingTags)
            if (tag_at(text, text.size() - 2, tag)) {
                text.resize(text.size() - 2);
                break;
            }
    }
    return text;
}

}  // namespace

SymbolCell parse_symbol_from_td(const html::Node& td) {
    SymbolCell result;
    if (!td.is_element() && !td.is_document()) return result;

    if (const auto search = td.get("data-search"); search && !search->empty())
        result.symbol = frame::upper_text(html::strip(*search));

    if (result.symbol.empty())
        if (const auto link = td.find("a", {.attrs = {{"href"}}}))
            if (const auto code = company_code(link->get("href").value_or(""))) result.symbol = *code;

    if (result.symbol.empty())
        if (const auto link = td.find("a", {.class_name = "tbl__symbol"})) {
            const auto strong = link->find("strong");
            const std::string text = frame::upper_text(strong ? strong->stripped_text() : link->stripped_text());
            result.symbol = std::string(html::strip(without_trailing_tag(text)));
        }

    if (result.symbol.empty()) {
        const std::string text = td.stripped_text();
        std::size_t n = 0;
        while (n < text.size() && n < 6 && is_alnum(text[n])) ++n;
        if (n >= 2) result.symbol = ascii_upper(std::string_view(text).substr(0, n));
    }

    for (const auto& marker : td.find_all("div", {.class_name = "tag"})) {
        const std::string text = marker.stripped_text();
        if (!text.empty()) result.tags.push_back(frame::upper_text(text));
    }
    if (result.tags.empty()) result.tags = word_tags(td.text());
    return result;
}

SymbolCell parse_symbol_from_td(const std::optional<html::Node>& td) {
    return td ? parse_symbol_from_td(*td) : SymbolCell{};
}

SymbolCell parse_symbol_from_td(const html::Document& document) { return parse_symbol_from_td(document.root()); }

std::vector<SymbolCell> parse_symbols_from_table(const html::Node& soup, std::optional<std::string_view> selector) {
    const std::optional<html::Node> table =
        selector && !selector->empty() ? soup.select_one(*selector) : soup.find("table");
    std::vector<SymbolCell> out;
    if (!table) return out;
    const auto rows = table->find_all("tr");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto cell = rows[i].find("td");
        if (!cell) continue;
        SymbolCell parsed = parse_symbol_from_td(*cell);
        if (!parsed.symbol.empty()) out.push_back(std::move(parsed));
    }
    return out;
}

std::vector<SymbolCell> parse_symbols_from_table(const html::Document& soup, std::optional<std::string_view> selector) {
    return parse_symbols_from_table(soup.root(), selector);
}

std::optional<std::string> extract_symbol_from_href(std::string_view href) { return company_code(href); }

}  // namespace halvane::core::codepick
