#pragma once
// Rendering in two steps that can be timed apart: rasterising (cairo) band by band, and encoding
// each band as it comes (the PNG filters and the library's own deflate coder; libdeflate gives only
// the check values). A band is drawn into a small surface that its thread reuses, so
// a 26-megapixel figure never holds its whole image in memory, and bands are drawn and encoded on
// several threads at once.

#include "halvane/plot/figure.hpp"
#include "plot/detail_png.hpp"
#include "plot/detail_scene.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace halvane::plot::detail {

/// About this many pixels in a band: large enough that the scene is walked a few times only and a
/// band compressed apart loses little, small enough to stay out of fresh pages.
inline constexpr int kBandPixels = 1 << 20;

/// The rows of every band but the last of an image `width` pixels wide and `height` high: at least
/// 16 (all of them in an image of fewer).
int band_rows_for(int width, int height);

/// Receives the rows of one band: cairo RGB24 words (0x00RRGGBB), `stride` words apart.
using BandSink = std::function<void(const std::uint32_t* pixels, std::size_t stride, int rows)>;

/// A figure laid out for one image at `dpi` (cut to its content plus 0.1 inch with `bbox_tight`):
/// round(inches x dpi) pixels each way, at least one; a side under a pixel is drawn at the dpi's scale.
/// ValueError for a dpi that is not positive and finite; halvane::Error ("<subject>: <cairo's
/// text>") for a side above 32767 pixels, refused here, before anything is drawn.
class RasterJob {
public:
    RasterJob(const Figure& figure, double dpi, bool bbox_tight, std::string subject);
    int width() const { return width_; }
    int height() const { return height_; }
    double dpi() const { return dpi_; }
    int band_rows() const { return band_rows_; }
    int bands() const { return (height_ - 1) / band_rows_ + 1; }
    const std::string& subject() const { return subject_; }

    /// A surface one band high, made on first use; for one thread at a time.
    class Canvas {
    public:
        Canvas();
        ~Canvas();
        Canvas(Canvas&&) noexcept;
        Canvas& operator=(Canvas&&) noexcept;
        struct Surface;

    private:
        friend class RasterJob;
        std::unique_ptr<Surface> surface_;
    };

    /// Draws band `band` (0 at the top) into `canvas`; the rows stay there until its next use.
    /// halvane::Error ("<subject>: <cairo's text>") when cairo fails. Threads may draw bands of one
    /// job at once, each into its own canvas. Cells, bars, rectangles and texts wholly above or
    /// below the band are left out (`cull`), as cairo would clip them away: the pixels are the same.
    BandRows draw_band(Canvas& canvas, int band, bool cull = true) const;

    /// Draws the image top to bottom on this thread, handing every band to `sink`.
    void draw(const BandSink& sink, bool cull = true) const;

    /// Draws and encodes the image: the PNG bytes, bands drawn and encoded on `threads` threads
    /// (0: encode_threads()), each into a canvas of its own.
    std::string png(int threads = 0) const;

private:
    Scene scene_;
    Rect region_;  // the part of the figure the image shows, in points
    int width_ = 0, height_ = 0, band_rows_ = 1;
    double scale_x_ = 1, scale_y_ = 1;  // pixels per point
    double dpi_ = 0;
    std::string subject_;
};

/// Rasterises and encodes: the figure as PNG bytes, bands drawn and encoded on encode_threads() threads.
std::string render(const Figure& figure, double dpi, bool bbox_tight, const std::string& subject);

}  // namespace halvane::plot::detail
