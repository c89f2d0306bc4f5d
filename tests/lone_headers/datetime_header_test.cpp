// Formatting time spans and timestamps with datetime.hpp as the only header of the library (see
// value_header_test.cpp for why this folder is a program of its own without <fmt/format.h>).

#include "halvane/frame/datetime.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace frame = halvane::frame;

namespace {

template <typename T>
std::string streamed(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

TEST(LoneDatetimeHeader, SpansAndTimestampsFormatAndStreamAlike) {
    const struct {
        frame::Timedelta span;
        const char* text;
    } cases[] = {
        {frame::hours(1), "0 days 01:00:00"},
        {frame::hours(-1), "-1 days +23:00:00"},
        {frame::days(2), "2 days 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fmt::format("{}", c.span), c.text);
        EXPECT_EQ(streamed(c.span), c.text);
    }
    EXPECT_EQ(fmt::format("{:>17}", frame::hours(1)), "  0 days 01:00:00");
    const frame::Timestamp t = frame::make_timestamp(2025, 1, 5, 9, 30);
    EXPECT_EQ(fmt::format("{}", t), "2025-01-05 09:30:00");
    EXPECT_EQ(streamed(t), "2025-01-05 09:30:00");
    EXPECT_EQ(fmt::format("{}", t - frame::make_timestamp(2025, 1, 5)), "0 days 09:30:00");
}

}  // namespace
