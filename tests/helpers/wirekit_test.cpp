/*
 * Checks how tables become JSON values, JSON text, records that include the index, and the
 * envelope sent by an API, and how nested values are cleaned for JSON. A table that cannot be
 * converted is logged once and answered with an empty value or an error envelope; the throwing
 * form and the cleaning raise instead. The JSON text has to agree with the JSON value in every
 * layout tested. Log output is captured per scope, and the envelope tests replace the clock so
 * that the timestamp is known.
 */
#include "halvane/format/wirekit.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/format/tables.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/util/clock.hpp"

#include "support/capture_sink.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace halvane::format::wirekit {
namespace {

using frame::Column;
using frame::DataFrame;
using frame::Index;
using frame::Value;
using testing::ScopedCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// SYMBOL is moved into the index, so NAME and CLOSE are the only columns and a test can tell
// whether a layout writes the index.
DataFrame board() {
    return DataFrame::from_map({{"SYMBOL", {"ABC", "XYZ"}}, {"NAME", {"Abc Ltd", "Xyz Plc"}}, {"CLOSE", {1.5, 2.25}}})
        .set_index("SYMBOL");
}

// make_timestamp is given whole seconds here, so any fraction is added to its nanoseconds
// afterwards.
std::int64_t ns_of(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, std::int64_t frac_ns = 0) {
    return frame::make_timestamp(y, mo, d, h, mi, s).ns + frac_ns;
}

TEST(ToJson, EmptyTablesGiveNewEmptyValuesByOrient) {
    DataFrame rows_no_columns = board();
    rows_no_columns.drop({"NAME", "CLOSE"});
    // Three ways to be empty: nothing at all, a column without rows, and rows without columns.
    // Only "records" gives an array. "values" gives an object here although a filled table gives
    // an array, and an unknown layout gets the same object.
    for (const DataFrame& df : {DataFrame(), DataFrame::from_map({{"A", {}}}), rows_no_columns}) {
        EXPECT_EQ(to_json(df), Json::array());
        EXPECT_EQ(to_json(df, "records"), Json::array());
        EXPECT_EQ(to_json(df, "values"), Json::object());
        EXPECT_EQ(to_json(df, "index"), Json::object());
        EXPECT_EQ(to_json(df, "bogus"), Json::object());
    }
}

TEST(ToJson, RecordsLeaveTheIndexOut) {
    const Json j = to_json(board());
    EXPECT_EQ(j, Json::parse(R"([{"NAME":"Abc Ltd","CLOSE":1.5},{"NAME":"Xyz Plc","CLOSE":2.25}])"));
    // Walks the first record to check that its keys come in column order.
    EXPECT_THAT(std::vector<std::string>({j[0].begin().key(), std::next(j[0].begin()).key()}), ElementsAre("NAME", "CLOSE"));
}

TEST(ToJson, CellValues) {
    DataFrame df = DataFrame::from_map({{"F", {1.0 / 3.0, kNaN}}, {"T", {"a", Value()}}, {"B", {true, false}}, {"I", {1, 2}}});
    // Casting from float to Int64 turns the NaN into NA and lets 5.0 be written as the integer 5.
    // In the result below floats are cut to ten decimal places, so 1/3 becomes 0.3333333333, and
    // each kind of missing value becomes null.
    df.set("V", frame::astype(Column::float64({5.0, kNaN}), "Int64"));
    EXPECT_EQ(to_json(df), Json::parse(R"([{"F":0.3333333333,"T":"a","B":true,"I":1,"V":5},
                                           {"F":null,"T":null,"B":false,"I":2,"V":null}])"));
    // Beautified volumes travel as integers and nulls.
    const DataFrame beautified = tables::beautify_dataframe(DataFrame::from_map({{"volume", {"1000", "x"}}}));
    EXPECT_EQ(to_json(beautified), Json::parse(R"([{"VOLUME":1000},{"VOLUME":null}])"));
}

// Times with a zone are held in UTC and written as local time without an offset: 05:30:05 becomes
// 09:30:05 in Dubai, four hours ahead, and 20:00 becomes midnight of the next day. Fractions of a
// second are dropped, and a missing time becomes null.
TEST(ToJson, DateTimeColumnsAndIndexAsTexts) {
    DataFrame df = DataFrame::from_columns(
        {{"TIME", Column::datetime({ns_of(2025, 1, 5, 9, 30, 5, 250'000'000), frame::kNaT})},
         {"AWARE", Column::datetime({ns_of(2025, 1, 5, 5, 30, 5), ns_of(2025, 1, 5, 20, 0, 0)}, "Asia/Dubai")}},
        Index(Column::datetime({ns_of(2025, 1, 5), ns_of(2025, 1, 6, 16, 0, 0)}), std::string("DATE")));
    EXPECT_EQ(to_json(df), Json::parse(R"([{"TIME":"2025-01-05 09:30:05","AWARE":"2025-01-05 09:30:05"},
                                           {"TIME":null,"AWARE":"2025-01-06 00:00:00"}])"));
    // In this layout the index labels become object keys, so they need the same text form as the
    // cells.
    const Json by_index = to_json(df, "index");
    ASSERT_TRUE(by_index.is_object());
    EXPECT_TRUE(by_index.contains("2025-01-05 00:00:00"));
    EXPECT_TRUE(by_index.contains("2025-01-06 16:00:00"));
    EXPECT_EQ(by_index["2025-01-05 00:00:00"]["TIME"], "2025-01-05 09:30:05");
}

TEST(ToJson, OtherLayouts) {
    EXPECT_EQ(to_json(board(), "values"), Json::parse(R"([["Abc Ltd",1.5],["Xyz Plc",2.25]])"));
    EXPECT_EQ(to_json(board(), "index"),
              Json::parse(R"({"ABC":{"NAME":"Abc Ltd","CLOSE":1.5},"XYZ":{"NAME":"Xyz Plc","CLOSE":2.25}})"));
    // Unlike "records", the table layout writes the index into each row and names it as the
    // primary key in the schema.
    const Json table = to_json(board(), "table");
    EXPECT_EQ(table["schema"]["primaryKey"], Json::parse(R"(["SYMBOL"])"));
    EXPECT_EQ(table["data"][0], Json::parse(R"({"SYMBOL":"ABC","NAME":"Abc Ltd","CLOSE":1.5})"));
}

TEST(ToJson, ConversionFailuresAreLoggedAndGiveEmptyValues) {
    // Two columns with one label cannot both be members of a JSON object, so every layout that
    // builds objects by label has to fail on this table.
    const DataFrame twice = DataFrame::from_map({{"CLOSE", {1}}, {"CLOSE", {2}}});
    struct Case {
        const char* what;
        DataFrame df;
        const char* orient;
        Json expected;
    };
    const Case cases[] = {
        {"repeated labels as records", twice, "records", Json::array()},
        {"repeated labels by index", twice, "index", Json::object()},
        {"unknown layout", board(), "sideways", Json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case keeps the count at one error per conversion.
        ScopedCapture capture;
        EXPECT_EQ(to_json(c.df, c.orient), c.expected);
        const auto errors = capture.messages(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], StartsWith("Error converting DataFrame to JSON: "));
        // The prefix must be followed by some reason, but its wording is left open.
        EXPECT_GT(errors[0].size(), std::string("Error converting DataFrame to JSON: ").size());
    }
}

// The time column and the time index both have to become texts for this layout, and that must
// happen on a copy: the caller's column is still a datetime column afterwards.
TEST(ToJson, CallersTableIsUnchanged) {
    const DataFrame df = DataFrame::from_columns({{"TIME", Column::datetime({ns_of(2025, 1, 5, 9)})}},
                                                 Index(Column::datetime({ns_of(2025, 1, 5)}), std::string("DATE")));
    const DataFrame before = df.copy();
    (void)to_json(df, "index");
    EXPECT_TRUE(df.equals(before));
    EXPECT_TRUE(df.column("TIME").is_datetime());
}

TEST(ToJsonString, Layouts) {
    const DataFrame df = DataFrame::from_map({{"NAME", {"Ünal"}}, {"CLOSE", {1.5}}});
    // The default indent is two spaces, and letters outside ASCII are written as they are and not
    // as escapes. Without an indent the text is a single line that still has a space after each
    // colon and comma.
    EXPECT_EQ(to_json_string(df), "[\n  {\n    \"NAME\": \"Ünal\",\n    \"CLOSE\": 1.5\n  }\n]");
    EXPECT_EQ(to_json_string(df, "records", 4), "[\n    {\n        \"NAME\": \"Ünal\",\n        \"CLOSE\": 1.5\n    }\n]");
    EXPECT_EQ(to_json_string(df, "records", std::nullopt), R"([{"NAME": "Ünal", "CLOSE": 1.5}])");
    EXPECT_EQ(to_json_string(df, "values", std::nullopt), R"([["Ünal", 1.5]])");
    EXPECT_EQ(to_json_string(DataFrame()), "[]");
    EXPECT_EQ(to_json_string(DataFrame(), "index"), "{}");
}

TEST(ToJsonString, IsTheTextOfToJsonInEveryOrient) {
    // Written from the columns, the text reads back as to_json's value and, where the floats' dump is
    // already their shortest form, is the dump itself.
    DataFrame dated = DataFrame::from_columns(
        {{"CLOSE", Column::float64({1.5, kNaN, 1.0 / 3.0})},
         {"VOLUME", Column::nullable_int64({10, 0, 30}, {1, 0, 1})},
         {"AT", Column::datetime({ns_of(2025, 1, 5, 9, 30, 5, 250'000'000), frame::kNaT, ns_of(2025, 1, 6)}, "Asia/Dubai")},
         {"NOTE", Column::text({"a \"b\"", "", "Ünal"})}},
        Index(Column::datetime({ns_of(2025, 1, 5), ns_of(2025, 1, 6), ns_of(2025, 1, 7)}), "DATE"));
    // The table mixes a NaN, a masked integer, a missing time, quotes and an empty text, so each
    // layout meets the cases where a separate text writer could drift from to_json.
    for (const char* orient : {"records", "index", "columns", "values", "split", "table"}) {
        SCOPED_TRACE(orient);
        const Json value = to_json(dated, orient);
        EXPECT_EQ(to_json_string(dated, orient), value.dump(2));
        EXPECT_EQ(to_json_string(dated, orient, 0), value.dump(0));
        // A negative indent is treated as 0, which still breaks lines. The library's own dump(-3)
        // would give one compact line, so the value cannot simply be passed on.
        EXPECT_EQ(to_json_string(dated, orient, -3), value.dump(0));
        // The single-line form has spaces that a compact dump lacks, so it is compared after
        // parsing.
        EXPECT_EQ(Json::parse(to_json_string(dated, orient, std::nullopt)), value);
    }
    // In the second row the NaN, the integer masked out by the 0 in its mask and the missing time
    // become null, but the empty text stays "". The UTC time 09:30:05 is written as 13:30:05 in
    // Dubai.
    EXPECT_EQ(to_json_string(dated, "values", std::nullopt),
              R"([[1.5, 10, "2025-01-05 13:30:05", "a \"b\""], [null, null, null, ""], [0.3333333333, 30, "2025-01-06 04:00:00", "Ünal"]])");
}

TEST(ToJsonString, ConversionFailureLogsOnce) {
    ScopedCapture capture;
    EXPECT_EQ(to_json_string(DataFrame::from_map({{"A", {1}}, {"A", {2}}})), "[]");
    // Text and value conversion share one failure, which must not be logged by both.
    EXPECT_EQ(capture.messages(spdlog::level::err).size(), 1u);
}

class ApiEnvelope : public ::testing::Test {
protected:
    // The envelope's timestamp is in the local time of the machine, so the expected text is worked
    // out through localtime_r and the tests do not depend on the zone they run in.
    static std::string local_text(double seconds) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
        return buf;
    }
    // The quarter second makes the expected fraction exactly ".250000". This member must stay
    // ahead of scoped_, which is initialised from it.
    std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>(1'736'069'405.25);
    util::ScopedClock scoped_{clock_};
};

TEST_F(ApiEnvelope, SuccessCarriesRecordsCountTimestampAndMetadata) {
    DataFrame df = board();
    const Json plain = format_json_for_api(df);
    EXPECT_THAT(std::vector<std::string>({"status", "data", "count", "timestamp", "metadata"}),
                ElementsAre(plain.begin().key(), std::next(plain.begin(), 1).key(), std::next(plain.begin(), 2).key(),
                            std::next(plain.begin(), 3).key(), std::next(plain.begin(), 4).key()));
    EXPECT_EQ(plain["status"], "success");
    EXPECT_EQ(plain["data"], to_json(df));
    EXPECT_EQ(plain["count"], 2);
    EXPECT_EQ(plain["timestamp"], local_text(1'736'069'405) + ".250000");
    EXPECT_EQ(plain["metadata"], Json::object());

    // Attributes set on the table come out as the envelope's metadata; without them it is an empty
    // object, not a missing key.
    df.attrs()["source"] = "quote board";
    EXPECT_EQ(format_json_for_api(df)["metadata"], Json::parse(R"({"source":"quote board"})"));
}

TEST_F(ApiEnvelope, WholeSecondsHaveNoFraction) {
    // At a whole second the fraction is left out altogether and not written as ".000000", so
    // readers of the timestamp must accept both forms.
    clock_->set(1'736'069'405.0);
    EXPECT_EQ(format_json_for_api(board())["timestamp"], local_text(1'736'069'405));
}

// An empty table is not a failure. Its data and count equal those of the error envelope, so a
// client has to look at status to tell the two apart.
TEST_F(ApiEnvelope, EmptyTableIsASuccessWithNoData) {
    const Json j = format_json_for_api(DataFrame());
    EXPECT_EQ(j["status"], "success");
    EXPECT_EQ(j["data"], Json::array());
    EXPECT_EQ(j["count"], 0);
}

TEST_F(ApiEnvelope, ConversionFailureGivesTheErrorEnvelope) {
    ScopedCapture capture;
    const Json j = format_json_for_api(DataFrame::from_map({{"A", {1}}, {"A", {2}}}));
    EXPECT_EQ(j["status"], "error");
    EXPECT_THAT(j["message"].get<std::string>(), HasSubstr("unique"));
    EXPECT_EQ(j["data"], Json::array());
    EXPECT_EQ(j["count"], 0);
    EXPECT_EQ(j["timestamp"], local_text(1'736'069'405) + ".250000");
    // The error envelope has no metadata and gains a message after the status, but data and count
    // stay present, so a client can read them without checking for the keys.
    EXPECT_FALSE(j.contains("metadata"));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ElementsAre("status", "message", "data", "count", "timestamp"));
    // The exact match also shows that the conversion's own error line is not logged as well.
    EXPECT_THAT(capture.messages(spdlog::level::err),
                ElementsAre("Error formatting DataFrame for API: " + j["message"].get<std::string>()));
}

TEST(CleanJsonData, WalksMapsAndListsOnly) {
    // Becomes "2025-03-04T00:00:00": times in nested values take the ISO form with a "T", unlike
    // table cells, which use a space.
    const Value date(frame::Timestamp{frame::make_timestamp(2025, 3, 4).ns, {}});
    const Value in(Value::Map{
        {"nan", kNaN},
        {"list", Value::List{date, Value(), Value(frame::NA), Value(frame::Timestamp{})}},
        {"inf", std::numeric_limits<double>::infinity()},
        {"text", "x"},
        {"nested", Value::Map{{"when", Value(frame::Timestamp{ns_of(2025, 3, 4, 9, 30, 5, 250'000'000), {}})},
                              {"aware", Value(frame::Timestamp{ns_of(2025, 3, 4, 5, 30, 0), "Asia/Dubai"})}}},
    });
    const Value out = clean_json_data(in);
    const auto& m = out.as_map();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].first, "nan");
    EXPECT_TRUE(m[0].second.is_none());
    EXPECT_EQ(m[1].second.as_list()[0], Value("2025-03-04T00:00:00"));
    EXPECT_TRUE(m[1].second.as_list()[1].is_none());
    EXPECT_TRUE(m[1].second.as_list()[2].is_none());
    EXPECT_TRUE(m[1].second.as_list()[3].is_none());
    EXPECT_TRUE(std::isinf(m[2].second.as_float()));
    EXPECT_EQ(m[3].second, Value("x"));
    EXPECT_EQ(m[4].second.as_map()[0].second, Value("2025-03-04T09:30:05.250000"));
    EXPECT_EQ(m[4].second.as_map()[1].second, Value("2025-03-04T09:30:00+04:00"));
}

TEST(CleanJsonData, NestingToTheJsonBoundOnly) {
    // `levels` lists around a missing value, built without copies.
    const auto nested = [](std::size_t levels) {
        Value v(kNaN);
        for (std::size_t i = 0; i < levels; ++i) {
            Value::List l;
            l.push_back(std::move(v));
            // Moving the value into its new list keeps each level cheap; copying would repeat the
            // whole nest at every step.
            v = Value(std::move(l));
        }
        return v;
    };
    // The bound is inclusive: 1024 lists around the value still pass, and the walk below counts
    // that none was lost.
    const Value cleaned = clean_json_data(nested(1024));
    const Value* leaf = &cleaned;
    std::size_t levels = 0;
    for (; leaf->is_list(); ++levels) leaf = &leaf->as_list()[0];
    EXPECT_EQ(levels, 1024u);
    EXPECT_TRUE(leaf->is_none());
    // One level too many and 50,000 levels must give the same error, so the walk has to stop at
    // the bound and not follow the nest to its end.
    for (const std::size_t deep : {std::size_t{1025}, std::size_t{50'000}}) {
        try {
            (void)clean_json_data(nested(deep));
            ADD_FAILURE() << deep;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "cannot write as JSON a cell nested deeper than 1024 levels");
        }
    }
}

TEST(RecordsWithIndex, NamedLevelsLeadTheRecords) {
    const DataFrame df = DataFrame::from_columns(
        {{"CLOSE", Column::float64({10.5, 11.0})}},
        Index({Column::text({"ABC", "ABC"}), Column::datetime({ns_of(2025, 1, 5), ns_of(2025, 1, 6, 9, 30)})},
              {"Symbol", "TIME"}));
    // Index levels come before the columns and keep their names as given, so "Symbol" is not
    // raised to upper case. Time levels are written in the same form as time cells.
    EXPECT_EQ(records_with_index(df), Json::parse(R"([{"Symbol":"ABC","TIME":"2025-01-05 00:00:00","CLOSE":10.5},
                                                      {"Symbol":"ABC","TIME":"2025-01-06 09:30:00","CLOSE":11.0}])"));
}

TEST(RecordsWithIndex, UnnamedLevelsAndLevelsShadowedByColumnsAreLeftOut) {
    const DataFrame plain = DataFrame::from_map({{"A", {1, 2}}});
    EXPECT_EQ(records_with_index(plain), Json::parse(R"([{"A":1},{"A":2}])"));

    // Giving the default index a name is all it takes for its labels 0 and 1 to appear in the
    // records.
    DataFrame named = plain;
    named.set_row_index(Index::range(2, std::string("SYMBOL")));
    EXPECT_EQ(records_with_index(named), Json::parse(R"([{"SYMBOL":0,"A":1},{"SYMBOL":1,"A":2}])"));

    // The column and the index level share one name, and a record can hold it only once. The
    // column's value wins, so "idx" is not written.
    DataFrame shadowed = DataFrame::from_map({{"SYMBOL", {"col"}}}).copy();
    shadowed.set_row_index(Index(Column::text({"idx"}), std::string("SYMBOL")));
    EXPECT_EQ(records_with_index(shadowed), Json::parse(R"([{"SYMBOL":"col"}])"));
}

TEST(RecordsWithIndex, EmptyAndFailingTables) {
    EXPECT_EQ(records_with_index(DataFrame()), Json::array());
    ScopedCapture capture;
    EXPECT_EQ(records_with_index(DataFrame::from_map({{"A", {1}}, {"A", {2}}})), Json::array());
    EXPECT_THAT(capture.messages(spdlog::level::err), ElementsAre(StartsWith("Error converting DataFrame to JSON: ")));
}

TEST(RecordsWithIndex, TheThrowingFormRaisesNoValueErrorAndLogsNothing) {
    ScopedCapture capture;
    const DataFrame repeated = DataFrame::from_map({{"A", {1}}, {"A", {2}}});
    try {
        (void)records_with_index_or_throw(repeated);
        ADD_FAILURE() << "a repeated label converted";
    } catch (const std::invalid_argument&) {
        // The handlers tell the two apart because neither standard type derives from the other. A
        // repeated label is a fault in the table and not in the request, so it must arrive as a
        // runtime_error.
        ADD_FAILURE() << "thrown as a ValueError, which an endpoint's invalid-input branch would take";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).empty(), false);
    }
    // Reporting is left to the caller of the throwing form; a log line here would report the same
    // failure twice.
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(records_with_index_or_throw(DataFrame()), Json::array());
}

}  // namespace
}  // namespace halvane::format::wirekit
