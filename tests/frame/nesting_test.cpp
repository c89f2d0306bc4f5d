// Cells nested far deeper than any table needs: copies, destruction, comparison, hashing and
// printing work at any depth; the JSON conversions take the depth fetched texts are held to.
#include "halvane/core/errors.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/groupby.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/frame/json.hpp"
#include "halvane/frame/value.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

namespace halvane::frame {
namespace {

constexpr std::size_t kDeep = 50'000;
constexpr std::size_t kBound = 1024;
/// Each walk takes a few milliseconds at kDeep levels in a release build and well under a second with
/// the sanitizers; one that revisited the levels below each level would take minutes.
constexpr double kSeconds = 20.0;

enum class Shape { Lists, Maps, Alternating };

/// `depth` containers around `leaf`, the outermost a list for Lists and Alternating: [[[leaf]]],
/// {'k': {'k': leaf}}, [{'k': [leaf]}].
Value nested(std::size_t depth, Shape shape, Value leaf = Value(1)) {
    Value v = std::move(leaf);
    for (std::size_t level = depth; level-- > 0;) {
        const bool list = shape == Shape::Lists || (shape == Shape::Alternating && level % 2 == 0);
        if (list) {
            Value::List l;
            l.push_back(std::move(v));
            v = Value(std::move(l));
        } else {
            Value::Map m;
            m.emplace_back("k", std::move(v));
            v = Value(std::move(m));
        }
    }
    return v;
}

/// The innermost non-container of a nested cell, found without recursion.
const Value& leaf_of(const Value& v) {
    const Value* at = &v;
    while (at->is_list() || at->is_map()) at = at->is_list() ? &at->as_list()[0] : &at->as_map()[0].second;
    return *at;
}

/// A list of one element. (Braces around a single list would copy that list on some compilers.)
Value list_of(Value element) {
    Value::List l;
    l.push_back(std::move(element));
    return Value(std::move(l));
}

std::string deep_array_text(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

/// The message of the ValueError `f` throws; empty when it throws none.
std::string value_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return {};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::string kTooDeepToRead = "cannot read a JSON value nested deeper than 1024 levels";
const std::string kTooDeepToWrite = "cannot write as JSON a cell nested deeper than 1024 levels";

TEST(DeepCells, CopyCompareHashPrintAndDestroyAtAnyDepth) {
    // The printed form opens "[" per list and "{'k': " per map, outermost first, then closes them.
    const auto printed_form = [](Shape shape) {
        std::string opening, closing;
        for (std::size_t level = 0; level < kDeep; ++level) {
            const bool list = shape == Shape::Lists || (shape == Shape::Alternating && level % 2 == 0);
            opening += list ? "[" : "{'k': ";
            closing += list ? ']' : '}';
        }
        return opening + "1" + std::string(closing.rbegin(), closing.rend());
    };
    struct Case {
        const char* name;
        Shape shape;
    };
    const Case cases[] = {{"lists", Shape::Lists}, {"maps", Shape::Maps}, {"alternating", Shape::Alternating}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const Value v = nested(kDeep, c.shape);
        Value copy = v;
        EXPECT_TRUE(copy == v);
        EXPECT_EQ(Value::key_hash(copy), Value::key_hash(v));
        EXPECT_TRUE(Value::same_key(copy, v));
        EXPECT_EQ(leaf_of(copy).as_int(), 1);

        // The difference sits at the bottom only.
        const Value other = nested(kDeep, c.shape, Value(2));
        EXPECT_FALSE(other == v);
        EXPECT_FALSE(Value::same_key(other, v));
        // Unlike in kind halfway down: a list where a map was.
        if (c.shape == Shape::Alternating) {
            EXPECT_FALSE(nested(kDeep, Shape::Lists) == v);
        }

        const std::string text = v.str();
        EXPECT_TRUE(text == printed_form(c.shape)) << text.substr(0, 40) << " ... " << text.substr(text.size() - 40);
        EXPECT_EQ(v.repr(), text);
        std::ostringstream printed;
        printed << v;
        EXPECT_EQ(printed.str(), text);

        // Assignment over a deep cell releases the old one.
        copy = Value(3);
        EXPECT_EQ(copy.as_int(), 3);
        EXPECT_LT(seconds_since(start), kSeconds);
    }
}

TEST(DeepCells, PrintedFormOfNestedListsAndMapsIsUnchanged) {
    const Value v(Value::List{Value::Map{{"a", Value::List{}}, {"b", Value::List{"x", Value::Map{}}}},
                              Value::List{Value::List{1, 2.5, Timestamp{}}, Value()}, "t"});
    EXPECT_EQ(v.str(), "[{'a': [], 'b': ['x', {}]}, [[1, 2.5, NaT], None], 't']");
    EXPECT_EQ(Value(Value::List{}).str(), "[]");
    EXPECT_EQ(Value(Value::Map{}).str(), "{}");
}

TEST(DeepCells, EqualityDescendsIntoEveryElement) {
    // Equal up to one element deep inside the second branch.
    const auto make = [](Value inner) {
        return Value(Value::List{Value::List{1, Value::List{2, 3}}, Value::Map{{"m", Value::List{4, std::move(inner)}}}});
    };
    EXPECT_TRUE(make(5) == make(5.0));
    EXPECT_FALSE(make(5) == make(6));
    EXPECT_FALSE(make(5) == make(Value::List{5}));
    // Keys count, and so does the order of members.
    EXPECT_FALSE(Value(Value::Map{{"a", 1}, {"b", Value::List{2}}}) == Value(Value::Map{{"b", Value::List{2}}, {"a", 1}}));
    EXPECT_FALSE(Value(Value::Map{{"a", Value::List{1}}}) == Value(Value::Map{{"b", Value::List{1}}}));
    // NaN inside a list never equals; lists of unequal length never do.
    EXPECT_FALSE(list_of(Value::List{std::numeric_limits<double>::quiet_NaN()}) ==
                 list_of(Value::List{std::numeric_limits<double>::quiet_NaN()}));
    EXPECT_FALSE(list_of(Value::List{1}) == list_of(Value::List{1, 2}));
    EXPECT_TRUE(list_of(Value::List{1}) == list_of(Value::List{1.0}));
}

TEST(DeepCells, OrderOfDeepListsIsLexicographic) {
    const Value one = nested(kDeep, Shape::Lists, Value(1));
    const Value two = nested(kDeep, Shape::Lists, Value(2));
    EXPECT_EQ(compare_cells(one, two), -1);
    EXPECT_EQ(compare_cells(two, one), 1);
    EXPECT_EQ(compare_cells(one, one), 0);
    // After a nested element compares equal, the next element decides, then the length.
    EXPECT_EQ(compare_cells(Value(Value::List{Value::List{1}, 2}), Value(Value::List{Value::List{1}, 3})), -1);
    EXPECT_EQ(compare_cells(list_of(Value::List{1}), Value(Value::List{Value::List{1}, 0})), -1);
    EXPECT_EQ(compare_cells(list_of(Value::List{1, 2}), Value(Value::List{Value::List{1}, 0})), 1);
    EXPECT_THROW((void)compare_cells(list_of(Value::List{1}), Value(Value::List{"a"})), TypeError);
}

TEST(DeepCells, JsonReadingHoldsTheDecoderBound) {
    const Json bound = Json::parse(deep_array_text(kBound));
    const Value read = Value::from_json(bound);
    EXPECT_EQ(leaf_of(read).as_int(), 1);
    EXPECT_TRUE(read == nested(kBound, Shape::Lists));

    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"one past the bound", deep_array_text(kBound + 1)},
        {"far past it", deep_array_text(kDeep)},
        {"objects", [] {
             std::string t;
             for (std::size_t i = 0; i <= kBound; ++i) t += "{\"k\":";
             return t + "1" + std::string(kBound + 1, '}');
         }()},
        {"past it below a wide top", "[1, 2, " + deep_array_text(kBound) + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const Json j = Json::parse(c.text);  // the JSON library reads any depth
        EXPECT_EQ(value_error([&] { (void)Value::from_json(j); }), kTooDeepToRead);
        EXPECT_EQ(value_error([&] { (void)DataFrame::from_json(j); }), kTooDeepToRead);
        EXPECT_LT(seconds_since(start), kSeconds);
    }
}

TEST(DeepCells, JsonWritingHoldsTheDecoderBound) {
    for (const Shape shape : {Shape::Lists, Shape::Maps}) {
        const Value bound = nested(kBound, shape);
        EXPECT_TRUE(Value::from_json(bound.to_json()) == bound);
        EXPECT_EQ(value_error([&] { (void)nested(kBound + 1, shape).to_json(); }), kTooDeepToWrite);
        EXPECT_EQ(value_error([&] { (void)nested(kDeep, shape).to_json(); }), kTooDeepToWrite);
    }

    // A table holding a deep cell builds, prints and compares; its JSON writers refuse it.
    const auto start = std::chrono::steady_clock::now();
    const Value deep = nested(kDeep, Shape::Alternating);
    const DataFrame df = DataFrame::from_value(Value(Value::Map{{"cell", Value::List{deep, 2}}, {"n", Value::List{1, 2}}}));
    ASSERT_EQ(df.num_rows(), 2u);
    EXPECT_TRUE(df.column("cell").at(0) == deep);
    std::ostringstream printed;
    printed << df;
    EXPECT_NE(printed.str().find("[{'k': [{'k':"), std::string::npos);
    for (const char* orient : {"records", "values", "split"}) {
        SCOPED_TRACE(orient);
        EXPECT_EQ(value_error([&] { (void)to_json(df, orient); }), kTooDeepToWrite);
        EXPECT_EQ(value_error([&] { (void)to_json_text(df, orient); }), kTooDeepToWrite);
    }
    // At the bound the writers agree with the cell's own conversion.
    const DataFrame shallow = DataFrame::from_value(Value(Value::Map{{"cell", Value::List{nested(kBound - 1, Shape::Lists)}}}));
    EXPECT_EQ(to_json(shallow, "values"), Json::array({Json::array({nested(kBound - 1, Shape::Lists).to_json()})}));
    EXPECT_EQ(Json::parse(to_json_text(shallow, "values")), to_json(shallow, "values"));
    EXPECT_LT(seconds_since(start), kSeconds);
}

TEST(DeepCells, TablesFromDeepUserValues) {
    const auto start = std::chrono::steady_clock::now();
    const Value deep = nested(kDeep, Shape::Lists);
    // Records, rows and a map of lists: every shape copies the deep cell in.
    const Value shapes[] = {
        Value(Value::List{Value::Map{{"a", deep}}, Value::Map{{"a", 1}}}),
        Value(Value::List{Value::List{deep, 1}, Value::List{2, 3}}),
        Value(Value::Map{{"a", Value::List{deep, 1}}}),
    };
    for (const auto& shape : shapes) {
        const DataFrame df = DataFrame::from_value(shape);
        ASSERT_EQ(df.num_rows(), 2u);
        EXPECT_TRUE(df.column_at(0).at(0) == deep);
    }
    // Grouping and counting hash deep cells: equal ones are one key.
    const Series cells = Series::from_values(std::vector<Value>{deep, nested(kDeep, Shape::Lists, Value(2)), deep});
    const Series counts = value_counts(cells);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.values().at(0).as_int(), 2);
    EXPECT_TRUE(counts.index().label(0) == deep);
    EXPECT_LT(seconds_since(start), kSeconds);
}

}  // namespace
}  // namespace halvane::frame
