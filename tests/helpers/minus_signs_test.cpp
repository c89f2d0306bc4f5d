// Every numeric cell reader of the helpers reads a typographic minus sign as "-".

#include "halvane/core/clean.hpp"
#include "halvane/core/normalize.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/format/tables.hpp"

#include "support/pages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace halvane {
namespace {

using frame::DataFrame;
using frame::Dtype;
using frame::Series;
using frame::Value;

const double kNaN = std::nan("");

struct Case {
    const char* text;
    double value;  // NaN: not read as a number
};

const Case kCases[] = {
    {"\u22126.80", -6.8},        // MINUS SIGN
    {"\u20126.80", -6.8},        // FIGURE DASH
    {"\u20136.80", -6.8},        // EN DASH
    {"\uFE636.80", -6.8},        // SMALL HYPHEN-MINUS
    {"\uFF0D6.80", -6.8},        // FULLWIDTH HYPHEN-MINUS
    {"-6.80", -6.8},
    {"\u22121,234.50", -1234.5},
    {"\u2212", kNaN},            // a lone minus is no value
    {"\u20146.80", kNaN},        // EM DASH is no minus
    {"\u2212\u22126.80", kNaN},
    {"6\u221280", kNaN},
};

// One reader: a cell text in, the number it reads (NaN when none).
using Reader = std::function<double(const std::string&)>;

void expect_cases(const Reader& read) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const double got = read(c.text);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, c.value);
    }
}

TEST(MinusSigns, QuoteBoardCells) {
    expect_cases([](const std::string& text) {
        const DataFrame df = core::parsers::parse_quote_board_html(testing::pages::document(
            "Board", "<table class=\"tbl\"><thead><tr><th>SYMBOL</th><th>CHANGE</th></tr></thead><tbody><tr><td>ABC</td><td>" +
                         text + "</td></tr></tbody></table>"));
        return df.column("Change").float64_data()[0];
    });
}

TEST(MinusSigns, CleanNumericSeries) {
    expect_cases([](const std::string& text) {
        return core::clean::clean_numeric_series(Series::from_values({text}), false, false, Value(kNaN))
            .float64_data()[0];
    });
}

TEST(MinusSigns, NormalizeNumericValues) {
    expect_cases([](const std::string& text) {
        const DataFrame out = core::normalize::normalize_numeric_values(DataFrame::from_map({{"X", {text, "1"}}}), false);
        return out.column("X").dtype() == Dtype::Text ? kNaN : out.column("X").to_float64()[0];
    });
}

TEST(MinusSigns, BeautifyDataframe) {
    for (const bool object : {false, true}) {
        SCOPED_TRACE(object ? "object column" : "text column");
        expect_cases([object](const std::string& text) {
            const DataFrame df =
                object ? DataFrame::from_columns({{"change", frame::Column::object({Value(text), Value(1.5)})}})
                       : DataFrame::from_map({{"change", {text, "1.5"}}});
            return format::tables::beautify_dataframe(df).column("CHANGE").to_float64()[0];
        });
    }
}

}  // namespace
}  // namespace halvane
