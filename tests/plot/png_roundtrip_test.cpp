// The PNG encoder loses nothing: the files, decoded by libpng, give back every pixel the renderer
// drew, for whole charts and for rows of any width handed over in pieces.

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

/// The image as the renderer hands it to the encoder (cairo's 0x00RRGGBB words), as R, G, B bytes.
Image drawn(const Figure& fig, double dpi, bool tight) {
    const detail::RasterJob job(fig, dpi, tight, "test");
    Image img{job.width(), job.height(), {}};
    job.draw([&](const std::uint32_t* pixels, std::size_t stride, int rows) {
        for (int r = 0; r < rows; ++r) append_rgb(img.rgb, pixels + static_cast<std::size_t>(r) * stride, img.width);
    });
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
    // Whole charts, one drawn in several bands (about two million pixels each), odd widths.
    const auto tall = Figure::create({1.0, 25.0});
    tall->axes(0).add(Line{.x = {0, 1, 2, 3}, .y = {0, 3, 1, 2}});
    const struct {
        std::shared_ptr<Figure> fig;
        double dpi;
        bool tight;
    } cases[] = {
        {plots::candlestick_figure(plots::sample_ohlcv(250)), 150, true},
        {plots::heatmap_figure(30), 72, false},
        {plots::technical_figure(plots::sample_ohlcv(130)), 61, false},
        {plots::sector_figure(), 97, true},
        {tall, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {} in at {} dpi", c.fig->size().width, c.fig->size().height, c.dpi));
        const Image want = drawn(*c.fig, c.dpi, c.tight);
        EXPECT_EQ(first_difference(want, decoded(c.fig->render_png(c.dpi, c.tight))), "");
    }
}

TEST(PngRoundTrip, RowsOfAnyWidthComeBackAsWritten) {
    // Random pixels (nothing to compress), every width remainder of the four-pixel loop, rows handed
    // over in pieces with a stride past the width; cairo leaves the top byte of a word undefined.
    std::mt19937 gen(5);
    for (const int width : {1, 2, 3, 4, 5, 7, 8, 13, 1001}) {
        for (const int height : {1, 2, 9}) {
            SCOPED_TRACE(fmt::format("{} x {}", width, height));
            const std::size_t stride = static_cast<std::size_t>(width) + 3;
            std::vector<std::uint32_t> words(stride * static_cast<std::size_t>(height));
            for (auto& w : words) w = gen();
            Image want{width, height, {}};
            for (int r = 0; r < height; ++r) append_rgb(want.rgb, words.data() + static_cast<std::size_t>(r) * stride, width);
            detail::PngWriter png(width, height, 72, "test");
            for (int top = 0; top < height; top += 4)
                png.write_rows(words.data() + static_cast<std::size_t>(top) * stride, stride, std::min(4, height - top));
            EXPECT_EQ(first_difference(want, decoded(png.finish())), "");
        }
    }
}

}  // namespace
}  // namespace halvane::plot
