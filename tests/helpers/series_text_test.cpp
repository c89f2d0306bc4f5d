// The series readers' text forms against their forms over the decoded value: the same tables (types,
// values, index, order) or the same errors, on the fixture portal's series and on every row shape the
// text path reads itself or hands over.

#include "halvane/core/errors.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/convert.hpp"
#include "support/pages_prices.hpp"
#include "support/sample_market.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace halvane::core::parsers {
namespace {

namespace pages = halvane::testing::pages;

// Reduces a call to one comparable string: "table", "none" for an empty optional, or the error
// kind with its message. Because the message is part of the string, two readers agree only if they
// fail with the same words.
template <class Read>
std::string outcome(const Read& read) {
    try {
        const std::optional<frame::DataFrame> df = read();
        return df ? "table" : "none";
    } catch (const ValueError& e) {
        return std::string("ValueError: ") + e.what();
    } catch (const TypeError& e) {
        return std::string("TypeError: ") + e.what();
    }
}

/// Both readers of one kind over a text: the text form and the form over Json::parse of it.
template <class Reader>
void expect_same_tables(const std::string& text, const Reader& reader) {
    // This parse runs outside outcome, so a text that is not JSON would throw here before any
    // comparison. Such texts have their own test at the end.
    const Json value = Json::parse(text);
    const std::string want = outcome([&] { return reader(value); });
    // The outcomes must match before the optionals are dereferenced below. ASSERT only leaves this
    // helper, so the caller goes on to its next reader.
    ASSERT_EQ(outcome([&] { return reader(text); }), want);
    if (want != "table") return;
    // outcome drops the table it gets, so both readers run once more to have the tables to
    // compare.
    const auto from_text = reader(text);
    const auto from_value = reader(value);
    EXPECT_TRUE(from_text->equals(*from_value));
    EXPECT_EQ(from_text->columns(), from_value->columns());
    for (std::size_t c = 0; c < from_value->num_columns(); ++c)
        EXPECT_EQ(from_text->column_at(c).dtype_name(), from_value->column_at(c).dtype_name()) << from_value->columns()[c];
    EXPECT_TRUE(from_text->index().equals(from_value->index()));
}

// Gives one text to both readers, whichever kind it was written for, since only agreement between
// the two forms counts. The trace is cut at 120 characters because a fixture series can be long.
void expect_both_kinds(const std::string& text) {
    SCOPED_TRACE(text.substr(0, 120));
    // The generic lambda is instantiated once for std::string and once for Json, and the argument
    // type picks the overload.
    expect_same_tables(text, [](const auto& in) { return parse_pricetrail_intraday_json(in); });
    expect_same_tables(text, [](const auto& in) { return parse_pricetrail_eod_json(in); });
}

// The exchange timezone is set outside the fixture object, so TearDown puts the default back and
// later tests do not run under Asia/Dubai.
class SeriesText : public ::testing::Test {
protected:
    void SetUp() override { endpoints::constants::set_exchange_timezone("Asia/Dubai"); }
    void TearDown() override { endpoints::constants::set_exchange_timezone(endpoints::constants::DEFAULT_EXCHANGE_TIMEZONE); }
};

TEST_F(SeriesText, SameTablesAsTheDecodedValueOnTheFixtureSeries) {
    const halvane::testing::SampleMarket market(9, 3, 2, 1'736'069'405);
    for (const auto& c : market.companies()) {
        expect_both_kinds(pages::eod_series_json(c.history));
        expect_both_kinds(pages::eod_series_json(c.history, true));
        expect_both_kinds(pages::intraday_series_json(c.intraday));
    }
}

TEST_F(SeriesText, SameTablesOrErrorsForEveryRowShape) {
    // Only agreement is checked, so no expected tables are listed. The edges include a repeated
    // "data" key, where the text form must settle on the same array as the decoded value, integers
    // at 2^63-1 and 2^64-1, a 30-digit integer that fits neither, a byte order mark and -0.
    const char* texts[] = {
        // read from the text itself
        R"({"data":[[1736073000,101.5,300],[1736072700,101.25,200],[1736072400,101,100]]})",
        R"({"data":[[1736072400,101,100],[1736072400,102,100],[1736072300,103,100]]})",  // ties keep their order
        R"({"data":[[86400,10.5,100],[0,9.5,50,9.0],[172800.5,null,null,null,"extra"]]})",
        R"({"data":[[1700000000000,1,1,1],[1700086400,1,1,1]]})",
        R"({"data":[[1,true,false],[2,1.5,18446744073709551615],[3,-0,9223372036854775807]]})",
        R"({"data":[[1,2,3]],"data":[[5,6,7],[4,5,6]]})",
        R"({"status":1,"message":"","data":[[1e9,1e-3,1e3]]})",
        // handed to the decoded value's reading
        R"({"data":[[1736073000,101.5,300],[1736072700.5,"101.25",200]]})",
        R"({"data":[["1736073000",1,2]]})", R"({"data":[[null,2,3]]})", R"({"data":[[true,2,3]]})",
        R"({"data":[[1,2,3],[4,5]]})", R"({"data":[[1,2,3],"x"]})", R"({"data":[[1,[2],3]]})",
        R"({"data":[[1e300,2,3]]})", R"({"data":[[1000000000000,1,1,1]]})", R"({"data":[]})", R"({"data":null})",
        R"({"data":{"TIMESTAMP":[20,10],"PRICE":[2.0,"1.5"],"X":["b","a"]}})",
        R"({"data":{"DATE":["2025-01-06","2025-01-03"],"CLOSE":[2.5,1.5]}})", R"({"status":0})", "null", "42",
        R"([[1,2,3]])", R"({"data":[[1,2,123456789012345678901234567890]]})", "\xEF\xBB\xBF{\"data\":[[1,2,3]]}",
        R"({"data":[[1,2,-0],[2,3,0]]})",
    };
    for (const char* t : texts) expect_both_kinds(t);
}

TEST_F(SeriesText, ValueColumnsAreTheTableFacilitysNumericReading) {
    // Each value position read in place equals to_numeric over an object column of the cells.
    const char* texts[] = {
        R"({"data":[[3,1,10],[2,2.5,20],[1,null,30]]})",
        R"({"data":[[3,true,18446744073709551615],[2,false,-7],[1,0,9223372036854775807]]})",
        R"({"data":[[3,1,1.0],[2,2,2],[1,3,-0]]})",
        R"({"data":[[3,"1.5",1],[2,2,"x"],[1,3,null]]})",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const Json value = Json::parse(t);
        const auto df = parse_pricetrail_intraday_json(value);
        ASSERT_TRUE(df);
        for (const std::size_t position : {1u, 2u}) {
            std::vector<frame::Value> cells;
            // The rows are written with times 3, 2, 1 and the table runs in ascending time, so the
            // cells are gathered from the last row back. For the first text, position 1 gives
            // null, 2.5, 1.
            for (std::size_t r = value["data"].size(); r-- > 0;) cells.push_back(frame::Value::from_json(value["data"][r][position]));
            frame::Column want = frame::to_numeric(frame::Column::object(std::move(cells)), frame::Errors::Coerce);
            // Whole prices such as 3, 2, 1 in the third text must still give a float64 PRICE
            // column, while VOLUME keeps whatever type the numeric reading chose.
            if (position == 1) want = frame::astype(want, "float64");
            EXPECT_TRUE(df->column(position == 1 ? "PRICE" : "VOLUME").equals(want)) << position;
        }
    }
}

TEST_F(SeriesText, TextThatIsNotJsonIsAValueError) {
    // The last text has a good row before its stray comma, so a reader that takes rows as it goes
    // must still reject the whole document.
    for (const char* text : {"", "{", R"({"data":[[1,2,3],]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)parse_pricetrail_intraday_json(std::string(text)), ValueError);
        EXPECT_THROW((void)parse_pricetrail_eod_json(std::string(text)), ValueError);
    }
}

}  // namespace
}  // namespace halvane::core::parsers
