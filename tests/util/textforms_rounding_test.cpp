// The public text forms under a rounding mode the application has set: fixed point, grouped, the
// table cell formatters, a chart's tick and heat-map labels, a cell written by fmt. Each gives the
// text of round-to-nearest in every mode, and the application's mode is back after each call.

#include "halvane/format/tables.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/plot/figure.hpp"
#include "halvane/util/textforms.hpp"

#include "support/rounding_modes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using halvane::frame::Value;
namespace hu = halvane::util;
namespace ft = halvane::format::tables;
namespace hp = halvane::plot;

using halvane::testing::ScopedMode;

// A line from (0, 0) to (3e-5, 1): exponent labels along x, fixed-point ones along y (0.2 and 0.6
// lie above their binary values' nearest decimals, so an upward printf shows 0.3 and 0.7).
std::vector<hp::Tick> line_ticks(hp::AxisId which) {
    const auto fig = hp::Figure::create({6, 4});
    fig->axes(0).add(hp::Line{.x = {0, 3e-5}, .y = {0, 1}});
    return fig->axes(0).major_ticks(which);
}

std::vector<double> tick_positions(hp::AxisId which) {
    std::vector<double> out;
    for (const auto& t : line_ticks(which)) out.push_back(t.position);
    return out;
}

std::string tick_labels(hp::AxisId which) {
    std::string out;
    for (const auto& t : line_ticks(which)) out += t.label + " ";
    return out;
}

std::string heat_texts() {
    const hp::HeatMap heat{.rows = 1, .cols = 3, .values = {0.125, -0.625, 0.3750001}, .texts = hp::CellTexts{.format = ".2f"}};
    std::string out;
    for (std::size_t c = 0; c < heat.cols; ++c) out += heat.cell_text(0, c).value_or("-") + " ";
    return out;
}

TEST(TextFormsRounding, EveryModeGivesTheTextOfRoundToNearest) {
    // Ties and near-ties at the last decimal shown (0.125 is exact: ties go to even), values a
    // directed mode moves across a decimal (2.0000001 upward, 1.25 toward zero), numbers whose reading
    // rounds (a text, an integer above 2^53) and a quotient that falls either side of a tie (1.15).
    const struct {
        const char* what;
        std::function<std::string()> text;
        std::string nearest;
    } cases[] = {
        {"fixed 0.125", [] { return hu::format_fixed(0.125, 2); }, "0.12"},
        {"fixed -0.125", [] { return hu::format_fixed(-0.125, 2); }, "-0.12"},
        {"fixed 0.375", [] { return hu::format_fixed(0.375, 2); }, "0.38"},
        {"fixed 2.0000001", [] { return hu::format_fixed(2.0000001, 2); }, "2.00"},
        {"fixed -2.0000001", [] { return hu::format_fixed(-2.0000001, 2); }, "-2.00"},
        {"fixed 2.5 no decimals", [] { return hu::format_fixed(2.5, 0); }, "2"},
        {"fixed 0.1 at 20", [] { return hu::format_fixed(0.1, 20); }, "0.10000000000000000555"},
        {"fixed 1/3", [] { return hu::format_fixed(1.0 / 3.0, 5); }, "0.33333"},
        {"grouped 1234.0001", [] { return hu::format_grouped(1234.0001, 2); }, "1,234.00"},
        {"grouped -1234567.125", [] { return hu::format_grouped(-1234567.125, 2); }, "-1,234,567.12"},
        {"percentage 12.3401", [] { return ft::format_percentage(Value(12.3401)); }, "12.34%"},
        {"percentage -0.005", [] { return ft::format_percentage(Value(-0.005)); }, "-0.01%"},
        {"volume 1234567", [] { return ft::format_volume(Value(std::int64_t{1234567})); }, "1.2M"},
        {"volume 1150000", [] { return ft::format_volume(Value(std::int64_t{1150000})); }, "1.1M"},
        {"volume 1250 as float", [] { return ft::format_volume(Value(1250.0)); }, "1.2K"},
        {"volume 3350000000", [] { return ft::format_volume(Value(3350000000.0)); }, "3.4B"},
        {"currency 1234.561", [] { return ft::format_currency(Value(1234.561)); }, "1,234.56"},
        {"currency 2^53 + 1", [] { return ft::format_currency(Value(std::int64_t{9007199254740993})); },
         "9,007,199,254,740,992.00"},
        {"currency text 1234.565", [] { return ft::format_currency(Value("1234.565")); }, "1,234.57"},
        {"currency text 0.125", [] { return ft::format_currency(Value("0.125")); }, "0.12"},
        {"tick labels x", [] { return tick_labels(hp::AxisId::X); }, "0 5.0e-06 1.0e-05 1.5e-05 2.0e-05 2.5e-05 3.0e-05 "},
        {"tick labels y", [] { return tick_labels(hp::AxisId::Y); }, "0.0 0.2 0.4 0.6 0.8 1.0 "},
        {"heat map cells", heat_texts, "0.12 -0.62 0.38 "},
        {"cell {:.2f} of 0.125", [] { return fmt::format("{:.2f}", Value(0.125)); }, "0.12"},
        {"cell {:.1f} of 2^53 + 1", [] { return fmt::format("{:.1f}", Value(std::int64_t{9007199254740993})); },
         "9007199254740992.0"},
    };
    // The ticks' positions too: the steps and multiples are worked out as under round-to-nearest.
    const auto x_nearest = tick_positions(hp::AxisId::X), y_nearest = tick_positions(hp::AxisId::Y);
    for (const auto& [mode, name] : halvane::testing::kEveryMode) {
        SCOPED_TRACE(name);
        const ScopedMode scoped(mode);
        for (const auto& c : cases) {
            EXPECT_EQ(c.text(), c.nearest) << c.what;
            EXPECT_EQ(std::fegetround(), mode) << c.what << ": the caller's mode is back";
        }
        EXPECT_EQ(tick_positions(hp::AxisId::X), x_nearest);
        EXPECT_EQ(tick_positions(hp::AxisId::Y), y_nearest);
        EXPECT_EQ(std::fegetround(), mode);
    }
}

}  // namespace
