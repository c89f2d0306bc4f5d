// Formatting tables, series and indexes with dataframe.hpp as the only header of the library (see
// value_header_test.cpp for why this folder is a program of its own without <fmt/format.h>): fmt
// gives the text of the stream printers, with its width and alignment.

#include "halvane/frame/dataframe.hpp"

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

TEST(LoneTablesHeader, TablesSeriesAndIndexesFormatAsTheyStream) {
    const frame::DataFrame df =
        frame::DataFrame::from_map({{"SYMBOL", {"ABC", "XYZ"}}, {"CLOSE", {1.5, 2.25}}}).set_index("SYMBOL");
    EXPECT_EQ(fmt::format("{}", df), streamed(df));
    EXPECT_EQ(streamed(df), "        CLOSE\nSYMBOL       \nABC      1.50\nXYZ      2.25");
    EXPECT_EQ(fmt::format("{}", df["CLOSE"]), streamed(df["CLOSE"]));
    EXPECT_EQ(fmt::format("{}", df.index()), "Index(['ABC', 'XYZ'], dtype='object', name='SYMBOL')");
    EXPECT_EQ(streamed(df.index()), fmt::format("{}", df.index()));
    EXPECT_EQ(fmt::format("[{:>38}]", frame::Index::range(2)), "[   RangeIndex(start=0, stop=2, step=1)]");
}

}  // namespace
