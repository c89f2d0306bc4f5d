#include "halvane/core/errors.hpp"
#include "halvane/plot/figure.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace halvane::plot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

HeatMap correlations(std::vector<double> values, std::size_t n, double center = 0) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < n; ++i) labels.push_back(std::string("S").append(std::to_string(i)));
    return HeatMap{.rows = n, .cols = n, .values = std::move(values), .row_labels = labels, .col_labels = labels,
                   .cmap = Colormap::named("RdYlBu").reversed(), .center = center, .square = true, .linewidth = 0.5,
                   .colorbar = {.shown = true, .shrink = 0.8}, .texts = CellTexts{.format = ".2f"}, .text_size = 9};
}

const HeatMap& added(Axes& ax, HeatMap h) {
    ax.add(std::move(h));
    return *ax.heatmap();
}

TEST(HeatMaps, LimitsAreSymmetricAboutTheCentre) {
    auto fig = Figure::create({6, 5});
    const struct {
        std::vector<double> values;
        double center, vmin, vmax;
    } cases[] = {
        {{1, -0.62, kNaN, 0.3}, 0, -1, 1},
        {{0.2, 0.6, 0.5, 0.5}, 0.5, 0.2, 0.8},   // a = |0.2 - 0.5|
        {{0, 0, 0, kNaN}, 0, 0, 0},              // nothing away from the centre
        {{kNaN, kNaN, kNaN, kNaN}, 0.25, 0.25, 0.25},
    };
    for (const auto& c : cases) {
        const HeatMap& h = added(fig->axes(0), correlations(c.values, 2, c.center));
        EXPECT_DOUBLE_EQ(h.vmin, c.vmin);
        EXPECT_DOUBLE_EQ(h.vmax, c.vmax);
        EXPECT_DOUBLE_EQ(h.position(c.center), 0.5);
        if (c.vmax > c.vmin) {
            EXPECT_NEAR(h.position(c.vmax), 1, 1e-12);
            EXPECT_NEAR(h.position(c.vmin), 0, 1e-12);
        } else {
            EXPECT_EQ(h.position(7), 0.5);  // a = 0: every cell takes the middle colour
        }
    }
}

TEST(HeatMaps, CellsColoursAndBothTextForms) {
    auto fig = Figure::create({6, 5}, 2);
    const HeatMap& h = added(fig->axes(0), correlations({1, -0.62, kNaN, 0}, 2));
    const auto map = Colormap::named("RdYlBu").reversed();
    EXPECT_EQ(h.cell_color(0, 0), map(1.0));  // red end
    EXPECT_EQ(h.cell_color(0, 1), map(0.19));
    EXPECT_EQ(h.cell_color(1, 1), map(0.5));
    EXPECT_EQ(h.cell_text(0, 0), "1.00");
    EXPECT_EQ(h.cell_text(0, 1), "-0.62");
    EXPECT_EQ(h.cell_text(1, 1), "0.00");
    // A NaN cell is uncoloured and has no text ("nan" would show otherwise).
    EXPECT_EQ(h.cell_color(1, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_FALSE(h.cell_text(1, 0));
    // Dark cells get white text, light ones black.
    EXPECT_EQ(h.text_color(0, 0).spec(), "white");
    EXPECT_EQ(h.text_color(1, 1).spec(), "black");

    // A table of texts is used unchanged; an empty text leaves its cell blank; NaN still has none.
    HeatMap table = correlations({1, -0.62, kNaN, 0.7}, 2);
    table.texts = CellTexts{.format = "", .table = {"1.00", "", "x", "0.70"}};
    const HeatMap& t = added(fig->axes(1), table);
    EXPECT_EQ(t.cell_text(0, 0), "1.00");
    EXPECT_EQ(t.cell_text(0, 1), "");
    EXPECT_FALSE(t.cell_text(1, 0));
    EXPECT_EQ(t.cell_text(1, 1), "0.70");
}

TEST(HeatMaps, BadSettingsAreRefused) {
    auto fig = Figure::create({6, 5});
    Axes& ax = fig->axes(0);
    auto with = [](auto change) {
        HeatMap h = correlations({1, 0.5, 0.5, 1}, 2);
        change(h);
        return h;
    };
    EXPECT_THROW(ax.add(with([](HeatMap& h) { h.texts = CellTexts{.format = ".3f"}; })), ValueError);
    EXPECT_THROW(ax.add(with([](HeatMap& h) { h.texts = CellTexts{.format = "d"}; })), ValueError);
    EXPECT_THROW(ax.add(with([](HeatMap& h) { h.texts = CellTexts{.format = ".2f", .table = {"a", "b", "c", "d"}}; })), ValueError);
    EXPECT_THROW(ax.add(with([](HeatMap& h) { h.texts = CellTexts{.format = "", .table = {"a"}}; })), ValueError);
    EXPECT_THROW(ax.add(with([](HeatMap& h) { h.values.pop_back(); })), ValueError);
    EXPECT_THROW(ax.add(with([](HeatMap& h) { h.row_labels.pop_back(); })), ValueError);
    EXPECT_THROW(ax.add(with([](HeatMap& h) { h.colorbar.shrink = 0; })), ValueError);
    EXPECT_EQ(ax.heatmap(), nullptr);
}

TEST(HeatMaps, OneAxesFirstRowOnTopTicksAtCellCentres) {
    auto fig = Figure::create({6, 5});
    Axes& ax = fig->axes(0);
    ax.add(correlations({1, 0.2, 0.1, 0.2, 1, 0.3, 0.1, 0.3, 1}, 3));
    EXPECT_EQ(fig->num_axes(), 1u);  // the colour bar belongs to the heat map
    EXPECT_TRUE(ax.heatmap()->colorbar.shown);
    EXPECT_EQ(ax.heatmap()->colorbar.shrink, 0.8);
    EXPECT_EQ(ax.view_limits(), (Limits{0, 3, 3, 0}));  // no margins; y runs downwards
    EXPECT_EQ(ax.major_ticks(AxisId::X), (std::vector<Tick>{{0.5, "S0"}, {1.5, "S1"}, {2.5, "S2"}}));
    EXPECT_EQ(ax.major_ticks(AxisId::Y), (std::vector<Tick>{{0.5, "S0"}, {1.5, "S1"}, {2.5, "S2"}}));
    fig->tight_layout();
    EXPECT_NO_THROW((void)fig->render_png(30));
}

TEST(HeatMaps, LabelsAllOrThinned) {
    const std::size_t n = 60;
    std::vector<double> values(n * n, 0.1);
    auto fig = Figure::create({4, 4}, 1);
    Axes& ax = fig->axes(0);
    HeatMap h = correlations(values, n);
    h.all_labels = false;
    ax.add(h);
    const auto thinned = ax.major_ticks(AxisId::Y);
    ASSERT_GT(thinned.size(), 2u);
    ASSERT_LT(thinned.size(), n);
    const double k = thinned[1].position - thinned[0].position;
    EXPECT_EQ(thinned[0].label, "S0");
    EXPECT_EQ(thinned[1].label, std::string("S").append(std::to_string(static_cast<int>(k))));
    // 60 rows in about 2.3 inches: 10-point labels need about 12 points each, a cell has under 3.
    EXPECT_GE(k, 4);

    h.all_labels = true;
    ax.add(h);
    EXPECT_EQ(ax.major_ticks(AxisId::Y).size(), n);
    EXPECT_EQ(ax.major_ticks(AxisId::X).size(), n);
}

TEST(HeatMaps, ThinnedLabelsOnAFigureOfAnySize) {
    // Where a side leaves a cell next to no room, only the first label stays; where it leaves all the
    // room there is, every label does. The labels needed a step that ran away (to about 1e300 cells)
    // on the tiny sides; every call returns, with at most one tick per cell.
    const std::size_t n = 60, some = 0;  // some: more than one label, fewer than all
    const struct {
        FigSize size;
        std::size_t x, y;  // ticks on each axis
    } cases[] = {
        {{1e-300, 4}, 1, some},
        {{1e-20, 4}, 1, some},
        {{1e-10, 4}, 1, some},
        {{4, 1e-300}, some, 1},
        {{4, 1e-20}, some, 1},
        {{1e-300, 1e-300}, 1, 1},
        {{5e-324, 5e-324}, 1, 1},  // the least double
        {{1e300, 4}, n, some},
        {{4, 1e300}, some, n},
        {{kMaxFigureSide, kMaxFigureSide}, n, n},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << " x " << c.size.height);
        for (const bool tight : {false, true}) {
            auto fig = Figure::create(c.size);
            Axes& ax = fig->axes(0);
            HeatMap h = correlations(std::vector<double>(n * n, 0.1), n);
            h.square = false;
            ax.add(h);
            ax.set_title("Correlation Matrix");
            if (tight) fig->tight_layout();
            for (const auto& [which, want] : {std::pair{AxisId::X, c.x}, std::pair{AxisId::Y, c.y}}) {
                const auto ticks = ax.major_ticks(which);
                if (want == some) {
                    EXPECT_GT(ticks.size(), 1u);
                    EXPECT_LT(ticks.size(), n);
                } else {
                    EXPECT_EQ(ticks.size(), want);
                }
                // Every k-th cell from the first.
                ASSERT_FALSE(ticks.empty());
                EXPECT_EQ(ticks[0].label, "S0");
                for (std::size_t i = 1; i < ticks.size(); ++i)
                    EXPECT_EQ(ticks[i].position - ticks[i - 1].position, ticks[1].position - ticks[0].position) << i;
            }
        }
    }
}

}  // namespace
}  // namespace halvane::plot
