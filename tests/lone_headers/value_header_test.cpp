// Formatting cells with value.hpp as the only header of the library. This folder is a program of
// its own, and none of its files includes <fmt/format.h>: nothing but the library can supply what
// the cell formatters need, so a formatter that leaves part of its work to fmt's header fails to
// link here.

#include "halvane/frame/value.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace frame = halvane::frame;
using frame::Value;

namespace {

template <typename T>
std::string streamed(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

TEST(LoneValueHeader, CellsFormatAndStreamAlike) {
    const struct {
        Value cell;
        const char* text;
    } cases[] = {
        {Value(0.25), "0.25"},
        {Value(7), "7"},
        {Value("ABC"), "ABC"},
        {Value(), "None"},
        {Value(frame::NA), "<NA>"},
        {Value(true), "True"},
        {Value(frame::Timestamp{86'400'000'000'000, ""}), "1970-01-02"},
        {Value(Value::List{Value("ALLCAP"), Value(1)}), "['ALLCAP', 1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fmt::format("{}", c.cell), c.text);
        EXPECT_EQ(streamed(c.cell), c.text);
    }
    EXPECT_EQ(fmt::format("[{:>6}|{:<6}|{:^7}]", Value(0.25), Value("AB"), Value(1)), "[  0.25|AB    |   1   ]");
}

TEST(LoneValueHeader, TimestampsFormatAndStreamAlike) {
    const frame::Timestamp t{90'000'000'000'000, ""};  // 1970-01-02 01:00:00
    EXPECT_EQ(fmt::format("{}", t), "1970-01-02 01:00:00");
    EXPECT_EQ(streamed(t), "1970-01-02 01:00:00");
    EXPECT_EQ(fmt::format("{:>22}", t), "   1970-01-02 01:00:00");
    EXPECT_EQ(fmt::format("{}", frame::Timestamp{}), "NaT");
}

}  // namespace
