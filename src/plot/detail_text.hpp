#pragma once
// Fonts and text geometry of the renderer. Text is DejaVu Sans through cairo's text calls, with
// hinting off so that sizes scale linearly and a layout measured once holds at every dpi.

#include "halvane/plot/figure.hpp"

#include <string>
#include <string_view>

struct _cairo;

namespace halvane::plot::detail {

/// Advance width and the font's ascent and descent, in points.
struct TextMetrics {
    double width = 0, ascent = 0, descent = 0;
};

/// The text with every byte sequence that is not UTF-8 replaced by U+FFFD (cairo refuses such text)
/// and every ASCII control character by a blank (it has no glyph).
std::string clean_utf8(std::string_view text);

/// Metrics of UTF-8 text (cleaned first) at `size` points.
TextMetrics measure_text(std::string_view text, double size, Weight weight);

/// Selects the font on a context; sizes are in the context's user units.
void select_font(_cairo* cr, double size, Weight weight);

/// An axis-aligned rectangle in points, y upwards.
struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

Rect unite(const Rect& a, const Rect& b);

/// A text placed in the figure: rotated about its anchor, then moved so that its rotated bounding
/// box meets the anchor as the alignment says.
struct PlacedText {
    std::string text;  // cleaned
    double size = 10;
    Weight weight = Weight::Normal;
    Rgba color{0, 0, 0, 1};
    double rotation = 0;        // degrees, counter-clockwise
    double origin_x = 0, origin_y = 0;  // start of the baseline
    Rect bounds;
};

PlacedText place_text(std::string_view text, double size, Weight weight, Rgba color, double x, double y,
                      double rotation, HAlign ha, VAlign va);

/// Extent of a text along an axis once rotated (for the overlap of tick labels).
double extent_along(std::string_view text, double size, double rotation, AxisId which);

}  // namespace halvane::plot::detail
