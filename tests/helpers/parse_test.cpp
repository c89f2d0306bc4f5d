#include "halvane/core/parse.hpp"

#include "core/detail_parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace halvane::core::parse {
namespace {

using frame::Value;

// The expected reading of a text: no value, a whole number or a double.
struct Reading {
    const char* text;
    std::optional<Number> expected;
};

void expect_reading(const std::optional<Number>& got, const Reading& c, const char* reader) {
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << reader << "(\"" << c.text << "\")";
    if (!got) return;
    ASSERT_EQ(got->index(), c.expected->index()) << reader << "(\"" << c.text << "\") kind";
    EXPECT_EQ(*got, *c.expected) << reader << "(\"" << c.text << "\")";
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseNumber, Grammar) {
    const Reading cases[] = {
        {"0", Number(std::int64_t{0})},
        {"42", Number(std::int64_t{42})},
        {"-7", Number(std::int64_t{-7})},
        {"+7", Number(std::int64_t{7})},
        {"  1,234  ", Number(std::int64_t{1234})},
        {"\u00a01,234,567\u00a0", Number(std::int64_t{1234567})},
        {"12.0", Number(12.0)},
        {"-1,234.50", Number(-1234.5)},
        {"0.125", Number(0.125)},
        {"007", Number(std::int64_t{7})},
        {"-9223372036854775808", Number(kMin)},
        {"9223372036854775808", Number(9223372036854775808.0)},  // past int64: a double
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"N/A", std::nullopt},
        {"12 - abc", std::nullopt},
        {"1234,567", std::nullopt},
        {"1,23", std::nullopt},
        {"1,2345", std::nullopt},
        {",5", std::nullopt},
        {".5", std::nullopt},
        {"12.", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e5", std::nullopt},
        {"- 5", std::nullopt},
        {"5 6", std::nullopt},
        {"x²", std::nullopt},
        {"²", std::nullopt},
        {"\u0663", std::nullopt},  // ARABIC-INDIC DIGIT THREE: a digit, but not of the grammar
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"3%", std::nullopt},
    };
    for (const auto& c : cases) expect_reading(parse_number(c.text), c, "parse_number");
}

TEST(ParseNumber, BeyondTheDoubleRange) {
    const std::string huge = "9" + std::string(400, '0');
    const auto big = parse_number(huge + ".5");
    ASSERT_TRUE(big && std::holds_alternative<double>(*big));
    EXPECT_EQ(std::get<double>(*big), std::numeric_limits<double>::infinity());
    const auto negative = parse_number("-" + huge);
    ASSERT_TRUE(negative && std::holds_alternative<double>(*negative));
    EXPECT_EQ(std::get<double>(*negative), -std::numeric_limits<double>::infinity());
    const auto tiny = parse_number("0." + std::string(400, '0') + "1");
    ASSERT_TRUE(tiny && std::holds_alternative<double>(*tiny));
    EXPECT_EQ(std::get<double>(*tiny), 0.0);
}

TEST(ParsePercentage, OneTrailingPercentSignGoes) {
    const Reading cases[] = {
        {"3.50%", Number(3.5)},
        {"1.25", Number(1.25)},
        {"-0.8 %", Number(-0.8)},
        {" 12% ", Number(std::int64_t{12})},
        {"1,250.5%", Number(1250.5)},
        {"%", std::nullopt},
        {"5%%", std::nullopt},
        {"%5", std::nullopt},
        {"N/A", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) expect_reading(parse_percentage(c.text), c, "parse_percentage");
}

TEST(CleanText, FoldsUnicodeWhiteSpace) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Bid \n\t Price ", "Bid Price"},
        {"\u00a0Market\u00a0\u00a0Cap\u2003", "Market Cap"},
        {"", ""},
        {" \u00a0 ", ""},
        {"a\u200bb", "a\u200bb"},  // a zero-width space is no white space
    };
    for (const auto& c : cases) EXPECT_EQ(clean_text(c.in), c.out) << c.in;
}

TEST(ParseDetail, DigitsOfAnyScriptAndDigitForms) {
    const struct {
        const char* text;
        bool digit;
    } cases[] = {
        {"abc", false}, {"a1", true},  {"x²", true},     {"\u0663", true}, {"\u00bd", false},  // ½ is no digit
        {"\u2160", false},  // ROMAN NUMERAL ONE
        {"", false},    {"\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::has_digit(c.text), c.digit) << c.text;
}

TEST(ExtractStatsItems, FirstBlockOnlyWithTheAdditionalRule) {
    const auto doc = html::parse(R"(
        <div class="stats_item"><div class="stats_label">Outside</div><div class="stats_value">1</div></div>
        <div class="stats">
          <div class="stats_item"><div class="stats_label">Open</div><div class="stats_value"> 1,234.5 </div></div>
          <div class="stats_item"><div class="stats_label">Change</div><div class="stats_value">-1.25%</div></div>
          <div class="stats_item"><div class="stats_label">Status</div><div class="stats_value">N/A</div></div>
          <div class="stats_item"><div class="stats_label">Range</div><div class="stats_value">10 - 12</div></div>
          <div class="stats_item"><div class="stats_label">Odd</div><div class="stats_value">5%%</div></div>
          <div class="stats_item"><div class="stats_label">Open</div><div class="stats_value">7</div></div>
          <div class="stats_item"><div class="stats_label"> </div><div class="stats_value">8</div></div>
          <div class="stats_item"><div class="stats_label">No value</div></div>
          <div class="stats_item"><div class="stats_label">Market&nbsp; Cap</div><div class="stats_value">2,000</div></div>
        </div>
        <div class="stats">
          <div class="stats_item"><div class="stats_label">Second</div><div class="stats_value">9</div></div>
        </div>)");
    const Value::Map expected{
        {"Open", Value(7)},               // the later value, in the first place
        {"Change", Value(-1.25)},
        {"Status", Value("N/A")},         // no digit: the text
        {"Range", Value("10 - 12")},      // a digit that does not read: the text
        {"Odd", Value("5%%")},
        {"Market Cap", Value(2000)},
    };
    EXPECT_EQ(Value(extract_stats_items(doc)), Value(expected));
    EXPECT_TRUE(extract_stats_items(html::parse("<p>none</p>")).empty());
}

}  // namespace
}  // namespace halvane::core::parse
