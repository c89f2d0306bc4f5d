#include "halvane/util/textforms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hu = halvane::util;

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
    for (const auto& c : cases) EXPECT_EQ(hu::format_grouped(c.value, c.decimals), c.text) << c.text;
    EXPECT_EQ(hu::group_thousands("-1234.5"), "-1,234.5");
    EXPECT_EQ(hu::group_thousands("123"), "123");
}
