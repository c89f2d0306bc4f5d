#pragma once
// Rendering in two steps that can be timed apart: rasterising (cairo) band by band, and encoding
// (libpng) the rows as they come. A band is drawn into one small surface that is reused, so a
// 26-megapixel figure never holds its whole image in memory.

#include "halvane/plot/figure.hpp"
#include "plot/detail_scene.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace halvane::plot::detail {

/// Receives the rows of one band: cairo RGB24 words (0x00RRGGBB), `stride` words apart.
using BandSink = std::function<void(const std::uint32_t* pixels, std::size_t stride, int rows)>;

/// A figure laid out for one image at `dpi` (cut to its content plus 0.1 inch with `bbox_tight`).
/// ValueError for a dpi that is not positive and finite; halvane::Error ("<subject>: <cairo's
/// text>") for a side above 32767 pixels, refused here, before anything is drawn.
class RasterJob {
public:
    RasterJob(const Figure& figure, double dpi, bool bbox_tight, std::string subject);
    int width() const { return width_; }
    int height() const { return height_; }
    double dpi() const { return dpi_; }
    const std::string& subject() const { return subject_; }

    /// Draws the image top to bottom, handing every band to `sink`. halvane::Error ("<subject>:
    /// <cairo's text>") when cairo fails.
    void draw(const BandSink& sink) const;

private:
    Scene scene_;
    Rect region_;  // the part of the figure the image shows, in points
    int width_ = 0, height_ = 0;
    double dpi_ = 0;
    std::string subject_;
};

/// Rasterises and encodes: the figure as PNG bytes.
std::string render(const Figure& figure, double dpi, bool bbox_tight, const std::string& subject);

}  // namespace halvane::plot::detail
