/*
 * Checks how read_html turns the tables in a page's markup into data frames: which tables it finds
 * and in what order, how header rows become labels, how spans fill the grid, and which type a
 * column's texts give it. The tests pass markup, or in one place an already parsed node, straight
 * to read_html and compare the resulting frames with literal values. They share no fixture or
 * state. Many compare through column_texts, which reads values after type inference, so an
 * expected string shows the inferred number and not the text in the page. The later tests cover
 * size limits, where a ValueError must name the table that passes the cap.
 */
#include "halvane/frame/read_html.hpp"

#include "halvane/core/errors.hpp"
#include "support/pages_board.hpp"
#include "support/sample_market.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using halvane::frame::DataFrame;
using halvane::frame::Dtype;
using halvane::frame::labels_are_text;
using halvane::frame::read_html;
using halvane::frame::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Prints a column's values as strings so that one matcher can check both numbers and gaps. The
// strings follow the column's type: a 1 in a Float64 column gives "1.0", and 0801 read as a number
// gives "801". A missing value gives "<missing>", which keeps it apart from an empty text.
std::vector<std::string> column_texts(const DataFrame& df, const std::string& label) {
    std::vector<std::string> out;
    for (const auto& v : df.column(label).to_values()) out.push_back(v.is_missing() ? "<missing>" : v.str());
    return out;
}

TEST(ReadHtml, HeaderRowsDecideTheLabels) {
    // `text` is the expected answer of labels_are_text: true for plain header texts, false both
    // for tuple labels and for the positions used when a table has no header.
    struct Case {
        const char* markup;
        std::vector<std::string> labels;
        bool text;
        std::size_t rows;
    };
    // A td inside a thead still counts as a header cell. Without a thead, a leading row of th
    // cells is the header, but a row that mixes th and td, such as ABC and 1, is data. A blank
    // header takes its column number, "Unnamed: 1", and in a second header row its level too,
    // "Unnamed: 2_level_1". A header shorter than the data is filled out: five cells under four
    // labels add "Unnamed: 4". With two header rows, duplicates are judged by the whole tuple and
    // the suffix goes on the last level, so the second (P, x) becomes (P, x.1).
    const std::vector<Case> cases = {
        {"<table><thead><tr><th>Sector Code</th><td>Name</td></tr></thead><tbody><tr><td>1</td><td>x</td></tr></tbody></table>",
         {"Sector Code", "Name"}, true, 1},
        {"<table><tr><th> Symbol </th><th>Price</th></tr><tr><th>ABC</th><td>1</td></tr></table>",
         {"Symbol", "Price"}, true, 1},
        {"<table><thead><tr><th colspan=2>Price</th><th>Vol</th></tr><tr><th>Low</th><th>High</th><th></th></tr></thead>"
         "<tr><td>1</td><td>2</td><td>3</td></tr></table>",
         {"('Price', 'Low')", "('Price', 'High')", "('Vol', 'Unnamed: 2_level_1')"}, false, 1},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", {"0", "1"}, false, 2},
        {"<table><tr><th>A</th><th></th><th>A</th><th>A</th></tr><tr><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td></tr></table>",
         {"A", "Unnamed: 1", "A.1", "A.2", "Unnamed: 4"}, true, 1},
        // A label the page writes with a suffix already never collides with a made-up one.
        {"<table><tr><th>A</th><th>A</th><th>A.1</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
         {"A", "A.1", "A.1.1"}, true, 1},
        {"<table><thead><tr><th>P</th><th>P</th></tr><tr><th>x</th><th>x</th></tr></thead><tr><td>1</td><td>2</td></tr></table>",
         {"('P', 'x')", "('P', 'x.1')"}, false, 1},
    };
    for (const auto& c : cases) {
        const auto tables = read_html(c.markup);
        ASSERT_EQ(tables.size(), 1U) << c.markup;
        EXPECT_EQ(tables[0].columns(), c.labels) << c.markup;
        EXPECT_EQ(labels_are_text(tables[0]), c.text) << c.markup;
        EXPECT_EQ(tables[0].num_rows(), c.rows) << c.markup;
        EXPECT_TRUE(tables[0].index().is_range());
    }
    // Picks the two-row header case by its place in the list, so a case inserted before it must
    // move this index. The column_levels attribute keeps the levels as separate strings, which the
    // flat label "('Price', 'Low')" does not.
    const auto multi = read_html(cases[2].markup)[0];
    EXPECT_EQ(multi.attrs()["column_levels"][0], halvane::Json::array({"Price", "Low"}));
}

// A cell's text is copied to every place its spans cover, and later cells move on to the next free
// column. In the last row r still fills A from above, z takes B because colspan=0 counts as one, y
// still fills B.1, and so 3 lands in D. An unreadable rowspan also counts as one.
TEST(ReadHtml, SpansRepeatTheirText) {
    const auto df = read_html(
        "<table><thead><tr><th>A</th><th colspan='2'>B</th><th>D</th></tr></thead><tbody>"
        "<tr><td rowspan=3>r</td><td colspan=2>wide</td><td>1</td></tr>"
        "<tr><td>x</td><td rowspan=\"2\">y</td><td>2</td></tr>"
        "<tr><td colspan=0>z</td><td rowspan=bad>3</td></tr>"
        "</tbody></table>")[0];
    EXPECT_THAT(df.columns(), ElementsAre("A", "B", "B.1", "D"));
    EXPECT_THAT(column_texts(df, "A"), ElementsAre("r", "r", "r"));
    EXPECT_THAT(column_texts(df, "B"), ElementsAre("wide", "x", "z"));
    EXPECT_THAT(column_texts(df, "B.1"), ElementsAre("wide", "y", "y"));
    EXPECT_THAT(column_texts(df, "D"), ElementsAre("1", "2", "3"));
}

TEST(ReadHtml, RowspanBeyondTheLastRowAddsRows) {
    const auto df = read_html("<table><tr><th>A</th><th>B</th></tr><tr><td rowspan=3>k</td><td>1</td></tr></table>")[0];
    EXPECT_THAT(column_texts(df, "A"), ElementsAre("k", "k", "k"));
    // The two added rows have no cell in B, and those gaps make the column Float64, hence "1.0"
    // rather than "1".
    EXPECT_THAT(column_texts(df, "B"), ElementsAre("1.0", "<missing>", "<missing>"));

    // A span stays in its row group: past a one-row thead it adds a header row (so the labels are
    // tuples and the body is untouched); past the last body row it adds body rows before the tfoot.
    const auto head = read_html("<table><thead><tr><th rowspan=2>Code</th><th>Name</th></tr></thead>"
                                "<tbody><tr><td>0801</td><td>Banks</td></tr></tbody></table>")[0];
    EXPECT_THAT(head.columns(), ElementsAre("('Code', 'Code')", "('Name', 'Unnamed: 1_level_1')"));
    EXPECT_FALSE(labels_are_text(head));
    // The body row keeps its place under the two-level header, and its code is read as a number,
    // which drops the leading zero.
    EXPECT_THAT(column_texts(head, "('Code', 'Code')"), ElementsAre("801"));
    // Were the span allowed to run past its tbody, the second k would take the place of the footer
    // row instead of coming before it.
    const auto foot = read_html("<table><tr><th>A</th></tr><tbody><tr><td rowspan=2>k</td></tr></tbody>"
                                "<tfoot><tr><td>f</td></tr></tfoot></table>")[0];
    EXPECT_THAT(column_texts(foot, "A"), ElementsAre("k", "k", "f"));
}

TEST(ReadHtml, MissingValueTexts) {
    std::string rows;
    const std::vector<std::string> na = {"", "N/A", "NA", "nan", "NaN", "None", "null", "-nan", "n/a"};
    // Puts the same marker in both columns, so it is tried in one that ends up as text and in one
    // that ends up as numbers.
    for (const auto& t : na) rows += "<tr><td>" + t + "</td><td>" + t + "</td></tr>";
    // Neither "-" nor "#N/A" is a missing marker. Their presence in T makes it a text column,
    // while N holds only markers and the numbers 7 and 8.
    rows += "<tr><td>-</td><td>7</td></tr><tr><td>#N/A</td><td>8</td></tr>";
    const auto df = read_html("<table><tr><th>T</th><th>N</th></tr>" + rows + "</table>")[0];
    // Rows whose cells are both missing are kept, so the count is the nine markers plus the two
    // final rows.
    ASSERT_EQ(df.num_rows(), na.size() + 2);
    for (std::size_t i = 0; i < na.size(); ++i) {
        EXPECT_TRUE(df.column("T").is_missing(i)) << na[i];
        EXPECT_TRUE(std::isnan(df.column("N").float64_data()[i])) << na[i];
    }
    EXPECT_EQ(df.column("T").at(na.size()).as_text(), "-");
    EXPECT_EQ(df.column("T").at(na.size() + 1).as_text(), "#N/A");
    EXPECT_EQ(df.column("N").dtype(), Dtype::Float64);
}

// A column is numeric only if all its present texts are numbers. Volume loses its thousands commas
// and stays whole, Price has fractions and an exponent and so is Float64, and Code becomes 801 and
// onwards. A single "-" turns Mixed and Gap to text, and Mixed then keeps "1,2" as written, not as
// 12. Blank has nothing but missing values and is Float64.
TEST(ReadHtml, NumbersAreInferredPerColumn) {
    const char* page =
        "<table><tr><th>Volume</th><th>Price</th><th>Code</th><th>Mixed</th><th>Gap</th><th>Blank</th></tr>"
        "<tr><td>5,233,000</td><td>1,234.50</td><td>0801</td><td>12</td><td>1</td><td></td></tr>"
        "<tr><td>-17</td><td>+3e2</td><td>0802</td><td>-</td><td>-</td><td>NA</td></tr>"
        "<tr><td>42</td><td>.5</td><td>0803</td><td>1,2</td><td>3</td><td></td></tr></table>";
    const auto df = read_html(page)[0];
    EXPECT_EQ(df.column("Volume").dtype(), Dtype::Int64);
    EXPECT_THAT(std::vector<std::int64_t>(df.column("Volume").int64_data().begin(), df.column("Volume").int64_data().end()),
                ElementsAre(5233000, -17, 42));
    EXPECT_EQ(df.column("Price").dtype(), Dtype::Float64);
    EXPECT_THAT(std::vector<double>(df.float64("Price").begin(), df.float64("Price").end()), ElementsAre(1234.5, 300.0, 0.5));
    EXPECT_EQ(df.column("Code").dtype(), Dtype::Int64);
    EXPECT_EQ(df.column("Code").at(0), Value(801));
    EXPECT_EQ(df.column("Mixed").dtype(), Dtype::Text);
    EXPECT_THAT(column_texts(df, "Mixed"), ElementsAre("12", "-", "1,2"));
    EXPECT_EQ(df.column("Gap").dtype(), Dtype::Text);
    EXPECT_EQ(df.column("Blank").dtype(), Dtype::Float64);

    // With keep_text no column is converted, so leading zeros and commas survive. Missing markers
    // are still recognised: the NA in Blank is missing, not the text "NA".
    const auto kept = read_html(page, {.keep_text = true})[0];
    for (const auto& label : kept.columns()) EXPECT_EQ(kept.column(label).dtype(), Dtype::Text) << label;
    EXPECT_THAT(column_texts(kept, "Code"), ElementsAre("0801", "0802", "0803"));
    EXPECT_THAT(column_texts(kept, "Volume"), ElementsAre("5,233,000", "-17", "42"));
    EXPECT_TRUE(kept.column("Blank").is_missing(1));
}

// Each text alone in a column: whole numbers that fit are int64, anything else reads as the C
// library's strtod reads it, the edges of both ranges included.
TEST(ReadHtml, NumbersReadAsTheCLibraryReadsThem) {
    // `value` is compared only for Float64 cases. The two int64 extremes hold 0 here and are
    // checked by label after the loop, because a double cannot hold the largest int64 exactly.
    struct Case {
        const char* text;
        Dtype dtype;
        double value;  // the int64 as a double where it is exact, or the float
    };
    // 9223372036854775807 is the last whole number that fits int64; one more makes the column
    // Float64. Past the double range the result is an infinity, and 1e-400 becomes zero. The last
    // two cases are subnormal doubles, which must come through unrounded to zero.
    const std::vector<Case> cases = {
        {"+5", Dtype::Int64, 5},
        {"-0", Dtype::Int64, 0},
        {"00123", Dtype::Int64, 123},
        {"9223372036854775807", Dtype::Int64, 0},
        {"-9223372036854775808", Dtype::Int64, 0},
        {"9223372036854775808", Dtype::Float64, 9223372036854775808.0},
        {"123456789012345678901234567890", Dtype::Float64, 123456789012345678901234567890.0},
        {"1.", Dtype::Float64, 1.0},
        {"-.5", Dtype::Float64, -0.5},
        {"0.1", Dtype::Float64, 0.1},
        {"1,234,567.891", Dtype::Float64, 1234567.891},
        {"1e5", Dtype::Float64, 1e5},
        {"1E+400", Dtype::Float64, HUGE_VAL},
        {"-1e400", Dtype::Float64, -HUGE_VAL},
        {"1e-400", Dtype::Float64, 0.0},
        {"4.9e-324", Dtype::Float64, 4.9e-324},
        {"2.2250738585072011e-308", Dtype::Float64, 2.2250738585072011e-308},
    };
    // Builds one row with a column for each case, so each column's type rests on a single text.
    std::string page = "<table><tr>";
    for (std::size_t i = 0; i < cases.size(); ++i) page += fmt::format("<th>c{}</th>", i);
    page += "</tr><tr>";
    for (const auto& c : cases) page += fmt::format("<td>{}</td>", c.text);
    page += "</tr></table>";
    const auto df = read_html(page)[0];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string label = fmt::format("c{}", i);
        // Stops the test on a wrong type before the value is read as float64.
        ASSERT_EQ(df.column(label).dtype(), cases[i].dtype) << cases[i].text;
        if (cases[i].dtype == Dtype::Float64) {
            EXPECT_EQ(df.float64(label)[0], cases[i].value) << cases[i].text;
        }
    }
    // c3 and c4 are the places of the two int64 extremes in the list above; a case added before
    // them shifts these labels.
    EXPECT_EQ(df.column("c3").at(0), Value(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(df.column("c4").at(0), Value(std::numeric_limits<std::int64_t>::min()));
    const auto negative_zero = read_html("<table><tr><td>-0.0</td></tr></table>")[0];
    // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept. Without a
    // fraction, "-0" is a whole number and gives a plain int64 zero.
    EXPECT_TRUE(std::signbit(negative_zero.float64("0")[0]));
}

// Cells are a table's own td/th in its rows: a td written straight in the table or in a nested
// table is passed over, and the next cells still find their texts.
TEST(ReadHtml, CellsOutsideRowsAndNestedCellsKeepTheirPlaces) {
    // If the stray td took a place, every later text would be off by one. The nested cell is the
    // likelier trap: its text belongs to the outer cell, giving "in 2", but it must not count as a
    // cell of the outer row, or 3 would leave column 2.
    const auto tables = read_html(
        "<table><td>stray</td><tr><td>1</td><td><table><tr><td>in</td></tr></table> 2</td><td>3</td></tr>"
        "<tr><td>4</td><td><b>5</b></td><td>6</td></tr></table>");
    ASSERT_EQ(tables.size(), 2U);
    EXPECT_THAT(column_texts(tables[0], "0"), ElementsAre("1", "4"));
    EXPECT_THAT(column_texts(tables[0], "1"), ElementsAre("in 2", "5"));
    EXPECT_THAT(column_texts(tables[0], "2"), ElementsAre("3", "6"));
    EXPECT_THAT(column_texts(tables[1], "0"), ElementsAre("in"));
}

// An int64 column has no NaN to mark a gap, so one missing cell turns the whole numbers into
// doubles.
TEST(ReadHtml, ColumnWithMissingWholeNumbersIsFloat) {
    const auto df = read_html("<table><tr><th>A</th></tr><tr><td>1</td></tr><tr><td>N/A</td></tr></table>")[0];
    EXPECT_EQ(df.column("A").dtype(), Dtype::Float64);
    EXPECT_EQ(df.float64("A")[0], 1.0);
    EXPECT_TRUE(std::isnan(df.float64("A")[1]));
}

// An outer table comes before those inside it, and a nested table's text also appears in the cell
// around it. Runs of white space, line breaks included, shrink to one space, but none is added
// between cells, hence "in1in2". In the last table the tfoot is written first yet its row comes
// last, after the tbody and the loose row.
TEST(ReadHtml, TablesInPageOrderWithNestedOnesApart) {
    const char* page =
        "<div><table id='outer'><tr><th>Name</th><th>Detail</th></tr>"
        "<tr><td>  Alpha\n  Co. </td><td><table id='inner'><tr><td>in1</td><td>in2</td></tr></table></td></tr>"
        "</table><p>no table here</p><table id='last'><tfoot><tr><td>foot</td></tr></tfoot>"
        "<tbody><tr><td>body</td></tr></tbody><tr><td>loose</td></tr></table></div>";
    const auto tables = read_html(page);
    ASSERT_EQ(tables.size(), 3U);
    EXPECT_THAT(tables[0].columns(), ElementsAre("Name", "Detail"));
    EXPECT_EQ(tables[0].num_rows(), 1U);
    EXPECT_THAT(column_texts(tables[0], "Name"), ElementsAre("Alpha Co."));
    EXPECT_THAT(column_texts(tables[0], "Detail"), ElementsAre("in1in2"));
    EXPECT_THAT(tables[1].columns(), ElementsAre("0", "1"));
    EXPECT_EQ(tables[1].num_rows(), 1U);
    EXPECT_THAT(column_texts(tables[2], "0"), ElementsAre("body", "loose", "foot"));

    const auto doc = halvane::html::Document::parse(page);
    // Given a node that is itself a table, read_html reads that table and not the ones around it.
    const auto from_node = read_html(*doc.select_one("#inner"));
    ASSERT_EQ(from_node.size(), 1U);
    EXPECT_THAT(column_texts(from_node[0], "1"), ElementsAre("in2"));
}

TEST(ReadHtml, NestedTablesCostTheirSizeOnce) {
    // Every outer cell's text holds the nested tables' text; each piece of text is read once.
    constexpr std::size_t depth = 20000;
    // Only the innermost cell has text, yet it must show up at every level. Walking the whole
    // subtree again for each table would mean about 200 million table visits here instead of
    // 20,000.
    std::string page;
    for (std::size_t i = 0; i < depth; ++i) page += "<table><tr><td>";
    page += "x";
    for (std::size_t i = 0; i < depth; ++i) page += "</td></tr></table>";
    const auto tables = read_html(page);
    ASSERT_EQ(tables.size(), depth);
    // The outermost, middle and innermost tables stand for the rest.
    for (const std::size_t i : {std::size_t{0}, depth / 2, depth - 1}) {
        ASSERT_EQ(tables[i].num_rows(), 1U) << i;
        EXPECT_EQ(tables[i].column("0").at(0).as_text(), "x") << i;
    }
    // Text before, inside and after nested tables joins in page order. The spaces come from the
    // markup: the line break after b is what separates it from c.
    const auto levels = read_html(
        "<table><tr><td>a <table><tr><td> b\n</td><td>c <table><tr><td>d</td></tr></table></td></tr></table>"
        " e</td></tr></table>")[0];
    EXPECT_THAT(column_texts(levels, "0"), ElementsAre("a b c d e"));
}

TEST(ReadHtml, SpansAreCappedAndExpansionIsBounded) {
    // A colspan is cut to 1000, so a fills columns 0 to 999 and b lands in column 1000, for 1001
    // in all. A rowspan is likewise cut to 65534.
    const auto wide = read_html("<table><tr><td colspan=1001>a</td><td>b</td></tr></table>")[0];
    EXPECT_EQ(wide.num_columns(), 1001U);
    EXPECT_EQ(wide.column("999").at(0).as_text(), "a");
    EXPECT_EQ(wide.column("1000").at(0).as_text(), "b");
    const auto tall = read_html("<table><tr><td rowspan=99999>a</td></tr></table>")[0];
    EXPECT_EQ(tall.num_rows(), 65534U);

    // At most 2,000,000 cells per call, counted before anything is built; the error names the table.
    struct Case {
        std::string markup;
        std::string position;
    };
    // The cap counts the full grid and not just the cells written: the two short rows are charged
    // at the width of the first, so about a million filled places count as 3,000,000.
    std::string wide_row = "<table><tr>";
    for (int i = 0; i < 1000; ++i) wide_row += "<td colspan=1000></td>";
    wide_row += "</tr><tr><td>1</td></tr><tr><td>2</td></tr></table>";  // 1,000,000 wide, 3 rows
    // One such table is 700,000 cells, so two stay below the cap and a third passes it at
    // 2,100,000.
    const std::string big = "<table><tr><td colspan=1000 rowspan=700>x</td></tr></table>";
    // The count runs over all tables of the call in page order. In the fourth case the tables are
    // a big one, the one-cell wrapper at position 1, the big one inside it and a last big one,
    // which brings the total to 2,100,001 at position 3.
    const std::vector<Case> cases = {
        {"<table><tr><td colspan=1000 rowspan=65534>x</td></tr></table>", "position 0"},
        {"<table><tr><td>ok</td></tr></table><table><tr><td colspan=1000 rowspan=65534>x</td></tr></table>",
         "position 1"},
        {big + big + big, "position 2"},
        {"<div>" + big + "<table><tr><td>" + big + "</td></tr></table>" + big + "</div>", "position 3"},
        {wide_row, "position 0"},
    };
    for (const auto& c : cases) {
        try {
            (void)read_html(c.markup);
            // Reached only if nothing was thrown. The try block is used so that the message can be
            // checked as well as the type.
            ADD_FAILURE() << "no error for " << c.position;
        } catch (const halvane::ValueError& e) {
            EXPECT_THAT(e.what(), HasSubstr("more than 2000000 cells")) << c.position;
            EXPECT_THAT(e.what(), HasSubstr(c.position)) << e.what();
        }
    }
    EXPECT_EQ(read_html(big + big).size(), 2U);  // 1,400,000 cells in all
}

TEST(ReadHtml, CellTextOfOneCallIsBounded) {
    // Spans that copy a long text, and nested tables that repeat their text at every level.
    const std::string long_text(1000, 'w');
    // 200,000 copies of 1000 bytes make 200,000,000 bytes, twice the text cap, while the cell
    // count stays at a tenth of its own cap.
    const std::string copied = "<table><tr><td>a</td></tr></table><table><tr><td colspan=1000 rowspan=200>" +
                               long_text + "</td></tr></table>";
    std::string nested;
    // The innermost cell holds 100 bytes and each level outwards 100 more, up to 150,000. Over
    // 1500 levels that adds to 112,575,000 bytes, although the page itself has only 150,000 bytes
    // of text and 1500 cells.
    for (int i = 0; i < 1500; ++i) nested += "<table><tr><td>" + std::string(100, 'n');
    for (int i = 0; i < 1500; ++i) nested += "</td></tr></table>";
    for (const auto& [markup, position] : {std::pair{copied, "position 1"}, std::pair{nested, "position 0"}}) {
        try {
            (void)read_html(markup);
            ADD_FAILURE() << "no error for " << position;
        } catch (const halvane::ValueError& e) {
            EXPECT_THAT(e.what(), HasSubstr("more than 100000000 bytes of cell text")) << position;
            EXPECT_THAT(e.what(), HasSubstr(position)) << e.what();
        }
    }
    // Cells are checked before text: a page past both caps names the table past the cell cap.
    try {
        (void)read_html(nested + "<table><tr><td colspan=1000 rowspan=65534>x</td></tr></table>");
        ADD_FAILURE() << "no error for both caps";
    } catch (const halvane::ValueError& e) {
        // The nested tables take positions 0 to 1499, so 1500 is the wide one. An error from the
        // text check would carry the other message.
        EXPECT_THAT(e.what(), HasSubstr("more than 2000000 cells (at the table at position 1500)"));
    }
}

TEST(ReadHtml, NulByteLosesNoRow) {
    const auto rows = halvane::testing::pages::board_rows(halvane::testing::SampleMarket::standard());
    const std::string page = halvane::testing::pages::quote_board_page(rows);
    // Starting at the tbody keeps the header's own row end out of the count. The 5 is the length
    // of the closing row tag, so `at` ends just after it; the board needs at least two body rows
    // for this to hold.
    std::size_t at = page.find("<tbody");
    for (int i = 0; i < 2; ++i) at = page.find("</tr>", at) + 5;  // after the second row
    // The NUL is added as a char, since a string literal holding only a NUL would append nothing.
    const std::string with_nul = page.substr(0, at) + '\0' + page.substr(at);
    const auto tables = read_html(with_nul);
    ASSERT_EQ(tables.size(), 1U);
    // A parse that stopped at the NUL would return the rows before it and no error, so both the
    // row count and the last row's symbol are checked.
    EXPECT_EQ(tables[0].num_rows(), rows.size());
    EXPECT_THAT(tables[0].column("SYMBOL").at(rows.size() - 1).as_text(), HasSubstr(rows.back().symbol));
}

// A page without a table gives no frames, but a table without rows still gives one, which is
// empty. A table with only a header keeps its labels and has zero rows.
TEST(ReadHtml, NoTableGivesAnEmptyList) {
    EXPECT_THAT(read_html("<div>nothing</div>"), IsEmpty());
    EXPECT_THAT(read_html(""), IsEmpty());
    const auto empty = read_html("<table></table>");
    ASSERT_EQ(empty.size(), 1U);
    EXPECT_TRUE(empty[0].empty());
    const auto header_only = read_html("<table><thead><tr><th>A</th><th>B</th></tr></thead></table>")[0];
    EXPECT_THAT(header_only.columns(), ElementsAre("A", "B"));
    EXPECT_EQ(header_only.num_rows(), 0U);
}

TEST(ReadHtml, MarkupOfAParsedTableReadsTheSame) {
    const auto doc = halvane::html::Document::parse(
        "<table class='tbl'><thead><tr><th>SECTOR CODE</th><th>TURNOVER</th></tr></thead>"
        "<tbody><tr><td>0801</td><td>1,200.5</td></tr></tbody></table>");
    // Writes the parsed table back to markup and reads that. keep_text makes the comparison exact:
    // with numbers inferred, 0801 would come back as 801 and the comma in 1,200.5 would be lost.
    const auto tables = read_html(doc.select_one("table.tbl")->markup(), {.keep_text = true});
    ASSERT_EQ(tables.size(), 1U);
    EXPECT_THAT(column_texts(tables[0], "SECTOR CODE"), ElementsAre("0801"));
    EXPECT_THAT(column_texts(tables[0], "TURNOVER"), ElementsAre("1,200.5"));
}

}  // namespace
