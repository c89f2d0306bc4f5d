#pragma once
// Rendering in two steps, rasterising (cairo) and encoding (libpng), so each can be timed apart.
// Only a forward declaration of cairo's surface is needed here.

#include "halvane/plot/figure.hpp"

#include <string>

struct _cairo_surface;

namespace halvane::plot::detail {

/// A rasterised figure: an opaque RGB image held by its cairo surface.
class RasterImage {
public:
    RasterImage(_cairo_surface* surface, int width, int height);
    RasterImage(RasterImage&& other) noexcept;
    RasterImage& operator=(RasterImage&&) = delete;
    RasterImage(const RasterImage&) = delete;
    ~RasterImage();

    int width() const { return width_; }
    int height() const { return height_; }
    _cairo_surface* surface() const { return surface_; }

private:
    _cairo_surface* surface_;
    int width_, height_;
};

/// Draws the figure at `dpi` (cut to its content plus 0.1 inch with `bbox_tight`). ValueError for a
/// dpi that is not positive and finite; halvane::Error ("<subject>: <cairo's text>") when cairo
/// fails, also for a side above 32767 pixels, refused before anything is drawn.
RasterImage rasterise(const Figure& figure, double dpi, bool bbox_tight, const std::string& subject);

/// The image as PNG bytes with `dpi` in its pHYs chunk.
std::string encode(const RasterImage& image, double dpi, const std::string& subject);

/// Both steps.
std::string render(const Figure& figure, double dpi, bool bbox_tight, const std::string& subject);

}  // namespace halvane::plot::detail
