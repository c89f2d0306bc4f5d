/*
 * Checks symbol cleaning, period windows, rounding and the list of index codes read from the
 * portal's overview page. The code list tests answer requests from a fixture server and run on a
 * manual clock, so the test itself decides when a cached page expires. The page cache, the request
 * throttle and the replaceable source of the list outlive a single test. The fixture therefore
 * clears the first two before each test and restores the source afterwards.
 */
#include "halvane/core/utils.hpp"

#include "halvane/core/cache.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/textforms.hpp"
#include "support/fixture_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvane::core::utils {
namespace {

using ::testing::ElementsAre;

TEST(ValidateSymbol, AcceptedForms) {
    // Surrounding white space is removed, the no-break space U+00A0 included, and letters are
    // raised to upper case. Twelve characters is the longest form accepted; the thirteen-letter
    // symbol in the next test fails.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "ABC"},   {"  luck \t", "LUCK"}, {"BRV100", "BRV100"},   {"a-b.c", "A-B.C"},
        {"1ABC", "1ABC"}, {"ABCDEFGHIJKL", "ABCDEFGHIJKL"}, {"\u00a0hbl\u00a0", "HBL"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(validate_symbol(in), out);
    }
}

TEST(ValidateSymbol, RejectedFormsNameTheSymbol) {
    for (const char* bad : {"", "   ", ".", "..", "-ABC", ".ABC", "AB/C", "AB C", "ABC%2F", "ABCDEFGHIJKLM", "ÄBC",
                            "AB?x=1", "AB\nC"}) {
        SCOPED_TRACE(bad);
        try {
            validate_symbol(bad);
            // Reached only if nothing was thrown. ADD_FAILURE records the failure without
            // throwing, so the handler below does not swallow it.
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            // The message quotes the input as it was given, untrimmed, but with control characters
            // escaped, so "AB\nC" does not break the message over two lines.
            EXPECT_EQ(std::string(e.what()), "Invalid symbol: " + halvane::util::escape_controls(bad));
        }
    }
}

TEST(NormalizeSymbol, RemovesOneTrailingTag) {
    // One tag is cut and the rest is not looked at again, so ABCXDXD keeps its first XD. Nothing
    // requires a remainder: "XD" alone gives an empty string, which validate_symbol would reject.
    const std::pair<const char*, const char*> cases[] = {
        {"ABCXD", "ABC"}, {"ABCXR", "ABC"}, {"ABCNC", "ABC"}, {"ABCDC", "ABCDC"},
        {"ABCXDXD", "ABCXD"}, {"ABC", "ABC"}, {"XD", ""}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalize_symbol(in), out);
    }
}

TEST(FormatPeriod, WindowsEndNowAndSpanWholeDays) {
    // The quarter second is exact in binary, so the end can be compared to the nanosecond.
    auto clock = std::make_shared<util::ManualClock>(1'736'069'405.25);
    util::ScopedClock scoped(clock);
    // Months and years have fixed lengths of 30 and 365 days, so 5y is 5 * 365 = 1825 days with no
    // leap days added.
    const std::pair<const char*, int> cases[] = {{"1d", 1},    {"5d", 5},   {"1mo", 30}, {"3mo", 90},
                                                 {"6mo", 180}, {"1y", 365}, {"2y", 730}, {"5y", 1825}};
    for (const auto& [period, days] : cases) {
        SCOPED_TRACE(period);
        const auto [start, end] = format_period(period);
        EXPECT_TRUE(start.zone.empty());
        EXPECT_TRUE(end.zone.empty());
        EXPECT_EQ(end.ns, 1'736'069'405'250'000'000);
        EXPECT_EQ(end - start, frame::days(days));
    }
}

TEST(FormatPeriod, UnknownPeriodIsValueError) {
    // Periods match exactly: a capital letter or a leading space is enough to fail.
    for (const char* bad : {"", "7d", "1Y", "max", " 1y"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(format_period(bad), ValueError);
    }
}

class BenchglanceCodes : public testing::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        // A page cached by an earlier test would be served without a request and upset the request
        // counts checked below.
        cache::cache_clear();
        fetchers::detail::_reset_throttle();
    }
    void TearDown() override {
        // The source is a global setting, so a function left in place would answer in later tests.
        reset_benchglance_codes_source();
        PortalTest::TearDown();
    }
    std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();
    // Members are initialised in the order they are declared, so clock_ has to stand before this
    // line.
    util::ScopedClock scoped_{clock_};
};

// cells counts the first cell too, which is why the loop starts at 1. The default of six makes a
// row the reader accepts; five makes one it skips.
std::string overview_row(const std::string& first_cell, int cells = 6) {
    std::string row = "<tr><td>" + first_cell + "</td>";
    for (int i = 1; i < cells; ++i) row += "<td data-order=\"1\">1</td>";
    return row + "</tr>";
}

TEST_F(BenchglanceCodes, LiveCodesAreTheOverviewRowsInPageOrder) {
    // Three entries survive. Dropped are the header row, the row of five cells, those with no bold
    // text or only blanks in it, the second BRV100 and the table without the class tbl. "wide tbl"
    // counts, so the class is matched as one word of a list. Spaces and inner tags vanish from
    // "HLM 30", while brv30 keeps its lower case.
    const std::string page = "<table class=\"tbl\"><thead>" + overview_row("<b>HEAD</b>") + "</thead><tbody>" +
                             overview_row("<a><b>BRV100</b></a>") + overview_row("<b>FIVE</b>", 5) +
                             overview_row("no bold") + overview_row("<b> </b>") + overview_row("<b> HLM <i>30</i> </b>") +
                             overview_row("<b>BRV100</b>") + "</tbody></table>" + "<table><tbody>" +
                             overview_row("<b>PLAIN</b>") + "</tbody></table>" + "<table class=\"wide tbl\"><tbody>" +
                             overview_row("<b>brv30</b>") + "</tbody></table>";
    server().route("GET", "/indices", testing::Reply::html(page));
    const IndexCodes expected = {{"BRV100", "BRV100"}, {"HLM30", "HLM30"}, {"brv30", "brv30"}};
    EXPECT_EQ(get_orlith_benchglance_codes(), expected);
    EXPECT_EQ(get_orlith_benchglance_codes(), expected);
    EXPECT_EQ(server().requests_to("/indices").size(), 1u);  // the page stays cached for 300 s
    clock_->advance(301);
    EXPECT_EQ(get_orlith_benchglance_codes(), expected);
    EXPECT_EQ(server().requests_to("/indices").size(), 2u);
}

TEST_F(BenchglanceCodes, APageWithoutRowsListsNoneAndTransportErrorsReachTheCaller) {
    server().route("GET", "/indices", testing::Reply::html("<p>maintenance</p>"));
    EXPECT_TRUE(get_orlith_benchglance_codes().empty());
    // Without this, the page fetched above would still be served from the cache and the 503 would
    // never be seen.
    cache::cache_clear();
    server().route("GET", "/indices", testing::Reply::html("down", 503));
    EXPECT_THROW(get_orlith_benchglance_codes(), OrlithHTTPError);
}

TEST_F(BenchglanceCodes, TheSourceIsASetting) {
    set_benchglance_codes_source([] { return IndexCodes{{"X1", "X1"}}; });
    EXPECT_EQ(get_orlith_benchglance_codes(), (IndexCodes{{"X1", "X1"}}));
    // An exception from a custom source reaches the caller unchanged, with no fall back to the
    // page.
    set_benchglance_codes_source([]() -> IndexCodes { throw std::runtime_error("no list"); });
    EXPECT_THROW(get_orlith_benchglance_codes(), std::runtime_error);
    set_benchglance_codes_source(nullptr);  // an empty function: the page again
    server().route("GET", "/indices", testing::Reply::html("<p>none</p>"));
    EXPECT_TRUE(get_orlith_benchglance_codes().empty());
    // A single request shows that the two custom sources did not fetch the page.
    EXPECT_EQ(server().requests_to("/indices").size(), 1u);
}

TEST(RoundNumericValues, TwoPlaces) {
    EXPECT_DOUBLE_EQ(round_numeric_values(1.7895), 1.79);
    EXPECT_DOUBLE_EQ(round_numeric_values(0.125), 0.12);
    // A tie goes to the even neighbour for negative values too: -2.5 gives -2 and not -3.
    EXPECT_DOUBLE_EQ(round_numeric_values(-2.5, 0), -2.0);
    EXPECT_DOUBLE_EQ(round_numeric_values(1234.5678, 1), 1234.6);
}

}  // namespace
}  // namespace halvane::core::utils
