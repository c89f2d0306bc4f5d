// Page text through the HTML layer: the parse, the four text forms, the markup written back, the
// tree's links, class queries and a fixed selector group. The layer documents no exception for any
// of these, so every input must come through.

#include "halvane/html/document.hpp"
#include "halvane/html/selector.hpp"
#include "halvane/util/textforms.hpp"
#include "support.hpp"

#include <optional>
#include <set>

using halvane::fuzz::require;
namespace html = halvane::html;

namespace {

// Compiled on first use and kept for later inputs. The alternatives can overlap: a td with
// data-search in the second row of a tbody fits both the nth-child and the [data-search] part,
// which gives the once-only check on the selection something to test.
const html::Selector& selector_group() {
    static const html::Selector group = html::Selector::compile(
        "table.tbl > thead th, tbody tr:nth-child(2) td, [data-search], a[href^='/company/'], "
        "div[class*='tag'], #market-watch td strong, *.topIndices__item");
    return group;
}

// Expects an element from find_all, not the document node, which would fail the first check. Only
// direct children and the next sibling are followed; the caller passes in all listed elements, so
// the links are covered level by level.
void check_links(const html::Node& element) {
    require(element.is_element() && !element.name().empty(), "an element has a name");
    require(element.parent().has_value(), "an element has a parent");
    for (const auto& [name, value] : element.attributes()) {
        require(element.has_attr(name), "every listed attribute is present");
        // A listed attribute must give a value even when that value is empty, so that it can be
        // told from an absent one.
        require(element.get(name).has_value(), "every listed attribute has a value");
    }
    for (const auto& c : element.classes()) require(element.has_class(c), "every listed class matches");
    for (const auto& child : element.children()) require(*child.parent() == element, "a child's parent is the element");
    if (const auto next = element.next_sibling()) {
        const auto back = next->previous_sibling();
        require(back && *back == element, "the next sibling's previous sibling is the element");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto doc = html::parse(halvane::fuzz::text_of(data, size));
    const auto root = doc.root();

    const std::string text = root.text();
    // Only the ends may differ: "  a  b " has to give "a  b", with its inner blanks kept.
    require(root.trimmed_text() == halvane::util::strip(text), "trimmed text is the plain text stripped");
    (void)root.stripped_text();
    (void)root.spaced_text();

    // What the layer writes back is a page again.
    const std::string markup = doc.markup();
    (void)html::parse(markup).root().text();

    const auto elements = doc.find_all(html::Match{});
    std::optional<std::string> some_class;
    for (const auto& element : elements) {
        check_links(element);
        // The query below uses a class from the input itself, the first in document order, so at
        // least one match is due and front() has an element to return.
        if (!some_class && !element.classes().empty()) some_class = element.classes().front();
    }
    if (some_class) {
        const html::Match by_class{.class_name = *some_class};
        const auto found = doc.find_all(by_class);
        require(!found.empty(), "a class some element carries is found");
        for (const auto& n : found) require(n.has_class(*some_class), "a class query finds only that class");
        require(*doc.find(by_class) == found.front(), "find is the first of find_all");
    }

    const auto selected = doc.select(selector_group());
    std::set<const void*> seen;
    // insert reports false for a pointer already in the set, so an element matched by two
    // alternatives and returned twice fails here.
    for (const auto& n : selected) require(seen.insert(n.raw()).second, "a selected element comes once");
    const auto first = doc.select_one(selector_group());
    require(first.has_value() == !selected.empty(), "select_one finds something exactly when select does");
    if (first) require(*first == selected.front(), "select_one is the first of select");
    return 0;
}
