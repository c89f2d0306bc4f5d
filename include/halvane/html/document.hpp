#pragma once
// HTML documents over libxml2's HTML parser, with the queries and text forms the page readers use.
//
// Parsing (parse / Document::parse):
//   - libxml2's HTML parser in recovery mode, no network, no error output, UTF-8 in and out
//     (each maximal invalid byte sequence and each NUL byte become one U+FFFD, so a NUL ends
//     nothing; a charset named inside the page is ignored: the text is already decoded). Entities
//     are decoded (`&nbsp;` becomes U+00A0).
//   - Nothing is implied: no html, head or body element is added, no tbody either (a table whose rows
//     are not inside a written tbody has no tbody), and text outside any element is not wrapped in a
//     paragraph: the tree holds exactly the elements the markup writes. Several top-level elements
//     stay siblings, and text between, before and after them is kept, white space too
//     (`<div>a</div>\n<div>b</div>` has the text "a\nb").
//   - Of duplicate attributes of one element the last one wins. An attribute value whose raw text
//     holds "&" is decoded by one rule, written once or repeated: numeric references ended by ";"
//     (`&#0;`, surrogates and values beyond U+10FFFF give U+FFFD) and the HTML 4 named entities
//     ended by ";"; anything else stays as written (`&#65` stays "&#65", `a=1&b=2` stays).
//   - Depth is unbounded and every walk over the tree is iterative: a page nested 100,000 levels
//     deep costs linear time and no stack.
//   - Where the tree differs from the tags as written (the parse the page readers were written for,
//     in which an element ends only at its own end tag):
//       an open `p` ends where an HTML 4 block element starts (div, table, ul, h1, p, ...; not
//         section or article): `<p>a<div>b</div>c</p>` gives the p "a", the div, then the text "c";
//       an open `li`, `td` or `th`, `tr` or `option` ends where the next one of its kind starts:
//         `<li>a<li>b` gives two sibling items, not one inside the other;
//       an open `dt` ends where a `dd` starts and a `dd` where a `dt` starts, but neither at one of
//         its own kind: `<dt>a<dt>b` puts the second term inside the first;
//       an open `a` ends where another `a` starts: `<a>x<a>y` gives two sibling links;
//       an open `option` ends where an `optgroup` starts; an `optgroup` does not end at the next;
//       an open `tbody` ends where the next `tbody` or a `tfoot` starts, a `thead` where a `tbody` or
//         a `tfoot` starts, each with the rows and cells still open in it; a `thead` starting ends
//         neither;
//       an open `form` ends where another `form` starts, so a form is never inside a form written
//         directly in it: `<form>a<form>b</form>c</form>` gives two sibling forms and the text "c"
//         after them, the last end tag dropped;
//       each of these ends the innermost open element, then the next one out while the new tag ends
//         that one as well, and stops at the first it does not end: `<li><span>a<li>b` puts the
//         second item inside the span, `<form><div><form>` nests the forms, `<p><b>a<div>` keeps the
//         div inside the b. A `td` or `th` ends an `a`, `b`, `i`, `font`, `span` or `p` still open
//         in the cell before it (an `em` or `strong` not);
//       a CDATA section is no text of its own: its markup is read as elements and its delimiters as
//         text (`<![CDATA[<b>x</b>]]>` gives the text "<![CDATA[", an element b, the text "]]>").
// The Document owns its tree; a Node is a cheap handle, valid while its Document lives. A Document
// may be read from several threads at once.
//
// Queries run over all descendants in document order, the receiver itself excluded.
//
// Text forms, built from the text pieces below a node (text nodes; comments, the doctype, and the
// contents of script and style elements are not text):
//   text()          plain: the pieces joined with nothing between them, untrimmed;
//   stripped_text() each piece stripped of Unicode white space, empty pieces dropped, joined with
//                   nothing: `Bid <b>Price</b>` gives "BidPrice";
//   spaced_text()   the same stripped pieces joined by one blank: "Bid Price";
//   trimmed_text()  the plain text, then stripped at both ends: "Bid Price".
// White space is Unicode white space as util::is_space tells it (the no-break space included).

#include "halvane/html/selector.hpp"
#include "halvane/version.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace halvane::html {

/// One attribute test of find/find_all: present (any value, even empty) when `value` is empty,
/// otherwise equal to it.
struct HALVANE_API AttrTest {
    std::string name;
    std::optional<std::string> value = {};
};

/// What find/find_all look for; every given test must hold.
///   names:      any of these tag names (case-insensitive); empty = any element
///   class_name: one whole token of the element's class list ("a" matches class="a b", not "ab")
///   attrs:      attribute tests
struct HALVANE_API Match {
    std::vector<std::string> names = {};
    std::optional<std::string> class_name = {};
    std::vector<AttrTest> attrs = {};
};

class HALVANE_API Node {
public:
    [[nodiscard]] bool is_element() const;
    [[nodiscard]] bool is_document() const;
    /// Lower-case tag name of an element; "" for the document.
    [[nodiscard]] std::string name() const;

    /// An attribute's value; no value when absent. Names are case-insensitive.
    [[nodiscard]] std::optional<std::string> get(std::string_view attribute) const;
    [[nodiscard]] bool has_attr(std::string_view attribute) const;
    /// Every attribute in markup order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> attributes() const;
    /// The class list (the class attribute split at ASCII white space).
    [[nodiscard]] std::vector<std::string> classes() const;
    [[nodiscard]] bool has_class(std::string_view class_name) const;

    /// The parent element, or the document for a top-level element; none for the document.
    [[nodiscard]] std::optional<Node> parent() const;
    /// Element children in order.
    [[nodiscard]] std::vector<Node> children() const;
    /// The next / previous element among the siblings.
    [[nodiscard]] std::optional<Node> next_sibling() const;
    [[nodiscard]] std::optional<Node> previous_sibling() const;

    [[nodiscard]] std::optional<Node> find(const Match& match) const;
    [[nodiscard]] std::optional<Node> find(std::string_view name, Match match = {}) const;
    [[nodiscard]] std::vector<Node> find_all(const Match& match) const;
    [[nodiscard]] std::vector<Node> find_all(std::string_view name, Match match = {}) const;

    /// Every descendant matching the selector, in document order, each once. Combinators may reach
    /// ancestors above the receiver (as in a browser's querySelectorAll).
    [[nodiscard]] std::vector<Node> select(std::string_view selector) const;
    [[nodiscard]] std::vector<Node> select(const Selector& selector) const;
    /// The first such descendant.
    [[nodiscard]] std::optional<Node> select_one(std::string_view selector) const;
    [[nodiscard]] std::optional<Node> select_one(const Selector& selector) const;

    [[nodiscard]] std::string text() const;
    [[nodiscard]] std::string stripped_text() const;
    [[nodiscard]] std::string spaced_text() const;
    [[nodiscard]] std::string trimmed_text() const;

    /// The node written back as HTML markup (for a document: all its top-level nodes).
    [[nodiscard]] std::string markup() const;

    bool operator==(const Node& other) const { return node_ == other.node_; }

    /// The underlying libxml2 node (for the layers built on this one).
    [[nodiscard]] _xmlNode* raw() const { return node_; }
    explicit Node(_xmlNode* node) : node_(node) {}

private:
    _xmlNode* node_;
};

class HALVANE_API Document {
public:
    /// Parses page text (see the rules at the top of this header). Empty text gives an empty document.
    [[nodiscard]] static Document parse(std::string_view text);

    /// The document node: the receiver of document-wide queries.
    [[nodiscard]] Node root() const;

    [[nodiscard]] std::optional<Node> find(const Match& match) const { return root().find(match); }
    [[nodiscard]] std::optional<Node> find(std::string_view name, Match match = {}) const {
        return root().find(name, std::move(match));
    }
    [[nodiscard]] std::vector<Node> find_all(const Match& match) const { return root().find_all(match); }
    [[nodiscard]] std::vector<Node> find_all(std::string_view name, Match match = {}) const {
        return root().find_all(name, std::move(match));
    }
    [[nodiscard]] std::vector<Node> select(std::string_view selector) const { return root().select(selector); }
    [[nodiscard]] std::vector<Node> select(const Selector& selector) const { return root().select(selector); }
    [[nodiscard]] std::optional<Node> select_one(std::string_view selector) const {
        return root().select_one(selector);
    }
    [[nodiscard]] std::optional<Node> select_one(const Selector& selector) const { return root().select_one(selector); }
    [[nodiscard]] std::string text() const { return root().text(); }
    [[nodiscard]] std::string stripped_text() const { return root().stripped_text(); }
    [[nodiscard]] std::string spaced_text() const { return root().spaced_text(); }
    [[nodiscard]] std::string trimmed_text() const { return root().trimmed_text(); }
    [[nodiscard]] std::string markup() const { return root().markup(); }

private:
    struct Free {
        void operator()(_xmlDoc* doc) const;
    };
    explicit Document(_xmlDoc* doc) : doc_(doc) {}
    std::unique_ptr<_xmlDoc, Free> doc_;
};

[[nodiscard]] inline Document parse(std::string_view text) { return Document::parse(text); }

}  // namespace halvane::html
