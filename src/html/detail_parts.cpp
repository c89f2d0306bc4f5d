#include "html/detail_parts.hpp"

namespace halvane::html::detail {

namespace {

bool in_body_element(const xmlNode* n) {
    for (; n != nullptr; n = n->parent)
        if (is_element_named(n, "tbody")) return true;
    return false;
}

/// The tr elements below `node`, in document order: tables nested in a table below (or at) the node
/// are entered only with `enter_tables`, rows only with `enter_rows`.
void rows_below(xmlNode* node, std::vector<xmlNode*>& out, bool enter_tables, bool enter_rows, bool in_body) {
    out.clear();
    std::size_t bodies = in_body && in_body_element(node) ? 1 : 0;  // tbody elements open around the walk
    std::size_t tables = is_table(node) ? 1 : 0;                     // the same for tables
    walk(
        node,
        [&](xmlNode* n) {
            if (n->type != XML_ELEMENT_NODE) return Step::skip;
            if (is_table(n)) {
                if (!enter_tables && tables > 0) return Step::skip;
                ++tables;
                return Step::descend;
            }
            if (is_row(n)) {
                if (!in_body || bodies > 0) out.push_back(n);
                return enter_rows ? Step::descend : Step::skip;
            }
            if (is_element_named(n, "tbody")) ++bodies;
            return Step::descend;
        },
        [&](xmlNode* n) {
            if (is_table(n)) --tables;
            else if (is_element_named(n, "tbody")) --bodies;
        });
}

}  // namespace

void table_rows(xmlNode* node, std::vector<xmlNode*>& out, Rows rows, bool in_body) {
    const bool every = rows == Rows::every;
    rows_below(node, out, every, every, in_body);
}

void rows_of_each_table(xmlNode* root, std::vector<xmlNode*>& out) {
    out.clear();
    std::vector<xmlNode*> rows;
    std::size_t tables = 0;  // tables open around the walk
    walk(
        root,
        [&](xmlNode* n) {
            if (n->type != XML_ELEMENT_NODE) return Step::skip;
            if (is_table(n)) {
                // An outermost table with every row below it; a nested one with its rows once more.
                rows_below(n, rows, /*enter_tables=*/tables == 0, /*enter_rows=*/true, /*in_body=*/false);
                out.insert(out.end(), rows.begin(), rows.end());
                ++tables;
            }
            return Step::descend;
        },
        [&](xmlNode* n) {
            if (is_table(n)) --tables;
        });
}

namespace {

template <class Want>
void cells_where(xmlNode* row, std::vector<xmlNode*>& out, Want&& want) {
    out.clear();
    walk(row, [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE || is_table(n) || is_row(n)) return Step::skip;
        if (is_cell(n)) {
            if (want(n)) out.push_back(n);
            return Step::skip;
        }
        return Step::descend;
    });
}

}  // namespace

void row_cells(xmlNode* row, std::vector<xmlNode*>& out) {
    cells_where(row, out, [](const xmlNode*) { return true; });
}

void row_data_cells(xmlNode* row, std::vector<xmlNode*>& out) {
    cells_where(row, out, [](const xmlNode* n) { return is_element_named(n, "td"); });
}

}  // namespace halvane::html::detail
