/*
 * Checks the table type and its parts: how tables are built from cells, records, rows and JSON,
 * how columns and row labels are looked up and changed, and how the result sorts, copies and
 * prints. A table is columns in order plus an index, so many tests move columns into the index
 * with set_index and then look rows up by label or move them back. Labels may repeat in both
 * directions, and the tests fix what each operation does then. The error texts are compared in
 * full, because they list the labels that do exist.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/groupby.hpp"
#include "halvane/frame/sort.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

namespace halvane::frame {
namespace {

using ::testing::ElementsAre;

// Fields are appended in the order given, which the test on column order depends on.
Value::Map rec(std::initializer_list<std::pair<const char*, Value>> items) {
    Value::Map m;
    for (const auto& [k, v] : items) m.emplace_back(k, v);
    return m;
}

// Three rows with the default labels 0 to 2. "ABC" stands at rows 0 and 2 so that lookups meet a
// repeated label; CLOSE is a float column and VOLUME an integer one. Many tests below count on
// these exact values.
DataFrame sample() {
    return DataFrame::from_map({{"SYMBOL", {"ABC", "XYZ", "ABC"}}, {"CLOSE", {1.5, 2.5, 3.5}}, {"VOLUME", {10, 20, 30}}});
}

TEST(DataFrameShape, EmptyMeansNoRowsOrNoColumns) {
    struct Case {
        const char* what;
        DataFrame df;
        std::size_t rows, cols;
        bool empty;
    };
    // The index keeps the row count: with SYMBOL moved there and the other two columns dropped,
    // three rows remain although no column is left.
    DataFrame rows_no_cols = sample().set_index("SYMBOL");
    rows_no_cols.drop({"CLOSE", "VOLUME"});
    DataFrame cols_no_rows = DataFrame::from_map({{"A", {}}, {"B", {}}});
    const Case cases[] = {
        {"default", DataFrame(), 0, 0, true},
        {"rows but no columns", rows_no_cols, 3, 0, true},
        {"columns but no rows", cols_no_rows, 0, 2, true},
        {"rows and columns", sample(), 3, 3, false},
        {"empty list of records", DataFrame::from_records({}), 0, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.df.num_rows(), c.rows) << c.what;
        EXPECT_EQ(c.df.num_columns(), c.cols) << c.what;
        EXPECT_EQ(c.df.empty(), c.empty) << c.what;
    }
}

TEST(DataFrameBuild, RecordsTakeColumnsInOrderOfFirstAppearance) {
    // The second record lists C before A, but A was already seen in the first, so the order is A,
    // B, C. The third record has no A, which leaves 1, 2 and a gap.
    const auto df = DataFrame::from_records({rec({{"A", 1}, {"B", "x"}}), rec({{"C", true}, {"A", 2}}), rec({{"B", "z"}})});
    EXPECT_THAT(df.columns(), ElementsAre("A", "B", "C"));
    EXPECT_EQ(df.num_rows(), 3u);
    // A missing field is a missing cell; integers with a gap become floats.
    EXPECT_EQ(df.column("A").dtype(), Dtype::Float64);
    EXPECT_TRUE(std::isnan(df.column("A").float64_data()[2]));
    EXPECT_EQ(df.column("B").dtype(), Dtype::Text);
    EXPECT_TRUE(df.column("B").is_missing(1));
    EXPECT_EQ(df.column("C").dtype(), Dtype::Object);  // truth values with a gap
    EXPECT_TRUE(df.column("C").is_missing(0));
}

TEST(DataFrameBuild, ColumnTypesAreInferredFromCells) {
    struct Case {
        std::vector<Value> cells;
        Dtype dtype;
    };
    // The kind of gap matters: 1 with None becomes Float64, but 1 with NA stays an integer type,
    // NullableInt64. Timestamps with different zones do not share a Datetime column, and cells
    // that are all None give no hint of a type, so both end as Object.
    const Case cases[] = {
        {{1, 2, 3}, Dtype::Int64},
        {{1, 2.5}, Dtype::Float64},
        {{1, Value()}, Dtype::Float64},
        {{1, NA}, Dtype::NullableInt64},
        {{true, false}, Dtype::Bool},
        {{"a", Value()}, Dtype::Text},
        {{Timestamp{0, ""}, Value()}, Dtype::Datetime},
        {{Timestamp{0, "UTC"}, Timestamp{0, ""}}, Dtype::Object},
        {{"a", 1}, Dtype::Object},
        {{Value(), Value()}, Dtype::Object},
        {{Value::List{"ALLCAP"}, Value::List{}}, Dtype::Object},
    };
    for (const auto& c : cases) EXPECT_EQ(Column::from_values(c.cells).dtype(), c.dtype) << Value(Value::List(c.cells)).str();
}

// A braced list of one list cell is one row holding that list, whichever compiler reads the braces;
// a vector passed as it is gives its cells.
TEST(DataFrameBuild, BracesListTheCellsOnEveryCompiler) {
    const Value::List codes{Value("ALLCAP"), Value("HLM30")};
    struct Case {
        const char* what;
        Column built;
        std::vector<Value> cells;
    };
    const Case cases[] = {
        {"object of one list", Column::object({Value::List{Value("ALLCAP"), Value("HLM30")}}), {Value(codes)}},
        {"object of a named list", Column::object({codes}), {Value(codes)}},
        {"from_values of one list", Column::from_values({codes}), {Value(codes)}},
        {"series of one list", Series::from_values({codes}).values(), {Value(codes)}},
        {"index of one list", Index::from_values({codes}).level(0), {Value(codes)}},
        {"object of two lists", Column::object({codes, Value::List{}}), {Value(codes), Value(Value::List{})}},
        {"object of the vector itself", Column::object(codes), codes},
        {"from_values of the vector itself", Column::from_values(codes), codes},
        {"series of the vector itself", Series::from_values(Value::List(codes)).values(), codes},
        {"empty braces", Column::object({}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing the cells as a list shows a wrong row count too: taking the list apart would
        // give two text cells in place of one list cell.
        EXPECT_EQ(c.built.to_values(), c.cells);
    }
}

TEST(DataFrameBuild, RowsArePaddedButNeverCut) {
    // The second row is one cell short of S, and neither row reaches T, so S has a gap in row 1
    // and T is missing throughout.
    const auto df = DataFrame::from_rows({{1, "a"}, {2}}, {"N", "S", "T"});
    EXPECT_THAT(df.columns(), ElementsAre("N", "S", "T"));
    EXPECT_TRUE(df.column("S").at(1).is_none());
    EXPECT_TRUE(df.column("T").is_missing(0));
    // A fourth cell has no column to go to, and dropping it would lose data without notice, so the
    // call throws.
    EXPECT_THROW((void)DataFrame::from_rows({{1, 2, 3, 4}}, {"A", "B", "C"}), ValueError);
}

TEST(DataFrameBuild, JsonShapes) {
    struct Case {
        const char* json;
        std::size_t rows, cols;
    };
    // In order: a list of records, a list of rows, an empty list, a map of columns, a map of maps
    // and a map with a scalar. In the map of maps the inner keys become row labels, and r1 and r2
    // together make two rows. The scalar "const" is repeated to the length of the list beside it.
    const Case ok[] = {
        {R"([{"A":1,"B":2},{"B":3}])", 2, 2},
        {R"([[1,2],[3,4],[5,6]])", 3, 2},
        {R"([])", 0, 0},
        {R"({"A":[1,2,3],"B":["x","y","z"]})", 3, 2},
        {R"({"A":{"r1":1,"r2":2},"B":{"r2":5}})", 2, 2},
        {R"({"A":[1,2],"K":"const"})", 2, 2},
    };
    for (const auto& c : ok) {
        const auto df = DataFrame::from_json(Json::parse(c.json));
        EXPECT_EQ(df.num_rows(), c.rows) << c.json;
        EXPECT_EQ(df.num_columns(), c.cols) << c.json;
    }
    // With scalars alone nothing tells how many rows to make. Lists of different lengths are
    // refused as well, and a bare number is a TypeError, since it has no table shape at all.
    EXPECT_THROW((void)DataFrame::from_json(Json::parse(R"({"A":1,"B":2})")), ValueError);
    EXPECT_THROW((void)DataFrame::from_json(Json::parse(R"({"A":[1,2],"B":[1]})")), ValueError);
    EXPECT_THROW((void)DataFrame::from_json(Json::parse("5")), TypeError);
    try {
        (void)DataFrame::from_json(Json::parse(R"({"A":1})"));
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "If using all scalar values, you must pass an index");
    }
    const auto nested = DataFrame::from_json(Json::parse(R"({"A":{"r1":1,"r2":2},"B":{"r2":5}})"));
    EXPECT_EQ(nested.index().label(1), Value("r2"));
    // B has no r1, so its row 0 is missing and the 5 lands at r2.
    EXPECT_TRUE(nested.column("B").is_missing(0));
}

TEST(DataFrameColumns, DuplicateLabelsAreKeptAndSingleColumnStepsFail) {
    auto df = DataFrame::from_map({{"close", {1.0}}, {"Close", {2.0}}});
    df.rename([](const std::string& s) {
        std::string u = s;
        // std::toupper is undefined for negative arguments, and a plain char can be negative,
        // hence the cast to unsigned char first.
        for (auto& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return u;
    });
    EXPECT_THAT(df.columns(), ElementsAre("CLOSE", "CLOSE"));
    EXPECT_EQ(df.count("CLOSE"), 2u);
    // get accepts a repeated label and returns a table with both columns. The calls below need
    // exactly one column and throw ValueError for two, as opposed to KeyError for none.
    EXPECT_EQ(df.get("CLOSE").num_columns(), 2u);
    EXPECT_THROW((void)df["CLOSE"], ValueError);
    EXPECT_THROW((void)df.column("CLOSE"), ValueError);
    EXPECT_THROW(df.set("CLOSE", Value(1.0)), ValueError);
    EXPECT_THROW((void)df.set_index("CLOSE"), ValueError);
    EXPECT_THROW((void)df["OPEN"], KeyError);
    EXPECT_EQ(df.select({"CLOSE"}).num_columns(), 2u);
}

TEST(DataFrameColumns, AddOverwriteInsertDropRename) {
    auto df = sample();
    df.set("CLOSE", std::vector<double>{9, 8, 7});  // overwrite keeps position
    df.set("NEW", Value("k"));                       // broadcast, appended
    df.insert(0, "FIRST", Value(0));
    EXPECT_THAT(df.columns(), ElementsAre("FIRST", "SYMBOL", "CLOSE", "VOLUME", "NEW"));
    EXPECT_EQ(df.column("CLOSE").float64_data()[0], 9.0);
    EXPECT_EQ(df.column("NEW").at(2), Value("k"));
    try {
        df.insert(0, "SYMBOL", Value(1));
        FAIL();
    } catch (const ValueError& e) {
        // insert never overwrites, unlike set, which replaced CLOSE in place above.
        EXPECT_STREQ(e.what(), "cannot insert SYMBOL, already exists");
    }
    // Two cells do not fit the three rows, and a column is neither padded nor cut to fit.
    EXPECT_THROW(df.set("BAD", Column::float64({1, 2})), ValueError);
    df.drop({"FIRST", "NEW"});
    try {
        df.drop("NOPE");
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "['NOPE'] not found in axis. Available columns: ['SYMBOL', 'CLOSE', 'VOLUME']");
    }
    // "X" is not a column, and rename skips it without an error, whereas drop and select throw for
    // an unknown label.
    df.rename({{"CLOSE", "VOLUME"}, {"X", "Y"}});  // renaming onto an existing label never merges
    EXPECT_THAT(df.columns(), ElementsAre("SYMBOL", "VOLUME", "VOLUME"));
    try {
        (void)df.select({"SYMBOL", "A", "B"});
        FAIL();
    } catch (const KeyError& e) {
        // The message names both missing labels, not just the first.
        EXPECT_STREQ(e.what(), "['A', 'B'] not in index. Available columns: ['SYMBOL', 'VOLUME', 'VOLUME']");
    }
}

// A label that is not there names itself and what there is: the columns for a column, the row
// labels for a row (its first level's for a first-level lookup).
TEST(DataFrameLookups, KeyErrorsListWhatThereIs) {
    const DataFrame h = DataFrame::from_map({{"CLOSE", {1.5, 2.5, 3.5}}, {"VOLUME", {10, 20, 30}}, {"OPEN", {1.0, 2.0, 3.0}}});
    const DataFrame by_symbol = sample().set_index("SYMBOL");
    // With two levels, a single Value is looked up in the first level, so the message lists just
    // the symbols. A vector of labels is matched against whole labels, so there the message lists
    // pairs.
    const DataFrame two_levels = sample().set_index({"SYMBOL", "VOLUME"});
    const std::string columns = ". Available columns: ['CLOSE', 'VOLUME', 'OPEN']";
    struct Case {
        const char* what;
        // The call is stored and not run while the table is built, so that its exception is raised
        // inside the try below.
        std::function<void()> call;
        std::string message;
    };
    // Single lookups quote the bare label, as in 'Close', while calls that take several labels
    // show a list, as in ['Close']. "ABC" occurs twice in the index but is listed once.
    const Case cases[] = {
        {"operator[]", [&] { (void)h["Close"]; }, "'Close'" + columns},
        {"column", [&] { (void)h.column("Close"); }, "'Close'" + columns},
        {"float64", [&] { (void)h.float64("Close"); }, "'Close'" + columns},
        {"get", [&] { (void)h.get("Close"); }, "'Close'" + columns},
        {"sort_values", [&] { (void)sort_values(h, "Close"); }, "'Close'" + columns},
        {"groupby", [&] { (void)groupby(h, "Close"); }, "'Close'" + columns},
        {"select", [&] { (void)h.select({"CLOSE", "Close"}); }, "['Close'] not in index" + columns},
        {"drop", [&] { DataFrame d = h; d.drop("Close"); }, "['Close'] not found in axis" + columns},
        {"set_index", [&] { (void)h.set_index("Close"); }, "None of ['Close'] are in the columns" + columns},
        {"loc of a label", [&] { (void)by_symbol.loc(Value("abc")); }, "'abc'. Available labels: ['ABC', 'XYZ']"},
        {"loc of labels", [&] { (void)by_symbol.loc(std::vector<Value>{"ABC", "abc"}); },
         "['abc'] not in index. Available labels: ['ABC', 'XYZ']"},
        {"loc of a first level", [&] { (void)two_levels.loc(Value("abc")); }, "'abc'. Available labels: ['ABC', 'XYZ']"},
        {"loc of whole labels", [&] { (void)two_levels.loc(std::vector<Value>{Value("abc")}); },
         "['abc'] not in index. Available labels: [['ABC', 10], ['XYZ', 20], ['ABC', 30]]"},
        {"series loc", [&] { (void)by_symbol["CLOSE"].loc(Value("abc")); }, "'abc'. Available labels: ['ABC', 'XYZ']"},
        {"position index", [&] { (void)h.loc(Value(3)); }, "3. Available labels: [0, 1, 2]"},
        {"level name", [&] { (void)two_levels.index().level_number("SYM"); },
         "Level SYM not found. Available levels: ['SYMBOL', 'VOLUME']"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Runs only if the call returned. An exception of another type would pass the handler
            // and fail the test.
            ADD_FAILURE() << "no KeyError";
        } catch (const KeyError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The list stays short for a wide table, a long label or a long index.
TEST(DataFrameLookups, KeyErrorListsAreCut) {
    // Returns the text of the KeyError, or a marker that matches none of the expected messages
    // when nothing was thrown.
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const KeyError& e) {
            return std::string(e.what());
        }
        return std::string("no KeyError");
    };
    // 100 columns, C0 to C99. first40 collects the quoted names of the first 40, the most a
    // message lists.
    ColumnList wide;
    std::string first40;
    for (int i = 0; i < 100; ++i) {
        wide.emplace_back(fmt::format("C{}", i), Column::int64({1}));
        if (i < 40) {
            first40 += i ? ", 'C" : "'C";
            first40 += std::to_string(i);
            first40 += '\'';
        }
    }
    const DataFrame w = DataFrame::from_columns(std::move(wide));
    EXPECT_EQ(message([&] { (void)w["X"]; }), "'X'. Available columns: [" + first40 + ", ...] (100 in all)");
    // A caption of a page can be long: each listed label stops after 60 characters (é counts as one).
    const std::string caption = std::string(59, 'a') + "\xC3\xA9" + std::string(500, 'z');
    // The é is the 60th character but takes two bytes, so the listed label is 61 bytes long. A cut
    // that counted bytes would split the é and leave invalid UTF-8.
    const DataFrame long_label = DataFrame::from_columns({{caption, Column::int64({1})}});
    EXPECT_EQ(message([&] { (void)long_label["X"]; }), "'X'. Available columns: ['" + std::string(59, 'a') + "\xC3\xA9...']");

    // Row labels: distinct ones in order; the search reads the first 10,000 rows only.
    std::vector<std::string> symbols(20'000, "ABC");
    // Odd rows become "XYZ", so the 20,000 rows hold just two distinct labels before the last one
    // is replaced.
    for (std::size_t i = 1; i < symbols.size(); i += 2) symbols[i] = "XYZ";
    // "LATE" sits at row 19,999, past the part that is searched. It must not be listed, and the
    // closing "..." shows that there may be more labels.
    symbols.back() = "LATE";
    const DataFrame rows = DataFrame::from_columns({{"N", Column::int64(std::vector<std::int64_t>(symbols.size(), 1))}},
                                                   Index(Column::text(symbols), "SYMBOL"));
    EXPECT_EQ(message([&] { (void)rows.loc(Value("NOPE")); }), "'NOPE'. Available labels: ['ABC', 'XYZ', ...]");
    std::vector<std::int64_t> many(500);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::int64_t>(i);
    const DataFrame numbered = DataFrame::from_columns({{"N", Column::int64(many)}}, Index(Column::int64(many)));
    std::string first_numbers;
    for (int i = 0; i < 40; ++i) first_numbers += (i ? ", " : "") + std::to_string(i);
    // 500 distinct labels are cut after 40. Unlike the column list, this one gives no total, as
    // the rows are not read to the end.
    EXPECT_EQ(message([&] { (void)numbered.loc(Value(-1)); }), "-1. Available labels: [" + first_numbers + ", ...]");
}

TEST(DataFrameColumns, FirstColumnSetsTheLengthOfAnEmptyTable) {
    DataFrame df;
    // The empty table has no rows to match, so this first column sets the count to 3 where a
    // length check would otherwise refuse it.
    df.set("A", Column::int64({1, 2, 3}));
    EXPECT_EQ(df.num_rows(), 3u);
    DataFrame none;
    none.set("SECTOR_CODE", Value("0801"));  // scalar on the empty table: a column of no rows
    EXPECT_EQ(none.num_columns(), 1u);
    EXPECT_EQ(none.num_rows(), 0u);
}

TEST(DataFrameColumns, SeriesIsAlignedByLabel) {
    auto df = sample().set_index("SYMBOL").reset_index();
    auto keyed = DataFrame::from_map({{"K", {"a", "b", "c"}}, {"V", {1.0, 2.0, 3.0}}}).set_index("K");
    auto target = DataFrame::from_map({{"K", {"c", "a", "z"}}}).set_index("K");
    // Values are matched by the label in K, not by position: c takes 3.0 and a takes 1.0. z has no
    // partner in the source and becomes NaN.
    target.set("V", keyed["V"]);
    const auto v = target.float64("V");
    EXPECT_EQ(v[0], 3.0);
    EXPECT_EQ(v[1], 1.0);
    EXPECT_TRUE(std::isnan(v[2]));
    (void)df;
}

TEST(DataFrameColumns, Float64SpanIsTheStorageAndSeriesShareTheIndex) {
    auto df = sample();
    const auto span = df.float64("CLOSE");
    // Equal addresses show that float64 returns a view of the column's own storage, without a
    // copy.
    EXPECT_EQ(span.data(), df.column("CLOSE").float64_data().data());
    // VOLUME holds integers. A float view of it would need a converted copy, so the call throws
    // instead.
    EXPECT_THROW((void)df.float64("VOLUME"), TypeError);
    Buffer<double> values{0.1, 0.2, 0.3};
    // The address is taken before the move, because the buffer gives its storage up to the series
    // on the next line.
    const double* raw = values.data();
    Series s(df.index(), std::move(values), "RSI");
    EXPECT_EQ(s.float64_data().data(), raw);  // the storage moved in, not copied
    EXPECT_EQ(*s.name(), "RSI");
    const std::vector<double> plain{0.1, 0.2, 0.3};
    const Series copied(df.index(), plain, "RSI");
    EXPECT_NE(copied.float64_data().data(), plain.data());  // a std::vector is copied into the storage
    EXPECT_TRUE(copied.equals(s));
    EXPECT_THROW(Series(df.index(), std::vector<double>{1.0}, "X"), ValueError);
}

TEST(DataFrameIndex, SetAndResetMultiLevel) {
    const auto df = DataFrame::from_map({{"SYMBOL", {"A", "A", "B"}},
                                         {"TAB", {"t1", "t2", "t1"}},
                                         {"METRIC", {"m", "n", "m"}},
                                         {"VALUE", {1, 2, 3}}});
    // The three columns leave the table and become index levels in the order named, so VALUE is
    // the only column left.
    const auto idx = df.set_index({"SYMBOL", "TAB", "METRIC"});
    EXPECT_EQ(idx.index().nlevels(), 3u);
    EXPECT_THAT(idx.columns(), ElementsAre("VALUE"));
    EXPECT_EQ(*idx.index().names()[1], "TAB");
    // A label of a multi-level index is a list with one entry per level.
    EXPECT_EQ(idx.index().label(1), Value(Value::List{"A", "t2", "n"}));

    const auto back = idx.reset_index();
    EXPECT_THAT(back.columns(), ElementsAre("SYMBOL", "TAB", "METRIC", "VALUE"));
    EXPECT_TRUE(back.index().is_range());
    // The levels return as the leading columns, which is where they stood before, so the round
    // trip gives an equal table.
    EXPECT_TRUE(back.equals(df));

    // The true argument adds TAB as a further level behind SYMBOL, where the default would replace
    // the index.
    const auto appended = df.set_index("SYMBOL").set_index("TAB", true);
    EXPECT_EQ(appended.index().nlevels(), 2u);
    EXPECT_EQ(*appended.index().names()[0], "SYMBOL");
    const auto swapped = appended.swaplevel();
    EXPECT_EQ(*swapped.index().names()[0], "TAB");
    EXPECT_EQ(swapped.index().label(0), Value(Value::List{"t1", "A"}));
}

TEST(DataFrameIndex, ResetIndexNamesUnnamedLevels) {
    auto df = sample();
    // A single unnamed level becomes a column called "index". If that name is taken it becomes
    // "level_0", and with several unnamed levels each is named by its number.
    EXPECT_THAT(df.reset_index().columns(), ElementsAre("index", "SYMBOL", "CLOSE", "VOLUME"));
    df.set("index", Value(1));
    EXPECT_EQ(df.reset_index().columns()[0], "level_0");
    const auto multi = sample().set_index({"SYMBOL", "VOLUME"}).set_index_names({std::nullopt, std::nullopt});
    EXPECT_THAT(multi.reset_index().columns(), ElementsAre("level_0", "level_1", "CLOSE"));
    // Passing true discards the old index, so no column is added for it.
    EXPECT_THAT(sample().reset_index(true).columns(), ElementsAre("SYMBOL", "CLOSE", "VOLUME"));
    // The level is named CLOSE like an existing column, and bringing it back would make a
    // duplicate, so the call throws.
    EXPECT_THROW((void)sample().set_index("SYMBOL").set_index_names({"CLOSE"}).reset_index(), ValueError);
}

TEST(DataFrameIndex, RenamedIndexSharesItsLabels) {
    const Index idx = sample().set_index({"SYMBOL", "VOLUME"}).index();
    const Index renamed = idx.with_names({"S", std::nullopt});
    // The same addresses show that renaming shares the level columns between both indexes. The
    // names are kept apart, so idx still answers "SYMBOL" below.
    EXPECT_EQ(&renamed.level(0), &idx.level(0));
    EXPECT_EQ(&renamed.level(1), &idx.level(1));
    EXPECT_EQ(*renamed.names()[0], "S");
    EXPECT_FALSE(renamed.names()[1]);
    EXPECT_EQ(*idx.names()[0], "SYMBOL");
    // One name for two levels is refused; each level needs its entry, which may be empty.
    EXPECT_THROW((void)idx.with_names({"S"}), ValueError);
}

TEST(DataFrameRows, LocReturnsEveryRowOfALabel) {
    const auto df = sample().set_index("SYMBOL");
    const auto abc = df.loc(Value("ABC"));
    EXPECT_EQ(abc.num_rows(), 2u);
    EXPECT_EQ(abc.float64("CLOSE")[1], 3.5);
    EXPECT_THROW((void)df.loc(Value("abc")), KeyError);
    // Rows follow the order of the requested labels and each label brings all its rows: one for
    // XYZ, then two for ABC.
    const auto listed = df.loc(std::vector<Value>{"XYZ", "ABC"});
    EXPECT_EQ(listed.num_rows(), 3u);
    EXPECT_EQ(listed.index().label(0), Value("XYZ"));
    EXPECT_THROW((void)df.loc(std::vector<Value>{"NOPE"}), KeyError);
    // On two levels a first-level label gives its rows without that level.
    const auto two = sample().set_index({"SYMBOL", "VOLUME"});
    // The rows found are 0 and 2. SYMBOL is dropped from their index, which leaves VOLUME with the
    // labels 10 and 30.
    const auto sub = two.loc(Value("ABC"));
    EXPECT_EQ(sub.index().nlevels(), 1u);
    EXPECT_EQ(sub.index().label(1), Value(30));
}

TEST(DataFrameRows, MasksPositionsHeadTail) {
    const auto df = sample();
    const std::vector<std::uint8_t> mask{1, 0, 1};
    EXPECT_EQ(df.filter(mask).num_rows(), 2u);
    EXPECT_THROW((void)df.filter(std::vector<std::uint8_t>{1}), ValueError);
    const std::vector<std::size_t> pos{2, 0};
    // Rows come in the order of the positions and keep their old labels, so the first is labelled
    // 2.
    EXPECT_EQ(df.iloc(pos).index().label(0), Value(2));
    EXPECT_THROW((void)df.iloc(std::vector<std::size_t>{3}), IndexError);
    struct Case {
        std::ptrdiff_t n;
        std::size_t head_rows, tail_first;
    };
    // A negative count means all but that many: head(-1) leaves out the last row and keeps 2, and
    // tail(-1) leaves out the first and so starts at label 1. A count past the end gives the whole
    // table.
    for (const Case c : {Case{2, 2, 1}, Case{10, 3, 0}, Case{0, 0, 0}, Case{-1, 2, 1}}) {
        EXPECT_EQ(df.head(c.n).num_rows(), c.head_rows) << c.n;
        const auto t = df.tail(c.n);
        // tail(0) has no rows and so no first label to read; the tail_first of that case is not
        // used.
        if (t.num_rows()) {
            EXPECT_EQ(t.index().label(0), Value(static_cast<std::int64_t>(c.tail_first))) << c.n;
        }
    }
    const auto eq = DataFrame::from_map({{"X", {1.0, std::nan(""), 1.0}}}).where_equal("X", Value(std::nan("")));
    EXPECT_EQ(eq.num_rows(), 0u);  // NaN never equals
    EXPECT_EQ(sample().where_equal("SYMBOL", "ABC").num_rows(), 2u);
}

TEST(DataFrameRows, SortIndexPutsMissingLast) {
    // Turns a day number into nanoseconds since 1970, with 86'400'000'000'000 to the day.
    const auto day = [](int d) { return Value(Timestamp{static_cast<std::int64_t>(d) * 86'400'000'000'000, ""}); };
    struct Case {
        bool ascending;
        std::vector<std::int64_t> order;  // expected original positions
    };
    const auto df = DataFrame::from_map({{"T", {day(3), Value(), day(1), day(2), Value(), day(1)}},
                                         {"P", {0, 1, 2, 3, 4, 5}}})
                        .set_index("T");
    // P records where each row started. Day 1 occurs at positions 2 and 5, which stay in that
    // order in both directions, so the descending order is not the ascending one reversed. The
    // missing labels, 1 and 4, come last both times.
    for (const auto& c : {Case{true, {2, 5, 3, 0, 1, 4}}, Case{false, {0, 3, 2, 5, 1, 4}}}) {
        const auto sorted = df.sort_index(c.ascending);
        std::vector<std::int64_t> got(sorted.column("P").int64_data().begin(), sorted.column("P").int64_data().end());
        EXPECT_EQ(got, c.order) << c.ascending;
    }
    const auto multi = DataFrame::from_map({{"A", {"b", "a", "b", "a"}}, {"B", {2, 2, 1, 1}}, {"P", {0, 1, 2, 3}}})
                           .set_index({"A", "B"})
                           .sort_index();
    // Sorting goes by A and then by B: (a,1), (a,2), (b,1), (b,2) were at positions 3, 1, 2 and 0.
    EXPECT_THAT(std::vector<std::int64_t>(multi.column("P").int64_data().begin(), multi.column("P").int64_data().end()),
                ElementsAre(3, 1, 2, 0));
}

TEST(DataFrameIndex, DuplicatedKeepLastCountsMissingAsEqual) {
    const Value nat = Timestamp{};
    const auto idx = Index::from_values({Timestamp{1, ""}, nat, Timestamp{2, ""}, Timestamp{1, ""}, nat});
    // A 1 marks a row as a duplicate. Keep::Last spares the last of each group, so the first 1 ns
    // label and the first NaT are marked. Keep::None spares none of a repeated group, and the lone
    // 2 ns label stays 0 in each mode.
    EXPECT_THAT(idx.duplicated(Index::Keep::Last), ElementsAre(1, 1, 0, 0, 0));
    EXPECT_THAT(idx.duplicated(Index::Keep::First), ElementsAre(0, 0, 0, 1, 1));
    EXPECT_THAT(idx.duplicated(Index::Keep::None), ElementsAre(1, 1, 0, 1, 1));
    const auto texts = Index::from_values({"a", Value(), "a", std::nan("")});
    // None and NaN are different cells but count as the same missing label, so the None at
    // position 1 is marked as a repeat of the NaN at 3.
    EXPECT_THAT(texts.duplicated(Index::Keep::Last), ElementsAre(1, 1, 0, 0));
}

TEST(DataFrameIndex, IsinMaxMinAndDateTimeTest) {
    const auto idx = Index::from_values({3, 1, 2});
    // Numbers match by value across types, so 3.0 finds the integer 3. The flags follow the order
    // of the index: 3, 1, 2.
    EXPECT_THAT(idx.isin({1, 3.0}), ElementsAre(1, 1, 0));
    EXPECT_EQ(idx.max(), Value(3));
    EXPECT_EQ(idx.min(), Value(1));
    EXPECT_FALSE(idx.is_datetime());
    const auto dates = Index::from_values({Timestamp{5, ""}, Timestamp{}, Timestamp{2, ""}});
    EXPECT_TRUE(dates.is_datetime());
    // NaT takes no part in max or min, and an index without labels gives None.
    EXPECT_EQ(dates.max().as_timestamp().ns, 5);
    EXPECT_EQ(dates.min().as_timestamp().ns, 2);
    EXPECT_TRUE(Index::range(0).max().is_none());
}

TEST(DataFrameCopy, DeepCopyIsIndependent) {
    auto original = sample().set_index("SYMBOL");
    original.attrs()["source"] = "board";
    DataFrame copy = original.copy();
    // Writes straight into the column's storage, which would show in the original if the two
    // tables shared it.
    copy.column("CLOSE").float64_data()[0] = -1.0;
    copy.set("NEW", Value(1));
    copy.attrs()["source"] = "changed";
    copy.rename({{"VOLUME", "VOL"}});
    EXPECT_EQ(original.float64("CLOSE")[0], 1.5);
    EXPECT_THAT(original.columns(), ElementsAre("CLOSE", "VOLUME"));
    EXPECT_EQ(original.attrs()["source"], "board");
    // The attributes must be separate objects as well, or the change of "source" would reach the
    // original.
    EXPECT_NE(original.attrs_handle(), copy.attrs_handle());
    DataFrame assigned;
    // Assignment to an existing table is a different path from copy() and has to give the same
    // independence.
    assigned = original;
    assigned.column("CLOSE").float64_data()[1] = 0.0;
    EXPECT_EQ(original.float64("CLOSE")[1], 2.5);
}

TEST(DataFramePrint, AlignedWithIndexOnTheLeft) {
    const auto df = DataFrame::from_map({{"SYMBOL", {"ABC", "LONGER"}}, {"CLOSE", {1.5, 22.25}}, {"VOL", {Value(1), Value(NA)}}})
                        .set_index("SYMBOL");
    DataFrame typed = df;
    // Sets the column type explicitly, so the print shows the integer 1 beside <NA> whatever type
    // from_map inferred.
    typed.set("VOL", Column::nullable_int64({1, 0}, {1, 0}));
    std::ostringstream os;
    os << typed;
    // The index name has a line of its own under the headings. CLOSE shows two decimals because
    // 22.25 needs them, so 1.5 prints as 1.50. The last row ends without a newline.
    EXPECT_EQ(os.str(),
              "        CLOSE   VOL\n"
              "SYMBOL             \n"
              "ABC      1.50     1\n"
              "LONGER  22.25  <NA>");
    std::ostringstream empty;
    empty << DataFrame();
    EXPECT_EQ(empty.str(), "Empty DataFrame\nColumns: []\nIndex: []");
}

TEST(DataFramePrint, DateTimesShowATimeOnlyWhenOneIsNotMidnight) {
    constexpr std::int64_t day = 86'400'000'000'000;
    struct Case {
        std::vector<std::int64_t> ns;
        const char* want;
    };
    // One time past midnight makes the whole column show times, so the first row of the third case
    // reads 00:00:00. NaT does not count as such a time. Before 1970 the count is negative: -day
    // is still a midnight, while -1 is the last nanosecond of 1969-12-31.
    const Case cases[] = {
        {{0, day, kNaT}, "0  1970-01-01\n1  1970-01-02\n2         NaT\ndtype: datetime64[ns]"},
        {{-day, 0}, "0  1969-12-31\n1  1970-01-01\ndtype: datetime64[ns]"},
        {{0, day + 3'600'000'000'000}, "0  1970-01-01 00:00:00\n1  1970-01-02 01:00:00\ndtype: datetime64[ns]"},
        {{-1}, "0  1969-12-31 23:59:59.999999999\ndtype: datetime64[ns]"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        os << Series(Column::datetime(c.ns));
        EXPECT_EQ(os.str(), c.want);
    }
}

}  // namespace
}  // namespace halvane::frame
