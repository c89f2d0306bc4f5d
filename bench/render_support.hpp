#pragma once
// The stages of a render, timed apart by the plot and chart benchmarks: a figure's image kept whole,
// so encoding can be timed without drawing, and the drawing without encoding.

#include "plot/detail_png.hpp"
#include "plot/detail_render.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace halvane::bench {

inline constexpr double kDpi = 300;

/// A file name of this process in the temporary directory.
inline std::string scratch(const std::string& prefix, const char* name) {
    return (std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "_" + name)).string();
}

struct Captured {
    int width, height;
    std::vector<std::uint32_t> pixels;
};

inline Captured capture(const plot::Figure& fig, bool tight) {
    const plot::detail::RasterJob job(fig, kDpi, tight, "bench");
    Captured c{job.width(), job.height(), {}};
    c.pixels.reserve(static_cast<std::size_t>(c.width) * c.height);
    job.draw([&](const std::uint32_t* p, std::size_t stride, int rows) {
        for (int r = 0; r < rows; ++r) c.pixels.insert(c.pixels.end(), p + r * stride, p + r * stride + c.width);
    });
    return c;
}

/// The captured image encoded as the renderer encodes it: the same bands, the same threads.
inline std::size_t encode(const Captured& c) {
    const int rows = plot::detail::band_rows_for(c.width, c.height);
    const auto w = static_cast<std::size_t>(c.width);
    return plot::detail::encode_png({c.width, c.height, kDpi, rows},
                                    [&](int, int band) -> plot::detail::BandRows {
                                        const int top = band * rows;
                                        return {c.pixels.data() + static_cast<std::size_t>(top) * w, w,
                                                std::min(rows, c.height - top)};
                                    },
                                    "bench")
        .size();
}

inline void rasterise(const plot::Figure& fig, bool tight) {
    const plot::detail::RasterJob job(fig, kDpi, tight, "bench");
    job.draw([](const std::uint32_t* p, std::size_t, int) { benchmark::DoNotOptimize(p); });
}

/// The drawing of a figure alone, timed.
inline void time_rasterise(benchmark::State& state, const plot::Figure& fig, bool tight) {
    for (auto _ : state) rasterise(fig, tight);
}

/// The encoding of a figure's image alone, timed, with the file's size and the image's pixels.
inline void time_encode(benchmark::State& state, const plot::Figure& fig, bool tight) {
    const Captured image = capture(fig, tight);
    std::size_t bytes = 0;
    for (auto _ : state) bytes = encode(image);
    state.counters["png_bytes"] = static_cast<double>(bytes);
    state.counters["pixels"] = static_cast<double>(image.width) * image.height;
}

}  // namespace halvane::bench
