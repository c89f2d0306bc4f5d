/*
 * Checks the path from raw cells to typed columns: reading numbers out of text, casting between
 * column types, rounding, filling missing cells, and mapping text or cells. parse_number decides
 * what a single text means, and to_numeric applies the column's rules on top, either turning an
 * unreadable cell into a missing one or throwing with its position. Most tests walk a table of
 * cases and compare the resulting type as well as the values, because a missing cell can change
 * the type of a whole column. The table-level round and fillna are checked to leave their input as
 * it was.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/convert.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace halvane::frame {
namespace {

using ::testing::ElementsAre;
// In the expected lists NaN marks a missing cell. It never compares equal, even to itself, so the
// loops ask std::isnan before they compare values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// "0." then 400 zeros and "1": below the smallest subnormal without an exponent.
const std::string kTinyDecimal = "0." + std::string(400, '0') + "1";
// A 1 followed by 400 zeros lies past the largest double, about 1.8e308, with no exponent in the
// text to reveal it. As a namespace-scope string it also keeps the c_str() pointer in the case
// tables valid.
const std::string kHugeInteger = "1" + std::string(400, '0');

TEST(ParseNumber, PlainNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
        bool integral;
    };
    // The integral flag follows the spelling and not the value: "1e3" and "5." are whole numbers
    // but not integral, while " 42 " is. The huge integer is not integral either, as it reads as
    // infinity.
    const Case cases[] = {
        {"12.5", 12.5, false}, {"-3", -3.0, true},    {"+7", 7.0, true},       {" 42 ", 42.0, true},
        {"1e3", 1000.0, false}, {".5", 0.5, false},   {"5.", 5.0, false},      {"-1.5E-2", -0.015, false},
        {"inf", kInf, false},   {"-Infinity", -kInf, false},
        {"1,234.50", std::nullopt, false}, {"", std::nullopt, false},  {"-", std::nullopt, false},
        {"12%", std::nullopt, false},      {"1 2", std::nullopt, false}, {"abc", std::nullopt, false},
        {"0x10", std::nullopt, false},     {"+-1", std::nullopt, false}, {"1e", std::nullopt, false},
        {"nan(1)", std::nullopt, false},
        // Past the double range: decided by the value, whatever the text looks like.
        {"1e400", kInf, false},              {"-1e400", -kInf, false},      {kHugeInteger.c_str(), kInf, false},
        {"1e-400", 0.0, false},              {kTinyDecimal.c_str(), 0.0, false}, {"-0.001e-400", -0.0, false},
        {"1e400x", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Starts false for each case so that a flag set by an earlier text cannot leak into this
        // one. It is compared only when a number was read.
        bool integral = false;
        const auto got = parse_number(c.text, &integral);
        // ASSERT leaves the test on a mismatch, so that *c.value below is never read from an empty
        // optional.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.text;
            EXPECT_EQ(integral, c.integral) << c.text;
        }
    }
    // Kept out of the table because the equality check there would fail for NaN even when the
    // parse is right.
    const auto nan = parse_number("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ToNumeric, CoercionAndResultType) {
    struct Case {
        std::vector<Value> cells;
        Dtype dtype;
        std::vector<double> expected;  // NaN for missing
    };
    // Int64 needs each cell to be an integer and none to be missing: "1", "2", 3 stays Int64,
    // while "2.0" or a None turns the column into Float64. "99999999999999999999" is spelled as an
    // integer but exceeds int64, so it becomes the double 1e20.
    const Case cases[] = {
        {{"12.5", "1,234.50", "", Value()}, Dtype::Float64, {12.5, kNaN, kNaN, kNaN}},
        {{"1000", "abc", 7.0}, Dtype::Float64, {1000, kNaN, 7}},
        {{"1", "2", 3}, Dtype::Int64, {1, 2, 3}},
        {{"1", "2.0"}, Dtype::Float64, {1, 2}},
        {{"-", "12%"}, Dtype::Float64, {kNaN, kNaN}},
        {{"5", Value()}, Dtype::Float64, {5, kNaN}},
        {{"99999999999999999999"}, Dtype::Float64, {1e20}},
    };
    for (const auto& c : cases) {
        const Column out = to_numeric(Column::from_values(c.cells), Errors::Coerce);
        EXPECT_EQ(out.dtype(), c.dtype) << Value(Value::List(c.cells)).str();
        const auto got = out.to_float64();
        // The sizes must agree before the loop uses one index for both vectors.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(c.expected[i]))
                EXPECT_TRUE(std::isnan(got[i])) << i;
            else
                EXPECT_EQ(got[i], c.expected[i]) << i;
        }
    }
    // Numeric columns come back as they are.
    EXPECT_EQ(to_numeric(Column::int64({1, 2})).dtype(), Dtype::Int64);
    // The second list holds validity flags, so the second cell is missing. Even then the column
    // stays NullableInt64 and does not fall back to floats.
    EXPECT_EQ(to_numeric(Column::nullable_int64({1, 2}, {1, 0})).dtype(), Dtype::NullableInt64);
}

// parse_number reads "1e400" as infinity, yet to_numeric counts it as unreadable. The text "inf"
// stays a valid infinity, so the two must be told apart by more than the parsed value.
TEST(ToNumeric, OverflowIsNoNumberUnderflowIsZero) {
    struct Case {
        std::vector<std::string> texts;
        std::vector<double> coerced;  // NaN for missing
        int unreadable;               // the position Raise names, -1 for none
    };
    const Case cases[] = {
        {{"1e400"}, {kNaN}, 0},
        {{"2", "-1e400"}, {2, kNaN}, 1},
        {{"1", kHugeInteger}, {1, kNaN}, 1},
        {{"1e-400", kTinyDecimal, "1.7976931348623157e308", "inf"}, {0.0, 0.0, 1.7976931348623157e308, kInf}, -1},
    };
    for (const auto& c : cases) {
        const Column in = Column::text(c.texts);
        const auto got = to_numeric(in, Errors::Coerce).to_float64();
        ASSERT_EQ(got.size(), c.coerced.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(c.coerced[i]))
                EXPECT_TRUE(std::isnan(got[i])) << c.texts[i];
            else
                EXPECT_EQ(got[i], c.coerced[i]) << c.texts[i];
        }
        // This case has no unreadable text, so the default mode must give the same numbers as
        // Coerce. Comparing whole vectors works here because none of its expected values is NaN.
        if (c.unreadable < 0) {
            EXPECT_EQ(to_numeric(in).to_float64(), got);
            continue;
        }
        const auto bad = static_cast<std::size_t>(c.unreadable);
        try {
            (void)to_numeric(in);
            ADD_FAILURE() << c.texts[bad];
        } catch (const ValueError& e) {
            // Positions count from 0 and the message names the text that failed: for "2", "-1e400"
            // it is position 1.
            EXPECT_EQ(e.what(), "Unable to parse string \"" + c.texts[bad] + "\" at position " + std::to_string(bad));
        }
    }
}

TEST(ToNumeric, RaiseNamesTheTextAndPosition) {
    try {
        (void)to_numeric(Column::text({"1", "x y"}));
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Unable to parse string \"x y\" at position 1");
    }
}

TEST(AsType, Int64Nullable) {
    // Coercing "abc" gives a float column of 1000, NaN and 7, which is the usual source of whole
    // numbers stored as floats.
    const Column in = to_numeric(Column::from_values({"1000", "abc", 7.0}), Errors::Coerce);
    // "Int64" with a capital is the nullable type, so the NaN can become NA. The lower-case
    // "int64" has no place for a missing cell and throws, as the next test shows.
    const Column out = astype(in, "Int64");
    EXPECT_EQ(out.dtype(), Dtype::NullableInt64);
    EXPECT_EQ(out.dtype_name(), "Int64");
    EXPECT_EQ(out.at(0), Value(1000));
    // The kind is checked because a None or a NaN would also count as missing, but the column must
    // hand out NA.
    EXPECT_EQ(out.at(1).kind(), Value::Kind::NA);
    EXPECT_EQ(out.at(1).str(), "<NA>");
    EXPECT_EQ(out.at(2), Value(7));
    try {
        (void)astype(Column::float64({1.0, 10.5}), "Int64");
        FAIL();
    } catch (const ValueError& e) {
        // 10.5 is not whole, and the nullable cast refuses to lose the fraction.
        EXPECT_STREQ(e.what(), "cannot safely cast non-equivalent float64 to int64");
    }
}

TEST(AsType, IntegerFloatTextAndUnknown) {
    // The plain int64 cast, unlike the nullable one, drops the fraction towards zero: -2.9 gives
    // -2, where rounding down would give -3.
    const Column trunc = astype(Column::float64({2.9, -2.9}), "int64");
    EXPECT_THAT(std::vector<std::int64_t>(trunc.int64_data().begin(), trunc.int64_data().end()), ElementsAre(2, -2));
    EXPECT_THROW((void)astype(Column::float64({1.0, kNaN}), "int64"), ValueError);
    EXPECT_EQ(astype(Column::nullable_int64({1, 2}, {1, 0}), "float64").to_float64()[0], 1.0);
    // The errors differ in kind: cells that cannot be converted raise ValueError, and a type name
    // that is not supported raises TypeError.
    EXPECT_THROW((void)astype(Column::text({"abc"}), "float64"), ValueError);
    EXPECT_THROW((void)astype(Column::float64({1.0}), "int32"), TypeError);
}

TEST(AsType, TextForms) {
    struct Case {
        Column column;
        std::vector<std::string> texts;
    };
    // A missing cell gets the text of its own kind: "nan", "None", "<NA>" or "NaT". Floats keep
    // their short form here, so 1e-05 stays "1e-05" and is not padded to six decimals as in a
    // table print.
    const Case cases[] = {
        {Column::float64({5233000.0, kNaN, 0.1, 1e-05, kInf}), {"5233000.0", "nan", "0.1", "1e-05", "inf"}},
        {Column::nullable_int64({7, 0}, {1, 0}), {"7", "<NA>"}},
        {Column::from_values({"a", Value(), kNaN, true, 3}), {"a", "None", "nan", "True", "3"}},
        {Column::datetime({0, kNaT}), {"1970-01-01", "NaT"}},
        {Column::datetime({5'000'000'000}), {"1970-01-01 00:00:05"}},
        {Column::object({Value::List{"ALLCAP", "HLM30"}}), {"['ALLCAP', 'HLM30']"}},
    };
    for (const auto& c : cases) {
        const Column t = astype(c.column, "str");
        ASSERT_EQ(t.dtype(), Dtype::Text);
        EXPECT_EQ(std::vector<std::string>(t.text_data().begin(), t.text_data().end()), c.texts);
        EXPECT_TRUE(t.text_state().empty());  // every cell became a text
    }
}

TEST(Rounding, HalfEvenOnTheScaledValue) {
    struct Case {
        double x;
        int n;
        double expected;
    };
    // The value is multiplied by the power of ten first and the tie is judged on that product.
    // 2.675 * 100 comes out as exactly 267.5 and goes to the even 268, giving 2.68, whereas 1.005
    // * 100 falls just under 100.5 and gives 1.0. Negative places work the same way: 125 at -1 is
    // 12.5 tens, which goes to 12 and so to 120.
    const Case cases[] = {
        {1.005, 2, 1.0},   {0.125, 2, 0.12}, {0.375, 2, 0.38}, {2.675, 2, 2.68}, {1.23456, 2, 1.23},
        {2.5, 0, 2.0},     {3.5, 0, 4.0},    {-0.125, 2, -0.12}, {125.0, -1, 120.0}, {33.333333, 2, 33.33},
    };
    for (const auto& c : cases) EXPECT_EQ(round_half_even(c.x, c.n), c.expected) << c.x << " at " << c.n;
    EXPECT_TRUE(std::isnan(round_half_even(kNaN, 2)));
    EXPECT_EQ(round_half_even(kInf, 2), kInf);
    EXPECT_EQ(round(Column::int64({5}), 2).dtype(), Dtype::Int64);
    // A text column is refused even when its cells look like numbers, so it has to go through
    // to_numeric first.
    EXPECT_THROW((void)round(Column::text({"1.5"}), 2), TypeError);
}

TEST(Rounding, PlacesPastTheRangeOfDoubles) {
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr double kLeast = std::numeric_limits<double>::denorm_min();
    constexpr double kLargest = std::numeric_limits<double>::max();
    struct Case {
        double x;
        int n;
        double expected;
    };
    // The power of ten itself can leave the double range, so scaling by it directly would give
    // infinity or NaN. At 309 places, 7e-310 is 0.7 of the unit 1e-309 and must round up to it,
    // although 10^309 is no double. At -308, 4.6e307 is 0.46 of the unit and gives 0, while
    // 5.6e307 gives 1e308.
    const Case cases[] = {
        // Rounding to a multiple of 10^309 or more: zero, with the value's sign.
        {123.456, kMin, 0.0}, {-123.456, kMin, -0.0}, {kLargest, kMin, 0.0}, {-kLargest, -309, -0.0},
        {kLeast, kMin, 0.0}, {0.0, kMin, 0.0},
        // The last powers of ten that are doubles still round.
        {4.6e307, -308, 0.0}, {5.6e307, -308, 1e308}, {-5.6e307, -308, -1e308},
        // From 10^-324 on every value is its own rounding.
        {1.5, kMax, 1.5}, {-2.675, 324, -2.675}, {kLeast, kMax, kLeast}, {kLargest, 400, kLargest},
        // Places whose power of ten is past the largest double: tiny values still round.
        {1e-320, 310, 0.0}, {-1e-320, 310, -0.0}, {3e-310, 309, 0.0}, {7e-310, 309, 1e-309}, {1.5, 315, 1.5},
        // A value too large for digits at that place is itself, not infinity.
        {1e300, 10, 1e300}, {-1e300, 300, -1e300}, {kLargest, 1, kLargest},
    };
    for (const auto& c : cases) {
        const double got = round_half_even(c.x, c.n);
        EXPECT_EQ(got, c.expected) << c.x << " at " << c.n;
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.x << " at " << c.n;
    }
    EXPECT_TRUE(std::isnan(round_half_even(kNaN, kMin)));
    EXPECT_EQ(round_half_even(-kInf, kMin), -kInf);
    EXPECT_EQ(round_half_even(kInf, kMax), kInf);
    // The table form takes the same places.
    const Column rounded = round(Column::float64(std::vector<double>{-123.456, 1.5}), kMin);
    // At this many places -123.456 rounds to a zero that keeps its minus sign.
    EXPECT_TRUE(std::signbit(rounded.float64_data()[0]));
    EXPECT_EQ(rounded.float64_data()[1], 0.0);
}

TEST(FillNa, KeepsTheTypeWhereItCan) {
    struct Case {
        Column column;
        Value fill;
        Dtype dtype;
        Value first_missing_after;
    };
    // The fill is converted to the column's type when it fits: an integer 0 goes into a float
    // column as 0.0. A fill of another kind, such as "x" among floats, turns the column into
    // Object. In the text case the TextCell state makes the first cell missing, not its empty
    // string.
    const Case cases[] = {
        {Column::float64({kNaN, 1.5}), Value(0), Dtype::Float64, Value(0.0)},
        {Column::nullable_int64({0, 2}, {0, 1}), Value(0), Dtype::NullableInt64, Value(0)},
        {Column::text({"", "a"}, {TextCell::None, TextCell::Present}), Value("-"), Dtype::Text, Value("-")},
        {Column::float64({kNaN}), Value("x"), Dtype::Object, Value("x")},
        {Column::datetime({kNaT}), Value(Timestamp{7, ""}), Dtype::Datetime, Value(Timestamp{7, ""})},
    };
    for (const auto& c : cases) {
        const Column out = fillna(c.column, c.fill);
        EXPECT_EQ(out.dtype(), c.dtype);
        EXPECT_EQ(out.at(0), c.first_missing_after);
        EXPECT_FALSE(out.is_missing(0));
    }
}

TEST(FillNa, TablesRoundAndFillEveryColumnAndKeepTheRest) {
    // Two columns share the label "A" on purpose. Work done by name would fail or mix them up,
    // which is why the checks below use column_at.
    DataFrame df = DataFrame::from_columns({{"A", Column::float64({1.005, kNaN})},
                                            {"A", Column::int64({1, 2})},
                                            {"T", Column::text({"x", ""}, {TextCell::Present, TextCell::None})}},
                                           Index(Column::text({"r1", "r2"}), "ROW"));
    df.attrs()["source"] = "board";
    const DataFrame rounded = round(df, 2);
    const DataFrame filled = fillna(df, Value(0));
    for (const DataFrame* t : {&rounded, &filled}) {
        EXPECT_THAT(t->columns(), ElementsAre("A", "A", "T"));
        EXPECT_TRUE(t->index().equals(df.index()));
        EXPECT_EQ(t->attrs()["source"], "board");
    }
    EXPECT_EQ(rounded.column_at(0).float64_data()[0], 1.0);
    EXPECT_TRUE(rounded.column_at(0).is_missing(1));
    EXPECT_TRUE(rounded.column_at(1).equals(df.column_at(1)));
    // round of a lone text column throws, but the table form passes text columns through
    // unchanged.
    EXPECT_TRUE(rounded.column_at(2).equals(df.column_at(2)));
    EXPECT_EQ(filled.column_at(0).at(1), Value(0.0));
    // An integer 0 put among texts is not turned into "0"; the column becomes Object and holds
    // both kinds.
    EXPECT_EQ(filled.column_at(2).dtype(), Dtype::Object);
    EXPECT_EQ(filled.column_at(2).at(1), Value(0));
    // fillna returned a new table, so the gap in the source must still be there.
    EXPECT_TRUE(df.column_at(0).is_missing(1));
}

TEST(Texts, StripCaseAndLiteralReplace) {
    const Column in = Column::from_values({"\u00a0 Sector Name\u3000\t", Value(), 12, "stra\u00dfe", "1,234,567"});
    const Column stripped = str_strip(in);
    // The stripped ends include a no-break space and an ideographic space, so trimming ASCII
    // blanks alone would not pass. The space between the words stays.
    EXPECT_EQ(stripped.at(0), Value("Sector Name"));
    EXPECT_TRUE(stripped.at(1).is_none());
    EXPECT_TRUE(stripped.is_missing(2));  // a number is no text
    // Upper-casing the sharp s gives two letters, so the mapping cannot be done one character at a
    // time in place.
    EXPECT_EQ(str_upper(in).at(3), Value("STRASSE"));
    EXPECT_EQ(str_lower(Column::text({"\u0130STANBUL", "ÉTÉ"})).at(1), Value("été"));
    EXPECT_EQ(str_replace(in, ",", "").at(4), Value("1234567"));
    EXPECT_EQ(replace_all("a.b.c", ".", ""), "abc");  // literal, not a pattern
    EXPECT_EQ(upper_text("percent_change"), "PERCENT_CHANGE");
    EXPECT_EQ(upper_text("ﬁx"), "FIX");  // full mapping may change the length
    EXPECT_EQ(strip_text("\u200b x"), "\u200b x");  // zero-width space is not white space
}

TEST(Apply, InfersTheResultType) {
    const Series s = Series::from_values({"a", "bb", Value()});
    // The lengths are 1 and 2 and the None stays None. Integers with a gap are inferred as
    // Float64, so the second result is 2.0.
    const Series lengths = apply(s, [](const Value& v) { return v.is_text() ? Value(static_cast<std::int64_t>(v.as_text().size())) : Value(); });
    EXPECT_EQ(lengths.dtype(), Dtype::Float64);
    EXPECT_EQ(lengths.values().at(1), Value(2.0));
    const Series doubled = map_float(Series(std::vector<double>{1, 2}), [](double x) { return 2 * x; });
    EXPECT_EQ(doubled.float64_data()[1], 4.0);
}

}  // namespace
}  // namespace halvane::frame
