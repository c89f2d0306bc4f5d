#include "halvane/core/utils.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/util/clock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvane::core::utils {
namespace {

using ::testing::ElementsAre;

TEST(ValidateSymbol, AcceptedForms) {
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
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid symbol: ") + bad);
        }
    }
}

TEST(NormalizeSymbol, RemovesOneTrailingTag) {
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
    auto clock = std::make_shared<util::ManualClock>(1'736'069'405.25);
    util::ScopedClock scoped(clock);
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
    for (const char* bad : {"", "7d", "1Y", "max", " 1y"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(format_period(bad), ValueError);
    }
}

TEST(BenchglanceCodes, KnownCodesInOrder) {
    std::vector<std::string> codes;
    for (const auto& [code, name] : get_orlith_benchglance_codes()) {
        codes.push_back(code);
        EXPECT_FALSE(name.empty());
    }
    EXPECT_THAT(codes, ElementsAre("BRV100", "BRV30", "HLM30", "ALLCAP", "BRV100PR", "BRVALLCAP", "HLMALLCAP", "NMI30"));
}

TEST(RoundNumericValues, TwoPlaces) {
    EXPECT_DOUBLE_EQ(round_numeric_values(1.7895), 1.79);
    EXPECT_DOUBLE_EQ(round_numeric_values(0.125), 0.12);
    EXPECT_DOUBLE_EQ(round_numeric_values(-2.5, 0), -2.0);
    EXPECT_DOUBLE_EQ(round_numeric_values(1234.5678, 1), 1234.6);
}

}  // namespace
}  // namespace halvane::core::utils
