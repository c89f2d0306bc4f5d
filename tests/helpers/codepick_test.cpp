/*
 * Checks how a stock code and its tags are read from a table cell, how the codes of a whole table
 * are collected, and how a code is taken from a link address. A cell offers several sources for
 * its code, tried in a fixed order, and the tags are found separately from the code. The table
 * tests build on the same cell reading and add the rules for header rows, nested tables and
 * selectors.
 */
#include "halvane/core/codepick.hpp"

#include "halvane/html/selector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvane::core::codepick {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// The first td of a fragment.
SymbolCell cell(const std::string& td_markup) {
    // The fragment becomes the only row of a table, and the search returns the first td, so a
    // nested one would not be picked.
    const auto doc = html::parse("<table><tr>" + td_markup + "</tr></table>");
    return parse_symbol_from_td(doc.find("td"));
}

// An empty symbol means that no source gave a code. The tags are compared in order and with
// repeats.
struct Case {
    const char* what;
    const char* td;
    const char* symbol;
    std::vector<std::string> tags;
};

TEST(ParseSymbolFromTd, SourcesAndTags) {
    // The first source that yields a code wins: search attribute, first link with an address,
    // symbol link, cell text. A trailing tag is cut only in the symbol link, so ABCXD gives ABC
    // there but stays whole as cell text. The code is read from stripped pieces joined together,
    // at most six characters: QWERTY1 and j give QWERTY. Tags come from div markers and, if those
    // give none, from whole words in the text, where spaces between pieces still count: "xd"
    // beside " MNO" is a tag although the code reads XDMNO.
    const Case cases[] = {
        // Source 1: the search attribute, stripped and upper-cased; tags are still read.
        {"search attribute", R"(<td data-search="  abc1 "><a href="/company/ZZZ">ZZZ</a><div class="tag">XD</div></td>)",
         "ABC1", {"XD"}},
        {"blank search attribute falls through", R"(<td data-search="   "><a href="/company/def">x</a></td>)", "DEF", {}},
        {"empty search attribute falls through", R"(<td data-search=""><a href="/company/def">x</a></td>)", "DEF", {}},
        // Source 2: only the first link that has an address.
        {"company link any case", R"(<td><a href="/Company/abc">x</a></td>)", "ABC", {}},
        {"code stops at a non-alphanumeric", R"(<td><a href="/company/ABC-XD">x</a></td>)", "ABC", {}},
        {"absolute company link", R"(<td><a href="https://portal.example/company/LUCK?tab=1">x</a></td>)", "LUCK", {}},
        {"link without href is passed over", R"(<td><a name="n">x</a><a href="/company/GHI">y</a></td>)", "GHI", {}},
        {"first link elsewhere decides no code; text decides",
         R"(<td><a href="/news/1">QWERTY1</a><a href="/company/JKL">j</a></td>)", "QWERTY", {}},
        // Source 3: the symbol link, trailing tag removed.
        {"symbol link text", R"(<td><a class="tbl__symbol">ABCXD</a></td>)", "ABC", {}},
        {"symbol link strong with tag child",
         R"(<td><a class="x tbl__symbol"><strong>ABC<span> XD</span></strong> extra</a></td>)", "ABC", {"XD"}},
        {"code ending in a tag loses it in the link", R"(<td><a class="tbl__symbol">efdc</a></td>)", "EF", {}},
        {"link text that is only a tag falls to the cell text",
         R"(<td><a class="tbl__symbol">xd</a> MNO</td>)", "XDMNO", {"XD"}},
        {"class must be a whole token", R"(<td><a class="tbl__symbolic">PQR</a></td>)", "PQR", {}},
        // Source 4: leading code of the stripped cell text.
        {"six characters at most", "<td>ABCDEFGH</td>", "ABCDEF", {}},
        {"no tag removed from text", "<td>ABCXD</td>", "ABCXD", {}},
        {"two characters needed", "<td>A B</td>", "", {}},
        {"stripped pieces join", "<td><span>AB </span><span> CD</span></td>", "ABCD", {}},
        // Tags.
        {"marker text stripped and upper-cased", R"(<td><a href="/company/abc">ABC</a><div class="tag"> ex </div></td>)",
         "ABC", {"EX"}},
        {"marker text is part of the cell text", R"(<td>ABC<div class="tag">ex</div></td>)", "ABCEX", {"EX"}},
        {"markers stop the text search", R"(<td>ABC XD<div class="tag">NC</div></td>)", "ABC", {"NC"}},
        {"empty markers do not stop it", R"(<td>ABC XD<div class="tag"> </div></td>)", "ABC", {"XD"}},
        {"marker must be a div", R"(<td>ABC<span class="tag">NC</span></td>)", "ABCNC", {}},
        {"whole word in text", "<td>ABC XD</td>", "ABC", {"XD"}},
        {"no boundary inside a word", "<td>ABCXD</td>", "ABCXD", {}},
        {"repeats in order", "<td>AB xd, NC and xd</td>", "AB", {"XD", "NC", "XD"}},
        {"underscore is a word character", "<td>AB _XD</td>", "AB", {}},
        {"all four tags", "<td>AB (XR) DC-NC.XD</td>", "AB", {"XR", "DC", "NC", "XD"}},
        {"non-ASCII letter is a word character", "<td>AB ÉXD</td>", "AB", {}},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, as neither check below mentions it.
        SCOPED_TRACE(c.what);
        const SymbolCell r = cell(c.td);
        EXPECT_EQ(r.symbol, c.symbol);
        EXPECT_EQ(r.tags, c.tags);
    }
}

// An empty optional and a search that found no td are treated alike: an empty code without tags,
// and no exception.
TEST(ParseSymbolFromTd, NotAnElementGivesTheEmptyResult) {
    EXPECT_EQ(parse_symbol_from_td(std::optional<html::Node>{}), SymbolCell{});
    const auto doc = html::parse("<p>no cells</p>");
    EXPECT_EQ(parse_symbol_from_td(doc.find("td")), SymbolCell{});
}

// The argument need not be a td; links and markers are searched for below whatever node is passed.
TEST(ParseSymbolFromTd, WholeDocumentCountsAsAnElement) {
    const auto doc = html::parse(R"(<div><a href="/company/abc">x</a><div class="tag">dc</div></div>)");
    EXPECT_EQ(parse_symbol_from_td(doc), (SymbolCell{"ABC", {"DC"}}));
}

TEST(ParseSymbolFromTd, EveryCallBuildsItsOwnResult) {
    // Changing one result must not show up in a later call on the same markup, which would happen
    // if results were shared.
    SymbolCell a = cell("<td>ABC XD</td>");
    a.tags.push_back("ZZ");
    EXPECT_THAT(cell("<td>ABC XD</td>").tags, ElementsAre("XD"));
}

TEST(ParseSymbolsFromTable, FirstRowIsTheHeader) {
    // HDRX stands in a td and is still skipped, because the header is known by its position. The
    // row with only a th and the row with a blank td give no entry, so the list can be shorter
    // than the table.
    const auto doc = html::parse(R"(
        <div><table id="t1">
          <tr><td>HDRX</td></tr>
          <tr><td>ABC</td><td>1</td></tr>
          <tr><th>Header only</th></tr>
          <tr><td> </td></tr>
          <tr><td><a href="/company/def">d</a><div class="tag">XD</div></td></tr>
        </table>
        <table class="second"><tr><th>S</th></tr><tr><td>GHI</td></tr></table></div>)");
    // Without a selector the first table is read, and an empty selector means the same. A selector
    // that matches nothing gives an empty list, not an error.
    EXPECT_THAT(parse_symbols_from_table(doc), ElementsAre(SymbolCell{"ABC", {}}, SymbolCell{"DEF", {"XD"}}));
    EXPECT_THAT(parse_symbols_from_table(doc, "table.second"), ElementsAre(SymbolCell{"GHI", {}}));
    EXPECT_THAT(parse_symbols_from_table(doc, ""), ElementsAre(SymbolCell{"ABC", {}}, SymbolCell{"DEF", {"XD"}}));
    EXPECT_THAT(parse_symbols_from_table(doc, "#missing"), IsEmpty());
    EXPECT_THAT(parse_symbols_from_table(html::parse("<p>none</p>")), IsEmpty());
}

// ABC would be a valid code, but the first row is dropped without looking at what it holds.
TEST(ParseSymbolsFromTable, FirstDataRowIsLostWithoutAHeader) {
    const auto doc = html::parse("<table><tr><td>ABC</td></tr><tr><td>DEF</td></tr></table>");
    EXPECT_THAT(parse_symbols_from_table(doc), ElementsAre(SymbolCell{"DEF", {}}));
}

TEST(ParseSymbolsFromTable, EveryRowAtAnyDepthOnceWithItsOwnCell) {
    struct TableCase {
        const char* what;
        const char* page;
        // No value means the default choice of table, as opposed to a selector text.
        std::optional<std::string_view> selector;
        std::vector<SymbolCell> expected;
    };
    // Only the very first row under the selected node is skipped; a later header row drops out
    // because it has no td. Rows of nested tables follow the row that holds them. With tables two
    // deep, AA1 is the header and the rest come as BB1, CC1, BB2, AA2. A cell reads only its own
    // content: AAA must not take the nested link, which would otherwise outrank its text and make
    // the code ZZZ.
    const TableCase cases[] = {
        {"a container gives the rows of its table, the first row being the header",
         "<div class=board><table><tr><td>AAA</td></tr><tr><th>H</th></tr><tr><td>BBB</td></tr></table></div>",
         "div.board", {{"BBB", {}}}},
        {"a container of two tables: only the very first row is the header",
         "<div class=board><table><tr><th>h</th></tr><tr><td>AAA</td></tr></table>"
         "<table><tr><th>h2</th></tr><tr><td>BBB</td></tr></table></div>",
         "div.board", {{"AAA", {}}, {"BBB", {}}}},
        {"a selector naming a section of the table",
         "<table><tbody><tr><td>XA1</td></tr><tr><td>XA2</td></tr></tbody></table>", "tbody", {{"XA2", {}}}},
        {"a table nested in a second cell gives its row after the row holding it",
         "<table><tr><th>h</th></tr><tr><td>FFF</td><td>F<table><tr><td>GGG</td></tr></table></td></tr>"
         "<tr><td>EEE</td></tr></table>",
         std::nullopt, {{"FFF", {}}, {"GGG", {}}, {"EEE", {}}}},
        {"a table nested in the first cell lends it neither its link nor its tags",
         "<table><tr><th>h</th></tr>"
         "<tr><td>AAA<table><tr><td><a href=\"/company/zzz\">z</a> XD</td></tr></table></td></tr></table>",
         std::nullopt, {{"AAA", {}}, {"ZZZ", {"XD"}}}},
        {"a row of header cells holding a table gives that table's row once",
         "<table><tr><th>h</th></tr><tr><th>Group<table><tr><td>KKK</td></tr></table></th></tr></table>",
         std::nullopt, {{"KKK", {}}}},
        {"a table nested in the header row gives rows all the same",
         "<table><tr><th>h<table><tr><td>HHH</td></tr></table></th></tr><tr><td>III</td></tr></table>",
         std::nullopt, {{"HHH", {}}, {"III", {}}}},
        {"tables nested two deep come in document order",
         "<table><tr><td>AA1<table><tr><td>BB1<table><tr><td>CC1</td></tr></table></td></tr>"
         "<tr><td>BB2</td></tr></table></td></tr><tr><td>AA2</td></tr></table>",
         std::nullopt, {{"BB1", {}}, {"CC1", {}}, {"BB2", {}}, {"AA2", {}}}},
        {"a row standing inside a row's cell is a row of its own",
         "<table><tr><th>h</th></tr><tr><td>AA<div><tr><td>BB</td></tr></div></td></tr></table>",
         std::nullopt, {{"AA", {}}, {"BB", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto doc = html::parse(c.page);
        // Comparing whole lists checks order and duplicates too, so a nested row reported both by
        // itself and through its outer table would fail.
        EXPECT_EQ(parse_symbols_from_table(doc, c.selector), c.expected);
    }
}

// A selector that cannot be handled throws, which keeps it apart from a valid one without matches.
TEST(ParseSymbolsFromTable, UnsupportedSelectorThrows) {
    const auto doc = html::parse("<table><tr><td>ABC</td></tr></table>");
    EXPECT_THROW((void)parse_symbols_from_table(doc, "tr ~ td"), html::SelectorError);
}

// The code is the run of letters and digits after the company part of the path, found in any
// letter case and returned in upper case.
TEST(ExtractSymbolFromHref, Addresses) {
    // In "/company/-x/company/OK" the first company part has no letter or digit right after it, so
    // the search goes on to the second. An address without a code gives no value instead of an
    // empty text.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/company/abc", "ABC"},
        {"https://portal.example/COMPANY/Luck1/", "LUCK1"},
        {"/company/", std::nullopt},
        {"/company/-x/company/OK", "OK"},
        {"/quote/ABC", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [href, expected] : cases) {
        SCOPED_TRACE(href);
        EXPECT_EQ(extract_symbol_from_href(href), expected);
    }
}

}  // namespace
}  // namespace halvane::core::codepick
