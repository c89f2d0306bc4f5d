// The row index prints as the common data-frame library prints an index: the class, the labels, the
// dtype and the name; labels wrapped at 80 characters and aligned once they wrap; the first and last
// ten past 100 labels; a multi-level index one label per line with each level aligned.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/frame/index.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace halvane::frame {
namespace {

// Renders through the stream operator alone; the fmt formatter is a separate way in and is checked
// beside it where both matter.
std::string printed(const Index& index) {
    std::ostringstream os;
    os << index;
    return os.str();
}

// Labels 0 to n-1, empty for n = 0. Counting past 9 or 99 mixes label widths, so the padding of
// the shorter ones shows in the printed text.
std::vector<std::int64_t> counting(std::int64_t n) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = 0; i < n; ++i) out.push_back(i);
    return out;
}

std::vector<std::int64_t> days_from(int year, unsigned month, unsigned day, int n) {
    std::vector<std::int64_t> out;
    // The literal is one day in nanoseconds and too large for an int, so the product is computed
    // in 64 bits. Adding whole days to midnight keeps each label at midnight, which is why the
    // expected texts show dates without a time.
    for (int i = 0; i < n; ++i) out.push_back(make_timestamp(year, month, day).ns + i * 86'400'000'000'000);
    return out;
}

TEST(IndexPrint, OneLevelAsTheCommonLibraryPrintsIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The same instant appears in two cases: without a zone it prints as 09:30, and under
    // Asia/Tashkent as 14:30+05:00. The stored integer is the UTC instant, and the zone changes
    // only how it is shown.
    const std::int64_t nine_thirty = make_timestamp(2025, 1, 2, 9, 30).ns;
    // `what` only names the case in a failure; `text` is the whole expected print, so every space
    // and line break counts.
    struct Case {
        const char* what;
        Index index;
        std::string text;
    };
    // The wrapped cases sit right at the limit of 80. With 30 numbers the opening takes 7
    // characters and 18 padded labels with their commas and spaces take 71, 78 in all; a
    // nineteenth would make 82 and goes to the next line. Four dates make 70 and a fifth would
    // make 84. In the nullable case the mask 1, 0, 1 hides the stored 2 behind <NA>. In the case
    // past 100 labels the ten labels on either side of the dots share a width of three, taken from
    // 990 to 999.
    const Case cases[] = {
        {"position", Index::range(5), "RangeIndex(start=0, stop=5, step=1)"},
        {"named position", Index::range(0, "ROW"), "RangeIndex(start=0, stop=0, step=1, name='ROW')"},
        {"texts", Index(Column::text({"ABC", "XYZ", "QRS"}), "SYMBOL"), "Index(['ABC', 'XYZ', 'QRS'], dtype='object', name='SYMBOL')"},
        {"one label", Index(Column::int64({7})), "Index([7], dtype='int64')"},
        {"no labels", Index(Column::text({})), "Index([], dtype='object')"},
        {"floats", Index(Column::float64({1.0, 2.5, nan, 1e-05})), "Index([1.0, 2.5, nan, 1e-05], dtype='float64')"},
        {"nullable integers", Index(Column::nullable_int64({1, 2, 3}, {1, 0, 1})), "Index([1, <NA>, 3], dtype='Int64')"},
        {"truth values", Index(Column::boolean({1, 0})), "Index([True, False], dtype='bool')"},
        {"missing texts", Index(Column::text({"A", "", ""}, {TextCell::Present, TextCell::None, TextCell::NaN})),
         "Index(['A', None, nan], dtype='object')"},
        {"mixed cells", Index(Column::object({Value("a"), Value(1), Value(), Value(Timestamp{0, ""})})),
         "Index(['a', 1, None, Timestamp('1970-01-01 00:00:00')], dtype='object')"},
        {"a quote in a name", Index(Column::int64({1, 2, 3}), "it's"), "Index([1, 2, 3], dtype='int64', name=\"it's\")"},
        {"dates", Index(Column::datetime(days_from(2025, 1, 2, 3)), "TIME"),
         "DatetimeIndex(['2025-01-02', '2025-01-03', '2025-01-04'], dtype='datetime64[ns]', name='TIME', freq=None)"},
        {"times and NaT", Index(Column::datetime({nine_thirty, kNaT})),
         "DatetimeIndex(['2025-01-02 09:30:00', 'NaT'], dtype='datetime64[ns]', freq=None)"},
        {"aware times", Index(Column::datetime({nine_thirty}, "Asia/Tashkent")),
         "DatetimeIndex(['2025-01-02 14:30:00+05:00'], dtype='datetime64[ns, Asia/Tashkent]', freq=None)"},
        // Past one line the labels wrap under the first and take one width; texts keep their own.
        {"wrapped numbers", Index(Column::int64(counting(30))),
         "Index([ 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17,\n"
         "       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29],\n"
         "      dtype='int64')"},
        {"wrapped texts",
         Index(Column::text({"w0", "w1", "w8", "w27", "w64", "w125", "w216", "w343", "w512", "w729", "w1000", "w1331", "w1728",
                             "w2197", "w2744"})),
         "Index(['w0', 'w1', 'w8', 'w27', 'w64', 'w125', 'w216', 'w343', 'w512', 'w729',\n"
         "       'w1000', 'w1331', 'w1728', 'w2197', 'w2744'],\n"
         "      dtype='object')"},
        {"wrapped dates", Index(Column::datetime(days_from(2025, 1, 2, 5))),
         "DatetimeIndex(['2025-01-02', '2025-01-03', '2025-01-04', '2025-01-05',\n"
         "               '2025-01-06'],\n"
         "              dtype='datetime64[ns]', freq=None)"},
        {"past 100 labels", Index(Column::int64(counting(1000)), "N"),
         "Index([  0,   1,   2,   3,   4,   5,   6,   7,   8,   9,\n"
         "       ...\n"
         "       990, 991, 992, 993, 994, 995, 996, 997, 998, 999],\n"
         "      dtype='int64', name='N', length=1000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printed(c.index), c.text);
        // The fmt formatter must give the same text as the stream operator, wrapped forms
        // included.
        EXPECT_EQ(fmt::format("{}", c.index), c.text);
    }
}

// Cells are padded on the left within their level, quotes counted: 'red' gets one more space than
// 'blue'. The names line appears as soon as one level has a name, and a level without one then
// reads None.
TEST(IndexPrint, MultiLevelOneLabelPerLineWithTheLevelsAligned) {
    struct Case {
        const char* what;
        Index index;
        std::string text;
    };
    // Each constructor call pairs a list of columns with a list of names of the same length;
    // std::nullopt marks a level without a name.
    const Case cases[] = {
        {"named levels",
         Index({Column::int64({1, 1, 2, 2}), Column::text({"red", "blue", "red", "blue"})}, {Name("number"), Name("color")}),
         "MultiIndex([(1,  'red'),\n"
         "            (1, 'blue'),\n"
         "            (2,  'red'),\n"
         "            (2, 'blue')],\n"
         "           names=['number', 'color'])"},
        {"one named level", Index({Column::text({"ABC"}), Column::int64({10})}, {Name("SYMBOL"), std::nullopt}),
         "MultiIndex([('ABC', 10)],\n"
         "           names=['SYMBOL', None])"},
        // Without names nothing follows the labels but the closing parenthesis, on a line of its own.
        {"unnamed levels", Index({Column::text({"a", "b"}), Column::int64({1, 2})}, {std::nullopt, std::nullopt}),
         "MultiIndex([('a', 1),\n"
         "            ('b', 2)],\n"
         "           )"},
        {"dates in a level",
         Index({Column::text({"ABC", "ABC"}), Column::datetime(days_from(2025, 1, 2, 2))}, {Name("SYMBOL"), Name("TIME")}),
         "MultiIndex([('ABC', '2025-01-02'),\n"
         "            ('ABC', '2025-01-03')],\n"
         "           names=['SYMBOL', 'TIME'])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printed(c.index), c.text);
    }

    // Past 100 labels: the first and last ten around "...", and the length.
    const auto n = counting(150);
    // Both levels hold the same numbers, so each must be padded to three characters on its own: 0
    // prints as two spaces and a 0 because 149 is among the labels shown.
    const std::string long_print = printed(Index({Column::int64(n), Column::int64(n)}, {Name("A"), Name("B")}));
    // Searching backwards from position 0 can only match at the very start, so this tests a
    // prefix. The whole text is streamed on failure because the two numbers compared say nothing
    // about the print.
    EXPECT_EQ(long_print.rfind("MultiIndex([(  0,   0),\n            (  1,   1),\n", 0), 0u) << long_print;
    // The tenth label is 9 and the first one after the dots is 150 - 10 = 140; finding them in one
    // piece proves that nothing is printed between them but the dots.
    EXPECT_NE(long_print.find("(  9,   9),\n            ...\n            (140, 140),\n"), std::string::npos) << long_print;
    const std::string end = "\n            (149, 149)],\n           names=['A', 'B'], length=150)";
    // Comparing only the tail ties the names and the length to the very end of the text.
    EXPECT_EQ(long_print.substr(long_print.size() - end.size()), end);

    // A label too wide for a line shows the levels that fit and "...".
    const std::string wide_text(20, 'x');
    // Each cell is 22 characters with its quotes. The opening takes 13, so two cells and their
    // separator reach 59; a third would reach 83, past the 80 of a line, and is replaced by the
    // dots.
    const std::string wide = printed(Index({Column::text({wide_text}), Column::text({wide_text}), Column::text({wide_text})},
                                           {std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(wide, "MultiIndex([('" + wide_text + "', '" + wide_text + "', ...)],\n           )");
}

// set_index turns the SYMBOL column into the index and its label into the index name, so the print
// must carry both the texts and the name although no Index is built by hand here.
TEST(IndexPrint, TablesPrintTheirIndex) {
    // The README's one line: a table's index prints on its own.
    const DataFrame df = DataFrame::from_map({{"SYMBOL", {"ABC", "XYZ"}}, {"CLOSE", {1.5, 2.5}}}).set_index("SYMBOL");
    std::ostringstream os;
    os << df.index();
    EXPECT_EQ(os.str(), "Index(['ABC', 'XYZ'], dtype='object', name='SYMBOL')");
}

}  // namespace
}  // namespace halvane::frame
