// The two charts drawn from the quote board: sector performance and the sector correlation heat map.

#include "charts/chart_support.hpp"

#include "core/detail_parsers.hpp"
#include "halvane/core/parsers.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using halvane::Json;
using halvane::testing::artists_of;
using halvane::testing::ChartTest;
using halvane::testing::daily;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::kNaN;
using halvane::testing::walk;
using testing::ElementsAre;
namespace charts = halvane::endpoints::charts;
namespace frame = halvane::frame;
namespace plot = halvane::plot;

using Labels = std::vector<std::string>;

// The sector is a frame::Value so that a row can come without one, as Z1 does below; a plain
// string could not say "missing".
struct BoardRow {
    std::string symbol;
    frame::Value sector;
    double change, volume;
};

// A board with the agreed captions over "Symbol".
frame::DataFrame board(const std::vector<BoardRow>& rows) {
    // The four vectors grow by one entry per row, so index and columns keep one length, also when
    // rows is empty and the board has captions but no rows.
    std::vector<std::string> symbols;
    std::vector<frame::Value> sectors;
    std::vector<double> change, volume;
    for (const auto& r : rows) {
        symbols.push_back(r.symbol);
        sectors.push_back(r.sector);
        change.push_back(r.change);
        volume.push_back(r.volume);
    }
    // The symbols become the index and not a column, which is why the error texts expected below
    // list Sector, Change % and Volume but no Symbol.
    return frame::DataFrame::from_columns({{"Sector", frame::Column::from_values(sectors)},
                                           {"Change %", frame::Column::float64(change)},
                                           {"Volume", frame::Column::float64(volume)}},
                                          frame::Index(frame::Column::text(symbols), "Symbol"));
}

// Expected colours come from the colormap itself, so a test names a position from 0 to 1 instead
// of fixed colour numbers.
plot::Color scale(double position) { return plot::Color(plot::Colormap::named("RdYlGn")(position)); }

// The alignment is part of the comparison because it tells on which side of its point a text
// stands. Positions are compared exactly, so the tests use bar heights that doubles hold exactly.
struct Label {
    std::string text;
    double x, y;
    plot::VAlign va;
    bool operator==(const Label&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and so prints a failed match as text and
// place.
void PrintTo(const Label& l, std::ostream* os) { *os << l.text << " at (" << l.x << ", " << l.y << ")"; }

// The order is that of artists_of; the tests compare it with ElementsAre, so the order of the
// labels counts too.
std::vector<Label> labels_of(const plot::Axes& ax) {
    std::vector<Label> out;
    for (const auto* t : artists_of<plot::Text>(ax)) out.push_back({t->text, t->x, t->y, t->va});
    return out;
}

class SectorChartTest : public ChartTest {};

}  // namespace

TEST_F(SectorChartTest, PerformanceBarsAreMeanChangesBestFirstWithTotalVolumesBelow) {
    // Sector A has mean (1 + 2 + 3) / 3 = 2 and B has -1. A3's missing volume is skipped and does
    // not spoil the sum: 100 + 200 = 300. B1 stands between the A rows, so A's rows have to be
    // gathered from apart.
    serve_board(board({{"A1", "A", 1, 100}, {"B1", "B", -1, 50}, {"A2", "A", 2, 200}, {"A3", "A", 3, kNaN}}));
    const auto fig = charts::create_sector_performance_chart("5d");
    ASSERT_TRUE(fig);
    ASSERT_EQ(fig->num_axes(), 2u);
    EXPECT_EQ(fig->height_ratios(), (std::vector<double>{1, 1}));
    EXPECT_EQ(fig->size().height, 10);
    const plot::Axes& perf = fig->axes(0);
    const plot::Axes& vol = fig->axes(1);

    const auto bars = artists_of<plot::Bars>(perf);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->heights, (std::vector<double>{2.0, -1.0}));
    // The expected positions put zero in the middle and the largest absolute mean, 2, at an end:
    // (2 / 2 + 1) / 2 = 1.0 and (-1 / 2 + 1) / 2 = 0.25. Stretching from lowest to highest would
    // give B 0 instead.
    EXPECT_EQ(bars[0]->colors, (std::vector<plot::Color>{scale(1.0), scale(0.25)}));
    EXPECT_EQ(bars[0]->alpha, 0.7);
    // A label sits at its bar's end: a positive one has its bottom there and stands above the bar,
    // a negative one has its top there and hangs below.
    EXPECT_THAT(labels_of(perf), ElementsAre(Label{"2.00%", 0, 2, plot::VAlign::Bottom}, Label{"-1.00%", 1, -1, plot::VAlign::Top}));
    EXPECT_EQ(perf.title()->text, "Sector Performance (5d)");
    EXPECT_EQ(perf.title()->weight, plot::Weight::Bold);
    EXPECT_EQ(perf.ylabel()->text, "Average % Change");
    ASSERT_TRUE(perf.ylim());  // room for the labels beyond both ends
    // The means span 2 - (-1) = 3, and an eighth of that is added at both ends: -1.375 to 2.375.
    EXPECT_DOUBLE_EQ(perf.ylim()->first, -1 - 3.0 / 8);
    EXPECT_DOUBLE_EQ(perf.ylim()->second, 2 + 3.0 / 8);

    const auto volumes = artists_of<plot::Bars>(vol);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0]->heights, (std::vector<double>{300, 50}));
    EXPECT_EQ(volumes[0]->colors, (std::vector<plot::Color>{"skyblue"}));
    EXPECT_EQ(vol.title()->text, "Trading Volume by Sector");
    EXPECT_EQ(vol.ylabel()->text, "Total Volume");
    // Both panels carry the same sectors in the same order, so a volume bar stands under the mean
    // of its own sector. The volumes are not sorted by themselves.
    for (const plot::Axes* ax : {&perf, &vol}) {
        ASSERT_TRUE(ax->xaxis().fixed_ticks());
        EXPECT_EQ(ax->xaxis().fixed_ticks()->labels, (Labels{"A", "B"}));
        EXPECT_EQ(ax->xaxis().fixed_ticks()->positions, (std::vector<double>{0, 1}));
        EXPECT_EQ(ax->xaxis().tick_label_style().rotation, 45);
        EXPECT_EQ(ax->grid().alpha, 0.3);
    }
    EXPECT_EQ(fig->layout().kind, plot::LayoutKind::Tight);
    EXPECT_THAT(lines(), ElementsAre(info("Creating sector performance chart (period: 5d)"),
                                     info("Successfully created sector performance chart")));
}

TEST_F(SectorChartTest, WithoutAnyMoveEveryBarTakesTheMiddleOfTheScale) {
    // X has mean 0, Y has no change to average and Z1 has no sector. The largest move is therefore
    // 0, which cannot serve as a divisor for the colour scale.
    serve_board(board({{"X1", "X", 0, 10}, {"Y1", "Y", kNaN, 5}, {"X2", "X", 0, 20}, {"Z1", frame::Value(), 4, 1}}));
    const auto fig = charts::create_sector_performance_chart();
    ASSERT_TRUE(fig);
    const auto bars = artists_of<plot::Bars>(fig->axes(0));
    ASSERT_EQ(bars[0]->heights.size(), 2u);  // a row without a sector belongs to none
    EXPECT_EQ(bars[0]->heights[0], 0);
    // NaN equals nothing, itself included, so comparing the whole heights vector would fail here.
    EXPECT_TRUE(std::isnan(bars[0]->heights[1]));
    EXPECT_EQ(bars[0]->colors, (std::vector<plot::Color>{scale(0.5), scale(0.5)}));
    // No change hangs below the zero line; a sector without a mean gets no label.
    EXPECT_THAT(labels_of(fig->axes(0)), ElementsAre(Label{"0.00%", 0, 0, plot::VAlign::Top}));
    // The span is 0, yet an eighth of 1 is expected as room, and just below: the one label hangs
    // under the zero line, so the top stays at 0.
    EXPECT_EQ(fig->axes(0).ylim(), (std::pair<double, double>{-1.0 / 8, 0}));
    EXPECT_EQ(fig->axes(0).xaxis().fixed_ticks()->labels, (Labels{"X", "Y"}));
    // Y keeps its volume bar although it has no mean; X adds up to 10 + 20 = 30.
    EXPECT_EQ(artists_of<plot::Bars>(fig->axes(1))[0]->heights, (std::vector<double>{30, 5}));

    // A board with rows but no sector still gives a figure, with no bars in it. That differs from
    // a board without rows, which gives none.
    serve_board(board({{"Z1", frame::Value(), 4, 1}}));
    const auto none = charts::create_sector_performance_chart();
    ASSERT_TRUE(none);
    EXPECT_TRUE(artists_of<plot::Bars>(none->axes(0))[0]->heights.empty());
}

TEST_F(SectorChartTest, BoardFailuresEndInTheirLines) {
    // Compared after the three failures below, so a chart that made its figure before looking at
    // the board would be noticed.
    const auto before = plot::Figure::created_count();
    EXPECT_FALSE(charts::create_sector_performance_chart());
    EXPECT_FALSE(charts::create_sector_correlation_heatmap());
    // A board without rows ends in the same line as the two calls above, made before any board was
    // served.
    serve_board(board({}));
    EXPECT_FALSE(charts::create_sector_performance_chart());
    EXPECT_EQ(plot::Figure::created_count(), before);
    EXPECT_THAT(lines(), ElementsAre(info("Creating sector performance chart (period: 1y)"), error("No quote board data available"),
                                     info("Creating sector correlation heatmap (period: 1y)"), error("No quote board data available"),
                                     info("Creating sector performance chart (period: 1y)"), error("No quote board data available")));

    // The rename takes away the caption both charts look up. They word it differently: the
    // performance chart names one missing column, the heat map a list of columns.
    frame::DataFrame upper = board({{"A1", "A", 1, 100}});
    upper.rename({{"Sector", "SECTOR"}});
    serve_board(upper);
    EXPECT_FALSE(charts::create_sector_performance_chart());
    EXPECT_FALSE(charts::create_sector_correlation_heatmap());
    // These are just the lines since the previous lines() call, which hands over what it has and
    // starts again. The list from fetched(), in contrast, keeps growing over a test.
    EXPECT_THAT(lines(), ElementsAre(info("Creating sector performance chart (period: 1y)"),
                                     error("Error creating sector performance chart: 'Sector'. Available columns: "
                                           "['SECTOR', 'Change %', 'Volume']"),
                                     info("Creating sector correlation heatmap (period: 1y)"),
                                     error("Error creating sector correlation heatmap: ['Sector'] not in index. Available "
                                           "columns: ['SECTOR', 'Change %', 'Volume']")));
}

TEST_F(SectorChartTest, SectorMapTakesTheTenLargestSectorsByCount) {
    // S01 has 6 symbols, S02 5, S03 .. S10 4 each, S11 3: S11 ranks eleventh.
    std::vector<BoardRow> rows;
    Labels expected;
    for (int s = 1; s <= 11; ++s) {
        const std::string sector = fmt::format("S{:02d}", s);
        const int count = s == 1 ? 6 : (s == 2 ? 5 : (s == 11 ? 3 : 4));
        for (int k = 0; k < count; ++k) {
            const std::string symbol = fmt::format("{}M{}", sector, k);
            // The volume rises with k, so the last symbol of a sector is its most traded: S01M5
            // with 600.
            rows.push_back({symbol, sector, 0, static_cast<double>(100 * (k + 1))});
            // k stays below 10, so s * 10 + k differs for every symbol and no two get the same
            // walk. S11 is served as well, so its absence from the map comes from its rank and not
            // from missing history.
            serve(symbol, daily(2024, 1, 1, walk(40, static_cast<unsigned>(s * 10 + k), 0.5)));
        }
        if (s <= 10) expected.push_back(sector);
    }
    serve_board(board(rows));
    const auto fig = charts::create_sector_correlation_heatmap("3mo");
    ASSERT_TRUE(fig);
    const auto heat = artists_of<plot::HeatMap>(fig->axes(0));
    ASSERT_EQ(heat.size(), 1u);
    // S03 to S10 tie at four symbols, and they are expected in the order in which the board lists
    // them.
    EXPECT_EQ(heat[0]->row_labels, expected);
    EXPECT_EQ(heat[0]->texts->format, ".2f");
    EXPECT_EQ(heat[0]->linewidth, 0.5);
    EXPECT_EQ(heat[0]->cmap.name(), "RdYlBu_r");
    // Ten sectors with three representatives each; S11 is not fetched at all.
    EXPECT_EQ(fetched().size(), 30u);
    EXPECT_EQ(fetched()[0], "S01M5");  // most traded first
    for (const auto& p : periods_fetched()) EXPECT_EQ(p, "3mo");
    const plot::Axes& ax = fig->axes(0);
    EXPECT_EQ(ax.title()->text, "Sector Correlation Matrix (3mo)");
    EXPECT_EQ(ax.xlabel()->text, "Sectors");
    EXPECT_EQ(ax.xaxis().tick_label_style().rotation, 45);
    EXPECT_EQ(ax.xaxis().tick_label_style().ha, plot::HAlign::Right);
    EXPECT_EQ(ax.yaxis().tick_label_style().rotation, 0);
    EXPECT_THAT(lines(), ElementsAre(info("Creating sector correlation heatmap (period: 3mo)"),
                                     info("Successfully created sector correlation heatmap for 10 sectors")));
}

TEST_F(SectorChartTest, SectorRepresentativesAreTheMostTradedByTheirCleanCodes) {
    // By volume Banks runs ABCXD, JKL, GHINC, and DEF comes last because its volume is missing.
    // Tiny has two symbols, one short of three, and is never fetched. Banks and Energy tie at
    // four, with Cement's three behind them.
    frame::DataFrame b = board({
        {"ABCXD", "Banks", 0, 500},  {"DEF", "Banks", 0, kNaN},      {"GHINC", "Banks", 0, 300},   {"JKL", "Banks", 0, 400},
        {"MNO", "Energy", 0, 9},     {"PQR", "Energy", 0, 8},        {"STU", "Energy", 0, 7},      {"VWX", "Energy", 0, 6},
        {"YZA", "Cement", 0, 1},     {"BCD", "Cement", 0, 2},        {"EFG", "Cement", 0, 3},
        {"HIJ", "Tiny", 0, 1},       {"KLM", "Tiny", 0, 2},
    });
    // The reader's record: "ABC" tagged XD, and a listed "GHINC" that carries no tag.
    Json codes = Json::array();
    // The entries follow the order of the board's rows, since without digests an entry is matched
    // to a row by its place.
    for (const auto& [symbol, tags] : std::vector<std::pair<std::string, Json>>{
             {"ABC", Json::array({"XD"})}, {"DEF", Json::array()}, {"GHINC", Json::array()}, {"JKL", Json::array()},
             {"MNO", Json::array()},       {"PQR", Json::array()}, {"STU", Json::array()},   {"VWX", Json::array()},
             {"YZA", Json::array()},       {"BCD", Json::array()}, {"EFG", Json::array()},   {"HIJ", Json::array()},
             {"KLM", Json::array()}})
        codes.push_back(Json{{"symbol", symbol}, {"tags", tags}});
    b.attrs()[std::string(halvane::core::parsers::QUOTE_BOARD_CODES)] = codes;
    // VWX and DEF have history, so trying a fourth symbol would show up in the map. GHI has it
    // too, so a wrongly shortened GHINC would still find a series and is caught by the fetched
    // code.
    for (const char* s : {"ABC", "GHINC", "JKL", "DEF", "EFG", "VWX", "GHI"}) serve(s, daily(2024, 1, 1, walk(40, s[0], 0.5)));
    serve_board(b);

    const auto fig = charts::create_sector_correlation_heatmap();
    ASSERT_TRUE(fig);
    // Energy's three most traded have no history: no entry, and its fourth is never tried.
    EXPECT_EQ(fetched(), (Labels{"ABC", "JKL", "GHINC", "MNO", "PQR", "STU", "EFG", "BCD", "YZA"}));
    // Cement gets its place through EFG alone, as BCD and YZA have no history: one series is
    // enough for a sector.
    EXPECT_EQ(artists_of<plot::HeatMap>(fig->axes(0))[0]->row_labels, (Labels{"Banks", "Cement"}));
    EXPECT_THAT(lines().back(), info("Successfully created sector correlation heatmap for 2 sectors"));

    // A record that no longer pairs with the rows (here reversed under it) counts for none of them.
    std::vector<std::size_t> backwards(b.num_rows());
    // With 13 rows, row 0 takes old row 12 and row 12 takes old row 0.
    for (std::size_t i = 0; i < backwards.size(); ++i) backwards[i] = backwards.size() - 1 - i;
    serve_board(b.iloc(backwards));
    ASSERT_TRUE(charts::create_sector_correlation_heatmap());
    const auto reordered = fetched();
    // The first run made nine fetches, so the second starts at 9. GHI instead of GHINC shows that
    // the record was set aside and the ending cut off the label.
    EXPECT_THAT(Labels(reordered.begin() + 9, reordered.end()),
                testing::IsSupersetOf({"ABC", "JKL", "GHI", "EFG", "BCD", "YZA"}));
    EXPECT_EQ(reordered.size(), 18u);

    // With the reader's row digests each row finds its own entry again under the reversal.
    Json digested = codes;
    // The digests are taken while rows and entries still stand in the same order; taken after the
    // reversal they would tie entries to other rows.
    const auto digests = halvane::core::parsers::detail::row_digests(b);
    for (std::size_t i = 0; i < digested.size(); ++i) digested[i]["digest"] = digests[i];
    b.attrs()[std::string(halvane::core::parsers::QUOTE_BOARD_CODES)] = digested;
    serve_board(b.iloc(backwards));
    ASSERT_TRUE(charts::create_sector_correlation_heatmap());
    const auto own = fetched();
    // GHINC is back, so the record travelled through iloc and was matched by digest. The order is
    // left open because the reversal changes which of the tied sectors comes first.
    EXPECT_THAT(Labels(own.begin() + 18, own.end()),
                testing::UnorderedElementsAre("ABC", "JKL", "GHINC", "MNO", "PQR", "STU", "EFG", "BCD", "YZA"));

    // Without the record the labels lose their tag.
    b.attrs() = Json::object();
    serve_board(b);
    ASSERT_TRUE(charts::create_sector_correlation_heatmap());
    const auto without = fetched();
    // The fourth run starts at 27, and its first three fetches are Banks. Without a record, ABCXD
    // becomes ABC and GHINC becomes GHI.
    EXPECT_EQ(Labels(without.begin() + 27, without.begin() + 30), (Labels{"ABC", "JKL", "GHI"}));
}

TEST_F(SectorChartTest, SectorMapNeedsTwoSectorsWithSeries) {
    // B has two symbols and is passed over before any fetch, as the fetched list below shows.
    serve_board(board({{"A1", "A", 0, 1}, {"A2", "A", 0, 2}, {"A3", "A", 0, 3}, {"B1", "B", 0, 1}, {"B2", "B", 0, 2}}));
    serve("A1", daily(2024, 1, 1, walk(40, 1)));
    EXPECT_FALSE(charts::create_sector_correlation_heatmap());
    // A3 and A2 give nothing and A1 has a series, which leaves one sector where a correlation
    // needs two.
    EXPECT_EQ(fetched(), (Labels{"A3", "A2", "A1"}));
    EXPECT_THAT(lines(), ElementsAre(info("Creating sector correlation heatmap (period: 1y)"),
                                     error("Need at least 2 sectors with data for correlation analysis")));

    // A history without CLOSE is not skipped like a missing one: the error ends the whole chart.
    // A3 is the most traded of A and so the first to be read.
    frame::DataFrame renamed = daily(2024, 1, 1, walk(40, 1));
    renamed.rename({{"CLOSE", "PRICE"}});
    serve("A3", renamed);
    EXPECT_FALSE(charts::create_sector_correlation_heatmap());
    EXPECT_THAT(lines().back(), error("Error creating sector correlation heatmap: 'CLOSE'. Available columns: ['PRICE']"));
}
