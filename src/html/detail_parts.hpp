#pragma once
// The parts of a page that readers take one by one (tables, their rows, the rows' cells, items of a
// kind such as statistic items, sections or panels), each read from its own content, so that reading
// every part of a page costs the page about once however deep its parts nest.
//
// A part's own content is what lies below it outside the parts nested in it that are read on their
// own:
//   a table's rows are the tr elements below it outside nested tables and other rows;
//   a row's cells are the td and th elements below it outside nested tables, rows and cells;
//   a cell's content is what lies below it outside nested tables, rows and cells;
//   an item's content is what lies below it outside the items of its own kind nested in it.
// So each node belongs to one table, one row and one cell at most, and to one item of each kind. On
// a page where no part holds another of its kind, a part's own content is all of it.
//
// A reader may still take every row below a node at any depth (Rows::every): a nested table's rows
// are then rows of their own beside those of the table around them, and each row's cells and text are
// read from their own content all the same, so a row holding a nested table does not take that
// table's cells or text as well.

#include "halvane/util/textforms.hpp"
#include "html/detail_ascii.hpp"
#include "html/detail_walk.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::html::detail {

inline bool is_table(const xmlNode* n) { return is_element_named(n, "table"); }
inline bool is_row(const xmlNode* n) { return is_element_named(n, "tr"); }
inline bool is_cell(const xmlNode* n) { return is_element_named(n, "td") || is_element_named(n, "th"); }
inline bool is_table_part(const xmlNode* n) { return is_table(n) || is_row(n) || is_cell(n); }

/// Whether the element's class list holds any of the classes (whole tokens).
inline bool has_any_class(const xmlNode* n, std::initializer_list<std::string_view> wanted) {
    const xmlAttr* a = attribute_named(n, "class");
    if (a == nullptr) return false;
    std::string scratch;
    return any_class_token(attribute_text(a, scratch), [&](std::string_view token) {
        for (const std::string_view w : wanted)
            if (token == w) return true;
        return false;
    });
}
inline bool has_class(const xmlNode* n, std::string_view wanted) { return has_any_class(n, {wanted}); }

/// A test for div elements of the class, the shape of most of a page's parts.
inline auto div_of_class(const char* class_name) {
    return [class_name](const xmlNode* n) { return is_element_named(n, "div") && has_class(n, class_name); };
}

/// Pre-order walk over the own content of `root`: its descendants, except what lies below an element
/// `bound` holds (that element is visited, not entered). visit(n) returns a Step as for walk.
template <class Bound, class Visit>
void walk_own(xmlNode* root, Bound&& bound, Visit&& visit) {
    walk(root, [&](xmlNode* n) {
        const Step step = visit(n);
        if (step == Step::descend && n->type == XML_ELEMENT_NODE && bound(n)) return Step::skip;
        return step;
    });
}

/// The first element of root's own content, in document order, that `want` accepts; null if none.
/// An element `bound` holds may itself be the one found.
template <class Bound, class Want>
xmlNode* first_own(xmlNode* root, Bound&& bound, Want&& want) {
    xmlNode* found = nullptr;
    walk_own(root, bound, [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return Step::skip;
        if (want(n)) {
            found = n;
            return Step::stop;
        }
        return Step::descend;
    });
    return found;
}

/// Every element of root's own content that `want` accepts, in document order, into `out`.
template <class Bound, class Want>
void all_own(xmlNode* root, Bound&& bound, Want&& want, std::vector<xmlNode*>& out) {
    out.clear();
    walk_own(root, bound, [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return Step::skip;
        if (want(n)) out.push_back(n);
        return Step::descend;
    });
}

/// The text pieces of root's own content in document order (as the text forms take them: comments,
/// the doctype and the raw text of script and style are not text).
template <class Bound, class Piece>
void for_each_own_piece(xmlNode* root, Bound&& bound, Piece&& piece) {
    for_each_piece_within(root, bound, piece, no_step, no_step);
}

/// The text forms of html::Node over root's own content (with no_bound, over all of it).
template <class Bound>
std::string own_text(xmlNode* root, Bound&& bound) {
    std::string out;
    for_each_own_piece(root, bound, [&](std::string_view piece) { out.append(piece); });
    return out;
}
template <class Bound>
std::string own_stripped_text(xmlNode* root, Bound&& bound) {
    std::string out;
    for_each_own_piece(root, bound, [&](std::string_view piece) { out.append(util::strip(piece)); });
    return out;
}
template <class Bound>
std::string own_spaced_text(xmlNode* root, Bound&& bound) {
    std::string out;
    for_each_own_piece(root, bound, [&](std::string_view piece) {
        const std::string_view s = util::strip(piece);
        if (s.empty()) return;
        if (!out.empty()) out += ' ';
        out.append(s);
    });
    return out;
}
template <class Bound>
std::string own_trimmed_text(xmlNode* root, Bound&& bound) {
    return std::string(util::strip(own_text(root, bound)));
}

/// Which rows below a node a reader takes.
enum class Rows {
    /// The node's own rows: the tr elements below it outside the tables nested in it and outside other
    /// rows. A node that is not a table has no rows of its own kind to bound, so below it the own rows
    /// of each table not nested in another one count (and a tr standing in no table).
    own,
    /// Every tr element below the node at any depth, those of nested tables and rows included: a
    /// nested table's rows come on their own, each once, after the row holding them.
    every,
};

/// The rows below `node` that `rows` names, in document order, into `out`; with `in_body` only those
/// inside a tbody element, one below the node or one around it (as "tbody tr" selects them below the
/// node). One walk over the node's content: linear however the rows nest.
void table_rows(xmlNode* node, std::vector<xmlNode*>& out, Rows rows, bool in_body = false);

/// The rows of the tables below `root` as a reading meets them that takes every table below root in
/// document order and, of each, every row below it at any depth, for readers whose rows store values
/// under keys (a later store replacing the value in the key's place). That reading meets a nested
/// table's rows with each table around it and again on their own; the same stores come out in the
/// same places from a list linear in the page, each row in it at most twice: every row of each
/// outermost table in document order, each such table followed by the tables nested in it, in
/// document order, each with its rows outside the tables nested further.
void rows_of_each_table(xmlNode* root, std::vector<xmlNode*>& out);

/// The cells (td and th) of a row, in document order, into `out`.
void row_cells(xmlNode* row, std::vector<xmlNode*>& out);

/// The td cells of a row, in document order, into `out`.
void row_data_cells(xmlNode* row, std::vector<xmlNode*>& out);

/// A cell's text forms, over its own content.
inline std::string cell_text(xmlNode* cell) { return own_text(cell, is_table_part); }
inline std::string cell_stripped_text(xmlNode* cell) { return own_stripped_text(cell, is_table_part); }

}  // namespace halvane::html::detail
