#include "halvane/core/codepick.hpp"

#include "core/detail_codepick.hpp"
#include "core/detail_tags.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/util/textforms.hpp"
#include "html/detail_ascii.hpp"
#include "html/detail_parts.hpp"
#include "html/detail_walk.hpp"


namespace halvane::core::codepick {

namespace {

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

/// Word characters for a word boundary: ASCII letters, digits, "_", and every byte of a non-ASCII
/// character (letters of other scripts are word characters).
bool is_word(unsigned char c) { return is_alnum(static_cast<char>(c)) || c == '_' || c >= 0x80; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

/// Whether the upper-case `word` stands at position `i` of `text`, ASCII letters in any case.
bool matches_at(std::string_view text, std::size_t i, std::string_view word) {
    if (i + word.size() > text.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (ascii_upper(text[i + k]) != word[k]) return false;
    return true;
}

/// The code after the first "/company/" (any letter case) that is followed by a letter or digit.
std::optional<std::string> company_code(std::string_view href) {
    constexpr std::string_view marker = "/COMPANY/";
    for (std::size_t i = 0; i + marker.size() <= href.size(); ++i) {
        if (!matches_at(href, i, marker)) continue;
        const std::size_t b = i + marker.size();
        std::size_t e = b;
        while (e < href.size() && is_alnum(href[e])) ++e;
        if (e > b) return frame::upper_text(href.substr(b, e - b));
    }
    return std::nullopt;
}

/// The cell tag at position `i` of `text` (any letter case), or none.
const std::string_view* tag_at(std::string_view text, std::size_t i) {
    for (const auto& tag : detail::kCellTags)
        if (matches_at(text, i, tag)) return &tag;
    return nullptr;
}

/// Every tag standing as a whole word, left to right, repeats included.
std::vector<std::string> word_tags(std::string_view text) {
    std::vector<std::string> tags;
    std::size_t i = 0;
    while (i + 2 <= text.size()) {
        const bool before = i == 0 || !is_word(static_cast<unsigned char>(text[i - 1]));
        const bool after = i + 2 == text.size() || !is_word(static_cast<unsigned char>(text[i + 2]));
        if (const auto* tag = before && after ? tag_at(text, i) : nullptr) {
            tags.emplace_back(*tag);
            i += 2;
        } else {
            ++i;
        }
    }
    return tags;
}

/// The code and tags of a cell, read from what lies below it outside the elements `bound` holds
/// (with no_bound, from all of it).
template <class Bound>
SymbolCell read_symbol_cell(xmlNode* td, Bound&& bound) {
    namespace parts = html::detail;
    SymbolCell result;

    // The attribute and the tag markers are read in the tree: a board reads one such cell per row.
    std::string scratch;
    if (const xmlAttr* search = parts::attribute_named(td, "data-search")) {
        const std::string_view value = parts::attribute_text(search, scratch);
        if (!value.empty()) result.symbol = frame::upper_text(util::strip(value));
    }

    if (result.symbol.empty())
        if (xmlNode* link = parts::first_own(td, bound, [](const xmlNode* n) {
                return parts::is_element_named(n, "a") && parts::attribute_named(n, "href") != nullptr;
            }))
            if (const auto code = company_code(html::Node(link).get("href").value_or(""))) result.symbol = *code;

    if (result.symbol.empty())
        if (xmlNode* link = parts::first_own(td, bound, [](const xmlNode* n) {
                return parts::is_element_named(n, "a") && parts::has_class(n, "tbl__symbol");
            })) {
            xmlNode* strong = parts::first_own(link, bound, [](const xmlNode* n) { return parts::is_element_named(n, "strong"); });
            const std::string text = frame::upper_text(parts::own_stripped_text(strong != nullptr ? strong : link, bound));
            result.symbol = std::string(util::strip(detail::without_trailing_tag(text, detail::kCellTags)));
        }

    if (result.symbol.empty()) {
        const std::string text = parts::own_stripped_text(td, bound);
        std::size_t n = 0;
        while (n < text.size() && n < 6 && is_alnum(text[n])) ++n;
        if (n >= 2) result.symbol = frame::upper_text(std::string_view(text).substr(0, n));
    }

    // Every div of class "tag" below the cell, in document order, each read from its own content: a
    // marker nested in a marker is read on its own (html/detail_parts.hpp).
    const auto is_tag = [](const xmlNode* n) { return parts::is_element_named(n, "div") && parts::has_class(n, "tag"); };
    const auto tag_bound = [&](const xmlNode* n) { return is_tag(n) || bound(n); };
    parts::walk_own(td, bound, [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return parts::Step::skip;
        if (is_tag(n)) {
            const std::string text = parts::own_stripped_text(n, tag_bound);
            if (!text.empty()) result.tags.push_back(frame::upper_text(text));
        }
        return parts::Step::descend;
    });
    if (result.tags.empty()) result.tags = word_tags(parts::own_text(td, bound));
    return result;
}

}  // namespace

SymbolCell parse_symbol_from_td(const html::Node& td) {
    if (!td.is_element() && !td.is_document()) return {};
    return read_symbol_cell(td.raw(), html::detail::no_bound);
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
    // Every row below the element, nested tables' rows on their own, and the first td cell of each
    // row's own cells, read from its own content (html/detail_parts.hpp): a row holding a nested
    // table does not read that table's cells again.
    std::vector<xmlNode*> rows, cells;
    html::detail::table_rows(table->raw(), rows, html::detail::Rows::every);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        html::detail::row_data_cells(rows[i], cells);
        if (cells.empty()) continue;
        SymbolCell parsed = detail::symbol_of_own_cell(cells.front());
        if (!parsed.symbol.empty()) out.push_back(std::move(parsed));
    }
    return out;
}

std::vector<SymbolCell> parse_symbols_from_table(const html::Document& soup, std::optional<std::string_view> selector) {
    return parse_symbols_from_table(soup.root(), selector);
}

std::optional<std::string> extract_symbol_from_href(std::string_view href) { return company_code(href); }

}  // namespace halvane::core::codepick

namespace halvane::core::detail {

codepick::SymbolCell symbol_of_own_cell(xmlNode* cell) {
    return codepick::read_symbol_cell(cell, html::detail::is_table_part);
}

}  // namespace halvane::core::detail
