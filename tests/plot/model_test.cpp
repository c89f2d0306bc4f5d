#include "halvane/core/errors.hpp"
#include "halvane/plot/figure.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace halvane::plot {
namespace {

using ::testing::ElementsAre;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double height(const Box& b) { return b.top - b.bottom; }

std::vector<std::string> labels_of(const std::vector<Tick>& ticks) {
    std::vector<std::string> out;
    for (const auto& t : ticks) out.push_back(t.label);
    return out;
}

TEST(FigureModel, AColumnOfAxesInItsHeightRatios) {
    auto fig = Figure::create({12, 8}, 2, {3, 1});
    ASSERT_EQ(fig->num_axes(), 2u);
    EXPECT_THAT(fig->height_ratios(), ElementsAre(3, 1));
    EXPECT_EQ(&fig->axes(1).figure(), fig.get());
    EXPECT_EQ(fig->layout().kind, LayoutKind::None);

    // Fixed margins first, then a tight layout; both keep the ratio, top to bottom, apart.
    for (int pass = 0; pass < 2; ++pass) {
        const auto boxes = fig->axes_boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NEAR(height(boxes[0]) / height(boxes[1]), 3.0, 1e-9) << pass;
        EXPECT_GT(boxes[1].top, 0.0);
        EXPECT_LT(boxes[1].top, boxes[0].bottom) << pass;
        EXPECT_EQ(boxes[0].left, boxes[1].left);
        EXPECT_GE(boxes[1].bottom, 0.0);
        EXPECT_LE(boxes[0].top, 1.0);
        if (pass == 0) {
            EXPECT_EQ(boxes[0].left, 0.125);
            EXPECT_EQ(boxes[0].right, 0.9);
            EXPECT_EQ(boxes[0].top, 0.88);
            EXPECT_NEAR(boxes[1].bottom, 0.11, 1e-12);
            fig->axes(0).set_ylabel("Price");
            fig->tight_layout();
        }
    }
    EXPECT_EQ(fig->layout().kind, LayoutKind::Tight);

    fig->tight_layout({0.05, 0.05, 0.95, 0.95});
    EXPECT_EQ(fig->layout().kind, LayoutKind::TightRect);
    EXPECT_EQ(fig->layout().rect, (Box{0.05, 0.05, 0.95, 0.95}));
    EXPECT_GT(fig->axes_boxes()[0].left, 0.05);
    EXPECT_LT(fig->axes_boxes()[0].top, 0.95);
}

TEST(FigureModel, BadShapesThrowAndMakeNoFigure) {
    const auto before = Figure::created_count();
    EXPECT_THROW((void)Figure::create({0, 8}), ValueError);
    EXPECT_THROW((void)Figure::create({12, std::nan("")}), ValueError);
    // A side past the largest is refused with the limit: its points would overflow.
    try {
        (void)Figure::create({1e307, 8});
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Figure size must be at most 1e+306 inches a side, got 1e+307 x 8");
    }
    EXPECT_THROW((void)Figure::create({12, std::numeric_limits<double>::max()}), ValueError);
    EXPECT_THROW((void)Figure::create({12, 8}, 0), ValueError);
    EXPECT_THROW((void)Figure::create({12, 8}, 2, {3}), ValueError);
    EXPECT_THROW((void)Figure::create({12, 8}, 2, {3, -1}), ValueError);
    EXPECT_EQ(Figure::created_count(), before);
    {
        auto fig = Figure::create({12, 8});
        EXPECT_THROW(fig->tight_layout({0.5, 0, 0.4, 1}), ValueError);
    }
    EXPECT_EQ(Figure::created_count(), before + 1);
}

TEST(FigureModel, TitlesAndTheEmptySuptitle) {
    auto fig = Figure::create({6.4, 4.8});
    EXPECT_FALSE(fig->suptitle());
    fig->set_suptitle("");
    ASSERT_TRUE(fig->suptitle());  // an empty text is still a title
    EXPECT_EQ(fig->suptitle()->text, "");
    EXPECT_EQ(fig->suptitle()->size, 12);
    fig->set_suptitle("ABC Price Chart (1y)", 16, Weight::Bold);
    EXPECT_EQ(fig->suptitle()->weight, Weight::Bold);

    Axes& ax = fig->axes(0);
    EXPECT_FALSE(ax.title());
    ax.set_title("Stock Correlation Matrix - 2 Symbols (1y)", 16, Weight::Bold, 20);
    ax.set_xlabel("Stocks", 12);
    ax.set_ylabel("Stocks");
    EXPECT_EQ(ax.title()->pad, 20);
    EXPECT_EQ(ax.xlabel()->size, 12);
    EXPECT_EQ(ax.ylabel()->size, 10);
    ax.set_title("Sector Performance (1y)", 12, Weight::Bold);
    EXPECT_EQ(ax.title()->pad, 6);
    EXPECT_THROW(ax.set_title("x", 0), ValueError);
}

TEST(FigureModel, ArtistsKeepTheirOrderGeometryAndColours) {
    auto fig = Figure::create({6.4, 4.8});
    Axes& ax = fig->axes(0);
    ax.add(Rectangle{.x = 2.65, .y = 10, .width = 0.7, .height = 1, .face = "green", .edge = Color("black"), .edge_width = 0.5, .alpha = 0.8});
    ax.add(Segments{.segments = {{3, 9, 3, 12}, {2.8, 10, 3, 10}}, .color = "black", .width = 0.8});
    ax.add(Line{.x = {0, 1, 2}, .y = {1, kNaN, 3}, .color = "#E41A1C", .width = 2, .label = "ABC"});
    ax.add(Text{.x = 1, .y = 2, .text = "2.00%", .ha = HAlign::Center, .va = VAlign::Bottom});
    ax.add(HLine{.y = 70, .color = "red", .dash = Dash::Dashed, .alpha = 0.7, .label = "Overbought"});

    const auto& a = ax.artists();
    ASSERT_EQ(a.size(), 5u);
    const auto& body = std::get<Rectangle>(a[0]);
    EXPECT_EQ(body.face.spec(), "green");
    EXPECT_EQ(body.face.rgba(), (Rgba{0, 128 / 255.0, 0, 1}));
    EXPECT_EQ(body.edge->spec(), "black");
    EXPECT_EQ(std::get<Segments>(a[1]).segments[1].x0, 2.8);
    const auto& line = std::get<Line>(a[2]);
    EXPECT_TRUE(std::isnan(line.y[1]));  // NaN stays in the model
    EXPECT_EQ(line.color.rgba(), (Rgba{0xE4 / 255.0, 0x1A / 255.0, 0x1C / 255.0, 1}));
    EXPECT_EQ(std::get<Text>(a[3]).va, VAlign::Bottom);
    EXPECT_EQ(std::get<HLine>(a[4]).dash, Dash::Dashed);

    // NaN is no data: the line's limits come from its finite points.
    const auto limits = ax.data_limits();
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->x0, 0);
    EXPECT_DOUBLE_EQ(limits->x1, 3.35);
    EXPECT_EQ(limits->y1, 70);  // a horizontal line counts for y
}

TEST(FigureModel, MismatchedArtistsAreRefused) {
    auto fig = Figure::create({6.4, 4.8});
    Axes& ax = fig->axes(0);
    EXPECT_THROW(ax.add(Line{.x = {0, 1}, .y = {1}}), ValueError);
    EXPECT_THROW(ax.add(Fill{.x = {0, 1}, .y1 = {1}}), ValueError);
    EXPECT_THROW(ax.add(Bars{.x = {0, 1}, .heights = {1, 2}, .colors = {"red", "green", "blue"}}), ValueError);
    EXPECT_THROW(ax.add(Bars{.x = {0}, .heights = {1}, .alpha = 1.5}), ValueError);
    EXPECT_THROW(ax.add(Text{.text = "x", .size = -1}), ValueError);
    EXPECT_TRUE(ax.artists().empty());
}

TEST(FigureModel, LegendEntriesAreTheLabelledArtistsInDrawingOrder) {
    auto fig = Figure::create({6.4, 4.8}, 2);
    Axes& rsi = fig->axes(0);
    rsi.add(Line{.x = {0, 1}, .y = {40, 60}, .color = "purple", .width = 1});
    rsi.add(HLine{.y = 70, .color = "red", .dash = Dash::Dashed, .alpha = 0.7, .label = "Overbought"});
    rsi.add(Fill{.x = {0, 1}, .y1 = {1, 2}, .alpha = 0.3, .label = "ABC"});
    rsi.add(HLine{.y = 30, .color = "green", .dash = Dash::Dashed, .alpha = 0.7, .label = "Oversold"});
    rsi.legend();
    ASSERT_TRUE(rsi.legend_shown());
    const auto entries = rsi.legend_entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "Overbought");
    EXPECT_EQ(entries[0].artist, 1u);
    EXPECT_EQ(entries[1].label, "ABC");
    EXPECT_EQ(entries[2].label, "Oversold");

    // Asked for with nothing labelled: a legend without entries.
    Axes& empty = fig->axes(1);
    empty.add(Line{.x = {0, 1}, .y = {1, 2}});
    empty.legend();
    EXPECT_TRUE(empty.legend_shown());
    EXPECT_TRUE(empty.legend_entries().empty());
    EXPECT_NO_THROW((void)fig->render_png(20));
}

TEST(FigureModel, TheLegendStandsWhereItHidesTheLeast) {
    const auto dense = [](double x0, double y0, double x1, double y1) {
        Line l{.label = "a"};
        for (int i = 0; i <= 100; ++i) {
            l.x.push_back(x0 + (x1 - x0) * i / 100);
            l.y.push_back(y0 + (y1 - y0) * i / 100);
        }
        return l;
    };
    const struct {
        const char* name;
        std::function<void(Axes&)> draw;
        LegendLoc want;
    } cases[] = {
        {"nothing in the way: upper right", [&](Axes& a) { a.add(dense(0, 10, 10, 0)); }, LegendLoc::UpperRight},
        {"a rise ends upper right", [&](Axes& a) { a.add(dense(0, 0, 10, 10)); }, LegendLoc::UpperLeft},
        {"a V fills both upper corners", [&](Axes& a) {
             a.add(dense(0, 10, 5, 0));
             a.add(dense(5, 0, 10, 10));
         }, LegendLoc::LowerLeft},
        {"tall bars on the right", [&](Axes& a) {
             a.add(Bars{.x = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, .heights = {1, 1, 1, 1, 1, 10, 10, 10, 10, 10}});
             a.add(HLine{.y = 5, .label = "a"});
         }, LegendLoc::UpperLeft},
        {"lines along the top and the bottom", [&](Axes& a) {
             a.add(dense(0, 10, 10, 10));
             a.add(dense(0, 0, 10, 0));
         }, LegendLoc::CenterRight},
        {"reference lines cross the upper and lower places", [&](Axes& a) {
             a.set_ylim(0, 100);
             a.add(HLine{.y = 95, .label = "a"});
             a.add(HLine{.y = 5});
         }, LegendLoc::CenterRight},
        {"a line crosses without a vertex in view", [&](Axes& a) {
             a.set_xlim(0, 10);
             a.set_ylim(0, 10);
             a.add(Line{.x = {-5, 15}, .y = {9.5, 9.5}, .label = "a"});
         }, LegendLoc::LowerLeft},
    };
    for (const auto& c : cases) {
        auto fig = Figure::create({6.4, 4.8});
        Axes& ax = fig->axes(0);
        c.draw(ax);
        EXPECT_FALSE(ax.legend_location()) << c.name;  // not asked for
        ax.legend();
        EXPECT_EQ(ax.legend_location(), c.want) << c.name;
    }
    // A legend without entries stands nowhere.
    auto fig = Figure::create({6.4, 4.8});
    fig->axes(0).add(Line{.x = {0, 1}, .y = {0, 1}});
    fig->axes(0).legend();
    EXPECT_FALSE(fig->axes(0).legend_location());
}

TEST(FigureModel, BarsOnRowsAndOnDates) {
    auto fig = Figure::create({6.4, 4.8}, 2);
    // Positional: one bar per row at x = i, 0.8 of a row wide.
    Axes& rows = fig->axes(0);
    const Bars by_row{.x = {0, 1, 2}, .heights = {5e5, 7e5, -1e5}, .colors = {"green", "red", "green"}, .alpha = 0.7};
    rows.add(by_row);
    const auto& stored = std::get<Bars>(rows.artists()[0]);
    EXPECT_EQ(stored.width, 0.8);
    EXPECT_EQ(stored.center(1), 1.0);
    EXPECT_NEAR(stored.left(1), 0.6, 1e-15);
    EXPECT_EQ(stored.top(1), 7e5);
    EXPECT_EQ(stored.top(2), -1e5);  // a negative bar ends below its base
    EXPECT_EQ(stored.color(1).spec(), "red");
    EXPECT_NEAR(rows.data_limits()->x0, -0.4, 1e-15);
    EXPECT_NEAR(rows.data_limits()->x1, 2.4, 1e-15);

    // On a date axis the same width is 0.8 of a day about each date.
    Axes& dates = fig->axes(1);
    const double d0 = date_value(2024, 3, 1);
    dates.add(Bars{.x = {d0, d0 + 3}, .heights = {1, 2}, .colors = {"skyblue"}});
    const auto& on_dates = std::get<Bars>(dates.artists()[0]);
    EXPECT_EQ(on_dates.center(1), d0 + 3);
    EXPECT_EQ(on_dates.color(1).spec(), "skyblue");
    EXPECT_EQ(dates.data_limits()->x0, d0 - 0.4);
    EXPECT_EQ(dates.data_limits()->x1, d0 + 3.4);
}

TEST(FigureModel, ViewLimits) {
    const auto view = [](auto add) {
        auto fig = Figure::create({6.4, 4.8});
        add(fig->axes(0));
        return fig->axes(0).view_limits();
    };
    // 5% of the span on each side.
    EXPECT_EQ(view([](Axes& a) { a.add(Line{.x = {0, 10}, .y = {5, 15}}); }), (Limits{-0.5, 10.5, 4.5, 15.5}));
    // Bars rise from a base the view does not pass; their widths count for x.
    const Limits bars = view([](Axes& a) { a.add(Bars{.x = {0, 1}, .heights = {40, 100}}); });
    EXPECT_NEAR(bars.x0, -0.49, 1e-12);  // -0.4 .. 1.4 and 5% of 1.8
    EXPECT_NEAR(bars.x1, 1.49, 1e-12);
    EXPECT_EQ(bars.y0, 0);
    EXPECT_EQ(bars.y1, 105);
    // Bars on both sides of 0 get the margin both ways.
    const Limits both = view([](Axes& a) { a.add(Bars{.x = {0, 1}, .heights = {2, -1}}); });
    EXPECT_NEAR(both.y0, -1.15, 1e-12);
    EXPECT_NEAR(both.y1, 2.15, 1e-12);
    // Fixed limits hold whatever the data, each for its own dimension.
    const Limits fixed = view([](Axes& a) {
        a.add(Line{.x = {0, 1}, .y = {-5, 500}});
        a.set_ylim(0, 100);
    });
    EXPECT_EQ(fixed, (Limits{-0.05, 1.05, 0, 100}));
    const Limits xfixed = view([](Axes& a) {
        a.add(Line{.x = {0, 1}, .y = {0, 10}});
        a.set_xlim(-3, 7);
    });
    EXPECT_EQ(xfixed, (Limits{-3, 7, -0.5, 10.5}));
    // Nothing at all, a single value, and horizontal lines only.
    EXPECT_EQ(view([](Axes&) {}), (Limits{0, 1, 0, 1}));
    EXPECT_EQ(view([](Axes& a) { a.add(Line{.x = {2}, .y = {0}}); }), (Limits{1.9, 2.1, -0.05, 0.05}));
    EXPECT_EQ(view([](Axes& a) {
                  a.add(HLine{.y = 0.5});
                  a.add(HLine{.y = -0.5});
              }),
              (Limits{0, 1, -0.55, 0.55}));
    // Texts take no part.
    EXPECT_EQ(view([](Axes& a) { a.add(Text{.x = 1e9, .y = 1e9, .text = "far"}); }), (Limits{0, 1, 0, 1}));
}

TEST(FigureModel, FixedAndAutomaticTicks) {
    auto fig = Figure::create({6.4, 4.8});
    Axes& ax = fig->axes(0);
    ax.add(Line{.x = {0, 10}, .y = {0, 1}});
    EXPECT_THAT(labels_of(ax.major_ticks(AxisId::X)), ElementsAre("0", "2", "4", "6", "8", "10"));
    EXPECT_THAT(labels_of(ax.major_ticks(AxisId::Y)), ElementsAre("0.0", "0.2", "0.4", "0.6", "0.8", "1.0"));

    // Fixed ticks outside the view are not shown; a date rule set later takes their place.
    ax.xaxis().set_ticks({-3, 0, 5, 12}, {"a", "b", "c", "d"});
    EXPECT_EQ(ax.major_ticks(AxisId::X), (std::vector<Tick>{{0, "b"}, {5, "c"}}));
    EXPECT_THROW(ax.xaxis().set_ticks({1, 2}, {"one"}), ValueError);
    ax.xaxis().set_major_locator(DateLocator::days(5));
    EXPECT_FALSE(ax.xaxis().fixed_ticks());
    EXPECT_THAT(labels_of(ax.major_ticks(AxisId::X)), ElementsAre("1970-01-01", "1970-01-06", "1970-01-11"));
    // Fixed x limits move the date ticks with them; limits that are not finite or are equal are refused.
    ax.set_xlim(20, 31);
    EXPECT_THAT(labels_of(ax.major_ticks(AxisId::X)), ElementsAre("1970-01-21", "1970-01-26", "1970-01-31"));
    EXPECT_THROW(ax.set_xlim(1, 1), ValueError);
    EXPECT_THROW(ax.set_xlim(0, kNaN), ValueError);
    EXPECT_EQ(ax.xlim(), (std::pair<double, double>{20, 31}));

    // Tick labels are restyled field by field.
    ax.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = HAlign::Right});
    EXPECT_EQ(ax.xaxis().tick_label_style().rotation, 45);
    EXPECT_EQ(ax.xaxis().tick_label_style().ha, HAlign::Right);
    EXPECT_EQ(ax.xaxis().tick_label_style().va, VAlign::Top);
    EXPECT_EQ(ax.yaxis().tick_label_style().ha, HAlign::Right);
    EXPECT_EQ(ax.yaxis().tick_label_style().va, VAlign::Center);
}

TEST(FigureModel, AutomaticTicksFollowTheAxisLength) {
    // Steps of 1, 2, 2.5 or 5 x 10^k, at most 4 to 9 ticks by the length (a 4.8-inch figure leaves
    // room for 9 on its y axis, a 1-inch one for 4), every label with the step's decimals.
    const struct {
        double lo, hi, fig_height;
        std::vector<std::string> want;
    } cases[] = {
        {0, 10, 4.8, {"0", "2", "4", "6", "8", "10"}},
        {0, 10, 1, {"0", "5", "10"}},
        {-1, 1, 4.8, {"-1.00", "-0.75", "-0.50", "-0.25", "0.00", "0.25", "0.50", "0.75", "1.00"}},
        {20.2, 21.8, 1, {"20.5", "21.0", "21.5"}},
        {-0.3, 0.3, 1, {"-0.2", "0.0", "0.2"}},
        {-0.04, 0.3, 1, {"0.0", "0.1", "0.2", "0.3"}},  // the first tick is -0 x the step
        {0, 10, 1.9, {"0.0", "2.5", "5.0", "7.5", "10.0"}},
        {94.3, 136.2, 4.8, {"95", "100", "105", "110", "115", "120", "125", "130", "135"}},
        {0, 1.05e6, 1, {"0", "500000", "1000000"}},
        {0.001, 0.0042, 4.8, {"0.0010", "0.0015", "0.0020", "0.0025", "0.0030", "0.0035", "0.0040"}},
    };
    for (const auto& c : cases) {
        auto fig = Figure::create({6.4, c.fig_height});
        fig->axes(0).set_ylim(c.lo, c.hi);
        EXPECT_THAT(labels_of(fig->axes(0).major_ticks(AxisId::Y)), ::testing::ElementsAreArray(c.want)) << c.lo << ".." << c.hi;
    }
}

TEST(FigureModel, TickLabelsTellEveryTickApartOnAnyFiniteRange) {
    // From steps of a billionth down to the smallest normal doubles and up to 1e300 and past the
    // overflow of the span itself: at least two ticks in the view, increasing, labels distinct and
    // each within half a step of its tick.
    const struct {
        double lo, hi;
    } cases[] = {
        {1e-9, 3e-9},
        {1e-12, 1.5e-12},
        {0, 1e-300},
        {0x1p-1022, 0x1p-1020},
        {-0x1p-1022, 0x1p-1022},
        {2e-5, 3e-5},
        {5e-5, 2e-4},
        {1, 1 + 1e-12},
        {1, 1 + 0x1p-51},  // four units in the last place
        {123456.789, 123456.7891},
        {1e16, 1e16 + 64},
        {1e300, 3e300},
        {-1e300, 1e300},
        {1e300, 1e300 * (1 + 1e-14)},
        {-1.7e308, 1.7e308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}..{}", c.lo, c.hi));
        auto fig = Figure::create({6.4, 4.8});
        fig->axes(0).set_ylim(c.lo, c.hi);
        const auto ticks = fig->axes(0).major_ticks(AxisId::Y);
        ASSERT_GE(ticks.size(), 2u);
        std::set<std::string> seen;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_TRUE(seen.insert(ticks[i].label).second) << "repeated label " << ticks[i].label;
            if (i > 0) {
                EXPECT_GT(ticks[i].position, ticks[i - 1].position);
            }
            const double gap = i > 0 ? ticks[i].position - ticks[i - 1].position : ticks[1].position - ticks[0].position;
            EXPECT_GE(ticks[i].position, c.lo - 1e-6 * gap);  // a tick on the edge may be a unit or so outside
            EXPECT_LE(ticks[i].position, c.hi + 1e-6 * gap);
            EXPECT_LE(std::abs(std::strtod(ticks[i].label.c_str(), nullptr) - ticks[i].position), gap / 2) << ticks[i].label;
        }
    }
    // A line of a few billionths: one form for the column, with the step's digits.
    auto fig = Figure::create({6.4, 4.8});
    fig->axes(0).add(Line{.x = {0, 1}, .y = {1e-9, 3e-9}});
    EXPECT_THAT(labels_of(fig->axes(0).major_ticks(AxisId::Y)),
                ElementsAre("1.00e-09", "1.25e-09", "1.50e-09", "1.75e-09", "2.00e-09", "2.25e-09", "2.50e-09", "2.75e-09",
                            "3.00e-09"));
}

}  // namespace
}  // namespace halvane::plot
