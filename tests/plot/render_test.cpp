/*
 * Renders small figures and checks what comes out: size and resolution, single pixels, the tight
 * crop, files on disk, and renders on two threads. Most tests build a Figure, render it to PNG
 * bytes, decode them with read_png and look at pixels; pixel_of turns a data point into the pixel
 * to look at. The save tests go through a fixture that gives them a directory of their own, so
 * that they can also count what was left behind. The thread test compares whole PNGs byte for byte
 * instead of decoding them.
 */
#include "halvane/core/errors.hpp"
#include "halvane/plot/figure.hpp"
#include "plot/png_reader.hpp"
#include "plot/sample_figures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace halvane::plot {
namespace {

using testing::read_png;

// Binary mode keeps the PNG bytes unchanged. A file that can't be opened gives an empty string
// rather than an error, so a missing file shows up in the comparison or the decoding that follows.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The pixel of a data point of axes 0, for a figure rendered at `dpi` without the tight box.
struct Pixel {
    std::uint32_t x, y;
};
// Goes from data to a fraction of the figure through the axes box and the view limits, then to
// pixels. Fractions run upwards from the bottom while image rows run down from the top, hence 1 -
// fy: in a 3 inch figure at 100 dpi, fx = 0.5 and fy = 0.25 give the pixel (150, 225). The point
// must lie within the figure, as a negative value has no unsigned counterpart.
Pixel pixel_of(const Figure& fig, double dpi, double x, double y) {
    const Box b = fig.axes_boxes()[0];
    const Limits v = fig.axes(0).view_limits();
    const double fx = b.left + (x - v.x0) / (v.x1 - v.x0) * (b.right - b.left);
    const double fy = b.bottom + (y - v.y0) / (v.y1 - v.y0) * (b.top - b.bottom);
    return {static_cast<std::uint32_t>(fx * fig.size().width * dpi), static_cast<std::uint32_t>((1 - fy) * fig.size().height * dpi)};
}

TEST(Rendering, APngOfInchesTimesDpiWithItsResolution) {
    // The other values round too: 1.3 * 97 = 126.1 gives 126 and 50 / 0.0254 = 1968.5 gives 1969,
    // so cutting off the fraction would fail both the width of 243 and this resolution.
    const struct {
        FigSize size;
        double dpi;
        std::uint32_t w, h, ppm;
    } cases[] = {
        {{2.5, 1.3}, 97, 243, 126, 3819},  // 242.5 rounds up; 97 / 0.0254 = 3818.9
        {{12, 8}, 50, 600, 400, 1969},
        {{1, 1}, 300, 300, 300, 11811},
    };
    for (const auto& c : cases) {
        auto fig = Figure::create(c.size);
        fig->axes(0).add(Line{.x = {0, 1}, .y = {0, 1}});
        const auto png = read_png(fig->render_png(c.dpi));
        EXPECT_EQ(png.width, c.w);
        EXPECT_EQ(png.height, c.h);
        EXPECT_EQ(png.ppm_x, c.ppm);
        EXPECT_EQ(png.ppm_y, c.ppm);
        EXPECT_EQ(png.phys_unit, 1);  // per metre
        EXPECT_TRUE(png.white(0, 0));
    }
}

TEST(Rendering, TheTightBoxHoldsEveryLabel) {
    // Decorations that spill out of a small figure without a layout: a long rotated tick label
    // below, a large label on the left, a suptitle wider than the figure.
    auto fig = Figure::create({4, 3});
    fig->set_suptitle("A suptitle much wider than its narrow figure", 24, Weight::Bold);
    Axes& ax = fig->axes(0);
    ax.add(Line{.x = {0, 1}, .y = {0, 1}});
    ax.xaxis().set_ticks({0, 1}, {"start", "a very long last tick label"});
    ax.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = HAlign::Right});
    ax.set_ylabel("A LARGE Y LABEL", 40);
    const double dpi = 100;
    const auto plain = read_png(fig->render_png(dpi));
    const auto tight = read_png(fig->render_png(dpi, true));
    EXPECT_EQ(plain.width, 400u);
    // Stops the test here on failure. With W above 400, the unsigned subtractions from W below
    // can't wrap round.
    ASSERT_GT(tight.width, plain.width);

    // 0.1 inch of white all round, and drawing right inside it on every side.
    const std::uint32_t pad = 10, band = 8;
    // The ranges are half open: x1 and y1 are left out, so W and H can be passed as they are.
    const auto ink_in = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                if (!tight.white(x, y, 40)) return true;
        return false;
    };
    const std::uint32_t W = tight.width, H = tight.height;
    // With pad = 10 the outermost 8 rows or columns must be blank, which leaves the edge of the
    // drawing two pixels of play.
    EXPECT_FALSE(ink_in(0, W, 0, pad - 2));
    EXPECT_FALSE(ink_in(0, W, H - pad + 2, H));
    EXPECT_FALSE(ink_in(0, pad - 2, 0, H));
    EXPECT_FALSE(ink_in(W - pad + 2, W, 0, H));
    // Rows 8 to 17 must hold some ink. Together with the blank margin this pins the crop from both
    // sides: neither cut too close nor left too wide.
    EXPECT_TRUE(ink_in(0, W, pad - 2, pad + band)) << "top";
    EXPECT_TRUE(ink_in(0, W, H - pad - band, H - pad + 2)) << "bottom";
    EXPECT_TRUE(ink_in(pad - 2, pad + band, 0, H)) << "left";
    EXPECT_TRUE(ink_in(W - pad - band, W - pad + 2, 0, H)) << "right";
}

TEST(Rendering, PatchesUnderLinesTextOnTopNaNLeftOut) {
    auto fig = Figure::create({3, 3});
    Axes& ax = fig->axes(0);
    // Fixed limits make the rectangle cover 3 to 7 on a scale of 10, with the line through its
    // middle at 5.
    ax.set_ylim(0, 10);
    // The line comes first but is drawn over the rectangle; its NaN point leaves a gap.
    ax.add(Line{.x = {0, 2, 4, std::nan(""), 6, 8, 10}, .y = {5, 5, 5, 5, 5, 5, 5}, .color = "black", .width = 6});
    ax.add(Rectangle{.x = 0, .y = 3, .width = 3, .height = 4, .face = "red"});
    ax.add(Text{.x = 8, .y = 5, .text = "\xE2\x96\x88", .ha = HAlign::Center, .va = VAlign::Center, .size = 30, .color = "blue"});
    const double dpi = 100;
    const auto png = read_png(fig->render_png(dpi));
    // Reads the limits and boxes afresh on each call, so it must be used on the figure as it was
    // rendered.
    const auto colour = [&](double x, double y) {
        const Pixel p = pixel_of(*fig, dpi, x, y);
        const auto* c = png.at(p.x, p.y);
        return std::array<int, 3>{c[0], c[1], c[2]};
    };
    EXPECT_EQ(colour(1, 5), (std::array<int, 3>{0, 0, 0}));    // line over the patch
    // 3.5 is inside the rectangle but well below the line at 5.
    EXPECT_EQ(colour(1, 3.5), (std::array<int, 3>{255, 0, 0}));  // the patch itself
    // The NaN point stands between x = 4 and x = 6, so neither of its two segments is drawn, and 5
    // is the middle of the gap.
    EXPECT_EQ(colour(5, 5), (std::array<int, 3>{255, 255, 255}));  // the NaN gap
    EXPECT_EQ(colour(7, 5), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(8, 5), (std::array<int, 3>{0, 0, 255}));  // text over the line
}

TEST(Rendering, TextOfAnyBytesIsDrawn) {
    // Bytes that are no UTF-8 (cairo refuses them) and control characters still give a picture.
    auto fig = Figure::create({3, 2});
    fig->set_suptitle("Sector \xFF\xFE \xC3(\n\t\x01", 12, Weight::Bold);
    fig->axes(0).set_ylabel("\xE2\x82");
    fig->axes(0).xaxis().set_ticks({0.5}, {"\xF4\x90\x80\x80 \xED\xA0\x80 caf\xC3\xA9"});
    fig->tight_layout();
    // 3 inches at 50 dpi: the odd bytes neither stop the layout nor change the page size.
    EXPECT_EQ(read_png(fig->render_png(50)).width, 150u);
    EXPECT_EQ(fig->suptitle()->text, "Sector \xFF\xFE \xC3(\n\t\x01");  // the model keeps what it was given
}

TEST(Rendering, ANaNHeatMapCellIsLeftWhite) {
    auto fig = Figure::create({3, 3});
    // The values go row by row: 1 and -1 in row 0, NaN and 0 in row 1.
    fig->axes(0).add(HeatMap{.rows = 2, .cols = 2, .values = {1, -1, std::nan(""), 0}, .colorbar = {.shown = false},
                             .texts = CellTexts{.format = ".2f"}});
    const double dpi = 100;
    const auto png = read_png(fig->render_png(dpi));
    // A cell is one unit wide, so this one has its centre at (0.5, 1.5). pixel_of also holds for
    // an axis that runs downwards, as its limits are then simply swapped.
    const Pixel nan_cell = pixel_of(*fig, dpi, 0.3, 1.7);   // row 1, column 0, away from its centre text
    const Pixel red_cell = pixel_of(*fig, dpi, 0.3, 0.3);   // row 0, column 0: the value 1, red end
    EXPECT_TRUE(png.white(nan_cell.x, nan_cell.y, 0));
    const auto* red = png.at(red_cell.x, red_cell.y);
    EXPECT_EQ(red[0], 0xA5);
    EXPECT_EQ(red[1], 0x00);
    EXPECT_EQ(red[2], 0x26);
}

class Saving : public ::testing::Test {
protected:
    // The process id and the test name keep test processes that run side by side out of each
    // other's files. GoogleTest builds the fixture while its test is current, so the name is there
    // to be read.
    fs::path dir = fs::temp_directory_path() /
                   ("halvane_plot_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        // A run that was killed may have left a directory under the same process id, and its files
        // would upset the counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Counts only what lies directly in the directory, not inside its subdirectories.
    std::size_t entries() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
};

TEST_F(Saving, WritesAPngWithOrWithoutExtensionAndRefusesOtherFormats) {
    auto fig = Figure::create({2, 1});
    fig->axes(0).add(Line{.x = {0, 1}, .y = {0, 1}});
    fig->save((dir / "chart.png").string(), 50);
    fig->save((dir / "chart").string(), 50, true);
    EXPECT_EQ(read_png(slurp(dir / "chart.png")).width, 100u);
    EXPECT_NO_THROW(read_png(slurp(dir / "chart")));
    try {
        fig->save((dir / "chart.jpg").string(), 50);
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Unsupported image format: .jpg");
    }
    EXPECT_THROW(fig->save((dir / "x.png").string(), 0), ValueError);
    EXPECT_THROW((void)fig->render_png(std::nan("")), ValueError);
    // Only the two good saves left a file: the refused format and the dpi of 0 created nothing.
    EXPECT_EQ(entries(), 2u);
}

TEST_F(Saving, AFailedSaveLeavesTheTargetAsItWas) {
    fs::create_directories(dir / "taken");
    std::ofstream(dir / "plain") << "a file";
    std::ofstream(dir / "old.png") << "old bytes";
    auto small = Figure::create({2, 1});
    auto huge = Figure::create({200, 1});  // 60,000 pixels wide at 300 dpi
    // The file failures must come as std::system_error, the drawing failure as the library's own
    // Error; each handler below checks that it was the right one.
    const struct {
        const char* what;
        fs::path target;
        std::shared_ptr<Figure> figure;
        bool drawing;  // a drawing failure, else a file failure
    } cases[] = {
        {"a directory", dir / "taken", small, false},
        {"a missing parent", dir / "missing" / "c.png", small, false},
        {"a parent that is a file", dir / "plain" / "c.png", small, false},
        {"an oversized figure", dir / "old.png", huge, true},
    };
    for (const auto& c : cases) {
        const std::string path = c.target.string();
        try {
            c.figure->save(path, 300);
            ADD_FAILURE() << c.what << " was saved";
        } catch (const Error& e) {
            EXPECT_TRUE(c.drawing) << c.what << ": " << e.what();
            // The path followed by cairo's own text for an invalid size: 60,000 pixels is more
            // than a cairo image surface can be wide.
            EXPECT_EQ(std::string(e.what()), path + ": invalid value (typically too big) for the size of the input (surface, pattern, etc.)");
        } catch (const std::system_error& e) {
            EXPECT_FALSE(c.drawing) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("'" + path + "'"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "taken") && fs::is_empty(dir / "taken"));
    EXPECT_EQ(slurp(dir / "plain"), "a file");
    EXPECT_EQ(slurp(dir / "old.png"), "old bytes");
    // The entries are taken, plain and old.png; the missing parent was not created either.
    EXPECT_EQ(entries(), 3u);  // no temporary left beside any target
    EXPECT_THROW((void)huge->render_png(300, true), Error);
}

TEST(Rendering, TwoThreadsRenderAtOnce) {
    const auto candles = halvane::testing::plots::candlestick_figure(halvane::testing::plots::sample_ohlcv(60));
    const auto heat = halvane::testing::plots::heatmap_figure(12);
    // The expected bytes are rendered before any thread starts, so they can't be touched by what
    // is tested.
    const std::string want_candles = candles->render_png(40, true);
    const std::string want_heat = heat->render_png(40);
    // Each thread writes only its own row, so the results need no lock; they are read after both
    // joins.
    std::string got[2][3];
    // One thread per figure, then both threads on the same figure.
    std::thread a([&] {
        for (int i = 0; i < 2; ++i) got[0][i] = candles->render_png(40, true);
        got[0][2] = heat->render_png(40);
    });
    std::thread b([&] {
        for (int i = 0; i < 2; ++i) got[1][i] = heat->render_png(40);
        // The other thread ends on this same heat map, so the two may be inside one Figure at
        // once.
        got[1][2] = heat->render_png(40);
    });
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[0][i], want_candles) << i;
        EXPECT_EQ(got[1][i], want_heat) << i;
    }
    EXPECT_EQ(got[0][2], want_heat);
    EXPECT_EQ(got[1][2], want_heat);
}

}  // namespace
}  // namespace halvane::plot
