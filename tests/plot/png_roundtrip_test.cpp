// The PNG encoder loses nothing: the files, decoded by libpng, give back every pixel the renderer
// drew, for whole charts and for rows of any width handed over in bands, on one thread or several.

#include "halvane/errors.hpp"
#include "halvane/plot/figure.hpp"
#include "plot/detail_png.hpp"
#include "plot/detail_render.hpp"
#include "plot/sample_figures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane::plot {
namespace {

namespace plots = halvane::testing::plots;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // R, G, B bytes, row after row
};

void append_rgb(std::vector<std::uint8_t>& out, const std::uint32_t* words, int width) {
    for (int x = 0; x < width; ++x)
        out.insert(out.end(), {static_cast<std::uint8_t>(words[x] >> 16), static_cast<std::uint8_t>(words[x] >> 8),
                               static_cast<std::uint8_t>(words[x])});
}

/// The image as the renderer hands it to the encoder (cairo's 0x00RRGGBB words), as R, G, B bytes;
/// without `cull`, drawn without leaving out what lies outside each band.
Image drawn(const Figure& fig, double dpi, bool tight, bool cull = true) {
    const detail::RasterJob job(fig, dpi, tight, "test");
    Image img{job.width(), job.height(), {}};
    job.draw(
        [&](const std::uint32_t* pixels, std::size_t stride, int rows) {
            for (int r = 0; r < rows; ++r) append_rgb(img.rgb, pixels + static_cast<std::size_t>(r) * stride, img.width);
        },
        cull);
    return img;
}

/// A PNG file decoded by libpng; it must be 8-bit RGB without alpha, which libpng then reads as it is.
Image decoded(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) throw std::runtime_error(image.message);
    if (image.format != PNG_FORMAT_RGB) {
        png_image_free(&image);
        throw std::runtime_error(fmt::format("not 8-bit RGB: format {}", image.format));
    }
    Image img{static_cast<int>(image.width), static_cast<int>(image.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) throw std::runtime_error(image.message);
    return img;
}

/// Where two images first differ, or an empty text when they are the same.
std::string first_difference(const Image& want, const Image& got) {
    if (want.width != got.width || want.height != got.height)
        return fmt::format("{} x {} against {} x {}", got.width, got.height, want.width, want.height);
    for (std::size_t i = 0; i < want.rgb.size(); ++i) {
        if (want.rgb[i] == got.rgb[i]) continue;
        const std::size_t pixel = i / 3;
        return fmt::format("pixel ({}, {}) channel {}: {} against {}", pixel % static_cast<std::size_t>(want.width),
                           pixel / static_cast<std::size_t>(want.width), i % 3, got.rgb[i], want.rgb[i]);
    }
    return {};
}

TEST(PngRoundTrip, ChartsComeBackPixelForPixel) {
    // Whole charts drawn in several bands (about a million pixels each), odd widths.
    const auto tall = Figure::create({1.0, 25.0});
    tall->axes(0).add(Line{.x = {0, 1, 2, 3}, .y = {0, 3, 1, 2}});
    // Edges up to 20 points wide, texts of many sizes and tick labels turned, over a tall figure of
    // many bands.
    const auto marks = Figure::create({4.0, 30.0});
    std::vector<double> ticks;
    std::vector<std::string> labels;
    for (int i = 0; i < 40; ++i) {
        const double y = i * 2.5;
        marks->axes(0).add(Rectangle{.x = 0.1 * (i % 7), .y = y, .width = 0.5, .height = 0.7 + 0.1 * (i % 5), .face = "green",
                                     .edge = Color("black"), .edge_width = 0.5 * i});
        marks->axes(0).add(Text{.x = 0.4, .y = y + 1.2, .text = "Text " + std::to_string(i), .size = 6.0 + i % 19});
        ticks.push_back(y + 0.3);
        labels.push_back("label " + std::to_string(i));
    }
    marks->axes(0).yaxis().set_ticks(ticks, labels);
    marks->axes(0).yaxis().restyle_tick_labels({.rotation = 35.0, .size = 14.0});
    const struct {
        std::shared_ptr<Figure> fig;
        double dpi;
        bool tight;
    } cases[] = {
        {plots::candlestick_figure(plots::sample_ohlcv(250)), 150, true},
        {plots::heatmap_figure(30), 72, false},
        {plots::heatmap_figure(30), 150, false},
        {marks, 150, false},
        {plots::technical_figure(plots::sample_ohlcv(130)), 61, false},
        {plots::sector_figure(), 97, true},
        {tall, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {} in at {} dpi", c.fig->size().width, c.fig->size().height, c.dpi));
        const Image want = drawn(*c.fig, c.dpi, c.tight);
        EXPECT_EQ(first_difference(want, decoded(c.fig->render_png(c.dpi, c.tight))), "");
        // Leaving out what lies outside a band changes no pixel.
        EXPECT_EQ(first_difference(drawn(*c.fig, c.dpi, c.tight, false), want), "");
    }
}

TEST(PngRoundTrip, ImagesOfAFewPixels) {
    // Images under 16 rows (a band's least) are one band of all their rows; a side under a pixel,
    // however small, is one pixel drawn at the dpi's scale (blown up to fill it, text failed to draw).
    const auto line = [](FigSize size) {
        auto fig = Figure::create(size);
        fig->axes(0).add(Line{.x = {0, 1, 2}, .y = {0, 2, 1}, .label = "line"});
        fig->axes(0).set_title("Title");
        fig->axes(0).legend();
        return fig;
    };
    const auto heat = plots::heatmap_figure(12);
    const struct {
        std::shared_ptr<Figure> fig;
        double dpi;
        bool tight;
        int width, height;  // 0: not checked
    } cases[] = {
        {line({2, 2}), 7, false, 14, 14},
        {line({2, 2}), 7, true, 0, 0},
        {line({0.05, 0.05}), 20, false, 1, 1},
        {line({0.5, 0.1}), 20, false, 10, 2},
        {line({0.5, 0.1}), 20, true, 0, 0},
        {line({1e-10, 1}), 100, false, 1, 100},
        {line({1, 1e-300}), 50, false, 50, 1},
        {line({5e-324, 5e-324}), 300, false, 1, 1},
        {heat, 1, false, static_cast<int>(std::round(heat->size().width)), static_cast<int>(std::round(heat->size().height))},
        {heat, 0.5, true, 0, 0},
        {plots::candlestick_figure(plots::sample_ohlcv(60)), 1.5, false, 18, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {} in at {} dpi{}", c.fig->size().width, c.fig->size().height, c.dpi, c.tight ? ", tight" : ""));
        const Image want = drawn(*c.fig, c.dpi, c.tight);
        if (c.width) {
            EXPECT_EQ(want.width, c.width);
            EXPECT_EQ(want.height, c.height);
        }
        EXPECT_EQ(first_difference(want, decoded(c.fig->render_png(c.dpi, c.tight))), "");
    }
    // A band holds at least 16 rows, never more than the image has.
    const struct {
        int width, height, rows;
    } bands[] = {{1, 1, 1}, {14, 14, 14}, {10, 2, 2}, {32767, 15, 15}, {32767, 40, 32}, {1, 32767, 32767}};
    for (const auto& b : bands) EXPECT_EQ(detail::band_rows_for(b.width, b.height), b.rows) << b.width << " x " << b.height;
}

// The PNG of words handed over in bands of `band_rows`, from one buffer with `stride` words per row.
std::string encoded(const std::vector<std::uint32_t>& words, int width, int height, std::size_t stride, int band_rows,
                    int threads) {
    return detail::encode_png({width, height, 72, band_rows},
                              [&](int, int band) -> detail::BandRows {
                                  const int top = band * band_rows;
                                  return {words.data() + static_cast<std::size_t>(top) * stride, stride,
                                          std::min(band_rows, height - top)};
                              },
                              "test", threads);
}

TEST(PngRoundTrip, RowsOfAnyWidthComeBackAsWritten) {
    // Random pixels (nothing to compress: stored blocks), a flat picture with a few marks (Huffman
    // blocks), every width remainder of the four-pixel loop, bands of one row and more with a stride
    // past the width; cairo leaves the top byte of a word undefined. Each band is compressed apart,
    // so one thread and several write the same bytes.
    std::mt19937 gen(5);
    for (const bool noise : {true, false}) {
        for (const int width : {1, 2, 3, 4, 5, 7, 8, 13, 1001}) {
            for (const int height : {1, 2, 9, 40}) {
                for (const int band_rows : {1, 4, 16}) {
                    SCOPED_TRACE(fmt::format("{} {} x {} in bands of {}", noise ? "noise" : "marks", width, height, band_rows));
                    const std::size_t stride = static_cast<std::size_t>(width) + 3;
                    std::vector<std::uint32_t> words(stride * static_cast<std::size_t>(height));
                    for (auto& w : words) w = noise ? gen() : (gen() % 97 == 0 ? gen() : 0xffffffu) | (gen() << 24);
                    Image want{width, height, {}};
                    for (int r = 0; r < height; ++r)
                        append_rgb(want.rgb, words.data() + static_cast<std::size_t>(r) * stride, width);
                    const std::string one = encoded(words, width, height, stride, band_rows, 1);
                    EXPECT_EQ(first_difference(want, decoded(one)), "");
                    EXPECT_EQ(encoded(words, width, height, stride, band_rows, 3), one);
                }
            }
        }
    }
}

TEST(PngRoundTrip, ABandSourceThatFailsStopsTheWrite) {
    // The exception of the drawing comes through once every thread has stopped: that of the first
    // band from the top that failed, however the threads ran; a band of the wrong height is refused
    // with the subject named.
    std::vector<std::uint32_t> words(64 * 64, 0xffffffu);
    for (const int threads : {1, 4}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(fmt::format("{} threads, round {}", threads, round));
            const auto failing = [&](int, int band) -> detail::BandRows {
                if (band >= 5) throw std::runtime_error(fmt::format("no band {}", band));
                return {words.data(), 64, 4};
            };
            try {
                (void)detail::encode_png({64, 64, 72, 4}, failing, "x.png", threads);
                ADD_FAILURE() << "written";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "no band 5");
            }
            const auto short_band = [&](int, int) -> detail::BandRows { return {words.data(), 64, 3}; };
            try {
                (void)detail::encode_png({64, 64, 72, 4}, short_band, "x.png", threads);
                ADD_FAILURE() << "written";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "x.png: band 0 came with 3 rows, not 4");
            }
        }
    }
}

TEST(PngRoundTrip, ThreadsDrawAndEncodeTheSameFile) {
    // The renderer's own bands drawn by one thread, then by several: the same bytes.
    const auto fig = plots::heatmap_figure(30);
    const detail::RasterJob job(*fig, 150, false, "test");
    ASSERT_GT(job.bands(), 2);
    const std::string one = job.png(1);
    EXPECT_EQ(job.png(3), one);
    EXPECT_EQ(fig->render_png(150), one);
}

}  // namespace
}  // namespace halvane::plot
