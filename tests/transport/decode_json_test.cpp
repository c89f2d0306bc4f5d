// The fetchers' JSON decoding against the JSON library's own parser: the same value to the type of
// each number and the bits of each float, or the same error, on the fixture portal's series, on the
// series fuzz corpus and on texts where the two parsers could part ways.

#include "core/detail_json.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/util/textforms.hpp"
#include "support/pages_prices.hpp"
#include "support/sample_market.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using halvane::Json;
using halvane::ValueError;
namespace fetchers = halvane::core::fetchers;
namespace pages = halvane::testing::pages;

/// Equal values of equal types, floats bit for bit, members in the same order.
::testing::AssertionResult same(const Json& a, const Json& b, const std::string& at = "$") {
    if (a.type() != b.type())
        return ::testing::AssertionFailure() << at << ": " << a.type_name() << " " << a.dump() << " against "
                                             << b.type_name() << " " << b.dump();
    switch (a.type()) {
        case Json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            if (std::memcmp(&x, &y, sizeof x) != 0) return ::testing::AssertionFailure() << at << ": " << x << " against " << y;
            return ::testing::AssertionSuccess();
        }
        case Json::value_t::array:
            if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": " << a.size() << " items against " << b.size();
            for (std::size_t i = 0; i < a.size(); ++i)
                if (auto r = same(a[i], b[i], at + "[" + std::to_string(i) + "]"); !r) return r;
            return ::testing::AssertionSuccess();
        case Json::value_t::object: {
            if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": " << a.size() << " members against " << b.size();
            auto i = a.begin();
            auto j = b.begin();
            for (; i != a.end(); ++i, ++j) {
                if (i.key() != j.key()) return ::testing::AssertionFailure() << at << ": key " << i.key() << " against " << j.key();
                if (auto r = same(i.value(), j.value(), at + "." + i.key()); !r) return r;
            }
            return ::testing::AssertionSuccess();
        }
        default:
            if (a != b) return ::testing::AssertionFailure() << at << ": " << a.dump() << " against " << b.dump();
            return ::testing::AssertionSuccess();
    }
}

/// decode_json against Json::parse on one body: both fail with the same message or give the same value.
void expect_same_decoding(const std::string& body) {
    const std::string url = "http://127.0.0.1/series";
    std::string want_error;
    Json want;
    try {
        want = Json::parse(body);
    } catch (const Json::exception& e) {
        // The JSON library quotes the body; the message holds it escaped.
        want_error = halvane::util::escape_controls("Invalid JSON response from " + url + ": " + e.what());
    }
    try {
        const fetchers::JsonPtr got = fetchers::detail::decode_json(body, url);
        ASSERT_TRUE(want_error.empty()) << "decoded what the JSON library refuses: " << want_error;
        if (want.is_null()) {
            EXPECT_FALSE(got);
        } else {
            ASSERT_TRUE(got);
            EXPECT_TRUE(same(*got, want));
        }
    } catch (const ValueError& e) {
        EXPECT_EQ(e.what(), want_error);
    }
}

std::vector<std::string> fixture_series() {
    std::vector<std::string> out;
    const halvane::testing::SampleMarket market(4, 2, 2, 1'736'069'405);
    for (const auto& c : market.companies()) {
        out.push_back(pages::eod_series_json(c.history));
        out.push_back(pages::eod_series_json(c.history, true));
        out.push_back(pages::intraday_series_json(c.intraday));
    }
    return out;
}

TEST(DecodeJson, SameValueAsTheJsonLibraryOnTheFixtureSeries) {
    for (const auto& body : fixture_series()) expect_same_decoding(body);
}

TEST(DecodeJson, SameValueOrErrorWhereTheParsersCouldPartWays) {
    const char* texts[] = {
        // numbers: sign and size decide the kind
        "0", "-0", "[-0, 0, -0.0, 0.0]", "{\"v\": -0}", "[\"-0\", 1]", "-0e1", "18446744073709551615",
        "18446744073709551616", "9223372036854775807", "-9223372036854775808", "-9223372036854775809",
        "123456789012345678901234567890", "[1e-400, -1e-400, 1e400]", "[2.2250738585072011e-308, 4.9e-324]",
        "0.1000000000000000055511151231257827021181583404541015625", "[1E5, 1e+5, 1.5e-3, 100, 100.0]",
        // repeated keys: first place, last value, at every level
        R"({"a": 1, "b": 2, "a": 3})", R"({"data": [[1, 2, 3]], "data": null})",
        R"({"o": {"x": 1, "x": {"y": 1, "y": 2}}, "k1":0,"k2":0,"k3":0,"k4":0,"k5":0,"k6":0,"k7":0,"k8":0,"k9":0,"k10":0,"k11":0,"k12":0,"k13":0,"k14":0,"k15":0,"k16":0,"k1":1})",
        // texts
        R"(["\u00e9\ud83d\ude00", "\u0000", "a\/b", "\"\\"])", "\"\\ud800\"", "\"\\udc00\"", "\"\xff\"", "\"tab\there\"",
        "\xEF\xBB\xBF{\"bom\": 1}",
        // structure and white space
        "", " ", "null", " \t\r\n[1] \n", "[1,]", "[1] x", "{\"a\" 1}", "nul", "[1]\0", "\f1",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        expect_same_decoding(t);
    }
    expect_same_decoding(std::string("[1]\0", 4));
}

TEST(DecodeJson, BodiesNestedPastTheLimitAreRefusedBeforeAnyReaderWalksThem) {
    const std::string url = "http://127.0.0.1/series";
    const auto nested = [](std::size_t levels, const std::string& inner = "") {
        return std::string(levels, '[') + inner + std::string(levels, ']');
    };
    const std::string refused = "[json.exception.parse_error.101] parse error at byte 1025: nesting deeper than 1024 levels";
    // Right at the limit the value is the JSON library's; brackets inside texts are no nesting.
    expect_same_decoding(nested(1024));
    expect_same_decoding("[\"" + std::string(5000, '[') + "\\\"{\"]");
    expect_same_decoding("{\"data\": " + nested(1023, "1") + "}");

    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {nested(1025), refused},
        {nested(200'000), refused},
        {std::string(200'000, '['), refused},  // unclosed as well: the depth is reported first
        {"{\"data\": [" + std::string(200'000, '{') + "]}",
         "[json.exception.parse_error.101] parse error at byte 1033: nesting deeper than 1024 levels"},
        // A row whose time is a deep list: its error message would print the whole list.
        {"{\"data\": [[" + nested(200'000) + ", 2, 3]]}",
         "[json.exception.parse_error.101] parse error at byte 1033: nesting deeper than 1024 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        try {
            (void)fetchers::detail::decode_json(c.body, url);
            ADD_FAILURE() << "decoded a body nested past the limit";
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), "Invalid JSON response from " + url + ": " + c.error);
        }
        // The series readers' text forms take the same road and report it as their own.
        try {
            (void)halvane::core::parsers::parse_pricetrail_intraday_json(c.body);
            ADD_FAILURE() << "read a series nested past the limit";
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), "Invalid JSON series: " + c.error);
        }
    }
}

TEST(DecodeJson, SameValueOnTheSeriesFuzzCorpus) {
    const auto dir = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "corpus" / "price_series";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no series corpus in this tree";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        SCOPED_TRACE(entry.path().filename().string());
        expect_same_decoding(text.str());
        ++files;
    }
    EXPECT_GT(files, 0u);
}

// A decoded value is dismantled from its leaves up before it is freed; the value stays whole for as
// long as any holder keeps it, and a value nested past the decoder's limit (built by hand) is freed
// without running out of stack.
TEST(DecodeJson, SharedValuesStayWholeAndAreReleasedAtAnyDepth) {
    const std::string body = R"({"data": [[1, 2.5, "x"], [null, true, {"k": [[]]}]], "data2": {}})";
    auto first = fetchers::detail::decode_json(body, "http://127.0.0.1/series");
    const auto kept = first;
    first.reset();
    EXPECT_TRUE(same(*kept, Json::parse(body)));

    Json value = Json::parse(body);
    halvane::core::detail::dismantle(value);
    EXPECT_TRUE(value.is_object() && value.empty());
    Json scalar = 7;
    halvane::core::detail::dismantle(scalar);
    EXPECT_EQ(scalar, 7);

    Json deep = Json::array();
    for (int i = 0; i < 100'000; ++i) deep = Json::array({std::move(deep)});
    halvane::core::detail::dismantle(deep);
    EXPECT_TRUE(deep.is_array() && deep.empty());
}

}  // namespace
