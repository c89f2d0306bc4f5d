// Selector text through Selector::compile, then matched on a fixed page. SelectorError (a
// ValueError) is the documented answer to anything outside the supported subset; a selector that
// compiles must give each element once, in document order, the same from the text and the compiled
// form, and the same below an element as on the whole page restricted to that element's descendants.

#include "halvane/html/document.hpp"
#include "halvane/html/selector.hpp"
#include "support.hpp"

#include <algorithm>
#include <iterator>
#include <map>

using halvane::fuzz::require;
namespace html = halvane::html;

namespace {

constexpr const char* kPage =
    "<div id='profile' class='section'>"
    "<div id='items' class='profile__items'>"
    "<div id='item1' class='profile__item'><p id='p1'>Address</p><a id='w1' href='mailto:x@y'>mail</a></div>"
    "<div id='item2' class='profile__item'><a id='w2' href='https://www.example.test'>site</a></div>"
    "</div></div>"
    "<div id='fin'>"
    "<div id='annual' class='tabs__panel' data-name='Annual'>"
    "<table id='ta' class='tbl'><tbody><tr id='r1'><td id='c11'>a</td><td id='c12'><strong id='s1'>b</strong></td></tr>"
    "<tr id='r2'><th id='h21'>x</th><td id='c22'>c</td></tr></tbody></table></div>"
    "<div id='quarterly' class='tabs__panel' data-name='Quarterly' data-empty=''>"
    "<table id='tq' class='tbl wide'><tr id='r3'><td id='c31'>q</td></tr></table></div></div>"
    "<table class='tbl' id='market-watch'><thead><tr><th>SYMBOL</th><th>LCP</th></tr></thead><tbody>"
    "<tr><td data-search='ALPH'><a class='tbl__symbol' href='/company/ALPH'><strong>ALPH</strong></a>"
    "<div class='tag'>XD</div></td><td>228.35</td></tr>"
    "<tr><td data-search='BRNT'><a class='tbl__symbol' href='/company/BRNT'><strong>BRNT</strong></a></td>"
    "<td>-</td></tr></tbody></table>"
    "<ul id='u' class='a b c'><li id='l1' class='x'>1</li><li id='l2' lang='en-GB'>2</li><li id='l3'>3</li></ul>";

// Keyed on raw node pointers, order and receivers make sense only for nodes of this very doc, so
// the three stay together for the life of the object. doc is declared first because members are
// initialised in that order and the constructor body already queries it.
struct Page {
    html::Document doc = html::parse(kPage);
    std::map<const void*, std::size_t> order;  // element -> position in document order
    std::vector<html::Node> receivers;

    Page() {
        const auto all = doc.find_all(html::Match{});
        for (std::size_t i = 0; i < all.size(); ++i) order[all[i].raw()] = i;
        // These ids have to exist in kPage, since the result of find is dereferenced at once. "ta"
        // lies inside "fin", so nested starting points are covered too.
        for (const char* id : {"fin", "ta", "market-watch", "u", "items"})
            receivers.push_back(*doc.find(html::Match{.attrs = {{.name = "id", .value = id}}}));
    }
};

const Page& page() {
    // Built on the first call and shared by later inputs; const keeps one input from affecting the
    // next.
    static const Page p;
    return p;
}

bool below(const html::Node& node, const html::Node& ancestor) {
    // The walk starts at the parent, so a node is not below itself, and ends at the document node
    // or where no parent is left. For c11 it passes r1, the tbody, ta and annual before it reaches
    // fin.
    for (auto p = node.parent(); p && !p->is_document(); p = p->parent())
        if (*p == ancestor) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = halvane::fuzz::text_of(data, size);
    html::Selector selector;
    try {
        selector = html::Selector::compile(text);
    } catch (const html::SelectorError&) {
        return 0;
    }
    require(selector.text() == text, "a compiled selector keeps its text");

    const Page& p = page();
    const auto found = p.doc.select(selector);
    // Strict < rejects a repeat as well as a swap: an element at position 5 listed twice would
    // compare 5 < 5. at() throws for an element that find_all did not list, which also fails the
    // run.
    for (std::size_t i = 1; i < found.size(); ++i)
        require(p.order.at(found[i - 1].raw()) < p.order.at(found[i].raw()), "each element once, in document order");
    require(p.doc.select(text) == found, "the text and the compiled selector select the same");
    const auto first = p.doc.select_one(selector);
    require(first.has_value() == !found.empty(), "select_one finds something exactly when select does");
    if (first) require(*first == found.front(), "select_one is the first of select");

    for (const auto& receiver : p.receivers) {
        std::vector<html::Node> expected;
        // copy_if keeps the order of found, so expected is in document order too. Ancestors
        // outside the receiver still count for a match: "#fin td" finds c11, c12, c22 and c31 on
        // the page, and below ta the first three are expected.
        std::copy_if(found.begin(), found.end(), std::back_inserter(expected),
                     [&](const html::Node& n) { return below(n, receiver); });
        require(receiver.select(selector) == expected, "below an element: the page's matches among its descendants");
    }
    return 0;
}
