// The row walker of the page readers: which rows below a node each reading takes, in what order.

#include "halvane/html/document.hpp"
#include "html/detail_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace html = halvane::html;
namespace parts = halvane::html::detail;
using parts::Rows;

std::vector<std::string> ids(const std::vector<xmlNode*>& rows) {
    std::vector<std::string> out;
    for (xmlNode* row : rows) out.push_back(html::Node(row).get("id").value_or("?"));
    return out;
}

// A table whose second row holds a table in its cell, that table's row holding a third one.
constexpr const char* kNested =
    "<table id=t><tr id=a><td>1</td></tr>"
    "<tr id=b><td>2<table id=n><tr id=n1><td>3<table><tr id=m1><td>4</td></tr></table></td></tr>"
    "<tr id=n2><td>5</td></tr></table></td></tr>"
    "<tr id=c><td>6</td></tr></table>";

TEST(TableRows, OwnOrEveryRowBelowANode) {
    const struct {
        const char* what;
        std::string page;
        const char* start;
        Rows rows;
        bool in_body;
        std::vector<std::string> expected;
    } cases[] = {
        {"a table's own rows", kNested, "#t", Rows::own, false, {"a", "b", "c"}},
        {"every row of a table, nested ones after the row holding them", kNested, "#t", Rows::every, false,
         {"a", "b", "n1", "m1", "n2", "c"}},
        {"a nested table's own rows", kNested, "#n", Rows::own, false, {"n1", "n2"}},
        {"a container: the own rows of the tables not nested in another",
         std::string("<div id=d>") + kNested + "<table><tr id=z><td>7</td></tr></table></div>", "#d", Rows::own, false,
         {"a", "b", "c", "z"}},
        {"a container: every row of the tables inside it",
         std::string("<div id=d>") + kNested + "<table><tr id=z><td>7</td></tr></table></div>", "#d", Rows::every, false,
         {"a", "b", "n1", "m1", "n2", "c", "z"}},
        {"a row standing in a row's cell: no own row, one of every row",
         "<table id=t><tr id=a><td>1<div><tr id=r><td>2</td></tr></div></td></tr></table>", "#t", Rows::own, false, {"a"}},
        {"a row standing in a row's cell, every row",
         "<table id=t><tr id=a><td>1<div><tr id=r><td>2</td></tr></div></td></tr></table>", "#t", Rows::every, false,
         {"a", "r"}},
        {"a row standing in no table below a container", "<div id=d><tr id=s><td>1</td></tr></div>", "#d", Rows::every,
         false, {"s"}},
        {"rows inside a body, a nested table's ones without a body of their own included",
         "<table id=t><thead><tr id=h><td>0</td></tr></thead><tbody><tr id=a><td>1<table><tr id=n1><td>2</td></tr>"
         "</table></td></tr></tbody><tfoot><tr id=f><td>3</td></tr></tfoot></table>",
         "#t", Rows::every, true, {"a", "n1"}},
        {"a body's rows in a table in the head; not the head's other rows",
         "<table id=t><thead><tr id=h><th>0<table><tr id=x><td>1</td></tr></table>"
         "<table><tbody><tr id=y><td>2</td></tr></tbody></table></th></tr></thead></table>",
         "#t", Rows::every, true, {"y"}},
        {"a table standing in another's body: every row of it is inside a body",
         "<table><tbody><tr><td><table id=t><thead><tr id=h><td>0</td></tr></thead><tr id=a><td>1</td></tr></table>"
         "</td></tr></tbody></table>",
         "#t", Rows::every, true, {"h", "a"}},
        {"no rows below", "<div id=d><p>none</p></div>", "#d", Rows::every, false, {}},
    };
    std::vector<xmlNode*> out = {nullptr};  // an earlier result is replaced, not added to
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto doc = html::parse(c.page);
        const auto start = doc.select_one(c.start);
        ASSERT_TRUE(start);
        parts::table_rows(start->raw(), out, c.rows, c.in_body);
        EXPECT_EQ(ids(out), c.expected);
    }
}

TEST(TableRows, EachTableWithEveryRowBelowIt) {
    // Every row of an outermost table in document order, then the tables nested in it, each with its
    // rows outside the tables nested further; then the next outermost table.
    const auto doc = html::parse(std::string("<div id=d>") + kNested +
                                 "<p><table id=u><tr id=z><td>7</td></tr></table></p></div>");
    std::vector<xmlNode*> out = {nullptr};
    parts::rows_of_each_table(doc.select_one("#d")->raw(), out);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"a", "b", "n1", "m1", "n2", "c", "n1", "n2", "m1", "z"}));
    // The root's own table, when it is one, is not among the tables below it.
    parts::rows_of_each_table(doc.select_one("#n")->raw(), out);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"m1"}));
    // A row standing in a row's cell is among its table's rows both times.
    const auto inner = html::parse(
        "<div id=d><table><tr id=a><td><table><tr id=b><td>1<div><tr id=r><td>2</td></tr></div></td></tr></table>"
        "</td></tr></table></div>");
    parts::rows_of_each_table(inner.select_one("#d")->raw(), out);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"a", "b", "r", "b", "r"}));
}

}  // namespace
