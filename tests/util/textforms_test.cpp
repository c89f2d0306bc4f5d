/*
 * Checks the text forms of single values, lists and pairs, the grouping of numbers and the
 * handling of Unicode white space. The forms are those Python's repr gives, such as None, True and
 * quoted strings, and the tables compare them character by character. The white-space functions
 * decode UTF-8, so a byte counts as white space by the character it belongs to.
 */
#include "halvane/util/textforms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace hu = halvane::util;

// The text is the shortest that reads back as the same double, with .0 added to whole numbers.
// 1e15 and 0.0001 are still written out, while 1e16 and 1e-05 take the exponent form.
TEST(TextForms, Floats) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {5.0, "5.0"},         {0.1, "0.1"},          {-2.5, "-2.5"},          {5233000.0, "5233000.0"},
        {1e-05, "1e-05"},     {0.0001, "0.0001"},    {1e16, "1e+16"},         {1.5e16, "1.5e+16"},
        {1e15, "1000000000000000.0"},                {123456789.125, "123456789.125"},
        {1.0 / 3, "0.3333333333333333"},             {0.0, "0.0"},            {-0.0, "-0.0"},
        {std::nan(""), "nan"}, {inf, "inf"},         {-inf, "-inf"},          {2.5e-07, "2.5e-07"},
        {1e100, "1e+100"},    {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(hu::format_float(c.value), c.text) << c.text;
}

// Single quotes are the default. Text holding a single quote and no double one switches to double
// quotes; with both, single quotes stay and the inner one gets a backslash. Control characters are
// escaped, while é passes through.
TEST(TextForms, Texts) {
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"abc", "'abc'"},   {"it's", "\"it's\""}, {"a'b\"c", "'a\\'b\"c'"}, {"", "''"},
        {"a\\b", "'a\\\\b'"}, {"l1\nl2", "'l1\\nl2'"}, {"tab\t", "'tab\\t'"}, {"\x01", "'\\x01'"},
        {"Orlith \xc3\xa9", "'Orlith \xc3\xa9'"},
    };
    for (const auto& c : cases) EXPECT_EQ(hu::repr_str(c.value), c.text) << c.text;
}

TEST(TextForms, ListsAndPairs) {
    EXPECT_EQ(hu::repr_list({"A", "B"}), "['A', 'B']");
    // The element type is spelled out, as empty braces name none.
    EXPECT_EQ(hu::repr_list(std::vector<std::string>{}), "[]");
    EXPECT_EQ(hu::repr_list({"BBB"}), "['BBB']");
    EXPECT_EQ(hu::repr_list({"it's"}), "[\"it's\"]");
    EXPECT_EQ(hu::repr_list(std::vector<hu::ReprScalar>{std::int64_t{1}, std::string("a"), std::monostate{}, 2.5,
                                                         true}),
              "[1, 'a', None, 2.5, True]");
    EXPECT_EQ(hu::repr_pairs({{"month", std::int64_t{3}}, {"symbol", std::string("abc")}, {"year", std::int64_t{2025}}}),
              "[('month', 3), ('symbol', 'abc'), ('year', 2025)]");
    EXPECT_EQ(hu::repr_pairs({}), "[]");
}

TEST(TextForms, Markers) {
    EXPECT_EQ(hu::kNone, "None");
    EXPECT_EQ(hu::kNA, "<NA>");
    EXPECT_EQ(hu::kNaT, "NaT");
    EXPECT_EQ(hu::format_bool(true), "True");
    EXPECT_EQ(hu::format_bool(false), "False");
}

TEST(TextForms, GroupedFixedPoint) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1234.5, 2, "1,234.50"},   {0.0, 2, "0.00"},          {-1234567.891, 2, "-1,234,567.89"},
        {999.999, 2, "1,000.00"},  {100.0, 0, "100"},         {1234567.0, 0, "1,234,567"},
        {0.125, 2, "0.12"},        {0.375, 2, "0.38"},        {2.675, 2, "2.67"},  // exact binary value below the half
        {1.005, 2, "1.00"},        {12.5, 0, "12"},           {13.5, 0, "14"},
        {std::nan(""), 2, "nan"},  {-std::numeric_limits<double>::infinity(), 2, "-inf"},
    };
    // Rounding comes before grouping: 999.999 becomes 1000.00 and then gains its comma. Exact ties
    // go to the even digit, 12.5 to 12 and 13.5 to 14, and nan and inf get no decimals.
    for (const auto& c : cases) EXPECT_EQ(hu::format_grouped(c.value, c.decimals), c.text) << c.text;
    // Works on the digits before the point and leaves sign and decimals alone.
    EXPECT_EQ(hu::group_thousands("-1234.5"), "-1,234.5");
    EXPECT_EQ(hu::group_thousands("123"), "123");
}

TEST(TextForms, UnicodeWhiteSpace) {
    // The edges of each white-space range, and the look-alikes that are none.
    const std::pair<char32_t, bool> points[] = {
        {0x08, false},   {0x09, true},    {0x0D, true},    {0x0E, false},   {0x1B, false},   {0x1C, true},
        {0x20, true},    {0x21, false},   {0x85, true},    {0xA0, true},    {0x1680, true},  {0x1FFF, false},
        {0x2000, true},  {0x200A, true},  {0x200B, false}, {0x2028, true},  {0x2029, true},  {0x202F, true},
        {0x205F, true},  {0x3000, true},  {0xFEFF, false},
    };
    for (const auto& [c, space] : points) EXPECT_EQ(hu::is_space(c), space) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(hu::strip("\xC2\xA0 a b\t\xE3\x80\x80"), "a b");
    EXPECT_EQ(hu::strip("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero-width space is not white space
    // The literal is split before c, which a hex escape would read as a further digit. Runs at the
    // ends vanish and each run inside becomes one blank, whatever mix of white space it holds.
    EXPECT_EQ(hu::collapse_space("  a \n\t b\xC2\xA0\xC2\xA0" "c  "), "a b c");
    EXPECT_EQ(hu::strip("   "), "");
    // Text that never went through the parser may hold stray bytes: a lone 0x85 or 0xA0 is no
    // NEL or no-break space, at either end.
    EXPECT_EQ(hu::strip("\x85" "ABC\xA0"), "\x85" "ABC\xA0");
    // The blanks at both ends go, and trimming stops at the stray byte.
    EXPECT_EQ(hu::strip(" \xA0" "A "), "\xA0" "A");
    EXPECT_EQ(hu::collapse_space("a \x85 b"), "a \x85 b");
    // ASCII text: every run of its white space (the information separators 0x1C-0x1F included)
    // becomes one blank, and text without such runs comes back as it is.
    const std::pair<const char*, const char*> ascii[] = {
        {"SECTOR 00", "SECTOR 00"}, {"a  b", "a b"}, {"a\tb", "a b"}, {"a \x1c\x1f b", "a b"},
        {" a\x0b\x0c\rb\n", "a b"}, {"a b  c   d", "a b c d"}, {"abc", "abc"}, {"\t\n", ""},
    };
    for (const auto& [text, collapsed] : ascii) EXPECT_EQ(hu::collapse_space(text), collapsed) << text;
}
