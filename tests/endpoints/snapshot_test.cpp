/*
 * Checks how the statistics on a company page become a snapshot, from single values up to the
 * public call. The first three tests drive the detail functions directly: a label and its text
 * give a typed value, parsed HTML gives a map of tabs, and that map gives a table indexed by
 * symbol, tab and metric. The two fixture tests then serve whole pages from a test server and
 * check what get_snapshot returns, what it logs and how many requests it makes.
 */
#include "halvane/endpoints/snapshot.hpp"

#include "endpoints/company_support.hpp"
#include "support/pages.hpp"

#include <gtest/gtest.h>

namespace snapshot = halvane::endpoints::snapshot;
namespace frame = halvane::frame;
using frame::Value;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::warning;
namespace pages = halvane::testing::pages;

namespace {

Value range(Value low, Value high) { return Value(Value::List{std::move(low), std::move(high)}); }

// attrs is pasted straight after the class attribute, so it must begin with a space; an empty
// string gives a panel with no data-name.
std::string panel(const std::string& attrs, const std::string& items) {
    return "<div class=\"tabs__panel\"" + attrs + "><div class=\"stats\">" + items + "</div></div>";
}

std::string item(const std::string& label, const std::string& value) {
    return "<div class=\"stats_item\"><div class=\"stats_label\">" + label + "</div><div class=\"stats_value\">" + value +
           "</div></div>";
}

class SnapshotTest : public halvane::testing::CompanyPortalTest {};

}  // namespace

// The order shows where two rules could apply. "Net CHANGE" with "0 - 5" would be a range by its
// text, but the label makes it a number or null, and the text is no number. "Exchanged" shows that
// the label match is by substring, so "abc" becomes null where "N/A" under Status stays text.
TEST(SnapshotValue, RulesInOrder) {
    const struct {
        const char* label;
        const char* value;
        Value expected;
    } cases[] = {
        {"Open", "0", Value(0)},
        {"Open", "1,234.5", Value(1234.5)},
        {"Open", " 42 ", Value(42)},
        {"Open", "", Value()},
        {"Open", "-", Value()},
        {"Open", " - ", Value()},
        {"Open", "\u2014", Value("\u2014")},               // a lone em dash: no range, no digit
        {"Range", "0 - 5", range(Value(0), Value(5))},
        {"Range", "5 \u2014 1", range(Value(5), Value(1))},  // not ordered
        {"Range", "-1.5 - 2", range(Value(-1.5), Value(2))},
        {"Range", "5 \u2013 1", Value("5 \u2013 1")},       // an en dash separates nothing
        {"Range", "5-6", Value("5-6")},
        {"Range", "1 - 2 - 3", Value("1 - 2 - 3")},           // three parts
        {"Range", "1 - 2 \u2014 3", Value("1 - 2 \u2014 3")},
        {"Range", "12 - abc", Value("12 - abc")},
        {"Range", "Low - High", Value("Low - High")},
        {"Yield", "3.5%", Value(3.5)},
        {"Yield", "1 - 2%", Value()},                         // "%" first: the whole value as a percentage
        {"Change", "1.25", Value(1.25)},                      // the label decides
        {"Net CHANGE", "0 - 5", Value()},
        {"Exchanged", "abc", Value()},
        {"Power", "x\u00b2", Value("x\u00b2")},               // a digit that does not read
        {"Status", "N/A", Value("N/A")},
    };
    for (const auto& c : cases) {
        const Value got = snapshot::detail::_parse_snapshot_value(c.label, c.value);
        EXPECT_EQ(got.kind(), c.expected.kind()) << c.label << " / " << c.value;
        // For a range the kind says no more than that it is a list; the repr checks the two
        // numbers and their order.
        EXPECT_EQ(got.repr(), c.expected.repr()) << c.label << " / " << c.value;
    }
}

TEST(SnapshotReader, TabsItemsAndReplacement) {
    // Four panels must leave no tab: one without data-name, one with an empty name, Hollow, whose
    // items lack a label or a value, and Loose, whose item is not inside a stats block.
    const auto soup = halvane::html::parse(
        panel(" data-name=\"REG\"", item("Open", "1") + item("High", "3") + item("Open", "2")) +
        panel(" data-name=\"Intraday\"", item("Last", "7")) +
        panel("", item("Nameless", "1")) + panel(" data-name=\"\"", item("Empty name", "1")) +
        panel(" data-name=\"Hollow\"", item(" ", "1") + "<div class=\"stats_item\"><div class=\"stats_label\">x</div></div>") +
        "<div class=\"tabs__panel\" data-name=\"Loose\">" + item("Outside a block", "1") + "</div>" +
        panel(" data-name=\"REG\"", item("Close", "4")) + panel(" data-name=\"Intraday\"", ""));
    const auto got = snapshot::detail::_extract_snapshot_data(soup, "ABC");
    // An ASSERT, because the lines below dereference the result and must not run without one.
    ASSERT_TRUE(got);
    // A later REG with entries replaces the whole map in REG's place; a later empty Intraday leaves it.
    const Value::Map expected{{"REG", Value(Value::Map{{"Close", Value(4)}})},
                              {"Intraday", Value(Value::Map{{"Last", Value(7)}})}};
    EXPECT_EQ(Value(*got), Value(expected));

    // The first REG panel again, on its own: above, the later REG replaces it and hides how a
    // repeated label is settled. Open is 1, then 2, and the last value wins.
    const auto repeated = snapshot::detail::_extract_snapshot_data(
        halvane::html::parse(panel(" data-name=\"REG\"", item("Open", "1") + item("High", "3") + item("Open", "2"))), "ABC");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(Value((*repeated)[0].second), Value(Value::Map{{"Open", Value(2)}, {"High", Value(3)}}));
}

// Rows follow the map, tab by tab: REG fills rows 0 and 1, Intraday rows 2 and 3.
TEST(SnapshotReader, TableRowsTabByTab) {
    const Value::Map data{{"REG", Value(Value::Map{{"Range", range(Value(1), Value(2))}, {"Status", Value("N/A")}})},
                          {"Intraday", Value(Value::Map{{"Last", Value(7.5)}, {"VWAP", Value()}})}};
    const auto t = snapshot::detail::_snapshot_dict_to_dataframe(data, "ABC");
    EXPECT_EQ(t.columns(), std::vector<std::string>{"VALUE"});
    EXPECT_EQ(t.index().names(), (std::vector<frame::Name>{"SYMBOL", "TAB", "METRIC"}));
    ASSERT_EQ(t.num_rows(), 4u);
    EXPECT_EQ(t.index().label(0).repr(), "['ABC', 'REG', 'Range']");
    EXPECT_EQ(t.index().label(3).repr(), "['ABC', 'Intraday', 'VWAP']");
    // A range stays whole in one cell instead of being split over two rows or columns.
    EXPECT_EQ(t.column("VALUE").at(0).repr(), "[1, 2]");
    EXPECT_EQ(t.column("VALUE").at(1), Value("N/A"));
    // A null metric keeps its row, so the row count matches the number of metrics.
    EXPECT_TRUE(t.column("VALUE").at(3).is_missing());
    // With no metrics at all the table lacks even its VALUE column.
    EXPECT_EQ(snapshot::detail::_snapshot_dict_to_dataframe({{"REG", Value(Value::Map{})}}, "ABC").num_columns(), 0u);
}

TEST_F(SnapshotTest, MapByDefaultTableForDataframeOnly) {
    pages::CompanyPage page;
    // One metric for each of four outcomes: a plain number, an em dash range, a change label and a
    // lone hyphen that becomes null.
    page.tabs = {{"REG", {{"Open", "10"}, {"Circuit Breaker", "9 \u2014 11"}, {"Change", "0.5"}, {"P/E", "-"}}}};
    serve_company("ABC", page);
    const auto map = snapshot::get_snapshot("abc");
    ASSERT_TRUE(map);
    const auto& tabs = std::get<Value::Map>(*map);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].first, "REG");
    EXPECT_EQ(Value(tabs[0].second),
              Value(Value::Map{{"Open", Value(10)}, {"Circuit Breaker", range(Value(9), Value(11))}, {"Change", Value(0.5)},
                               {"P/E", Value()}}));
    // Counted before the further calls below. The path also shows that "abc" was upper-cased
    // before the fetch.
    EXPECT_EQ(server().requests_to("/company/ABC").size(), 1u);
    EXPECT_EQ(lines(), (std::vector<LogLine>{info("Fetching snapshot data for ABC"),
                                             info("Successfully fetched snapshot data for ABC: 1 tabs")}));

    // The format is matched exactly: "DataFrame" and an empty string are no errors but give the
    // map, like "dict".
    for (const char* other : {"dict", "json", "DataFrame", ""})
        EXPECT_TRUE(std::holds_alternative<Value::Map>(*snapshot::get_snapshot("ABC", other))) << other;
    const auto table = snapshot::get_snapshot("abc", "dataframe");
    ASSERT_TRUE(table);
    const auto& t = std::get<frame::DataFrame>(*table);
    ASSERT_EQ(t.num_rows(), 4u);
    EXPECT_EQ(t.index().label(1).repr(), "['ABC', 'REG', 'Circuit Breaker']");
}

TEST_F(SnapshotTest, FailureLines) {
    server().route("GET", "/company/GONE", Reply::html("missing", 404));
    server().route("GET", "/company/NOTABS", Reply::html(halvane::testing::pages::document("x", "<p>x</p>")));
    // Tabs exist here, so the "No tabs found" warning is not expected, yet nothing usable remains:
    // REG's one value is blank and the other tab has no name. A blank differs from the "-" of the
    // previous test, which is kept as null.
    pages::CompanyPage hollow;
    hollow.tabs = {{"REG", {{"Open", " "}}}, {"", {{"Open", "1"}}}};
    serve_company("HOLLOW", hollow);
    // The rejected symbol is logged as typed and without a "Fetching" line, since it is refused
    // first; the others appear upper-cased.
    const struct {
        const char* symbol;
        std::vector<LogLine> expected;
    } cases[] = {
        {"a b", {error("Invalid symbol: a b")}},
        {"gone", {info("Fetching snapshot data for GONE"), error("Failed to fetch HTML for GONE")}},
        {"notabs",
         {info("Fetching snapshot data for NOTABS"), warning("No tabs found on company page"),
          warning("No snapshot data found for NOTABS")}},
        {"hollow", {info("Fetching snapshot data for HOLLOW"), warning("No snapshot data found for HOLLOW")}},
    };
    for (const auto& c : cases) {
        for (const char* format : {"dict", "dataframe"}) {
            EXPECT_FALSE(snapshot::get_snapshot(c.symbol, format)) << c.symbol;
            // Both formats expect the same list, so lines() has to return just what was logged
            // since it was last called.
            EXPECT_EQ(lines(), c.expected) << c.symbol << " " << format;
        }
    }
    // Three symbols reach the server, once per format: 3 * 2 = 6. A failed fetch is therefore
    // tried again on the next call.
    EXPECT_EQ(server().request_count(), 6u);  // nothing for the rejected symbol
}
