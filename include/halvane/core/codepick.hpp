#pragma once
// Security codes and status tags read out of the portal's table cells.
//
// parse_symbol_from_td(cell) tries four sources in order, each only while no code was found:
//   1. the cell's own "data-search" attribute, when present and not empty: stripped, upper-cased;
//   2. the first link below the cell that has an "href": the code after "/company/" in it (letters
//      and digits, any letter case); only that first link is looked at;
//   3. the first link of class "tbl__symbol": the stripped text of its first "strong" (else of the
//      link), upper-cased, one trailing "XD", "XR", "NC" or "DC" removed, then stripped;
//   4. the stripped cell text: its leading two to six letters or digits.
// Tags: the upper-cased stripped text of every non-empty "div.tag" below the cell, in document order;
// when there is none, every "XD", "NC", "DC" or "XR" standing as a whole word in the plain cell text,
// in order, repeats included. Letters compare without regard to case (ASCII); bytes of non-ASCII
// characters count as word characters at a word boundary.

#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::core::codepick {

/// What one cell yields: the upper-case code ("" when none was found) and its status tags.
struct HALVANE_API SymbolCell {
    std::string symbol;
    std::vector<std::string> tags;
    bool operator==(const SymbolCell&) const = default;
};

/// The code and tags of one cell; a value that is not an element (or a document) gives the empty
/// result.
HALVANE_API [[nodiscard]] SymbolCell parse_symbol_from_td(const html::Node& td_element);
HALVANE_API [[nodiscard]] SymbolCell parse_symbol_from_td(const std::optional<html::Node>& td_element);
HALVANE_API [[nodiscard]] SymbolCell parse_symbol_from_td(const html::Document& document);

/// The cell results of the first td cell of every row but the first (the header, skipped unread), for
/// the rows that yield a code. The rows are every tr below the table at any depth, in document order:
/// the rows of a table nested in it are rows of their own, each read once, after the row holding
/// them. A row's cell is the first of the row's own td cells (not one of a nested table; a row of th
/// cells only has none and yields nothing), read as parse_symbol_from_td reads a cell but from its
/// own content, so a table nested in the cell plays no part in its code or tags. The table is the
/// first match of `table_selector` (a CSS selector, see html/selector.hpp; an unsupported one throws
/// html::SelectorError), which need not be a table: a container such as "div.board" gives the rows
/// of the tables inside it. Without a selector (or with an empty one) it is the first "table" below
/// `soup`. No such element gives an empty list.
HALVANE_API [[nodiscard]] std::vector<SymbolCell> parse_symbols_from_table(
    const html::Node& soup, std::optional<std::string_view> table_selector = std::nullopt);
HALVANE_API [[nodiscard]] std::vector<SymbolCell> parse_symbols_from_table(
    const html::Document& soup, std::optional<std::string_view> table_selector = std::nullopt);

/// The upper-case code of a company-page address ("/company/abc" or an absolute one), or none.
HALVANE_API [[nodiscard]] std::optional<std::string> extract_symbol_from_href(std::string_view href);

}  // namespace halvane::core::codepick
