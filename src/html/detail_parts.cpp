#include "html/detail_parts.hpp"

namespace halvane::html::detail {

void table_rows(xmlNode* table, std::vector<xmlNode*>& out, bool in_body) {
    out.clear();
    std::size_t bodies = 0;  // tbody elements open around the walk
    walk(
        table,
        [&](xmlNode* n) {
            if (n->type != XML_ELEMENT_NODE || is_table(n)) return Step::skip;
            if (is_row(n)) {
                if (!in_body || bodies > 0) out.push_back(n);
                return Step::skip;
            }
            if (is_element_named(n, "tbody")) ++bodies;
            return Step::descend;
        },
        [&](xmlNode* n) {
            if (is_element_named(n, "tbody")) --bodies;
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
