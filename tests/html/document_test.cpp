/*
 * Checks, through GoogleTest, how halvane::html turns text into a tree and how that tree is read
 * back. A test hands a markup string to Document::parse, reaches nodes with find, find_all, select
 * or select_one, and compares text, attributes, ids or markup with literal expectations. Many
 * tests are tables of cases run by one loop, with the input streamed into the assertion so that a
 * failure names its case. The tests share the ids helper and two fixed pages and keep no state
 * between them, so their order does not matter. The groups go from parsing to text forms,
 * searching, CSS selection, and finally markup and depth.
 */
#include "halvane/html/document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using halvane::html::Document;
using halvane::html::Match;
using halvane::html::Node;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reduces nodes to strings that a matcher can compare in order. A node without an id is listed by
// its element name, so a test page should give ids to elements it has to tell apart.
std::vector<std::string> ids(const std::vector<Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.get("id").value_or(n.name()));
    return out;
}

// --- Parsing ---------------------------------------------------------------------------------------

TEST(HtmlParse, RowsWithoutWrittenTbodyGetNoTbody) {
    // Neither tbody nor the rows have an id, so ids reports the single written tbody as "tbody".
    // An implied tbody in the first table would make that list two entries long and would also let
    // its row match "table tbody tr".
    const auto doc = Document::parse(
        "<table id='bare'><tr><td>1</td></tr></table>"
        "<table id='body'><tbody><tr><td>2</td></tr></tbody></table>");
    EXPECT_THAT(ids(doc.find_all("tbody")), ElementsAre("tbody"));
    const auto rows = doc.select("table tbody tr");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].stripped_text(), "2");
    // The child combinator needs the row directly under the table, so this fails as soon as
    // anything is inserted between them.
    EXPECT_EQ(doc.select("#bare > tr").size(), 1U);
}

TEST(HtmlParse, ImpliesNoElementsAndKeepsTopLevelSiblings) {
    const auto doc = Document::parse("Bid <b>Price</b><table id='t1'></table><table id='t2'></table> tail");
    EXPECT_THAT(doc.find_all("p"), IsEmpty());
    EXPECT_THAT(doc.find_all("html"), IsEmpty());
    EXPECT_THAT(doc.find_all("body"), IsEmpty());
    // Both tables must hang directly on the document: the second one's parent is checked, and the
    // first must have it as its next sibling, which a wrapper around either one would break.
    const auto tables = doc.find_all("table");
    ASSERT_EQ(tables.size(), 2U);
    EXPECT_TRUE(tables[1].parent()->is_document());
    EXPECT_EQ(tables[0].next_sibling(), tables[1]);
    EXPECT_EQ(doc.text(), "Bid Price tail");
}

TEST(HtmlParse, OnlyWrittenParagraphsArePartOfTheTree) {
    // Text outside any element next to "/" or ">" once made the parser's own paragraph look written.
    struct Case {
        const char* markup;
        const char* text;
        std::size_t paragraphs;
    };
    // The count is of p tags in the markup, while the text has its entities decoded. In
    // "<p>a</p>&amp;/<p/>b" the self-closing form counts as a start tag, so there are 2 paragraphs
    // and the text reads "a&/b".
    const std::vector<Case> cases = {
        {"&amp;/x <b>bold</b> tail", "&/x bold tail", 0},
        {"&#65;>more <span>s</span>", "A>more s", 0},
        {"<html>&amp;/x<div>d</div></html>", "&/xd", 0},
        {"<head>&lt;/x</head>", "</x", 0},
        {"<a><head>&amp;/x</head></a>", "&/x", 0},
        {"<p>a</p>&amp;/<p/>b", "a&/b", 2},
        {"<html><p>a</p>&gt;<p id=x>b</html>", "a>b", 2},
        {"<P\tclass=x\n>a</P>", "a", 1},
    };
    for (const auto& c : cases) {
        const auto doc = Document::parse(c.markup);
        EXPECT_EQ(doc.text(), c.text) << c.markup;
        EXPECT_EQ(doc.find_all("p").size(), c.paragraphs) << c.markup;
    }
    const auto page = Document::parse("&amp;/x <b>bold</b> tail");
    EXPECT_TRUE(page.select_one("b")->parent()->is_document());
    // Only elements are numbered, so b is the first child although the text "&/x " stands before
    // it. The same query shows that nth-child works for elements directly under the document.
    EXPECT_EQ(page.select("b:nth-child(1)").size(), 1U);
    const auto html = Document::parse("<html>&amp;/x<div>d</div></html>");
    EXPECT_EQ(html.select("html > div").size(), 1U);
    EXPECT_EQ(html.select_one("div")->parent()->name(), "html");

    // Long text outside any element, with the parser's 1,000-byte text buffer ending on every kind of
    // character: a URL-like text of 1,200 bytes cut at 50 places.
    std::string url;
    while (url.size() < 1300) url += "https://portal.example/company/ABC/reports/2024/q1>x?id=17/";
    // The highest cut is 49, so the last slice ends at byte 1,249. The string holds at least 1,300
    // bytes, which means substr always returns the full 1,200. Each step moves the text by one
    // byte against the buffer's fixed end.
    for (std::size_t cut = 0; cut < 50; ++cut) {
        const std::string text = url.substr(cut, 1200);
        const auto doc = Document::parse(text + "<div>d</div>");
        EXPECT_THAT(doc.find_all("p"), IsEmpty()) << cut;
        EXPECT_EQ(doc.text(), text + "d") << cut;
        EXPECT_TRUE(doc.select_one("div")->parent()->is_document()) << cut;
    }
}

TEST(HtmlParse, WhiteSpaceOutsideElementsIsText) {
    struct Case {
        const char* markup;
        const char* text;
    };
    // Newlines between the doctype, a comment, html and body each survive. In the third case three
    // come before x and two after it. A leading byte order mark is dropped but the space after it
    // stays, and an end tag with nothing to close leaves no text.
    const std::vector<Case> cases = {
        {"<div>a</div>\n<div>b</div>", "a\nb"},
        {"\n <div>a</div>\t<div>b</div>\r\n", "\n a\tb\r\n"},
        {"<!DOCTYPE html>\n<!-- c -->\n<html>\n<body>x</body>\n</html>\n", "\n\n\nx\n\n"},
        {"\xEF\xBB\xBF <p>x</p>", " x"},
        {"<p>x</p>  <!-- c -->  <div>b</div>", "x    b"},
        {"<!-- a -->\n</x>\n<!-- b -->\n<div>q</div> ", "\n\n\nq "},
        {"<?pi x?> \n", " \n"},
        {"  text <b>b</b>", "  text b"},
        {" ", " "},
    };
    for (const auto& c : cases) EXPECT_EQ(Document::parse(c.markup).text(), c.text) << c.markup;
    const auto doc = Document::parse("<div>a</div>\n<div>b</div>");
    // The newline between the two blocks comes out as one plain space in this form, while text()
    // keeps it as it is.
    EXPECT_EQ(doc.spaced_text(), "a b");
    const auto divs = doc.find_all("div");
    ASSERT_EQ(divs.size(), 2U);
    // The newline is part of the document's text, yet sibling steps go from element to element and
    // pass over it.
    EXPECT_EQ(divs[0].next_sibling(), divs[1]);
}

TEST(HtmlParse, WholePageKeepsItsOwnStructure) {
    const auto doc = Document::parse(
        "<!DOCTYPE html>\n<html><head><meta charset='iso-8859-1'><title>T</title></head>"
        "<body><p>caf\xC3\xA9</p><div>x</div></body></html>");
    EXPECT_EQ(doc.find_all("html").size(), 1U);
    EXPECT_EQ(doc.find_all("p").size(), 1U);
    // The text is already UTF-8; a charset named in the page does not re-decode it.
    EXPECT_EQ(doc.select_one("body > p")->text(), "caf\xC3\xA9");
    // The newline after the doctype vanishes and the remaining pieces are joined with nothing
    // between them: "T", then the accented word, then "x".
    EXPECT_EQ(doc.stripped_text(), "Tcaf\xC3\xA9x");
}

TEST(HtmlParse, WhereTheTreeDiffersFromTheTagsAsWritten) {
    struct Case {
        const char* markup;
        const char* tree;
    };
    const std::vector<Case> cases = {
        // An open p ends where an HTML 4 block element starts; its end tag is then dropped.
        {"<p>a<div>b</div>c</p>", "<p>a</p><div>b</div>c"},
        {"<p>a<table><tr><td>t</td></tr></table></p>", "<p>a</p><table><tr><td>t</td></tr></table>"},
        {"<p>a<p>b</p>", "<p>a</p><p>b</p>"},
        {"<p>a<section>b</section><span>c</span></p>", "<p>a<section>b</section><span>c</span></p>"},
        // An open li, td or th, tr or option ends where the next one of its kind starts.
        {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
        {"<ul><li>a<ul><li>b</ul></ul>", "<ul><li>a<ul><li>b</li></ul></li></ul>"},
        {"<table><tr><td>a<td>b<th>c</tr></table>", "<table><tr><td>a</td><td>b</td><th>c</th></tr></table>"},
        {"<table><tr><td>a<tr><td>b</table>", "<table><tr><td>a</td></tr><tr><td>b</td></tr></table>"},
        {"<select><option>a<option>b</select>", "<select><option>a</option><option>b</option></select>"},
        // A dt ends at a dd and a dd at a dt, neither at its own kind.
        {"<dl><dt>a<dd>b<dt>c</dl>", "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>"},
        {"<dl><dt>a<dt>b<dd>c<dd>d</dl>", "<dl><dt>a<dt>b</dt></dt><dd>c<dd>d</dd></dd></dl>"},
        // An a ends at the next a; an option at an optgroup, an optgroup not at the next.
        {"<div><a href=1>x<a href=2>y</div>", "<div><a href=\"1\">x</a><a href=\"2\">y</a></div>"},
        {"<select><option>a<optgroup>g<option>b<optgroup>h</select>",
         "<select><option>a</option><optgroup>g<option>b</option><optgroup>h</optgroup></optgroup></select>"},
        // A tbody ends at the next tbody or a tfoot, a thead at a tbody or a tfoot, with their open
        // rows and cells; a thead starting ends neither.
        {"<table><tbody><tr><td>a<tbody><tr><td>b<tfoot><tr><td>c</table>",
         "<table><tbody><tr><td>a</td></tr></tbody><tbody><tr><td>b</td></tr></tbody><tfoot><tr><td>c</td></tr></tfoot></table>"},
        {"<table><thead><tr><th>a<tbody><tr><td>b</table>",
         "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>b</td></tr></tbody></table>"},
        {"<table><thead><tr><th>a<tfoot><tr><td>b</table>",
         "<table><thead><tr><th>a</th></tr></thead><tfoot><tr><td>b</td></tr></tfoot></table>"},
        {"<table><tbody><tr><td>a<thead><tr><td>b</table>",
         "<table><tbody><tr><td>a<thead><tr><td>b</td></tr></thead></td></tr></tbody></table>"},
        // A form ends where another form starts; the outer end tag is then dropped.
        {"<form id=o>a<form id=i>b</form>c</form>", "<form id=\"o\">a</form><form id=\"i\">b</form>c"},
        // Only from the innermost open element out: the first element the new tag does not end stops it.
        {"<ul><li><span>a<li>b</ul>", "<ul><li><span>a<li>b</li></span></li></ul>"},
        {"<a>x<b>y<a>z</a></b></a>", "<a>x<b>y<a>z</a></b></a>"},
        {"<form><div><form>b</form></div></form>", "<form><div><form>b</form></div></form>"},
        {"<p><b>a<div>b</div></b></p>", "<p><b>a<div>b</div></b></p>"},
        // A td or th ends some of the inline elements open in the cell before it.
        {"<table><tr><td><span>a<td><b>b<th><a>c<td>d</table>",
         "<table><tr><td><span>a</span></td><td><b>b</b></td><th><a>c</a></th><td>d</td></tr></table>"},
        {"<table><tr><td><em>a<td>b</table>", "<table><tr><td><em>a<td>b</td></em></td></tr></table>"},
        // A CDATA section's markup is elements, its delimiters text.
        {"<div><![CDATA[<b>x</b>]]></div>", "<div>&lt;![CDATA[<b>x</b>]]&gt;</div>"},
    };
    // Comparing serialized markup makes the nesting visible, because an element left open in the
    // input is written with its end tag at the place where the tree closes it. Expected strings
    // must follow the serializer's style: attribute values in double quotes, and < and > in text
    // as entities.
    for (const auto& c : cases) EXPECT_EQ(Document::parse(c.markup).markup(), c.tree) << c.markup;
    const auto cdata = Document::parse("<div><![CDATA[<b>x</b>]]></div>");
    EXPECT_EQ(cdata.select_one("div > b")->text(), "x");
    // The section's delimiters count as ordinary text and show up in the text forms. Code that
    // reads such a page has to expect them around the content.
    EXPECT_EQ(cdata.stripped_text(), "<![CDATA[x]]>");
}

TEST(HtmlParse, DecodesEntitiesAndRepairsInvalidBytes) {
    const auto doc = Document::parse("<div id='a' title='x &amp; y'>A&nbsp;B &lt;c&gt; &#x41;&#66;</div>"
                                     "<div id='b'>\xFF ok \xC3</div>");
    const auto a = doc.select_one("#a");
    // The literal is split after \xA0 because B is a hexadecimal digit: written together, the
    // escape would run on into the letter. The numeric references &#x41; and &#66; give the final
    // "AB".
    EXPECT_EQ(a->text(), "A\xC2\xA0" "B <c> AB");
    EXPECT_EQ(a->get("title"), "x & y");
    // \xFF can never start a character and \xC3 lacks its second byte, so each is replaced by one
    // U+FFFD. The text around them is untouched.
    EXPECT_EQ(doc.select_one("#b")->text(), "\xEF\xBF\xBD ok \xEF\xBF\xBD");
}

TEST(HtmlParse, LastOfDuplicateAttributesWins) {
    struct Case {
        const char* markup;
        const char* attr;
        const char* expected;
    };
    // Names are compared without regard to case, so X='2 > 3' replaces x='1'. A bare repeated name
    // counts too: in "x=1 x" the later x has no value and leaves an empty string, not 1. A >
    // inside quotes does not end the tag.
    const std::vector<Case> cases = {
        {"<a id=t x=1 x=2></a>", "x", "2"},
        {"<a id=t x='1' y=\"q>r\" X='2 > 3'>z</a>", "x", "2 > 3"},
        {"<a id=t x='1' y=\"q>r\" X='2 > 3'>z</a>", "y", "q>r"},
        {"<a id=t href=/one href='/two?a=1&amp;b=2'/>", "href", "/two?a=1&b=2"},
        {"<div><span>s</span><a id=t data-n=\"a\" data-n=\"b\" data-n=\"c\">z</a></div>", "data-n", "c"},
        {"<a id=t x=1 x>z</a>", "x", ""},
    };
    for (const auto& c : cases) {
        const auto doc = Document::parse(c.markup);
        const auto a = doc.select_one("#t");
        ASSERT_TRUE(a) << c.markup;
        EXPECT_EQ(a->get(c.attr), std::string(c.expected)) << c.markup;
        // Duplicates must collapse into one entry. A tag with id, x, y and X has four written
        // attributes but three distinct names, and the cases without y come down to id plus the
        // attribute under test.
        EXPECT_EQ(a->attributes().size(), std::string(c.markup).find(" y=") != std::string::npos ? 3U : 2U) << c.markup;
    }
}

TEST(HtmlParse, RepeatedAttributesAreReadFromTheirOwnTag) {
    // Quoted values that look like the start of another tag of the same name.
    struct Case {
        const char* markup;
        const char* selector;
        // Pairs are listed in the order in which attributes() has to return them, since the
        // vectors are compared element by element.
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    const std::vector<Case> cases = {
        {"<div id=1 id=2 title=\"<div id=x id=y\">d</div>", "div", {{"id", "2"}, {"title", "<div id=x id=y"}}},
        {"<td class=a title=\"<td id=z\" class=b>cell</td>", "td", {{"class", "b"}, {"title", "<td id=z"}}},
        {"<table><tr><td class=a title=\"<td id=z\" class=b>cell</td></tr></table>", "td",
         {{"class", "b"}, {"title", "<td id=z"}}},
        {"<svg:rect class=a class=b>", "rect", {{"class", "b"}}},
        {"<p title='<p id=1'><b id=2 id=3>x</b></p>", "b", {{"id", "3"}}},
        {"<a title=\"x\" <a title=y title=z>t</a>", "a", {{"title", "z"}}},
    };
    for (const auto& c : cases) {
        const auto doc = Document::parse(c.markup);
        const auto e = doc.select_one(c.selector);
        ASSERT_TRUE(e) << c.markup;
        // A repeated name keeps the place of its first appearance and takes the value of its last.
        // So class=a title=... class=b gives class "b" first and title second.
        EXPECT_EQ(e->attributes(), c.attributes) << c.markup;
    }
}

TEST(HtmlParse, AttributeValuesDecodeOneWayWrittenOnceOrRepeated) {
    struct Case {
        const char* value;
        const char* expected;
    };
    // A reference without its semicolon stays as written, as do an unknown name and a lone
    // ampersand. Code points that are no valid character, zero and the surrogate D800, become
    // U+FFFD. The values hold no space, quote or >, because each is also written without quotes
    // below.
    const std::vector<Case> cases = {
        {"&#65", "&#65"},
        {"&#0;z", "\xEF\xBF\xBDz"},
        {"&#65;&#x42;&amp;&lt;", "AB&<"},
        {"a&b=1&amp;c", "a&b=1&c"},
        {"&nosuch;&#xD800;", "&nosuch;\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string once = std::string("<a id=t x=\"") + c.value + "\">z</a>";
        // The leading x=1 makes the tested value a repeated attribute, so the same input is
        // decoded once as a sole value and once as a duplicate. Both must agree.
        const std::string twice = std::string("<a id=t x=1 x=\"") + c.value + "\">z</a>";
        const std::string unquoted = std::string("<a id=t x=") + c.value + ">z</a>";
        for (const auto& markup : {once, twice, unquoted})
            EXPECT_EQ(Document::parse(markup).select_one("#t")->get("x"), std::string(c.expected)) << markup;
    }
}

TEST(HtmlParse, NulBytesEndNothing) {
    using namespace std::string_literals;
    struct Case {
        // This has to be a std::string built with the s suffix. A const char* would stop at the
        // first zero byte and the rest of the markup would never reach the parser.
        std::string markup;
        std::string text;
        std::size_t paragraphs;
    };
    // In text a NUL turns into U+FFFD. Inside a tag it adds nothing to the text, so the second
    // case reads just "xnext". When adding cases, don't put a digit from 0 to 7 right after \0, as
    // it would become part of the octal escape.
    const std::vector<Case> cases = {
        {"<p>a</p>\0<p>next</p>"s, "a\xEF\xBF\xBDnext", 2},
        {"<div cl\0ass=a>x</div><p>next</p>"s, "xnext", 1},
        {"<div>x\0y</div><p>next</p>"s, "x\xEF\xBF\xBDynext", 1},
        {"\0"s, "\xEF\xBF\xBD", 0},
    };
    for (const auto& c : cases) {
        const auto doc = Document::parse(c.markup);
        // The failure message shows the markup's length because the markup itself holds a zero
        // byte.
        EXPECT_EQ(doc.text(), c.text) << c.markup.size();
        EXPECT_EQ(doc.find_all("p").size(), c.paragraphs) << c.text;
    }
    // Here the NUL stands between two rows, where a parser that took it for the end of input would
    // lose the second row and the paragraph after the table.
    const auto rows = Document::parse("<table><tr><td>1</td></tr>\0<tr><td>2</td></tr></table><p>after</p>"s);
    EXPECT_EQ(rows.select("table tr").size(), 2U);
    const auto after = rows.select_one("p");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->text(), "after");
}

TEST(HtmlParse, InvalidBytesBecomeOneReplacementPerMaximalSubpart) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    // A run of bytes that could still have become a valid character gives one U+FFFD; a byte that
    // cannot continue the run starts afresh. E2 82 is a valid start of a three-byte character, so
    // it gives one. After F0 the byte 80 is not allowed, so F0 80 80 gives three.
    const std::vector<Case> cases = {
        {"a\xE2\x82", "a\xEF\xBF\xBD"},                               // a cut-off sequence at the end
        {"\xE2\x82z", "\xEF\xBF\xBDz"},                               // ... and before a character
        {"\xF0\x9F\x98z", "\xEF\xBF\xBDz"},
        {"\xF0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // surrogate: each byte
        {"\xC0\xAF\xFF\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE2\x82\xE2\x82\xAC", "\xEF\xBF\xBD\xE2\x82\xAC"},           // then a whole euro sign
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF4\x8F\xBF", "\xEF\xBF\xBD"},
    };
    // The bytes sit inside an element, so a cut-off sequence is followed by the < of the end tag
    // and not by the end of the input. That < must still be read as markup.
    for (const auto& c : cases)
        EXPECT_EQ(Document::parse(std::string("<b>") + c.bytes + "</b>").select_one("b")->text(), c.text) << c.text;
}

TEST(HtmlParse, EmptyTextGivesAnEmptyDocument) {
    const auto doc = Document::parse("");
    // A Match with no field set restricts nothing, so an empty result means that the tree holds no
    // element at all.
    EXPECT_THAT(doc.find_all(Match{}), IsEmpty());
    EXPECT_EQ(doc.text(), "");
    EXPECT_FALSE(doc.select_one("div"));
}

// --- Text forms ------------------------------------------------------------------------------------

TEST(HtmlText, FourModesOnOneElementStayDistinct) {
    const auto doc = Document::parse(
        "<div id='cell'>\n  Bid <b>Price</b>\n<i> </i><!-- note --><script>var x = 1;</script>"
        "<style>p { }</style>&nbsp;(BDT)\xE2\x80\x83 </div>");
    const auto cell = doc.select_one("#cell");
    ASSERT_TRUE(cell);
    // The plain form joins the text as it stands. The comment, the script and the style add
    // nothing, and the space inside the i element is kept.
    EXPECT_EQ(cell->text(), "\n  Bid Price\n \xC2\xA0(BDT)\xE2\x80\x83 ");
    // Each piece of text is stripped by itself and the rest is joined without a separator, which
    // is why "Bid" and "Price" touch. The no-break space and the em space around "(BDT)" count as
    // white space here.
    EXPECT_EQ(cell->stripped_text(), "BidPrice(BDT)");
    EXPECT_EQ(cell->spaced_text(), "Bid Price (BDT)");
    // Only the two ends of the whole text are trimmed. The newline, space and no-break space
    // before "(BDT)" are inside it and stay.
    EXPECT_EQ(cell->trimmed_text(), "Bid Price\n \xC2\xA0(BDT)");
}

TEST(HtmlText, ScriptAndStyleHoldNoText) {
    const auto doc = Document::parse("<script id='s'>alert(1)</script><style id='c'>b{}</style>");
    // Asking the script element itself gives no text either, so its content is not merely skipped
    // when an outer element is read.
    EXPECT_EQ(doc.select_one("#s")->text(), "");
    EXPECT_EQ(doc.text(), "");
}

// --- find / find_all -------------------------------------------------------------------------------

const char* const kPanels =
    "<div id='top' class='topIndices'>"
    "<div id='i1' class='topIndices__item'><div id='n1' class='topIndices__item__name'>BRV</div></div>"
    "<div id='i2' class='x  topIndices__item\tlive'><div id='n2' class='topIndices__item__name'>HLM</div></div>"
    "<a id='l1' href='' data-images='img.png'>doc</a><a id='l2' href='/f.pdf' target='_blank'>pdf</a>"
    "</div>";

TEST(HtmlFind, ClassMatchesWholeTokensOnly) {
    const auto doc = Document::parse(kPanels);
    EXPECT_THAT(ids(doc.find_all("div", {.class_name = "topIndices__item"})), ElementsAre("i1", "i2"));
    EXPECT_THAT(ids(doc.select("div.topIndices__item")), ElementsAre("i1", "i2"));
    // The name "topIndices" is also the beginning of the other class names on this page, so a
    // substring or prefix comparison would return the inner divs as well.
    EXPECT_THAT(ids(doc.find_all(Match{.class_name = "topIndices"})), ElementsAre("top"));
    EXPECT_THAT(doc.find_all(Match{.class_name = "topIndices__item__n"}), IsEmpty());
    EXPECT_TRUE(doc.select_one("#i2")->has_class("live"));
    // The attribute holds two spaces and a tab between its tokens. Any run of white space
    // separates, and no empty token may appear.
    EXPECT_THAT(doc.select_one("#i2")->classes(), ElementsAre("x", "topIndices__item", "live"));
}

TEST(HtmlFind, ByNamesAttributesAndValues) {
    const auto doc = Document::parse(kPanels);
    struct Case {
        Match match;
        std::vector<std::string> expected;
    };
    // Entries in names are alternatives, while the entries in attrs must all hold together with
    // the class. An attribute given by name alone asks only for its presence. Element names ignore
    // case, as "A" shows, but values do not: "_BLANK" does not find "_blank".
    const std::vector<Case> cases = {
        {Match{.names = {"A"}}, {"l1", "l2"}},
        {Match{.names = {"a", "div"}, .class_name = "topIndices__item__name"}, {"n1", "n2"}},
        {Match{.names = {"a"}, .attrs = {{"href"}}}, {"l1", "l2"}},  // an empty value counts as present
        {Match{.names = {"a"}, .attrs = {{"data-images"}}}, {"l1"}},
        {Match{.names = {"a"}, .attrs = {{"href"}, {"target", "_blank"}}}, {"l2"}},
        {Match{.attrs = {{"target", "_BLANK"}}}, {}},
        {Match{.names = {"table"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(doc.find_all(c.match)), c.expected);
    EXPECT_EQ(doc.find("a", {.attrs = {{"target", "_blank"}}})->get("href"), "/f.pdf");
    EXPECT_FALSE(doc.find("span"));
}

TEST(HtmlFind, SearchExcludesTheReceiverAndKeepsDocumentOrder) {
    const auto doc = Document::parse("<div id='a'><div id='b'><div id='c'></div></div><div id='d'></div></div>");
    const auto a = doc.select_one("#a");
    // Document order is depth first: c, nested in b, comes before d, which is b's sibling.
    EXPECT_THAT(ids(a->find_all("div")), ElementsAre("b", "c", "d"));
    EXPECT_THAT(ids(a->select("div")), ElementsAre("b", "c", "d"));
    EXPECT_THAT(ids(doc.find_all("div")), ElementsAre("a", "b", "c", "d"));
}

TEST(HtmlFind, Navigation) {
    const auto doc = Document::parse("<ul id='u'>text<li id='a'>1</li> <!-- c --> <li id='b'>2</li><li id='c'>3</li></ul>");
    const auto b = doc.select_one("#b");
    // Text, white space and the comment lie between the items, yet the steps to the previous and
    // next sibling land on elements. At either end the result is empty.
    EXPECT_EQ(b->parent()->get("id"), "u");
    EXPECT_EQ(b->previous_sibling()->get("id"), "a");
    EXPECT_EQ(b->next_sibling()->get("id"), "c");
    EXPECT_FALSE(doc.select_one("#c")->next_sibling());
    EXPECT_FALSE(doc.select_one("#a")->previous_sibling());
    EXPECT_THAT(ids(doc.select_one("#u")->children()), ElementsAre("a", "b", "c"));
    // Climbing from an element ends at the document node, which is a real parent for top-level
    // elements and has none itself. A loop over parents therefore meets one node that is not an
    // element.
    EXPECT_TRUE(doc.select_one("#u")->parent()->is_document());
    EXPECT_FALSE(doc.root().parent());
    EXPECT_FALSE(b->get("class"));
    EXPECT_EQ(b->name(), "li");
}

// --- CSS selection ---------------------------------------------------------------------------------

const char* const kPage =
    "<div id='profile' class='section'>"
    "  <div id='items' class='profile__items'>"
    "    <div id='item1' class='profile__item'><p id='p1'>Address</p><a id='w1' href='mailto:x@y'>mail</a></div>"
    "    <div id='item2' class='profile__item'><a id='w2' href='https://www.example.test'>site</a></div>"
    "  </div>"
    "</div>"
    "<div id='fin'>"
    "  <div id='annual' class='tabs__panel' data-name='Annual'>"
    "    <table id='ta' class='tbl'><tbody><tr id='r1'><td id='c11'>a</td><td id='c12'><strong id='s1'>b</strong></td></tr>"
    "    <tr id='r2'><th id='h21'>x</th><td id='c22'>c</td></tr></tbody></table>"
    "  </div>"
    "  <div id='quarterly' class='tabs__panel' data-name='Quarterly' data-empty=''>"
    "    <table id='tq' class='tbl wide'><tr id='r3'><td id='c31'>q</td></tr></table>"
    "  </div>"
    "</div>";

TEST(HtmlSelect, EverySupportedForm) {
    const auto doc = Document::parse(kPage);
    struct Case {
        const char* selector;
        std::vector<std::string> expected;
    };
    // In "tr :nth-child(1)" the space is a descendant combinator, so it finds any first child
    // below a row, including s1 inside the second cell. Positions count siblings of all names: c22
    // is second because a th precedes it. An empty value after ^= or *= is accepted but matches
    // nothing.
    const std::vector<Case> cases = {
        {"table", {"ta", "tq"}},
        {"TABLE", {"ta", "tq"}},
        {".profile__item", {"item1", "item2"}},
        {"#annual", {"annual"}},
        {"[data-name]", {"annual", "quarterly"}},
        {"[data-empty]", {"quarterly"}},
        {"[data-name='Annual']", {"annual"}},
        {"[data-name=\"Quarterly\"]", {"quarterly"}},
        {"[data-name=Annual]", {"annual"}},
        {"a[href^='http']", {"w2"}},
        {"a[href*='www']", {"w2"}},
        {"a[href*='']", {}},
        {"a[href^='']", {}},
        {"div.tabs__panel[data-name='Annual']", {"annual"}},
        {"table.tbl.wide", {"tq"}},
        {"*.tbl", {"ta", "tq"}},
        {"#fin .tabs__panel[data-name='Annual'] table.tbl tbody tr", {"r1", "r2"}},
        {"#fin .tabs__panel[data-name='Quarterly'] table.tbl tbody tr", {}},
        {"#profile .profile__items .profile__item p", {"p1"}},
        {"#fin > div > table", {"ta", "tq"}},
        {"#fin > table", {}},
        {"tr > td", {"c11", "c12", "c22", "c31"}},
        {"td:nth-child(2)", {"c12", "c22"}},
        {"tr :nth-child(1)", {"c11", "s1", "h21", "c31"}},
        {"td strong", {"s1"}},
        {"td, th", {"c11", "c12", "h21", "c22", "c31"}},
        {"th, td", {"c11", "c12", "h21", "c22", "c31"}},
        {"#ta td, td:nth-child(1), #c11", {"c11", "c12", "c22", "c31"}},
        {"  div   >   p  ", {"p1"}},
        {".missing", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(doc.select(c.selector)), c.expected) << c.selector;
    // In a selector list the first result is the first in the document, not a match of the first
    // alternative. The list above likewise names c11 once although three alternatives match it.
    EXPECT_EQ(doc.select_one("td, th")->get("id"), "c11");
    EXPECT_FALSE(doc.select_one(".missing"));
}

TEST(HtmlSelect, CombinatorsSeeAncestorsAboveTheReceiver) {
    const auto doc = Document::parse(kPage);
    const auto row = doc.select_one("#r1");
    EXPECT_THAT(ids(row->select("td strong")), ElementsAre("s1"));
    // The table lies above the row on which the search runs. Only the result has to be a
    // descendant of the receiver; the parts to its left may match the receiver or anything above
    // it.
    EXPECT_THAT(ids(row->select("table td")), ElementsAre("c11", "c12"));
    EXPECT_THAT(ids(row->select("tr > td:nth-child(2)")), ElementsAre("c12"));
    // Both tables are below #fin, but only ta is also below #annual.
    EXPECT_THAT(ids(doc.select_one("#annual")->select("#fin table")), ElementsAre("ta"));
    EXPECT_THAT(row->select("tr"), IsEmpty());  // the receiver itself is not a result
}

// Positions of the receiver and of its ancestors count as from the document, text and comments
// between siblings not counted: below any element, a query finds exactly the document's matches
// among that element's descendants.
TEST(HtmlSelect, PositionsAboveTheReceiverCountAsFromTheDocument) {
    // Row r2 is second in its tbody despite the newline and comment before it, and b3 is second
    // despite the loose text. The header row sits in its own thead, so it does not shift the body
    // rows. No parent has four rows, so "tr:nth-child(4) td" must stay empty.
    const auto doc = Document::parse(
        "<div id='top'><p id='p0'>x</p><table id='t'><thead><tr id='h'><th>H</th></tr></thead>\n<tbody id='b'>"
        "<tr id='r1'><td id='a1'>1</td><td id='b1'>2</td></tr>\n<!-- gap --><tr id='r2'><td id='a2'>3</td>"
        "<td id='b2'><span id='s2'>4</span></td></tr>\n<tr id='r3'><td id='a3'>5</td>text<td id='b3'>6</td></tr>"
        "</tbody></table></div>");
    const std::vector<std::string> selectors = {
        "tr:nth-child(2) td",       "tr:nth-child(3) > td:nth-child(2)", "tbody:nth-child(2) tr:nth-child(1) td",
        "table:nth-child(2) td",    "div:nth-child(1) tr:nth-child(2) span", "tr:nth-child(4) td",
        "td:nth-child(2) span",     "table:nth-child(1) td, tr:nth-child(3) td",
    };
    // The climb begins at the parent, so a node is not inside itself. This matches the rule that a
    // search leaves out its receiver.
    const auto inside = [](const Node& n, const Node& ancestor) {
        for (auto p = n.parent(); p; p = p->parent())
            if (*p == ancestor) return true;
        return false;
    };
    for (const auto& receiver : doc.select("div, table, tbody, tr, td"))
        for (const auto& sel : selectors) {
            // The expectation is computed, not written down: run the selector on the whole
            // document and keep what lies inside the receiver. Comparing the id lists checks the
            // order as well as the set.
            std::vector<Node> expected;
            for (const auto& n : doc.select(sel))
                if (inside(n, receiver)) expected.push_back(n);
            EXPECT_EQ(ids(receiver.select(sel)), ids(expected)) << sel << " from " << ids({receiver})[0];
        }
    const auto r2 = doc.select_one("#r2");
    EXPECT_THAT(ids(r2->select("tr:nth-child(2) td")), ElementsAre("a2", "b2"));
    // r3 is the third row, so its cells do not match. Numbering that started afresh at the
    // receiver would go wrong here.
    EXPECT_THAT(doc.select_one("#r3")->select("tr:nth-child(2) td"), IsEmpty());
}

TEST(HtmlSelect, UnsupportedSelectorsThrowNamingTheSelector) {
    // A selector outside the supported forms is refused, never treated as one that finds nothing.
    // That includes position 0, which could match no element, and lists or combinators with a side
    // missing.
    const std::vector<std::string> bad = {
        "",  "   ", "a ~ b", "a + b", "a:hover", "p::before", "td:nth-child(odd)", "td:nth-child(2n+1)",
        "td:nth-child(0)", "[a|='x']", "[a$='x']", "[a~='x']", "[a='x' i]", "[a='unterminated]", "[a", "a,",
        ",a", "a >", "> a", "a > > b", "#", ".", "a\\:b", "[a='x\\'y']", "div:not(.x)", "a|b",
    };
    for (const auto& s : bad) {
        // The try block is there because the message is checked too: it has to quote the selector
        // exactly as passed, spaces included. ADD_FAILURE is reached only if select returns
        // normally.
        try {
            (void)Document::parse("<a></a>").select(s);
            ADD_FAILURE() << "accepted: " << s;
        } catch (const halvane::html::SelectorError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("Unsupported CSS selector \"" + s + "\"")) << s;
        }
    }
    // The page has no elements, so the error cannot depend on there being something to match. It
    // also shows that a handler for halvane::ValueError catches the failure.
    EXPECT_THROW((void)Document::parse("").select_one("a ~ b"), halvane::ValueError);
}

// --- Markup and depth ------------------------------------------------------------------------------

TEST(HtmlMarkup, ElementMarkupParsesBackToTheSameContent) {
    const auto doc = Document::parse("<div><table id='t' class='tbl'><tr><td colspan=\"2\">A&amp;B&nbsp;\xC3\xA9</td></tr></table>"
                                     "<!-- c --></div>");
    const std::string m = doc.select_one("#t")->markup();
    EXPECT_THAT(m, ::testing::StartsWith("<table"));
    // The comment is the table's next neighbour in the div, so markup() must end with the element
    // and not run on into what follows it.
    EXPECT_THAT(m, ::testing::Not(::testing::HasSubstr("<!--")));
    const auto again = Document::parse(m);
    // The child combinators would fail if a tbody appeared on the way out or back in. The text
    // check below shows that the ampersand and the no-break space survive being written and read
    // again.
    const auto td = again.select_one("table.tbl > tr > td");
    ASSERT_TRUE(td);
    EXPECT_EQ(td->get("colspan"), "2");
    EXPECT_EQ(td->text(), "A&B\xC2\xA0\xC3\xA9");
}

TEST(HtmlDepth, DeeplyNestedPageIsWalkedWithoutRecursion) {
    // At this depth, one call frame per level would be likely to exhaust the stack, so parsing,
    // searching, matching, text and markup are all run on the same page.
    constexpr int depth = 100000;
    std::string page;
    // One level takes 11 bytes, 5 for the start tag and 6 for the end tag, so 12 per level plus 32
    // covers the page and its leaf without growing the string.
    page.reserve(depth * 12 + 32);
    for (int i = 0; i < depth; ++i) page += "<div>";
    page += "<b class='leaf'>x</b>";
    for (int i = 0; i < depth; ++i) page += "</div>";
    const auto doc = Document::parse(page);
    const auto leaf = doc.find("b", {.class_name = "leaf"});
    ASSERT_TRUE(leaf);
    int levels = 0;
    // The walk must stop at the document node, which is a parent but not an element; counting it
    // would give one level too many.
    for (auto p = leaf->parent(); p && p->is_element(); p = p->parent()) ++levels;
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(doc.find_all("div").size(), static_cast<std::size_t>(depth));
    EXPECT_EQ(doc.select("div div b.leaf").size(), 1U);
    // No span exists, so the answer is empty for each div. Climbing all ancestors of each one
    // would cost about 5 billion steps at this depth, which makes this the line most sensitive to
    // a slow matcher.
    EXPECT_THAT(doc.select("span div"), IsEmpty());
    EXPECT_EQ(leaf->select("div b").size(), 0U);
    // The receiver is the innermost div, and it serves as the left side of the child combinator
    // itself.
    EXPECT_EQ(leaf->parent()->select_one("div > b")->get("class"), "leaf");
    EXPECT_EQ(doc.stripped_text(), "x");
    // Sizes are compared, not strings, because the leaf's single quotes may come back as double
    // quotes of the same length. The front div is the outermost one, so its markup spans the whole
    // page.
    EXPECT_EQ(doc.find_all("div").front().markup().size(), page.size());
}

}  // namespace
