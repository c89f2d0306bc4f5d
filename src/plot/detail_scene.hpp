#pragma once
// The renderer's view of a figure: where every axes, tick, label and legend goes, in points from the
// figure's lower-left corner (y upwards). Layout measures a scene; drawing paints one.

#include "halvane/plot/figure.hpp"
#include "plot/detail_text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace halvane::plot::detail {

inline constexpr double kPointsPerInch = 72.0;
inline constexpr double kTickLength = 3.5;
inline constexpr double kTickWidth = 0.8;
inline constexpr double kTickPad = 3.5;
inline constexpr double kSpineWidth = 0.8;
inline constexpr double kLabelPad = 4.0;
inline constexpr double kLayoutPad = 10.8;   // 1.08 x the 10-point text size
inline constexpr double kTightBoxPad = 7.2;  // 0.1 inch
inline constexpr double kMaxSide = 32767;    // pixels, cairo's limit for an image surface

/// The parts of an axes box: the data area (a square-celled heat map shrinks it, centred) and the
/// colour bar beside it.
struct AxesFrame {
    Rect box;
    Rect data;
    std::optional<Rect> colorbar;
};

Rect to_points(const Box& box, FigSize size);
AxesFrame frame_of(const Axes& axes, const Rect& box);

/// The ticks of an axis for an axes laid out in `frame` (defined with the model).
std::vector<Tick> compute_ticks(const Axes& axes, AxisId which, const AxesFrame& frame);
/// Automatic ticks over [lo, hi] for an axis `length` points long with labels of `size` points.
std::vector<Tick> auto_ticks(double lo, double hi, double length, double size, AxisId which);

struct LegendItem {
    std::size_t artist;
    Rect handle;
    PlacedText text;
};

struct AxesScene {
    const Axes* axes = nullptr;
    AxesFrame frame;
    Limits view;
    std::vector<Tick> xticks, yticks, cbticks;
    std::vector<PlacedText> texts;  // tick labels, axis labels, title, colour-bar labels
    std::vector<PlacedText> artist_texts;
    std::optional<Rect> legend_box;
    std::optional<LegendLoc> legend_loc;
    std::vector<LegendItem> legend;
    Rect extents;  // everything the axes draws

    double px(double x) const { return frame.data.x0 + (x - view.x0) / (view.x1 - view.x0) * frame.data.width(); }
    double py(double y) const { return frame.data.y0 + (y - view.y0) / (view.y1 - view.y0) * frame.data.height(); }
    double data_x(double x) const { return view.x0 + (x - frame.data.x0) / frame.data.width() * (view.x1 - view.x0); }
    double data_y(double y) const { return view.y0 + (y - frame.data.y0) / frame.data.height() * (view.y1 - view.y0); }
};

struct Scene {
    double width = 0, height = 0;  // the figure, in points
    std::vector<AxesScene> axes;
    std::optional<PlacedText> suptitle;
    Rect extents;
};

Scene build_scene(const Figure& figure, const std::vector<Box>& boxes);

std::vector<Box> fixed_boxes(const Figure& figure);
std::vector<Box> tight_boxes(const Figure& figure, const Box& rect);

}  // namespace halvane::plot::detail
