#pragma once
// Iterative walks over a libxml2 tree, shared by the HTML layer and the table reader: page depth
// never reaches the C++ stack.

#include <libxml/tree.h>

#include <string>
#include <string_view>

namespace halvane::html::detail {

enum class Step { descend, skip, stop };

/// Whether two NUL-terminated names are equal. Tag names are a few bytes and the test runs for every
/// node of a walk: an inline loop that stops at the first difference costs less than a call.
[[gnu::always_inline]] inline bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == '\0') return true;
    }
}

[[gnu::always_inline]] inline bool is_element_named(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->name != nullptr && same_name(reinterpret_cast<const char*>(n->name), name);
}

/// The attribute of an element with this (lower-case) name, or null.
inline const xmlAttr* attribute_named(const xmlNode* n, const char* name) {
    if (n->type != XML_ELEMENT_NODE) return nullptr;
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next)
        if (a->name != nullptr && same_name(reinterpret_cast<const char*>(a->name), name)) return a;
    return nullptr;
}

/// An attribute's value without a copy where the tree holds it as one text (as the parser does);
/// otherwise its pieces joined into `scratch`.
inline std::string_view attribute_text(const xmlAttr* a, std::string& scratch) {
    const xmlNode* c = a->children;
    if (c == nullptr) return {};
    if (c->next == nullptr) return c->content != nullptr ? std::string_view(reinterpret_cast<const char*>(c->content)) : std::string_view();
    scratch.clear();
    for (; c != nullptr; c = c->next)
        if (c->content != nullptr) scratch += reinterpret_cast<const char*>(c->content);
    return scratch;
}

/// Whether `e` is the n-th element among its siblings (1-based, as `:nth-child(n)` counts): exactly
/// n - 1 element siblings before it, so at most n of them are looked at.
inline bool is_nth_element(const xmlNode* e, int n) {
    int before = 0;
    for (const xmlNode* s = e->prev; s != nullptr; s = s->prev)
        if (s->type == XML_ELEMENT_NODE && ++before >= n) return false;
    return before == n - 1;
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
/// after them. An element that bound(n) accepts is passed over with all it holds, neither entered nor
/// left.
template <class Bound, class Piece, class Enter, class Leave>
void for_each_piece_within(xmlNode* root, Bound&& bound, Piece&& piece, Enter&& enter, Leave&& leave) {
    if (is_raw_text_element(root)) return;
    walk(
        root,
        [&](xmlNode* n) {
            switch (n->type) {
                case XML_ELEMENT_NODE:
                    if (is_raw_text_element(n) || bound(n)) return Step::skip;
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

/// A bound that holds no element, and an enter or leave step that does nothing.
inline constexpr auto no_bound = [](const xmlNode*) { return false; };
inline constexpr auto no_step = [](xmlNode*) {};

template <class Piece, class Enter, class Leave>
void for_each_piece(xmlNode* root, Piece&& piece, Enter&& enter, Leave&& leave) {
    for_each_piece_within(root, no_bound, piece, enter, leave);
}

template <class Piece>
void for_each_piece(xmlNode* root, Piece&& piece) {
    for_each_piece_within(root, no_bound, piece, no_step, no_step);
}

}  // namespace halvane::html::detail
