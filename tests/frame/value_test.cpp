/*
 * Checks the dynamically typed Value cell and the ordered key-value Map built from it. Tables of
 * cases fix the text, repr and JSON forms of each kind of value, then set plain equality against
 * the looser key equality that hashing must agree with. Further tests parse JSON into values, read
 * them back through typed accessors, and look up map entries with find, which gives a null pointer
 * for an absent key, and at, which throws a KeyError.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/value.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace halvane::frame {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ValueCell, MissingTextFormsAndJson) {
    struct Case {
        Value v;
        bool missing;
        const char* str;
        const char* repr;
        const char* json;
    };
    // A default Timestamp is the missing NaT. Infinity is not missing, yet it becomes null because
    // JSON has no number for it. The repr of it's switches to double quotes because the text holds
    // a single one. A quarter second prints as .250000 in text but .250 in JSON.
    const Case cases[] = {
        {Value(), true, "None", "None", "null"},
        {Value(NA), true, "<NA>", "<NA>", "null"},
        {Value(kNaN), true, "nan", "nan", "null"},
        {Value(Timestamp{}), true, "NaT", "NaT", "null"},
        {Value(kInf), false, "inf", "inf", "null"},
        {Value(5233000.0), false, "5233000.0", "5233000.0", "5233000.0"},
        {Value(1e-05), false, "1e-05", "1e-05", "1e-05"},
        {Value(7), false, "7", "7", "7"},
        {Value(true), false, "True", "True", "true"},
        {Value("it's"), false, "it's", "\"it's\"", "\"it's\""},
        {Value(Timestamp{1'736'069'405'250'000'000, ""}), false, "2025-01-05 09:30:05.250000",
         "Timestamp('2025-01-05 09:30:05.250000')", "\"2025-01-05T09:30:05.250\""},
        {Value(Value::List{"A", 1, Value()}), false, "['A', 1, None]", "['A', 1, None]", "[\"A\",1,null]"},
        {Value(Value::Map{{"Large Cap", 2}}), false, "{'Large Cap': 2}", "{'Large Cap': 2}", "{\"Large Cap\":2}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.is_missing(), c.missing) << c.str;
        EXPECT_EQ(c.v.str(), c.str);
        EXPECT_EQ(c.v.repr(), c.repr);
        EXPECT_EQ(c.v.to_json().dump(), c.json) << c.str;
    }
}

// Equality follows the missing-value rules, where NaN, NA and NaT differ from themselves, while
// same_key treats missing values as one key so that they can be grouped.
TEST(ValueCell, EqualityAndKeys) {
    struct Case {
        Value a, b;
        bool equal, same_key;
    };
    // None equals None but not NaN, though both pairs share a key. Numbers compare across types,
    // so true, 1 and 1.0 match, but the text "1" does not match 1. Two timestamps at the same
    // nanosecond still differ when their zones do.
    const Case cases[] = {
        {Value(1), Value(1.0), true, true},
        {Value(true), Value(1), true, true},
        {Value(kNaN), Value(kNaN), false, true},
        {Value(), Value(kNaN), false, true},
        {Value(), Value(), true, true},
        {Value(NA), Value(NA), false, true},
        {Value(Timestamp{}), Value(Timestamp{}), false, true},
        {Value("a"), Value("a"), true, true},
        {Value("1"), Value(1), false, false},
        {Value(Timestamp{5, ""}), Value(Timestamp{5, ""}), true, true},
        {Value(Timestamp{5, ""}), Value(Timestamp{5, "UTC"}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.repr() << " vs " << c.b.repr();
        EXPECT_EQ(Value::same_key(c.a, c.b), c.same_key) << c.a.repr() << " vs " << c.b.repr();
        // Equal keys must hash alike, or a hash table would miss them. The reverse is not
        // required, since different keys may collide.
        if (c.same_key) {
            EXPECT_EQ(Value::key_hash(c.a), Value::key_hash(c.b)) << c.a.repr();
        }
    }
}

TEST(ValueCell, JsonRoundTripAndTypedReads) {
    // The big number is 2^64 - 1, too large for a signed 64-bit integer, so it is expected back as
    // a Float.
    const Json j = Json::parse(R"({"a":[1,2.5,"x",null,true],"big":18446744073709551615})");
    const Value v = Value::from_json(j);
    ASSERT_TRUE(v.is_map());
    const Value* a = find(v.as_map(), "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->as_list()[0].kind(), Value::Kind::Int);
    EXPECT_EQ(a->as_list()[1].kind(), Value::Kind::Float);
    EXPECT_TRUE(a->as_list()[3].is_none());
    EXPECT_EQ(find(v.as_map(), "big")->kind(), Value::Kind::Float);
    EXPECT_EQ(find(v.as_map(), "nope"), nullptr);
    EXPECT_THROW((void)Value("x").as_int(), TypeError);
    EXPECT_EQ(Value(3).as_float(), 3.0);
    // Truthiness follows Python: empty text is false, while NaN is true because it is not zero.
    EXPECT_FALSE(Value("").truthy());
    EXPECT_TRUE(Value(kNaN).truthy());
}

// The result maps of the analysis functions are read by key: a wrong key names itself and the keys
// there are, instead of handing back a null pointer to dereference.
TEST(ValueMap, AtGivesTheValueOrAKeyErrorListingTheKeys) {
    // A Map keeps its entries in the order given and allows a repeated key, so the error message
    // below lists primary_signal twice.
    const Value::Map signals{{"symbol", Value("ABC")},
                             {"primary_signal", Value("BUY")},
                             {"confidence", Value(0.75)},
                             {"primary_signal", Value("repeated")}};
    EXPECT_EQ(at(signals, "primary_signal"), Value("BUY"));  // the first of a repeated key, as find
    // Comparing addresses shows that at returns a reference to the stored entry, not a copy.
    EXPECT_EQ(&at(signals, "confidence"), find(signals, "confidence"));

    Value::Map many;
    // The keys run from K0 to K49, so K50 is the first one absent.
    for (int i = 0; i < 50; ++i) many.emplace_back(fmt::format("K{}", i), Value(i));
    // Builds 'K0', 'K1' up to 'K39', the part of the key list the message spells out before it
    // shortens the rest to an ellipsis and the total of 50.
    std::string first40;
    for (int i = 0; i < 40; ++i) {
        first40 += i ? ", 'K" : "'K";
        first40 += std::to_string(i);
        first40 += '\'';
    }
    // A key of 103 characters, which the message cuts to its first 60 and three dots, so END must
    // not show.
    const Value::Map long_key{{std::string(100, 'x') + "END", Value(1)}};
    struct Case {
        const char* what;
        const Value::Map* map;
        const char* key;
        std::string message;
    };
    // Needs a name because the cases hold pointers to their maps.
    const Value::Map empty;
    const Case cases[] = {
        {"a typo", &signals, "signal",
         "'signal'. Available keys: ['symbol', 'primary_signal', 'confidence', 'primary_signal']"},
        {"case matters", &signals, "Symbol", "'Symbol'. Available keys: ['symbol', 'primary_signal', 'confidence', 'primary_signal']"},
        {"no keys", &empty, "x", "'x'. Available keys: []"},
        {"many keys", &many, "K50", "'K50'. Available keys: [" + first40 + ", ...] (50 in all)"},
        {"a long key", &long_key, "x", "'x'. Available keys: ['" + std::string(60, 'x') + "...']"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            (void)at(*c.map, c.key);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no KeyError";
        } catch (const KeyError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace halvane::frame
