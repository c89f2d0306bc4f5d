// The document builds most elements itself (names from the parser's dictionary, short attribute
// values inside their text nodes) instead of through libxml2's tree builder. On markup where the
// document keeps libxml2's tree as it is (one top-level element, no made-up paragraph, no repeated
// attribute, no character reference in an attribute), both trees must be the same node for node:
// names, attributes in order with their values, kinds and IDs, and texts.

#include "halvane/html/document.hpp"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/valid.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using halvane::html::Document;

void describe(const xmlNode* n, std::string& out) {
    for (; n != nullptr; n = n->next) {
        out += std::to_string(n->type) + ' ';
        if (n->name != nullptr) out += reinterpret_cast<const char*>(n->name);
        if (n->ns != nullptr) out += " ns";
        if (n->content != nullptr) out += " \"" + std::string(reinterpret_cast<const char*>(n->content)) + '"';
        if (n->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                out += " [" + std::string(reinterpret_cast<const char*>(a->name)) + " kind " + std::to_string(a->atype);
                if (a->ns != nullptr) out += " ns";
                if (a->parent != n) out += " wrong parent";
                if (a->doc != n->doc) out += " wrong document";
                for (const xmlNode* v = a->children; v != nullptr; v = v->next) {
                    out += ' ' + std::to_string(v->type) + " \"";
                    if (v->content != nullptr) out += reinterpret_cast<const char*>(v->content);
                    out += '"';
                    if (v->parent != reinterpret_cast<const xmlNode*>(a)) out += " wrong parent";
                }
                if (a->last != nullptr && a->last->next != nullptr) out += " wrong last";
                out += ']';
            }
        }
        out += '\n';
        if (n->children != nullptr && n->type != XML_ATTRIBUTE_NODE) {
            out += "{\n";
            describe(n->children, out);
            out += "}\n";
        }
    }
}

std::string libxml_tree(const std::string& markup) {
    const std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        htmlReadMemory(markup.data(), static_cast<int>(markup.size()), nullptr, "UTF-8",
                       HTML_PARSE_NOIMPLIED | HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                           HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE),
        xmlFreeDoc);
    std::string out;
    if (doc) describe(doc->children, out);
    return out;
}

std::string our_tree(const std::string& markup) {
    const Document doc = Document::parse(markup);
    std::string out;
    describe(doc.root().raw()->children, out);
    return out;
}

TEST(HtmlTreeBuilder, ElementsAndAttributesAreBuiltAsLibxmlBuildsThem) {
    const std::vector<std::string> pages = {
        "<div><p>one</p><span>two</span></div>",
        "<div class=\"c\" data-search=\"ABC\"><a class=\"tbl__symbol\" href=\"/company/ABC\">x</a></div>",
        // Values around the size held inside a text node: 15, 16 and 17 bytes, empty, unquoted.
        "<div a=\"123456789012345\" b=\"1234567890123456\" c=\"12345678901234567\" d=\"\" e=f g='h i'></div>",
        // Names written in capitals, unknown elements and attributes, many attributes on one element.
        "<DIV CLASS=X Data-N=1><custom-el Foo=bar>t</custom-el></DIV>",
        "<table><tr><td a1=1 a2=2 a3=3 a4=4 a5=5 a6=6 a7=7 a8=8 a9=9 a10=10 a11=11 a12=12>c</td></tr></table>",
        // What the builder treats apart: IDs, names of links, values left out, boolean attributes,
        // prefixed and namespace-like names.
        "<div id=top><a name=here href=#x>l</a><input name=q id=f checked disabled value=v></div>",
        "<div><input checked><option selected>o</option><td nowrap>t</td><span hidden>h</span></div>",
        "<div xmlns=\"urn:x\" xml:lang=en foo:bar=1><svg:rect x=1></svg:rect></div>",
        // Text: long and short, white space, comments between, script and style.
        "<div>  <b>bold text longer than sixteen</b>\n<!-- c --> <i>i</i><script>var a = '<b>';</script><style>p{}</style></div>",
        "<html><head><title>T</title><meta charset=utf-8></head><body class=b><table class=tbl><thead><tr><th>A</th>"
        "</tr></thead><tbody><tr><td data-search=\"S1\"><a class=\"tbl__symbol\" href=\"/company/S1\"><strong>S1</strong>"
        "</a><div class=\"tag\">XD</div></td></tr></tbody></table></body></html>",
        // Elements the parser closes or opens on its own.
        "<div><ul><li a=1>one<li b=2>two</ul><table><td c=3>cell<tr d=4><td>x</table></div>",
        // Non-ASCII values and an attribute value with an entity-free ampersand.
        "<div title=\"\xC3\xA9t\xC3\xA9\" data-q=\"a \xE2\x80\x94 b and more text\"></div>",
    };
    for (const auto& page : pages) EXPECT_EQ(our_tree(page), libxml_tree(page)) << page;
}

// Distinct attributes f0 .. f<count - 1>, enough to make the document build a tag's attributes
// itself (the parser would compare each name with every one before it).
std::string many_attributes(int count, const std::string& sep = " ") {
    std::string out;
    for (int i = 0; i < count; ++i) out += sep + "f" + std::to_string(i) + "=" + std::to_string(i);
    return out;
}

TEST(HtmlTreeBuilder, TagsWithManyAttributesAreBuiltAsLibxmlBuildsThem) {
    const std::string many = many_attributes(300);
    const std::string special =
        " id=top checked disabled value=v foo xmlns=\"urn:x\" xml:lang=en foo:bar=1 CLASS=X Data-N=1 e=f g='h i' d=\"\""
        " a=\"123456789012345\" b=\"1234567890123456\" title=\"\xC3\xA9t\xC3\xA9\" q=\"x > y\" r='<b>' xml:id=z1 s=\"a\nb\"";
    const std::vector<std::string> pages = {
        "<div" + many + special + ">t</div>",
        "<div" + special + many + ">t</div>",
        "<div" + many_attributes(300, "\n ") + "\n><b>x</b></div>",
        "<div><a name=here" + many + ">l</a><input checked" + many + "></div>",
        "<table><tr><td nowrap" + many + ">t</td></tr></table>",
        "<div><br" + many + "/><img" + many + " /><meta charset=utf-8" + many + "></div>",
        "<div" + many,                                // open at the end of the text
        "<div" + many + " z=\"open quote",
        "<DIV" + many + " ONE=1 two>x</DIV>",
        // Where no tag is read: raw text, comments, quoted values; and markup inside textarea.
        "<div><script><a" + many + "></script><style><a" + many + "></style></div>",
        "<div><script></scriptx><a" + many + "></script><i>after</i></div>",
        "<div><scriptx><script></scriptx><a" + many + ">a</a></div>",
        "<div><!-- <a" + many + "> --><span title=\"<a" + many + ">\"></span></div>",
        "<div><textarea><a" + many + ">t</a></textarea></div>",
        "<div><script" + many + ">var a = '<b>';</script><style" + many + ">p{}</style><i>i</i></div>",
        "<html><body><body" + many + "><p" + many + ">x</p></body></html>",
    };
    for (const auto& page : pages) EXPECT_EQ(our_tree(page), libxml_tree(page)) << page.substr(0, 80);
}

TEST(HtmlTreeBuilder, TagsWithManyAttributesKeepTheRulesForRepeatedNamesAndReferences) {
    // Each name where it is first written with the value last written; references decoded by the
    // document's one rule, whether the tag is short or crowded.
    const std::vector<std::string> heads = {
        " a=1 b=2 A=3 a=4",
        " href=\"?a=1&amp;b=2&copy\" t=&#65; u=&#65 v=&#x1F600; w=&#0;",
        " id=one id=two class=x class=\"y z\" checked checked=no",
        " n=1 n",
        " name=first name=second",
    };
    for (const auto& head : heads) {
        for (const std::string tag : {"div", "a"}) {
            const Document few = Document::parse("<" + tag + head + ">x</" + tag + ">");
            const Document crowded = Document::parse("<" + tag + head + many_attributes(300) + ">x</" + tag + ">");
            auto expected = few.find(tag)->attributes();
            const auto filler = Document::parse("<" + tag + many_attributes(300) + ">").find(tag)->attributes();
            expected.insert(expected.end(), filler.begin(), filler.end());
            EXPECT_EQ(crowded.find(tag)->attributes(), expected) << tag << head;
            EXPECT_EQ(crowded.text(), "x");
        }
    }
    const Document doc = Document::parse("<div id=one id=two" + many_attributes(300) + "></div>");
    const xmlAttr* id = xmlGetID(reinterpret_cast<xmlDoc*>(doc.root().raw()), reinterpret_cast<const xmlChar*>("two"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->atype, XML_ATTRIBUTE_ID);
}

TEST(HtmlTreeBuilder, IdsStayRegisteredWithTheDocument) {
    const Document doc = Document::parse("<div id=top><a name=here href=#x>l</a><p id=\"second one\">p</p></div>");
    auto* raw = reinterpret_cast<xmlDoc*>(doc.root().raw());
    for (const char* id : {"top", "here", "second one"}) {
        const xmlAttr* a = xmlGetID(raw, reinterpret_cast<const xmlChar*>(id));
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->atype, XML_ATTRIBUTE_ID) << id;
    }
}

}  // namespace
