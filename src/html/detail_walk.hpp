#pragma once
// Iterative walks over a libxml2 tree, shared by the HTML layer and the table reader: page depth
// never reaches the C++ stack.

#include <libxml/tree.h>

#include <cstring>
#include <string_view>

namespace halvane::html::detail {

enum class Step { descend, skip, stop };

inline bool is_element_named(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->name != nullptr && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

/// Pre-order walk over the descendants of `root`. visit(n) tells whether to enter n's children;
/// leave(n) follows the subtree of every element (or document) visit entered, even an empty one.
template <class Visit, class Leave>
void walk(xmlNode* root, Visit&& visit, Leave&& leave) {
    xmlNode* n = root->children;
    while (n != nullptr) {
        const Step step = visit(n);
        if (step == Step::stop) return;
        const bool entered = step == Step::descend && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE ||
                                                       n->type == XML_HTML_DOCUMENT_NODE);
        if (entered && n->children != nullptr) {
            n = n->children;
            continue;
        }
        if (entered) leave(n);
        while (n != root && n->next == nullptr) {
            n = n->parent;
            if (n != root) leave(n);
        }
        if (n == root) return;
        n = n->next;
    }
}

template <class Visit>
void walk(xmlNode* root, Visit&& visit) {
    walk(root, visit, [](xmlNode*) {});
}

/// Script and style hold raw text, which is not text of the page.
inline bool is_raw_text_element(const xmlNode* n) { return is_element_named(n, "script") || is_element_named(n, "style"); }

/// The text pieces below `root` in document order (text and CDATA nodes; comments, the doctype and
/// the raw text of script and style are not text), each element entered before its pieces and left
/// after them.
template <class Piece, class Enter, class Leave>
void for_each_piece(xmlNode* root, Piece&& piece, Enter&& enter, Leave&& leave) {
    if (is_raw_text_element(root)) return;
    walk(
        root,
        [&](xmlNode* n) {
            switch (n->type) {
                case XML_ELEMENT_NODE:
                    if (is_raw_text_element(n)) return Step::skip;
                    enter(n);
                    return Step::descend;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (n->content != nullptr) piece(std::string_view(reinterpret_cast<const char*>(n->content)));
                    return Step::skip;
                default:
                    return Step::skip;
            }
        },
        leave);
}

template <class Piece>
void for_each_piece(xmlNode* root, Piece&& piece) {
    for_each_piece(root, piece, [](xmlNode*) {}, [](xmlNode*) {});
}

}  // namespace halvane::html::detail
