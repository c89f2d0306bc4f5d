/*
 * Checks how tables are joined and written out: concat, then the JSON writer, then the CSV writer.
 * Most tests build small DataFrames, some with missing cells, repeated names or time zones, and
 * compare the whole output text, so key order, quoting and number spelling are all fixed. The CSV
 * file tests share a fixture that gives them a scratch directory and also check which entries
 * remain in it. A separate test holds the CSV float formatter to the shared float form over edge
 * values and random bit patterns.
 */
#include "frame/detail_format.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/util/textforms.hpp"
#include "halvane/frame/concat.hpp"
#include "halvane/frame/csv.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/frame/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace halvane::frame {
namespace {

using ::testing::ElementsAre;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a one-column table indexed by TIME from days counted since 1970-01-01, so day 3 is
// 1970-01-04.
DataFrame month(std::vector<std::int64_t> days, std::vector<double> close) {
    std::vector<std::int64_t> ns;
    // The factor is the number of nanoseconds in a day. kNaT is passed on unscaled, because it
    // marks a missing date and is not a day count.
    for (const auto d : days) ns.push_back(d == kNaT ? kNaT : d * 86'400'000'000'000);
    return DataFrame::from_columns({{"CLOSE", Column::float64(std::move(close))}}, Index(Column::datetime(std::move(ns)), "TIME"));
}

TEST(Concat, AlignsColumnsByLabelAndFillsMissing) {
    const auto a = DataFrame::from_map({{"A", {1, 2}}, {"B", {"x", "y"}}});
    const auto b = DataFrame::from_map({{"C", {true}}, {"A", {3}}});
    // Columns come out in the order first seen, so A and B of the first table precede C, though
    // the second table lists C first.
    const auto out = concat({&a, &b});
    EXPECT_THAT(out.columns(), ElementsAre("A", "B", "C"));
    EXPECT_EQ(out.num_rows(), 3u);
    EXPECT_EQ(out.column("A").dtype(), Dtype::Int64);
    EXPECT_EQ(out.column("B").dtype(), Dtype::Text);
    EXPECT_TRUE(out.column("B").is_missing(2));
    // C has no values for the first two rows, and a boolean column with gaps becomes an object
    // column.
    EXPECT_EQ(out.column("C").dtype(), Dtype::Object);
    EXPECT_TRUE(out.column("C").is_missing(0));
    // Each table keeps its own row labels, giving 0, 1, 0, so rows 0 and 2 share a label unless
    // ignore_index renumbers them.
    EXPECT_THAT(std::vector<Value>({out.index().label(0), out.index().label(2)}), ElementsAre(Value(0), Value(0)));
    EXPECT_TRUE(concat({&a, &b}, {.ignore_index = true}).index().is_range());
    const auto ints = concat(std::vector<DataFrame>{a, DataFrame::from_map({{"B", {"z"}}})});
    EXPECT_EQ(ints.column("A").dtype(), Dtype::Float64);  // a gap turns integers into floats
}

TEST(Concat, KeysMakeANewOuterLevel) {
    // Makes a table of 1.0 values labelled by metric name.
    const auto snap = [](std::vector<Value> metrics) {
        std::vector<Value> values(metrics.size(), Value(1.0));
        return DataFrame::from_map(ValueColumns{{"METRIC", metrics}, {"VALUE", values}}).set_index("METRIC");
    };
    const auto x = snap({"High", "Low"});
    const auto y = snap({"High"});
    const auto out = concat({&x, &y}, {.keys = {"HLM30", "BRVALLCAP"}, .keys_name = "INDEX"});
    EXPECT_EQ(out.index().nlevels(), 2u);
    EXPECT_EQ(*out.index().names()[0], "INDEX");
    EXPECT_EQ(*out.index().names()[1], "METRIC");
    // The rows are High and Low from x, then High from y, so row 2 carries the second key as its
    // outer label.
    EXPECT_EQ(out.index().label(2), Value(Value::List{"BRVALLCAP", "High"}));
    // The keys pair with the tables one to one, so one key for two tables is an error.
    EXPECT_THROW((void)concat({&x, &y}, {.keys = {"ONE"}}), ValueError);
}

TEST(Concat, DuplicateLabelsAndEmptyInputs) {
    auto dup = DataFrame::from_map({{"A", {1}}, {"B", {2}}});
    dup.set_columns({"A", "A"});
    EXPECT_EQ(concat({&dup, &dup}).num_rows(), 2u);  // same labels: joined by position
    const auto other = DataFrame::from_map({{"A", {3}}});
    // When the column names differ they must be aligned by name, and the two columns called A
    // leave no single match.
    EXPECT_THROW((void)concat({&dup, &other}), ValueError);
    // An empty list of tables is an error, while a list of empty tables gives an empty result.
    EXPECT_THROW((void)concat(std::vector<const DataFrame*>{}), ValueError);
    const DataFrame empty;
    EXPECT_TRUE(concat({&empty, &empty}).empty());
    EXPECT_EQ(concat({&empty, &other}).num_rows(), 1u);
}

TEST(Concat, MonthMergeKeepsLastAndSortsMissingLast) {
    // Concatenate month tables, keep the last row of each date (missing dates count as one), sort.
    const auto m1 = month({3, 1, kNaT}, {30, 10, -1});
    const auto m2 = month({2, 3, kNaT}, {20, 31, -2});
    const auto all = concat({&m1, &m2});
    std::vector<std::uint8_t> keep;
    // The flags mark every row but the last of each date, so they are inverted. Dates 3, 1, NaT,
    // 2, 3, NaT with closes 30, 10, -1, 20, 31, -2 leave 10, 20, 31, -2: the second table wins for
    // day 3 and for the missing date.
    for (const auto d : all.index().duplicated(Index::Keep::Last)) keep.push_back(!d);
    const auto merged = all.filter(keep).sort_index();
    const auto close = merged.float64("CLOSE");
    EXPECT_THAT(std::vector<double>(close.begin(), close.end()), ElementsAre(10, 20, 31, -2));
    EXPECT_TRUE(merged.index().level(0).is_missing(3));
    EXPECT_EQ(*merged.index().name(), "TIME");
}

TEST(JsonWriter, EveryOrient) {
    auto df = DataFrame::from_map({{"SYMBOL", {"ABC", "XYZ"}}, {"CLOSE", {1.0 / 3.0, kNaN}}, {"UP", {true, false}}})
                  .set_index("SYMBOL");
    // Added after the index is set, so it is the last column. The second value is masked out and
    // must be written as null, not 0.
    df.set("VOLUME", Column::nullable_int64({1000, 0}, {1, 0}));
    struct Case {
        const char* orient;
        const char* json;
    };
    // 1/3 shows the default of ten decimals. The SYMBOL labels serve as keys in index and columns,
    // as a list in split and as a field in table, and are dropped by records and values. In table,
    // the nullable integer also carries its extDtype.
    const Case cases[] = {
        {"records", R"([{"CLOSE":0.3333333333,"UP":true,"VOLUME":1000},{"CLOSE":null,"UP":false,"VOLUME":null}])"},
        {"index", R"({"ABC":{"CLOSE":0.3333333333,"UP":true,"VOLUME":1000},"XYZ":{"CLOSE":null,"UP":false,"VOLUME":null}})"},
        {"columns", R"({"CLOSE":{"ABC":0.3333333333,"XYZ":null},"UP":{"ABC":true,"XYZ":false},"VOLUME":{"ABC":1000,"XYZ":null}})"},
        {"values", R"([[0.3333333333,true,1000],[null,false,null]])"},
        {"split", R"({"columns":["CLOSE","UP","VOLUME"],"index":["ABC","XYZ"],"data":[[0.3333333333,true,1000],[null,false,null]]})"},
        {"table",
         R"({"schema":{"fields":[{"name":"SYMBOL","type":"string"},{"name":"CLOSE","type":"number"},{"name":"UP","type":"boolean"},)"
         R"({"name":"VOLUME","type":"integer","extDtype":"Int64"}],"primaryKey":["SYMBOL"]},)"
         R"("data":[{"SYMBOL":"ABC","CLOSE":0.3333333333,"UP":true,"VOLUME":1000},{"SYMBOL":"XYZ","CLOSE":null,"UP":false,"VOLUME":null}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(df, c.orient).dump(), c.json) << c.orient;
    try {
        (void)to_json(df, "bogus");
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Invalid value 'bogus' for option 'orient'");
    }
}

TEST(JsonWriter, DuplicatesAndDates) {
    auto dup = DataFrame::from_map({{"CLOSE", {1.0}}, {"C2", {2.0}}});
    dup.set_columns({"CLOSE", "CLOSE"});
    // These orients use column names as object keys, which a repeated name would make ambiguous.
    // values has no names and split puts them in an array, so both accept repeats.
    for (const char* orient : {"records", "index", "columns", "table"}) EXPECT_THROW((void)to_json(dup, orient), ValueError) << orient;
    EXPECT_NO_THROW((void)to_json(dup, "values"));
    EXPECT_NO_THROW((void)to_json(dup, "split"));
    try {
        (void)to_json(dup);
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "DataFrame columns must be unique for orient='records'.");
    }
    const auto repeated = DataFrame::from_map({{"K", {"a", "a"}}, {"V", {1, 2}}}).set_index("K");
    // Under the index orient the row labels are the object keys, so the repeated "a" is refused as
    // well.
    EXPECT_THROW((void)to_json(repeated, "index"), ValueError);

    // Adds 250 ms in nanoseconds, so that the fraction of a second is seen in both date formats.
    const std::int64_t t = make_timestamp(2025, 1, 5, 9, 30, 5).ns + 250'000'000;
    const auto mixed = DataFrame::from_map({{"M", {Value(Timestamp{t, ""}), Value("x"), Value(1e20), Value(1e-12)}}});
    // In an object column each cell is written by its own type. The tiny 1e-12 is kept rather than
    // rounded to 0 at ten decimals.
    EXPECT_EQ(to_json(mixed, "values", {.date_format = "iso"}).dump(), R"([["2025-01-05T09:30:05.250"],["x"],[1e+20],[1e-12]])");
    // Without a date format a timestamp is written as milliseconds since 1970. The first 16
    // characters cover just the first row.
    EXPECT_EQ(to_json(mixed, "values").dump().substr(0, 16), "[[1736069405250]");
    const auto dated = DataFrame::from_columns({{"V", Column::int64({1})}}, Index(Column::datetime({t}), "DATE"));
    // The table orient writes ISO dates without being asked to, and its index becomes the first
    // field and the primary key.
    EXPECT_EQ(to_json(dated, "table").dump(),
              R"({"schema":{"fields":[{"name":"DATE","type":"datetime"},{"name":"V","type":"integer"}],"primaryKey":["DATE"]},)"
              R"("data":[{"DATE":"2025-01-05T09:30:05.250","V":1}]})");
    EXPECT_EQ(json_float(5233000.0), 5233000.0);
    // The stray 4 stands at the eleventh decimal, so rounding to ten removes it.
    EXPECT_EQ(json_float(2.00000000004), 2.0);
}

TEST(CsvWriterFloats, SameTextAsTheSharedFloatForm) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 rng(11);
    // Both signs of zero, values on either side of the change to exponent form (1e-05 and 1e-4,
    // 1e15 and 1e16), the non-finite ones, and 5e-324, the smallest positive double.
    std::vector<double> values{0.0, -0.0, 1e-05, 1e-4, 0.1, 5.0, 5233000.0, 1e15, 1e16, 1.5e16, -2.5e-7,
                               123456789.125, kNaN, std::numeric_limits<double>::infinity(), 1e308, 5e-324};
    for (int i = 0; i < 2000; ++i) {
        double v;
        const std::uint64_t bits = rng();
        // Copies random bits into a double, which can give any magnitude, NaN or infinity
        // included. The second value of each round is a plain amount from 0.00 to 999.99.
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(static_cast<double>(rng() % 100000) / 100.0);
    }
    for (const double v : values) {
        // append_float adds to the end of the string, so each value needs a fresh one.
        std::string out;
        detail::append_float(out, v);
        EXPECT_EQ(out, util::format_float(v));
    }
}

class CsvWriter : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's directory.
    // Tests within one process reuse the name, which works because TearDown removes the directory
    // after each.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("halvane_csv_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    static std::string slurp(const std::filesystem::path& p) {
        // Binary mode leaves line endings as they were written, so the comparison is of exact
        // bytes.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(CsvWriter, DefaultsWithADateIndex) {
    const auto day = [](unsigned d) { return make_timestamp(2025, 3, d).ns; };
    auto df = DataFrame::from_columns({{"OPEN", Column::float64({5233000.0, kNaN})},
                                       {"NOTE", Column::text({"a,b", "say \"hi\""})},
                                       {"VOLUME", Column::nullable_int64({7, 0}, {1, 0})},
                                       {"SMALL", Column::float64({1e-05, 0.1})}},
                                      Index(Column::datetime({day(3), day(4)}), "TIME"));
    const auto path = dir / "abc.csv";
    {
        // The inner scope closes this stream and flushes the old text before to_csv replaces the
        // file.
        std::ofstream old(path);
        old << "old content that must go\n";
    }
    df.to_csv(path.string());
    // Missing cells are empty, text with a comma or quote is quoted with inner quotes doubled, and
    // an index holding just midnights is written as plain dates.
    EXPECT_EQ(slurp(path),
              "TIME,OPEN,NOTE,VOLUME,SMALL\n"
              "2025-03-03,5233000.0,\"a,b\",7,1e-05\n"
              "2025-03-04,,\"say \"\"hi\"\"\",,0.1\n");
    // The CSV must be the sole entry, so no helper file may stay beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(CsvWriter, TimesUnnamedIndexAndObjects) {
    const std::int64_t t = make_timestamp(2025, 3, 3, 9, 30).ns;
    const auto df = DataFrame::from_columns({{"T", Column::datetime({t, kNaT})},
                                             {"L", Column::object({Value::List{"ALLCAP"}, Value()})},
                                             {"B", Column::boolean({1, 0})}});
    // An unnamed index still gets a column, with an empty header cell. A missing time and None are
    // both written as empty cells.
    EXPECT_EQ(to_csv_text(df), ",T,L,B\n0,2025-03-03 09:30:00,['ALLCAP'],True\n1,,,False\n");
    const auto frac = DataFrame::from_columns({{"T", Column::datetime({t + 250'000'000})}});
    EXPECT_EQ(to_csv_text(frac, {.index = false}), "T\n2025-03-03 09:30:00.250\n");
    const auto lone = DataFrame::from_columns({{"A", Column::float64({kNaN, 1.0})}});
    // In a single-column table a missing cell is written as a pair of quotes, since an empty line
    // could be taken for no row at all.
    EXPECT_EQ(to_csv_text(lone, {.index = false}), "A\n\"\"\n1.0\n");
    // tz_localize keeps the wall time of 09:30 and attaches the zone, so the text gains +05:00
    // without a change of hour.
    const auto aware = DataFrame::from_columns({{"T", tz_localize(Column::datetime({t}), std::string("Asia/Tashkent"))}});
    EXPECT_EQ(to_csv_text(aware, {.index = false}), "T\n2025-03-03 09:30:00+05:00\n");
}

TEST(CsvText, DateTimeFractionsAndOffsets) {
    const auto at = [](unsigned d, int h, int m, int s, std::int64_t sub = 0) { return make_timestamp(2024, 3, d, h, m, s).ns + sub; };
    // Takes UTC instants and converts them, so unlike tz_localize the wall time moves.
    const auto aware = [](std::vector<std::int64_t> utc, const char* zone) {
        return tz_convert(Column::datetime(std::move(utc), "UTC"), std::string(zone));
    };
    struct Case {
        Column values;
        const char* text;  // the rows, without the header
    };
    // In the first case 500 ms needs three digits, so the whole second beside it gets .000; 7 ns
    // forces nine digits on both rows. Aware values use no digits, six or nine, each by its own
    // need. In the last New York case 00:12:43 UTC becomes 19:16:41, which is 4:56:02 earlier,
    // while the printed offset stops at the minutes.
    const Case cases[] = {
        // Naive: the finest fraction any value needs, on every row.
        {Column::datetime({at(9, 23, 59, 59, 500'000'000), at(10, 2, 30, 0), kNaT}),
         "2024-03-09 23:59:59.500\n2024-03-10 02:30:00.000\n\"\"\n"},
        {Column::datetime({at(9, 9, 30, 0, 250'000), at(9, 9, 31, 0, 1'000'000)}),
         "2024-03-09 09:30:00.000250\n2024-03-09 09:31:00.001000\n"},
        {Column::datetime({at(9, 9, 30, 0, 7), at(9, 9, 31, 0)}), "2024-03-09 09:30:00.000000007\n2024-03-09 09:31:00.000000000\n"},
        {Column::datetime({at(9, 0, 0, 0), at(10, 0, 0, 0)}), "2024-03-09\n2024-03-10\n"},
        // Aware: each value on its own.
        {aware({at(10, 2, 30, 0), make_timestamp(2024, 1, 1).ns + 250'000'000}, "America/New_York"),
         "2024-03-09 21:30:00-05:00\n2023-12-31 19:00:00.250000-05:00\n"},
        {aware({at(10, 0, 0, 0)}, "Asia/Dubai"), "2024-03-10 04:00:00+04:00\n"},
        // Wall times past int64 at the edges of the range.
        {aware({std::numeric_limits<std::int64_t>::max()}, "Asia/Dubai"), "2262-04-12 03:47:16.854775807+04:00\n"},
        {aware({std::numeric_limits<std::int64_t>::min() + 1}, "America/New_York"), "1677-09-20 19:16:41.145224193-04:56\n"},
        // A bare carriage return is quoted like a line feed.
        {Column::text({"a\rb", "c"}), "\"a\rb\"\nc\n"},
    };
    for (const auto& c : cases) {
        const auto df = DataFrame::from_columns({{"T", c.values}});
        EXPECT_EQ(to_csv_text(df, {.index = false}), std::string("T\n") + c.text);
    }
    // An aware index writes each value on its own too.
    const auto df = DataFrame::from_columns({{"P", Column::int64({1, 2})}},
                                            Index(aware({at(10, 2, 30, 0), at(10, 2, 30, 1, 5'000)}, "America/New_York"), "TIME"));
    // 5'000 ns is 5 microseconds, so the second label has six digits and the first has none.
    EXPECT_EQ(to_csv_text(df), "TIME,P\n2024-03-09 21:30:00-05:00,1\n2024-03-09 21:30:01.000005-05:00,2\n");
}

TEST_F(CsvWriter, UnwritablePathThrowsAndLeavesNothing) {
    const auto df = DataFrame::from_map({{"A", {1}}});
    // The parent directory does not exist, and to_csv must report that rather than create it.
    EXPECT_THROW(df.to_csv((dir / "missing" / "x.csv").string()), std::system_error);
    // A directory already holds the target name, so the file cannot take its place. It is also the
    // one entry counted below, which shows that neither failed write left anything behind.
    std::filesystem::create_directories(dir / "taken");
    EXPECT_THROW(df.to_csv((dir / "taken").string()), std::system_error);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace halvane::frame
