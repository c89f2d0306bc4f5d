// A cell prints on its own as the table prints it: std::ostream and fmt give the text of the cell in a
// one-cell table's print.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/frame/value.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace frame = halvane::frame;
using frame::Value;

namespace {

template <typename T>
std::string streamed(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// The cell of a table with one column "A" and one row: its print ends with the line "0  <cell>",
// the cell padded on the left to the column's width.
std::string as_the_table_prints(const Value& v) {
    // The double braces make one row that holds one cell, so even a list value stays a single cell
    // under "A". With no index given, the row gets the label 0.
    const std::string print = streamed(frame::DataFrame::from_rows({{v}}, {"A"}));
    // The print has no newline after its last row, so the text past the last '\n' is the row
    // itself. Were there no newline, npos + 1 wraps to 0 and the whole print is taken.
    const std::string row = print.substr(print.rfind('\n') + 1);
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. The whole
    // print goes into the message, as the row alone would not show why the prefix differs.
    EXPECT_EQ(row.substr(0, 3), "0  ") << print;
    const std::string cell = row.substr(3);
    // For a cell of blanks or no text, find_first_not_of gives npos, and substr(npos) would throw.
    // Taking the smaller of that and the size yields an empty string instead.
    return cell.substr(std::min(cell.find_first_not_of(' '), cell.size()));
}

}  // namespace

TEST(CellPrint, EveryCellKindPrintsAsTheTablePrintsIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value value;
        std::string text;
    };
    // Floats show at most six decimals with trailing zeros dropped: 0.1 + 0.2 is stored as
    // 0.30000000000000004 and prints as 0.3, while a whole value keeps one zero, as in 1.0. A
    // midnight timestamp prints as a bare date unless it has a zone. Text is bare as a cell but
    // quoted inside a list or map.
    const std::vector<Case> cases = {
        {Value(), "None"},
        {Value(frame::NA), "<NA>"},
        {Value(true), "True"},
        {Value(false), "False"},
        {Value(42), "42"},
        {Value(-7), "-7"},
        {Value(1.0), "1.0"},
        {Value(0.25), "0.25"},
        {Value(0.1 + 0.2), "0.3"},
        {Value(3.14159265358979), "3.141593"},
        {Value(5233000.0), "5233000.0"},
        {Value(-12.5), "-12.5"},
        {Value(1e16), "1.000000e+16"},
        {Value(1e-7), "1.000000e-07"},
        {Value(nan), "NaN"},
        {Value(inf), "inf"},
        {Value(-inf), "-inf"},
        {Value("ABC"), "ABC"},
        {Value("Alpha Holdings 'Ltd'"), "Alpha Holdings 'Ltd'"},
        {Value(frame::make_timestamp(2024, 1, 5)), "2024-01-05"},
        {Value(frame::make_timestamp(1969, 12, 31)), "1969-12-31"},
        {Value(frame::make_timestamp(2024, 1, 5, 9, 30)), "2024-01-05 09:30:00"},
        {Value(frame::make_timestamp(2024, 1, 5, 0, 0, 0, "UTC")), "2024-01-05 00:00:00+00:00"},
        {Value(frame::Timestamp{}), "NaT"},
        {Value(Value::List{Value("A"), Value(1), Value()}), "['A', 1, None]"},
        {Value(Value::Map{{"open", Value(1.5)}, {"tags", Value(Value::List{Value("XD")})}}), "{'open': 1.5, 'tags': ['XD']}"},
    };
    for (const auto& c : cases) {
        const std::string table = as_the_table_prints(c.value);
        // The table's text is checked against the literal first and then serves as the reference
        // for the stream and fmt forms, so a failure tells which of the printers moved.
        EXPECT_EQ(table, c.text) << c.value.repr();
        EXPECT_EQ(streamed(c.value), table) << c.value.repr();
        EXPECT_EQ(fmt::format("{}", c.value), table) << c.value.repr();
        // A Timestamp taken out of its Value has its own stream and fmt output, which must agree
        // with the cell's.
        if (c.value.is_timestamp()) {
            EXPECT_EQ(streamed(c.value.as_timestamp()), table);
            EXPECT_EQ(fmt::format("{}", c.value.as_timestamp()), table);
        }
    }
}

TEST(CellPrint, FmtWidthAndAlignmentApply) {
    EXPECT_EQ(fmt::format("[{:>6}]", Value(1.5)), "[   1.5]");
    EXPECT_EQ(fmt::format("[{:<5}]", Value("AB")), "[AB   ]");
    EXPECT_EQ(fmt::format("[{:^12}]", frame::make_timestamp(2024, 1, 5)), "[ 2024-01-05 ]");
    // The print form "0 days 01:00:00" has 15 characters, so a width of 18 adds three blanks in
    // front.
    EXPECT_EQ(fmt::format("[{:>18}]", frame::hours(1)), "[   0 days 01:00:00]");
}

// The kind of the cell decides how a spec is read: one with a precision, sign or type goes to the
// number or text inside, while one with just fill, alignment and width pads the print form. So
// "{:.3}" of 3.14159 gives "3.14", but "{:>10}" of 3.14159265358979 pads "3.141593".
TEST(CellPrint, FmtSpecsOfANumberOrATextApplyToThoseCells) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* spec;
        Value value;
        std::string text;
    };
    // Some rows pin edge cases. 0.125 is an exact tie and goes to the even digit, 0.12.
    // 9007199254740993 is 2^53 + 1, which no double holds, so a float type shows ...992. "{:5}" of
    // 42 pads on the right, since the print form is padded as text and not as a number.
    const std::vector<Case> cases = {
        // A float cell as a double: precision counts digits, not characters of the print form.
        {"{:.2f}", Value(3.14159), "3.14"},
        {"{:.3}", Value(3.14159), "3.14"},
        {"{:g}", Value(3.14159), "3.14159"},
        {"{:>8.2f}", Value(3.14159), "    3.14"},
        {"{:08.3f}", Value(-3.14159), "-003.142"},
        {"{:+.1e}", Value(3.14159), "+3.1e+00"},
        {"{:*^9.1f}", Value(3.14159), "***3.1***"},
        {"{:.2f}", Value(0.125), "0.12"},
        {"{:.2f}", Value(nan), "nan"},
        {"{:+.1f}", Value(inf), "+inf"},
        // An int cell as an integer, or as a double under a float type.
        {"{:.2f}", Value(3), "3.00"},
        {"{:e}", Value(12345), "1.234500e+04"},
        {"{:d}", Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"{:x}", Value(255), "ff"},
        {"{:#06x}", Value(255), "0x00ff"},
        {"{:+5}", Value(3), "   +3"},
        {"{:.1f}", Value(std::int64_t{9007199254740993}), "9007199254740992.0"},
        // A text cell as a string; a fill is a whole character.
        {"{:.1}", Value("AB"), "A"},
        {"{:s}", Value("AB"), "AB"},
        {"{:>4s}", Value("AB"), "  AB"},
        {"{:\xc3\xa9^5}", Value("AB"), "\xc3\xa9" "AB\xc3\xa9\xc3\xa9"},
        // Fill, alignment and width alone pad the print form, of any cell.
        {"{:>10}", Value(3.14159265358979), "  3.141593"},
        {"{:5}", Value(42), "42   "},
        {"{:>6}", Value(), "  None"},
        {"{:_<6}", Value(frame::NA), "<NA>__"},
        {"{:^7}", Value(true), " True  "},
        {"{:>12}", Value(frame::make_timestamp(2024, 1, 5)), "  2024-01-05"},
        {"{:>10}", Value(Value::List{Value(1), Value("A")}), "  [1, 'A']"},
        {"{:}", Value(1.0), "1.0"},
    };
    // fmt::runtime is needed because the spec comes from the table at run time, and fmt otherwise
    // wants a format string it can check while compiling.
    for (const auto& c : cases) EXPECT_EQ(fmt::format(fmt::runtime(c.spec), c.value), c.text) << c.spec << " of " << c.value.repr();

    // Literal format strings are checked when compiled; dynamic widths and precisions, by position or
    // name, take their own argument, and the cells around them keep theirs.
    EXPECT_EQ(fmt::format("{:.2f}", Value(2.675)), "2.67");
    // Automatic numbering gives the first field argument 0, its width argument 1 and its precision
    // argument 2, so the last field must get argument 3. A cell formatter that failed to consume
    // the nested arguments would shift the later fields.
    EXPECT_EQ(fmt::format("{:{}.{}f}|{}", Value(3.14159), 8, 2, Value("x")), "    3.14|x");
    // Here the nested width sits on the second cell: it takes the 3, and the last field still
    // finds the 7.
    EXPECT_EQ(fmt::format("{:.1f} {:>{}} {}", Value(1.25), Value("x"), 3, Value(7)), "1.2   x 7");
    // With explicit numbers the precision may come before the cell in the argument list: argument
    // 0 gives three decimals for argument 1.
    EXPECT_EQ(fmt::format("{1:.{0}f}", 3, Value(2.5)), "2.500");
    EXPECT_EQ(fmt::format("{:.{p}f}", Value(2.5), fmt::arg("p", 1)), "2.5");
}

// The spec is judged against the kind of cell held at run time, so a mismatch surfaces as
// fmt::format_error. For number and text cells the wording is left open; for the other kinds the
// message quotes the spec and names the kind.
TEST(CellPrint, AFmtSpecThatDoesNotSuitTheCellIsAFormatError) {
    struct Case {
        const char* spec;
        Value value;
        std::string message;  // empty: fmt's own
    };
    const std::vector<Case> cases = {
        {"{:.2f}", Value("AB"), ""},
        {"{:d}", Value("AB"), ""},
        {"{:+}", Value("AB"), ""},
        {"{:d}", Value(1.5), ""},
        {"{:s}", Value(1.5), ""},
        {"{:.2}", Value(3), ""},
        {"{:s}", Value(3), ""},
        {"{:.2f}", Value(true), "the format spec '.2f' is for a number or a text cell, not a bool cell"},
        {"{:d}", Value(), "the format spec 'd' is for a number or a text cell, not a NoneType cell"},
        {"{:>8.1f}", Value(frame::NA), "the format spec '>8.1f' is for a number or a text cell, not a NAType cell"},
        {"{:.3}", Value(frame::make_timestamp(2024, 1, 5)),
         "the format spec '.3' is for a number or a text cell, not a Timestamp cell"},
        {"{:s}", Value(Value::List{Value(1)}), "the format spec 's' is for a number or a text cell, not a list cell"},
        {"{:+}", Value(Value::Map{{"a", Value(1)}}), "the format spec '+' is for a number or a text cell, not a dict cell"},
        // No spec of fmt's grammar.
        {"{:zz}", Value(1.5), ""},
        {"{:.}", Value(1.5), ""},
        {"{:%Y}", Value(frame::make_timestamp(2024, 1, 5)), ""},
        {"{:{}}", Value(1.5), ""},
    };
    for (const auto& c : cases) {
        try {
            const std::string text = fmt::format(fmt::runtime(c.spec), c.value);
            // Reached only when formatting did not throw. ADD_FAILURE records the text it gave and
            // lets the remaining cases run.
            ADD_FAILURE() << c.spec << " of " << c.value.repr() << " gave " << text;
        } catch (const fmt::format_error& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message) << c.spec;
            }
        }
    }
}

// Days are rounded down, so the time part is never negative: minus one hour is -1 days plus
// 23:00:00, and exactly minus one day is -1 days +00:00:00. The "+" appears only with negative
// days.
TEST(CellPrint, TimedeltaPrintsDaysAndTheTimeOfTheRest) {
    struct Case {
        frame::Timedelta span;
        std::string text;
    };
    // A fraction is left out when zero, has six digits when whole microseconds suffice and nine
    // otherwise: 1'500'000'000 ns ends in .500000 and 1 ns in .000000001. The timestamp difference
    // crosses a leap February, 29 days less 12 hours. The two int64 limits check that splitting
    // off the days does not overflow, notably for the minimum, which has no positive counterpart.
    const std::vector<Case> cases = {
        {frame::Timedelta{0}, "0 days 00:00:00"},
        {frame::Timedelta{frame::days(5).ns + frame::hours(3).ns}, "5 days 03:00:00"},
        {frame::days(1), "1 days 00:00:00"},
        {frame::Timedelta{1'500'000'000}, "0 days 00:00:01.500000"},
        {frame::Timedelta{1}, "0 days 00:00:00.000000001"},
        {frame::Timedelta{-frame::hours(1).ns}, "-1 days +23:00:00"},
        {frame::Timedelta{-frame::days(1).ns}, "-1 days +00:00:00"},
        {frame::Timedelta{-1'000}, "-1 days +23:59:59.999999"},
        {frame::make_timestamp(2024, 3, 1) - frame::make_timestamp(2024, 2, 1, 12), "28 days 12:00:00"},
        {frame::Timedelta{std::numeric_limits<std::int64_t>::max()}, "106751 days 23:47:16.854775807"},
        {frame::Timedelta{std::numeric_limits<std::int64_t>::min()}, "-106752 days +00:12:43.145224192"},
    };
    for (const auto& c : cases) {
        // The raw nanosecond count labels a failure, since the printed form is the very thing
        // under test.
        EXPECT_EQ(streamed(c.span), c.text) << c.span.ns;
        EXPECT_EQ(fmt::format("{}", c.span), c.text) << c.span.ns;
    }
}
