// Work of the document layer on hostile pages: parsing a page of any shape, and each query the page
// readers make on it, must cost work near-linear in the page.
//
// Each page is 4 MiB of one shape (runs of markup fragments, deep nesting, crowded tags, raw text,
// NUL bytes, invalid UTF-8, ...). The yardstick is linear work measured here: libxml2's own parse
// of 4 MiB of plain text, best of three. Every parse and every query must stay under a thousand
// times that, in the thread's CPU time, so that a loaded machine cannot trip the bound while a
// path quadratic in the page cannot pass it: at this size even the cheapest such path (a copy of
// the text so far at each token) costs minutes, some two thousand yardsticks. The slowest linear
// shapes cost a few dozen, nearly all of it libxml2 reporting an error every byte or two.

#include "halvane/html/document.hpp"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <cctype>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using halvane::html::Document;
using halvane::html::Match;
using halvane::html::Node;

constexpr std::size_t kPageBytes = std::size_t{1} << 22;
constexpr double kBound = 1000.0;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_of(const std::function<void()>& work) {
    const double start = thread_seconds();
    work();
    return thread_seconds() - start;
}

// libxml2's own parse and free of plain text as long as the pages.
double yardstick() {
    static const double best = [] {
        const std::string text(kPageBytes, 'x');
        double b = 1e9;
        for (int i = 0; i < 3; ++i) {
            b = std::min(b, seconds_of([&] {
                xmlDoc* doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                             HTML_PARSE_NOIMPLIED | HTML_PARSE_RECOVER | HTML_PARSE_NONET |
                                                 HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | XML_PARSE_HUGE);
                xmlFreeDoc(doc);
            }));
        }
        return std::max(b, 1e-4);
    }();
    return best;
}

// `prefix`, then `unit` repeated up to the page size (the last one cut), then `suffix`.
std::string page(const std::string& prefix, const std::string& unit, const std::string& suffix = "") {
    std::string out = prefix;
    out.reserve(kPageBytes + suffix.size() + unit.size());
    while (out.size() < kPageBytes) out += unit;
    out.resize(kPageBytes);
    return out + suffix;
}

std::string distinct_attributes() {
    std::string out = "<div";
    for (int i = 0; out.size() < kPageBytes; ++i) out += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return out + ">x</div>";
}

struct Shape {
    const char* name;
    std::function<std::string()> make;
};

std::vector<Shape> shapes() {
    const std::string nul(1, '\0');
    return {
        {"runs of <", [=] { return page("", "<"); }},
        {"runs of </", [=] { return page("", "</"); }},
        {"runs of <!", [=] { return page("", "<!"); }},
        {"runs of < inside an element", [=] { return page("<div>", "<", "</div>"); }},
        {"runs of &", [=] { return page("<p>", "&"); }},
        {"runs of &#", [=] { return page("<p>", "&#"); }},
        {"runs of &#x and digits", [=] { return page("<p>", "&#x4"); }},
        {"references", [=] { return page("<p>", "&amp;&#65;&lt"); }},
        {"top-level text and elements", [=] { return page("", "x<b>&amp;</b>"); }},
        {"an open comment", [=] { return page("<!--", "a"); }},
        {"comments", [=] { return page("", "<!--a-->"); }},
        {"comments opened at each", [=] { return page("", "<!--"); }},
        {"comments between paragraphs with references", [=] { return page("", "<p a=&amp;><!--c-->"); }},
        {"an open quoted attribute", [=] { return page("<a b=\"", "x"); }},
        {"an open quoted attribute of references", [=] { return page("<a b=\"", "&"); }},
        {"an open unquoted attribute", [=] { return page("<a b=", "x"); }},
        {"a long attribute value", [=] { return page("<a b=\"", "x&amp;", "\">t</a>"); }},
        {"many distinct attributes", [=] { return distinct_attributes(); }},
        {"one attribute repeated", [=] { return page("<div", " a=1", ">x</div>"); }},
        {"one attribute repeated with references", [=] { return page("<p", " a=&amp;", ">x</p>"); }},
        {"attributes without values", [=] { return page("<div", " checked", ">x</div>"); }},
        {"class list", [=] { return page("<div class=\"", "c ", "\">x</div>"); }},
        {"deep div", [=] { return page("", "<div>"); }},
        {"deep table", [=] { return page("", "<table><tr><td>"); }},
        {"deep list", [=] { return page("", "<ul><li>"); }},
        {"deep definitions", [=] { return page("", "<dl><dt>a<dd>"); }},
        {"deep bold", [=] { return page("", "<b class=c>"); }},
        {"deep spans closed by cells", [=] { return page("<table><tr><td>", "<span><td>"); }},
        {"siblings", [=] { return page("<div>", "<i class=\"c\" id=i>x</i>"); }},
        {"paragraphs", [=] { return page("", "<p>x"); }},
        {"list items", [=] { return page("<ul>", "<li>x"); }},
        {"forms", [=] { return page("", "<form>"); }},
        {"script body", [=] { return page("<script>", "<a b='c'>", "</script>"); }},
        {"open script", [=] { return page("<script>", "<"); }},
        {"script ended by longer names", [=] { return page("<script>", "</scriptx>"); }},
        {"style body", [=] { return page("<style>", "</"); }},
        {"textarea body", [=] { return page("<textarea>", "<b>"); }},
        {"NUL bytes", [=] { return page("", nul); }},
        {"NUL bytes in tags", [=] { return page("", "<b" + nul + ">"); }},
        {"invalid UTF-8", [=] { return page("", "\xFF"); }},
        {"invalid UTF-8 in tags", [=] { return page("", "<b\xE2\x82>"); }},
        {"doctypes", [=] { return page("", "x<!DOCTYPE a>"); }},
        {"an open doctype literal", [=] { return page("<!DOCTYPE x PUBLIC \"", ">"); }},
        {"processing instructions", [=] { return page("", "<?"); }},
        {"CDATA openings", [=] { return page("", "<![CDATA["); }},
        {"end tags not open", [=] { return page("", "x</q>"); }},
    };
}

// The queries the page readers make, from the document and from the last element in document order.
std::vector<std::pair<const char*, std::function<void(const Node&)>>> queries() {
    return {
        {"find", [](const Node& n) { (void)n.find("nothing"); }},
        {"find_all", [](const Node& n) { (void)n.find_all(Match{.names = {"td", "i", "div"}}); }},
        {"find_all by class and attribute",
         [](const Node& n) { (void)n.find_all(Match{.class_name = "c", .attrs = {{"id", "i"}}}); }},
        {"select", [](const Node& n) { (void)n.select("div p, td > b, [b^=x], .c, #i, li:nth-child(2), dl dt dd"); }},
        {"select_one", [](const Node& n) { (void)n.select_one("table tr > td.nothing"); }},
        {"text", [](const Node& n) { (void)n.text(); }},
        {"stripped_text", [](const Node& n) { (void)n.stripped_text(); }},
        {"spaced_text", [](const Node& n) { (void)n.spaced_text(); }},
        {"trimmed_text", [](const Node& n) { (void)n.trimmed_text(); }},
        {"markup", [](const Node& n) { (void)n.markup(); }},
    };
}

std::string page_named(const std::string& name) {
    for (const Shape& s : shapes())
        if (name == s.name) return s.make();
    throw std::invalid_argument("no page shape " + name);
}

std::vector<std::string> shape_names() {
    std::vector<std::string> out;
    for (const Shape& s : shapes()) out.emplace_back(s.name);
    return out;
}

class HtmlLinearWork : public ::testing::TestWithParam<std::string> {};

TEST_P(HtmlLinearWork, ParseAndQueriesStayNearLinear) {
    const std::string text = page_named(GetParam());
    const double unit = yardstick();
    const double limit = kBound * unit;
    std::optional<Document> doc;
    const double parse = seconds_of([&] { doc.emplace(Document::parse(text)); });
    EXPECT_LT(parse, limit) << "parse: " << parse / unit << " yardsticks of " << unit * 1e3 << " ms";
    double worst = parse;
    std::string worst_at = "parse";
    const auto all = doc->find_all(Match{});
    std::vector<Node> receivers = {doc->root()};
    if (!all.empty()) receivers.push_back(all.back());
    for (const auto& entry : queries()) {
        const char* query = entry.first;
        const std::function<void(const Node&)>& run = entry.second;
        for (const Node& receiver : receivers) {
            const double t = seconds_of([&] { run(receiver); });
            EXPECT_LT(t, limit) << query << (receiver.is_document() ? " on the document: " : " on the last element: ")
                                << t / unit << " yardsticks of " << unit * 1e3 << " ms";
            if (t > worst) {
                worst = t;
                worst_at = query;
            }
        }
    }
    RecordProperty("slowest", worst_at);
    RecordProperty("yardsticks", std::to_string(worst / unit));
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string out;
    bool upper = true;
    for (char c : info.param) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0])) != 0) out = "Page" + out;
    return out + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HtmlLinearWork, ::testing::ValuesIn(shape_names()), test_name);

}  // namespace
