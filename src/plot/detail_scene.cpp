/*
 * Lays a figure out in points and draws it through cairo, one horizontal band of pixels at a time.
 * Boxes given as fractions of the figure become frames, ticks, placed texts and a legend position,
 * gathered in a scene that also records how far the contents reach. Tight layout builds such
 * scenes repeatedly and moves the boxes until the decorations fit. A raster job builds its scene
 * once, in its constructor, and afterwards only reads it, so several threads can draw bands of one
 * job as long as each has its own canvas. Layout has y growing upwards; the flip to cairo's
 * downward rows happens in the painter alone.
 */
#include "plot/detail_scene.hpp"

#include "halvane/errors.hpp"
#include "plot/detail_png.hpp"
#include "plot/detail_render.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace halvane::plot::detail {

namespace {

// Fixed margins of axes without a layout, in fractions of the figure.
constexpr double kLeft = 0.125, kRight = 0.9, kBottom = 0.11, kTop = 0.88, kRowGap = 0.2;
// The suptitle hangs from this height: it is placed with its top here, so a larger text grows
// downwards towards the axes.
constexpr double kSuptitleY = 0.98;

// Colour bar: a slice of the axes box beside the cells.
constexpr double kBarFraction = 0.15, kBarPad = 0.05, kBarAspect = 20;

// Legend, in points of its 10-point text.
constexpr double kLegendSize = 10;
// With 10-point text these come to a border pad of 4 points, 5 between rows, a handle 20 long, 8
// from handle to label, and 5 between the box and the edge of the data area.
constexpr double kLegendBorderPad = 0.4 * kLegendSize;
constexpr double kLegendSpacing = 0.5 * kLegendSize;
constexpr double kLegendHandle = 2.0 * kLegendSize;
constexpr double kLegendHandlePad = 0.8 * kLegendSize;
constexpr double kLegendInset = 0.5 * kLegendSize;

constexpr Rgba kGridColour{0xB0 / 255.0, 0xB0 / 255.0, 0xB0 / 255.0, 1};
constexpr Rgba kLegendEdge{0.8, 0.8, 0.8, 1};
constexpr Rgba kBlack{0, 0, 0, 1};

const HeatMap* heatmap_of(const Axes& axes) { return axes.heatmap(); }

}  // namespace

// Left and bottom become x0 and y0, so y grows upwards in the result, as it does in all the layout
// code up to the painter.
Rect to_points(const Box& b, FigSize size) {
    const double w = size.width * kPointsPerInch, h = size.height * kPointsPerInch;
    return {b.left * w, b.bottom * h, b.right * w, b.top * h};
}

// Splits an axes box into the data area and, for a heat map with a colour bar, the bar beside it.
// In a box 400 wide the cells may take 320; the bar starts 20 to the right of them and is a
// twentieth as wide as it is high. Without a heat map the data area is the whole box.
AxesFrame frame_of(const Axes& axes, const Rect& box) {
    AxesFrame f{box, box, std::nullopt};
    const HeatMap* hm = heatmap_of(axes);
    if (!hm) return f;
    if (hm->colorbar.shown) f.data.x1 = box.x0 + box.width() * (1 - kBarFraction - kBarPad);
    if (hm->square && hm->rows > 0 && hm->cols > 0) {
        // The largest square cell that fits both ways: 10 columns and 5 rows in an area of 320 x
        // 300 give min(32, 60) = 32, so the cells cover 320 x 160 and are centred, with 70 points
        // free above and below.
        const double cell = std::min(f.data.width() / static_cast<double>(hm->cols), f.data.height() / static_cast<double>(hm->rows));
        const double w = cell * static_cast<double>(hm->cols), h = cell * static_cast<double>(hm->rows);
        const double cx = (f.data.x0 + f.data.x1) / 2, cy = (f.data.y0 + f.data.y1) / 2;
        f.data = {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    }
    // This has to come after the cells are squared: the bar's height and position follow the
    // shrunken data area, while its gap is still a share of the full box.
    if (hm->colorbar.shown) {
        const double h = hm->colorbar.shrink * f.data.height();
        const double x0 = f.data.x1 + kBarPad * box.width();
        const double cy = (f.data.y0 + f.data.y1) / 2;
        f.colorbar = Rect{x0, cy - h / 2, x0 + h / kBarAspect, cy + h / 2};
    }
    return f;
}

namespace {

// Grows `r` to take in the texts. Empty ones are passed over, so the spot where one would have
// stood does not widen the extents.
Rect bounds_of(const std::vector<PlacedText>& texts, Rect r) {
    for (const auto& t : texts)
        if (!t.text.empty()) r = unite(r, t.bounds);
    return r;
}

// ---- legend placement ---------------------------------------------------------------------------

// The places a legend may take, in the order they are tried: -1 is the left or lower side, 0 the
// middle, 1 the right or upper side.
struct LegendPlace {
    LegendLoc loc;
    int across, up;
};
// The order matters: place_legend replaces its choice only for a strictly smaller count, so among
// places that hide equally much the earliest here wins.
constexpr LegendPlace kLegendPlaces[] = {
    {LegendLoc::UpperRight, 1, 1},   {LegendLoc::UpperLeft, -1, 1},  {LegendLoc::LowerLeft, -1, -1},
    {LegendLoc::LowerRight, 1, -1},  {LegendLoc::CenterRight, 1, 0}, {LegendLoc::CenterLeft, -1, 0},
    {LegendLoc::LowerCenter, 0, -1}, {LegendLoc::UpperCenter, 0, 1},
};

// The start of a box of `size` on one side of [lo, hi], inset from the edge it stands at.
double legend_start(int side, double lo, double hi, double size) {
    if (side < 0) return lo + kLegendInset;
    if (side > 0) return hi - kLegendInset - size;
    return (lo + hi - size) / 2;
}

bool inside(const Rect& r, double x, double y) { return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1; }

// Whether the segment from (x0, y0) to (x1, y1) meets the box (its parameter range clipped to each
// side in turn, Liang-Barsky).
bool meets(const Rect& r, double x0, double y0, double x1, double y1) {
    // For a box from 0 to 1 both ways and a segment from (-1, 0.5) to (3, 0.5), the left side
    // gives t = 1/4 and the right side t = 2/4. The range 0.25 to 0.5 is not empty, so they meet.
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - r.x0, r.x1 - x0, y0 - r.y0, r.y1 - y0};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this side never crosses it: it is either outside for its whole
        // length, which settles the answer, or this side puts no limit on it. Handling it here
        // also avoids dividing by zero.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the segment enters through this side and raises the start of the
        // range; a positive one means it leaves and lowers the end. Once the start passes the end
        // no part lies within all sides.
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// How much of the drawing a legend box would hide: each drawn point inside it, each bar or rectangle
// it overlaps and each line that crosses it count one. The box is taken into data units once, so the
// values are compared as they are; counting stops at `enough`, a count an earlier place beats.
std::size_t hidden_by(const AxesScene& s, const Rect& box, std::size_t enough) {
    const double xa = s.data_x(box.x0), xb = s.data_x(box.x1), ya = s.data_y(box.y0), yb = s.data_y(box.y1);
    // An axis can run backwards in data units, which would swap the two edges of the box. Sorting
    // them keeps x0 <= x1 and y0 <= y1, as inside() and meets() need.
    const Rect r{std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
    // Sorts both pairs of corners first, so bars below zero and rectangles of negative width or
    // height are compared correctly. Touching edges count as overlap.
    const auto overlaps = [&](double x0, double y0, double x1, double y1) {
        return std::max(x0, x1) >= r.x0 && std::min(x0, x1) <= r.x1 && std::max(y0, y1) >= r.y0 && std::min(y0, y1) <= r.y1;
    };
    std::size_t n = 0;
    for (const auto& artist : s.axes->artists()) {
        if (const auto* l = std::get_if<Line>(&artist)) {
            // `crossed` makes the line itself count once however often it runs through the box;
            // `open` says that (px, py) is a finite point directly before this one. A line with
            // three points inside therefore adds four.
            bool crossed = false, open = false;
            double px = 0, py = 0;
            for (std::size_t i = 0; i < l->x.size(); ++i) {
                const double x = l->x[i], y = l->y[i];
                if (!std::isfinite(x) || !std::isfinite(y)) {
                    // A gap in the data breaks the line here just as it does in draw_line, so no
                    // segment is tested across it.
                    open = false;
                    continue;
                }
                if (inside(r, x, y)) {
                    crossed = true;
                    if (++n >= enough) return n;
                } else if (!crossed && open && meets(r, px, py, x, y)) {
                    crossed = true;
                }
                px = x, py = y, open = true;
            }
            n += crossed;
        } else if (const auto* g = std::get_if<Segments>(&artist)) {
            for (const auto& seg : g->segments) {
                if (!(std::isfinite(seg.x0) && std::isfinite(seg.y0) && std::isfinite(seg.x1) && std::isfinite(seg.y1))) continue;
                // A segment can add up to three: one for each end inside and one for meeting the
                // box. One that merely passes through adds one.
                n += inside(r, seg.x0, seg.y0) + inside(r, seg.x1, seg.y1) + meets(r, seg.x0, seg.y0, seg.x1, seg.y1);
                if (n >= enough) return n;
            }
        } else if (const auto* f = std::get_if<Fill>(&artist)) {
            for (std::size_t i = 0; i < f->x.size(); ++i) {
                if (!std::isfinite(f->x[i]) || !std::isfinite(f->y1[i])) continue;
                // Both borders of the fill are tested point by point, the curve y1 and the
                // constant level y2. A box lying wholly between them, with no such point in it,
                // adds nothing.
                n += inside(r, f->x[i], f->y1[i]) + inside(r, f->x[i], f->y2);
                if (n >= enough) return n;
            }
        } else if (const auto* b = std::get_if<Bars>(&artist)) {
            for (std::size_t i = 0; i < b->x.size(); ++i) {
                if (!std::isfinite(b->x[i]) || !std::isfinite(b->heights[i])) continue;
                n += overlaps(b->left(i), 0.0, b->left(i) + b->width, b->heights[i]);
                if (n >= enough) return n;
            }
        } else if (const auto* q = std::get_if<Rectangle>(&artist)) {
            if (std::isfinite(q->x) && std::isfinite(q->y) && std::isfinite(q->width) && std::isfinite(q->height))
                n += overlaps(q->x, q->y, q->x + q->width, q->y + q->height);
        } else if (const auto* h = std::get_if<HLine>(&artist)) {
            n += h->y >= r.y0 && h->y <= r.y1;
        }
        if (n >= enough) return n;
    }
    return n;
}

// The first place whose box of w x h hides the least.
std::pair<LegendLoc, Rect> place_legend(const AxesScene& s, double w, double h) {
    const Rect& d = s.frame.data;
    std::optional<std::pair<LegendLoc, Rect>> best;
    std::size_t least = std::numeric_limits<std::size_t>::max();
    for (const auto& place : kLegendPlaces) {
        const double x0 = legend_start(place.across, d.x0, d.x1, w), y0 = legend_start(place.up, d.y0, d.y1, h);
        const Rect box{x0, y0, x0 + w, y0 + h};
        const std::size_t n = hidden_by(s, box, least);
        if (n < least) {
            least = n;
            best = {place.loc, box};
            if (n == 0) break;
        }
    }
    // Always set: the first place is compared with the largest possible count and so is taken.
    return *best;
}

AxesScene build_axes(const Axes& axes, const Rect& box) {
    AxesScene s;
    // The scene keeps a pointer to the axes and not a copy. Drawing reads artists, grid and heat
    // map through it, so the axes must stay alive and in place for as long as the scene is used.
    s.axes = &axes;
    // Frame and view come before everything else, since the data-to-point conversions px and py
    // rest on them, and ticks, texts and legend placement rest on those.
    s.frame = frame_of(axes, box);
    s.view = axes.view_limits();
    s.xticks = compute_ticks(axes, AxisId::X, s.frame);
    s.yticks = compute_ticks(axes, AxisId::Y, s.frame);
    const Rect& d = s.frame.data;
    Rect ext = d;

    const TickLabelStyle& xs = axes.xaxis().tick_label_style();
    const TickLabelStyle& ys = axes.yaxis().tick_label_style();
    // The lowest and leftmost reach of ticks and their labels. Both start at the tick ends, so an
    // axis whose labels are all empty still leaves room for its marks, and the axis labels below
    // are set outside whatever is found here.
    double bottom = d.y0 - kTickLength, left = d.x0 - kTickLength;
    for (const auto& t : s.xticks) {
        s.texts.push_back(place_text(t.label, xs.size, Weight::Normal, kBlack, s.px(t.position), d.y0 - kTickLength - kTickPad,
                                     xs.rotation, xs.ha, xs.va));
        if (!t.label.empty()) bottom = std::min(bottom, s.texts.back().bounds.y0);
    }
    for (const auto& t : s.yticks) {
        s.texts.push_back(place_text(t.label, ys.size, Weight::Normal, kBlack, d.x0 - kTickLength - kTickPad, s.py(t.position),
                                     ys.rotation, ys.ha, ys.va));
        if (!t.label.empty()) left = std::min(left, s.texts.back().bounds.x0);
    }
    ext = unite(ext, Rect{left, bottom, d.x1, d.y1});
    const double cx = (d.x0 + d.x1) / 2, cy = (d.y0 + d.y1) / 2;
    if (const auto& l = axes.xlabel())
        s.texts.push_back(place_text(l->text, l->size, Weight::Normal, kBlack, cx, bottom - kLabelPad, 0, HAlign::Center, VAlign::Top));
    if (const auto& l = axes.ylabel())
        s.texts.push_back(place_text(l->text, l->size, Weight::Normal, kBlack, left - kLabelPad, cy, 90, HAlign::Right, VAlign::Center));
    if (const auto& t = axes.title())
        s.texts.push_back(place_text(t->text, t->size, t->weight, kBlack, cx, d.y1 + t->pad, 0, HAlign::Center, VAlign::Bottom));

    if (const HeatMap* hm = heatmap_of(axes); hm && s.frame.colorbar) {
        const Rect& cb = *s.frame.colorbar;
        ext = unite(ext, Rect{cb.x0, cb.y0, cb.x1 + kTickLength, cb.y1});
        // With equal limits there is no scale to place ticks on, and the division below would be
        // by zero. The tick list then stays empty, which also keeps the same division in draw_axes
        // from running.
        if (hm->vmax > hm->vmin) {
            s.cbticks = auto_ticks(hm->vmin, hm->vmax, cb.height(), 10, AxisId::Y);
            for (const auto& t : s.cbticks) {
                const double y = cb.y0 + (t.position - hm->vmin) / (hm->vmax - hm->vmin) * cb.height();
                s.texts.push_back(place_text(t.label, 10, Weight::Normal, kBlack, cb.x1 + kTickLength + kTickPad, y, 0,
                                             HAlign::Left, VAlign::Center));
            }
        }
    }

    // Texts at a position that is not finite are dropped here. The others are kept apart from the
    // axes' own texts because draw_axes paints them last, over the legend.
    for (const auto& artist : axes.artists())
        if (const auto* t = std::get_if<Text>(&artist))
            if (std::isfinite(t->x) && std::isfinite(t->y))
                s.artist_texts.push_back(place_text(t->text, t->size, Weight::Normal, t->color.rgba(), s.px(t->x), s.py(t->y), 0, t->ha, t->va));

    if (axes.legend_shown()) {
        const auto entries = axes.legend_entries();
        if (!entries.empty()) {
            double widest = 0;
            const TextMetrics m = measure_text("", kLegendSize, Weight::Normal);
            // One row height serves all entries, so the rows are evenly spaced whatever their
            // labels contain; only the width depends on the labels.
            const double row = m.ascent + m.descent;
            for (const auto& e : entries) widest = std::max(widest, measure_text(e.label, kLegendSize, Weight::Normal).width);
            const double n = static_cast<double>(entries.size());
            // The fixed parts add up to 36 points beside the widest label. Three entries need 8
            // points of border, three rows and two gaps of 5 in height.
            const double w = 2 * kLegendBorderPad + kLegendHandle + kLegendHandlePad + widest;
            const double h = 2 * kLegendBorderPad + n * row + (n - 1) * kLegendSpacing;
            const auto [loc, lb] = place_legend(s, w, h);
            s.legend_box = lb;
            s.legend_loc = loc;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // Rows are counted down from the top of the box. With a row of 12 points the first
                // centre is 10 below the top edge and the next 17 further down.
                const double yc = lb.y1 - kLegendBorderPad - row / 2 - static_cast<double>(i) * (row + kLegendSpacing);
                const double hx = lb.x0 + kLegendBorderPad;
                // The handle is a box of 20 x 7 points centred on the row. A fill takes all of it
                // as a swatch, while a line is drawn through its middle.
                LegendItem item{entries[i].artist, Rect{hx, yc - 0.35 * kLegendSize, hx + kLegendHandle, yc + 0.35 * kLegendSize},
                                place_text(entries[i].label, kLegendSize, Weight::Normal, kBlack, hx + kLegendHandle + kLegendHandlePad,
                                           yc, 0, HAlign::Left, VAlign::Center)};
                s.legend.push_back(std::move(item));
            }
            ext = unite(ext, lb);
        }
    }
    ext = bounds_of(s.texts, ext);
    ext = bounds_of(s.artist_texts, ext);
    s.extents = ext;
    return s;
}

}  // namespace

// Needs a box for every axes, in the same order; `at` throws std::out_of_range if there are too
// few. It can be called repeatedly with different boxes, as tight_boxes does, because it changes
// nothing in the figure.
Scene build_scene(const Figure& figure, const std::vector<Box>& boxes) {
    Scene scene;
    scene.width = figure.size().width * kPointsPerInch;
    scene.height = figure.size().height * kPointsPerInch;
    for (std::size_t i = 0; i < figure.num_axes(); ++i) {
        scene.axes.push_back(build_axes(figure.axes(i), to_points(boxes.at(i), figure.size())));
        // The first axes set the extents instead of being united with the default rectangle, which
        // could otherwise pull an unrelated area into them.
        scene.extents = i == 0 ? scene.axes.back().extents : unite(scene.extents, scene.axes.back().extents);
    }
    if (const auto& st = figure.suptitle()) {
        scene.suptitle = place_text(st->text, st->size, st->weight, kBlack, scene.width / 2, kSuptitleY * scene.height, 0,
                                    HAlign::Center, VAlign::Top);
        if (!st->text.empty()) scene.extents = unite(scene.extents, scene.suptitle->bounds);
    }
    return scene;
}

namespace {

// Boxes of a column of axes between `bottom` and `top` (points), with the given gaps between rows.
std::vector<Box> stack(const Figure& figure, double left, double right, double bottom, double top, const std::vector<double>& gaps) {
    const double W = figure.size().width * kPointsPerInch, H = figure.size().height * kPointsPerInch;
    const auto& ratios = figure.height_ratios();
    double total = 0;
    for (const double r : ratios) total += r;
    double gap_sum = 0;
    for (const double g : gaps) gap_sum += g;
    const double avail = top - bottom - gap_sum;
    std::vector<Box> out;
    double y = top;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        const double h = avail * ratios[i] / total;
        out.push_back(Box{left / W, (y - h) / H, right / W, y / H});
        // `gaps` holds one entry fewer than there are axes, so nothing is taken off after the last
        // one.
        y -= h + (i < gaps.size() ? gaps[i] : 0);
    }
    return out;
}

}  // namespace

std::vector<Box> fixed_boxes(const Figure& figure) {
    const double H = figure.size().height * kPointsPerInch, W = figure.size().width * kPointsPerInch;
    const auto n = static_cast<double>(figure.num_axes());
    // Solves for the mean height at which n axes and n - 1 gaps, each a fifth of that mean, fill
    // the span exactly. Two axes share 0.77 of the height: the mean is 0.77 / 2.2 = 0.35 and the
    // gap 0.07.
    const double mean = (kTop - kBottom) * H / (n + kRowGap * (n - 1));
    return stack(figure, kLeft * W, kRight * W, kBottom * H, kTop * H,
                 std::vector<double>(figure.num_axes() - 1, kRowGap * mean));
}

// Each round measures how far tick labels, titles and other decorations stick out of the current
// boxes and then moves the edges in by that much. The fixed boxes serve as the starting point.
std::vector<Box> tight_boxes(const Figure& figure, const Box& rect) {
    const double W = figure.size().width * kPointsPerInch, H = figure.size().height * kPointsPerInch;
    std::vector<Box> boxes = fixed_boxes(figure);
    // Tick counts, thinned labels and square cells follow the boxes; a few rounds settle them.
    for (int round = 0; round < 3; ++round) {
        const Scene scene = build_scene(figure, boxes);
        double over_left = 0, over_right = 0;
        std::vector<double> over_top, over_bottom;
        for (const auto& a : scene.axes) {
            const Rect& b = a.frame.box;
            // The widest overhang of all axes is used on each side, so the axes of the column keep
            // common left and right edges. Heights are handled per axes, because each gap depends
            // only on its two neighbours.
            over_left = std::max(over_left, b.x0 - a.extents.x0);
            over_right = std::max(over_right, a.extents.x1 - b.x1);
            over_top.push_back(std::max(0.0, a.extents.y1 - b.y1));
            over_bottom.push_back(std::max(0.0, b.y0 - a.extents.y0));
        }
        const double left = rect.left * W + kLayoutPad + over_left;
        const double right = rect.right * W - kLayoutPad - over_right;
        double top = rect.top * H - kLayoutPad;
        // An empty suptitle reserves no space. Otherwise the axes begin below whichever is lower,
        // the layout rectangle's top or the suptitle's bottom, each less the pad; the first axes'
        // own overhang then comes off as well.
        if (scene.suptitle && !figure.suptitle()->text.empty()) top = std::min(top, scene.suptitle->bounds.y0 - kLayoutPad);
        top -= over_top.front();
        const double bottom = rect.bottom * H + kLayoutPad + over_bottom.back();
        std::vector<double> gaps;
        double gap_sum = 0;
        for (std::size_t i = 0; i + 1 < scene.axes.size(); ++i) {
            // Room for what hangs below the upper axes and what stands above the lower ones, plus
            // one pad: 30 and 15 points make a gap of 45 and the pad.
            gaps.push_back(over_bottom[i] + over_top[i + 1] + kLayoutPad);
            gap_sum += gaps.back();
        }
        // Decorations that leave no room keep the axes where they were.
        if (right - left <= 1 || top - bottom - gap_sum <= 1) break;
        boxes = stack(figure, left, right, bottom, top, gaps);
    }
    return boxes;
}

// ---- drawing ------------------------------------------------------------------------------------

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};

// Coordinates far outside the image are held back, so cairo's fixed-point numbers never overflow.
constexpr double kCoordBound = 1e5;

// Turns points of the figure into cairo coordinates, still in points, relative to the top left
// corner of the region. Callers must filter out values that are not finite, since clamping leaves
// a NaN as it is.
class Painter {
public:
    Painter(cairo_t* cr, const Rect& region) : cr_(cr), region_(region) {}

    /// Only figure heights from `lo` to `hi` (points) reach the surface: what lies wholly outside
    /// them, by more than `kCullMargin` (antialiasing, stroke widths), is left out, as cairo would
    /// clip it anyway.
    void show_only(double lo, double hi) { lo_ = lo - kCullMargin, hi_ = hi + kCullMargin; }
    // Takes the two heights in either order. It is a cheap test on the vertical range only; what
    // passes may still be clipped by cairo.
    bool hidden(double y0, double y1) const { return std::max(y0, y1) < lo_ || std::min(y0, y1) > hi_; }

    double X(double x) const { return std::clamp(x, region_.x0 - kCoordBound, region_.x1 + kCoordBound) - region_.x0; }
    // Flips the axis: with the region's top at 350, a height of 340 becomes 10, ten points below
    // the upper edge.
    double Y(double y) const { return region_.y1 - std::clamp(y, region_.y0 - kCoordBound, region_.y1 + kCoordBound); }

    void colour(const Rgba& c, double alpha = 1) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a * alpha); }

    void stroke_style(double width, Dash dash) {
        cairo_set_line_width(cr_, width);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        // Dashes scale with the line: at width 1.5 they are 5.55 long with gaps of 2.4. A zero
        // width must not get here, because cairo treats a pattern of only zeros as an error and
        // the context would then refuse all further drawing.
        if (dash == Dash::Dashed && width > 0) {
            const double pattern[2] = {3.7 * width, 1.6 * width};
            cairo_set_dash(cr_, pattern, 2, 0);
        } else {
            // The dash pattern stays in the context between strokes, so a solid line has to clear
            // what a dashed one left.
            cairo_set_dash(cr_, nullptr, 0, 0);
        }
    }

    // The upper edge y1 gives the smaller cairo coordinate, so it is the start of the rectangle
    // and the height comes out positive.
    void rect(const Rect& r) { cairo_rectangle(cr_, X(r.x0), Y(r.y1), X(r.x1) - X(r.x0), Y(r.y0) - Y(r.y1)); }
    void move(double x, double y) { cairo_move_to(cr_, X(x), Y(y)); }
    void line(double x, double y) { cairo_line_to(cr_, X(x), Y(y)); }

    void text(const PlacedText& t) {
        if (t.text.empty() || hidden(t.bounds.y0, t.bounds.y1)) return;
        // Keeps rotation, font and colour from reaching later drawing; a leftover rotation would
        // turn everything painted after this text.
        cairo_save(cr_);
        select_font(cr_, t.size, t.weight);
        colour(t.color);
        cairo_move_to(cr_, X(t.origin_x), Y(t.origin_y));
        // Negated because cairo turns clockwise for positive angles when y points down: 90 degrees
        // makes the text read upwards.
        if (t.rotation != 0) cairo_rotate(cr_, -t.rotation * std::numbers::pi / 180.0);
        cairo_show_text(cr_, t.text.c_str());
        cairo_restore(cr_);
    }

    cairo_t* cr() const { return cr_; }

private:
    static constexpr double kCullMargin = 8;
    cairo_t* cr_;
    Rect region_;
    double lo_ = -std::numeric_limits<double>::infinity(), hi_ = std::numeric_limits<double>::infinity();
};

bool ok(double v) { return std::isfinite(v); }

void draw_patch(Painter& p, const AxesScene& s, const Artist& artist) {
    cairo_t* cr = p.cr();
    if (const auto* f = std::get_if<Fill>(&artist)) {
        // One polygon per run of finite points.
        std::size_t i = 0;
        const std::size_t n = f->x.size();
        while (i < n) {
            while (i < n && !(ok(f->x[i]) && ok(f->y1[i]))) ++i;
            std::size_t j = i;
            while (j < n && ok(f->x[j]) && ok(f->y1[j])) ++j;
            if (j > i) {
                p.move(s.px(f->x[i]), s.py(f->y1[i]));
                for (std::size_t k = i + 1; k < j; ++k) p.line(s.px(f->x[k]), s.py(f->y1[k]));
                // The way back runs along the level y2. For a run of points 2 to 4 the path visits
                // 2, 3, 4 on the curve and then 4, 3, 2 on the level before it is closed.
                for (std::size_t k = j; k-- > i;) p.line(s.px(f->x[k]), s.py(f->y2));
                cairo_close_path(cr);
            }
            i = j;
        }
        p.colour(f->color.rgba(), f->alpha);
        cairo_fill(cr);
    } else if (const auto* b = std::get_if<Bars>(&artist)) {
        // With one colour all bars are collected in a single path and filled once, so translucent
        // bars that touch or overlap do not darken each other. Several colours need a fill per
        // bar.
        const bool one = b->colors.size() == 1;
        for (std::size_t i = 0; i < b->x.size(); ++i) {
            if (!ok(b->x[i]) || !ok(b->heights[i])) continue;
            const double x0 = s.px(b->left(i)), x1 = s.px(b->left(i) + b->width);
            const double y0 = s.py(0), y1 = s.py(b->heights[i]);
            if (p.hidden(y0, y1)) continue;
            p.rect({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
            if (!one) {
                p.colour(b->color(i).rgba(), b->alpha);
                cairo_fill(cr);
            }
        }
        if (one) {
            p.colour(b->colors.front().rgba(), b->alpha);
            cairo_fill(cr);
        }
    } else if (const auto* r = std::get_if<Rectangle>(&artist)) {
        if (!ok(r->x) || !ok(r->y) || !ok(r->width) || !ok(r->height)) return;
        const double x0 = s.px(r->x), x1 = s.px(r->x + r->width), y0 = s.py(r->y), y1 = s.py(r->y + r->height);
        // The stroke is centred on the outline and reaches half its width beyond it, so the test
        // is widened by the edge width to keep a border whose rectangle lies just outside the
        // band.
        if (p.hidden(std::min(y0, y1) - r->edge_width, std::max(y0, y1) + r->edge_width)) return;
        p.rect({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
        p.colour(r->face.rgba(), r->alpha);
        if (r->edge && r->edge_width > 0) {
            // Keeps the path so that the same outline can be stroked afterwards; a plain fill
            // would discard it.
            cairo_fill_preserve(cr);
            p.stroke_style(r->edge_width, Dash::Solid);
            p.colour(r->edge->rgba(), r->alpha);
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
    } else if (const auto* h = std::get_if<HeatMap>(&artist)) {
        for (std::size_t rr = 0; rr < h->rows; ++rr) {
            const double ya = s.py(static_cast<double>(rr)), yb = s.py(static_cast<double>(rr + 1));
            if (p.hidden(ya, yb)) continue;
            for (std::size_t c = 0; c < h->cols; ++c) {
                const Rgba col = h->cell_color(rr, c);
                // Fully transparent cells are not painted, and what lies beneath stays visible.
                if (col.a == 0) continue;
                const double x0 = s.px(static_cast<double>(c)), x1 = s.px(static_cast<double>(c + 1));
                p.rect({x0, std::min(ya, yb), x1, std::max(ya, yb)});
                p.colour(col);
                cairo_fill(cr);
            }
        }
        if (h->linewidth > 0) {
            // One line more than there are columns or rows, so the outer borders are drawn too.
            // They all go into one path and are stroked once after the cells, on top of them.
            for (std::size_t c = 0; c <= h->cols; ++c) {
                p.move(s.px(static_cast<double>(c)), s.frame.data.y0);
                p.line(s.px(static_cast<double>(c)), s.frame.data.y1);
            }
            for (std::size_t rr = 0; rr <= h->rows; ++rr) {
                p.move(s.frame.data.x0, s.py(static_cast<double>(rr)));
                p.line(s.frame.data.x1, s.py(static_cast<double>(rr)));
            }
            p.stroke_style(h->linewidth, Dash::Solid);
            p.colour(h->linecolor.rgba());
            cairo_stroke(cr);
        }
    }
}

void draw_line(Painter& p, const AxesScene& s, const Artist& artist) {
    cairo_t* cr = p.cr();
    if (const auto* l = std::get_if<Line>(&artist)) {
        bool open = false;
        for (std::size_t i = 0; i < l->x.size(); ++i) {
            if (!ok(l->x[i]) || !ok(l->y[i])) {
                open = false;
                continue;
            }
            // A point after a gap starts a new piece of the path. All pieces are stroked together,
            // so a translucent line is not painted twice where it crosses itself.
            if (open)
                p.line(s.px(l->x[i]), s.py(l->y[i]));
            else
                p.move(s.px(l->x[i]), s.py(l->y[i]));
            open = true;
        }
        p.stroke_style(l->width, l->dash);
        p.colour(l->color.rgba(), l->alpha);
        cairo_stroke(cr);
    } else if (const auto* g = std::get_if<Segments>(&artist)) {
        for (const auto& seg : g->segments) {
            if (!ok(seg.x0) || !ok(seg.y0) || !ok(seg.x1) || !ok(seg.y1)) continue;
            p.move(s.px(seg.x0), s.py(seg.y0));
            p.line(s.px(seg.x1), s.py(seg.y1));
        }
        p.stroke_style(g->width, Dash::Solid);
        p.colour(g->color.rgba(), g->alpha);
        cairo_stroke(cr);
    } else if (const auto* h = std::get_if<HLine>(&artist)) {
        if (!ok(h->y)) return;
        p.move(s.frame.data.x0, s.py(h->y));
        p.line(s.frame.data.x1, s.py(h->y));
        p.stroke_style(h->width, h->dash);
        p.colour(h->color.rgba(), h->alpha);
        cairo_stroke(cr);
    }
}

bool is_patch(const Artist& a) {
    return std::holds_alternative<Fill>(a) || std::holds_alternative<Bars>(a) || std::holds_alternative<Rectangle>(a) ||
           std::holds_alternative<HeatMap>(a);
}

// The order of the steps is the stacking order: patches, grid, lines, cell texts, frame and ticks,
// colour bar, labels, legend and finally the artists' own texts.
void draw_axes(Painter& p, const AxesScene& s) {
    cairo_t* cr = p.cr();
    const Axes& axes = *s.axes;
    const Rect& d = s.frame.data;
    const HeatMap* hm = heatmap_of(axes);

    // The clip to the data area covers patches, grid and lines only. It must be undone before
    // ticks and labels, which lie outside that area.
    cairo_save(cr);
    p.rect(d);
    cairo_clip(cr);
    for (const auto& a : axes.artists())
        if (is_patch(a)) draw_patch(p, s, a);
    if (axes.grid().on && !hm) {
        for (const auto& t : s.xticks) {
            p.move(s.px(t.position), d.y0);
            p.line(s.px(t.position), d.y1);
        }
        for (const auto& t : s.yticks) {
            p.move(d.x0, s.py(t.position));
            p.line(d.x1, s.py(t.position));
        }
        p.stroke_style(0.8, Dash::Solid);
        p.colour(kGridColour, axes.grid().alpha);
        cairo_stroke(cr);
    }
    // Text artists pass through here as well but draw_line draws nothing for them; they are
    // painted at the end from their placed form.
    for (const auto& a : axes.artists())
        if (!is_patch(a)) draw_line(p, s, a);
    cairo_restore(cr);

    // Cell texts over the cells.
    if (hm && hm->texts) {
        for (std::size_t r = 0; r < hm->rows; ++r) {
            // A cell's text lies within its row of cells, give or take its size.
            if (p.hidden(s.py(static_cast<double>(r)) - hm->text_size, s.py(static_cast<double>(r + 1)) + hm->text_size)) continue;
            for (std::size_t c = 0; c < hm->cols; ++c) {
                const auto text = hm->cell_text(r, c);
                if (!text || text->empty()) continue;
                p.text(place_text(*text, hm->text_size, Weight::Normal, hm->text_color(r, c).rgba(),
                                  s.px(static_cast<double>(c) + 0.5), s.py(static_cast<double>(r) + 0.5), 0, HAlign::Center,
                                  VAlign::Center));
            }
        }
    }

    if (!hm) {
        p.rect(d);
        p.stroke_style(kSpineWidth, Dash::Solid);
        p.colour(kBlack);
        cairo_stroke(cr);
    }
    for (const auto& t : s.xticks) {
        p.move(s.px(t.position), d.y0);
        p.line(s.px(t.position), d.y0 - kTickLength);
    }
    for (const auto& t : s.yticks) {
        p.move(d.x0, s.py(t.position));
        p.line(d.x0 - kTickLength, s.py(t.position));
    }
    p.stroke_style(kTickWidth, Dash::Solid);
    p.colour(kBlack);
    cairo_stroke(cr);

    if (hm && s.frame.colorbar) {
        const Rect& cb = *s.frame.colorbar;
        // Runs from the bottom of the bar to its top, so t = 0, the low end of the colour map, is
        // at the bottom.
        std::unique_ptr<cairo_pattern_t, PatternDeleter> owner(cairo_pattern_create_linear(0, p.Y(cb.y0), 0, p.Y(cb.y1)));
        cairo_pattern_t* grad = owner.get();
        const std::size_t n = hm->cmap.colours().size();
        // A qualitative map gets two steps for each of its colours, any other 64 in all. The loop
        // includes both ends, so the bar starts and finishes exactly on the map's outer colours.
        const std::size_t stops = hm->cmap.qualitative() ? 2 * n : 64;
        for (std::size_t k = 0; k <= stops; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(stops);
            const Rgba c = hm->cmap(t);
            cairo_pattern_add_color_stop_rgba(grad, t, c.r, c.g, c.b, c.a);
        }
        p.rect(cb);
        // Cairo takes its own reference to the pattern, so the owner may release it at the end of
        // this block.
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        p.rect(cb);
        for (const auto& t : s.cbticks) {
            const double y = cb.y0 + (t.position - hm->vmin) / (hm->vmax - hm->vmin) * cb.height();
            p.move(cb.x1, y);
            p.line(cb.x1 + kTickLength, y);
        }
        p.stroke_style(kTickWidth, Dash::Solid);
        p.colour(kBlack);
        cairo_stroke(cr);
    }

    for (const auto& t : s.texts) p.text(t);

    if (s.legend_box) {
        p.rect(*s.legend_box);
        // White at four fifths opacity lets the drawing beneath show through faintly. The path is
        // kept for the border that follows.
        p.colour({1, 1, 1, 1}, 0.8);
        cairo_fill_preserve(cr);
        p.stroke_style(0.8, Dash::Solid);
        p.colour(kLegendEdge);
        cairo_stroke(cr);
        for (const auto& item : s.legend) {
            // The item stores an index into the artist list, so the list must not be reordered or
            // shortened between layout and drawing.
            const Artist& a = axes.artists()[item.artist];
            const double ym = (item.handle.y0 + item.handle.y1) / 2;
            if (const auto* f = std::get_if<Fill>(&a)) {
                p.rect(item.handle);
                p.colour(f->color.rgba(), f->alpha);
                cairo_fill(cr);
            } else {
                const Line* l = std::get_if<Line>(&a);
                const HLine* h = std::get_if<HLine>(&a);
                p.move(item.handle.x0, ym);
                p.line(item.handle.x1, ym);
                p.stroke_style(l ? l->width : h->width, l ? l->dash : h->dash);
                p.colour(l ? l->color.rgba() : h->color.rgba(), l ? l->alpha : h->alpha);
                cairo_stroke(cr);
            }
            p.text(item.text);
        }
    }
    for (const auto& t : s.artist_texts) p.text(t);
}

// Ends every failure the same way, including the size refusal in the constructor, where cairo
// itself has not been asked and only its message is borrowed.
[[noreturn]] void cairo_failure(const std::string& subject, cairo_status_t status) {
    throw Error(subject + ": " + cairo_status_to_string(status));
}

}  // namespace

RasterJob::RasterJob(const Figure& figure, double dpi, bool bbox_tight, std::string subject)
    : subject_(std::move(subject)) {
    // Written as a negated condition so that NaN, for which every comparison is false, is refused
    // too.
    if (!(dpi > 0 && std::isfinite(dpi))) throw ValueError(fmt::format("dpi must be positive and finite, got {}", dpi));
    dpi_ = dpi;
    scene_ = build_scene(figure, figure.axes_boxes());
    region_ = {0, 0, scene_.width, scene_.height};
    double w = figure.size().width * dpi, h = figure.size().height * dpi;  // pixels, not yet whole
    if (bbox_tight) {
        const Rect& e = scene_.extents;
        // The region may reach beyond the figure or cover only part of it: it follows what is
        // drawn, plus the pad on each side.
        region_ = {e.x0 - kTightBoxPad, e.y0 - kTightBoxPad, e.x1 + kTightBoxPad, e.y1 + kTightBoxPad};
        w = region_.width() / kPointsPerInch * dpi;
        h = region_.height() / kPointsPerInch * dpi;
    }
    // Whole pixels, at least one. A region a pixel or more across is stretched to them (by less than
    // a pixel); one under a pixel, however small, is drawn at the dpi's scale, white beyond it, not
    // blown up to fill its pixel.
    const auto whole = [&](double exact, double points, double& scale) {
        // An exact width of 640.4 gives 640 pixels and a scale that fits the region into them
        // precisely. An exact 0.3 gives one pixel at the plain dpi scale, so the region fills only
        // part of it.
        const double pixels = std::max(std::round(exact), 1.0);
        scale = exact >= 1 ? pixels / points : dpi / kPointsPerInch;
        return pixels;
    };
    const double wp = whole(w, region_.width(), scale_x_), hp = whole(h, region_.height(), scale_y_);
    // Must come before the casts, since converting a double beyond the range of int is undefined.
    // The negated form also catches NaN.
    if (!(wp <= kMaxSide && hp <= kMaxSide)) cairo_failure(subject_, CAIRO_STATUS_INVALID_SIZE);
    width_ = static_cast<int>(wp);
    height_ = static_cast<int>(hp);
    band_rows_ = band_rows_for(width_, height_);
}

// A width of 6000 gives 1048576 / 6000 = 174 rows, so an image 1000 high has six bands, the last
// with 130 rows. At a width of 100000 the division gives 10 and the minimum of 16 applies.
int band_rows_for(int width, int height) {
    // At least 16 rows, but never more than the image has.
    return std::min(std::max(kBandPixels / std::max(width, 1), 16), std::max(height, 1));
}

// Defined here so that the header needs no cairo types. The canvas's destructor and moves are
// defaulted below for the same reason: deleting the surface requires its complete type.
struct RasterJob::Canvas::Surface {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
};

RasterJob::Canvas::Canvas() = default;
RasterJob::Canvas::~Canvas() = default;
RasterJob::Canvas::Canvas(Canvas&&) noexcept = default;
RasterJob::Canvas& RasterJob::Canvas::operator=(Canvas&&) noexcept = default;

BandRows RasterJob::draw_band(Canvas& canvas, int band, bool cull) const {
    // The surface takes this job's width and band height and is never resized, so a canvas must
    // stay with jobs of the same dimensions.
    if (!canvas.surface_) {
        auto made = std::make_unique<Canvas::Surface>();
        made->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, band_rows_));
        if (const auto st = cairo_surface_status(made->surface.get()); st != CAIRO_STATUS_SUCCESS) cairo_failure(subject_, st);
        // Handed over only after the status check, so a failed creation leaves the canvas empty
        // and the next call tries again.
        canvas.surface_ = std::move(made);
    }
    cairo_surface_t* surface = canvas.surface_->surface.get();
    // The first image row of the band. With 174 rows to a band, band 2 starts at row 348, which
    // the translation below moves to row 0 of the surface.
    const int top = band * band_rows_;
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface));
        if (const auto st = cairo_status(cr.get()); st != CAIRO_STATUS_SUCCESS) cairo_failure(subject_, st);
        // The surface still holds the band drawn before it, so it is painted white all over first.
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        // Whole pixels up, then points to pixels (rounding the region to whole pixels stretches it
        // by less than one).
        cairo_translate(cr.get(), 0, -top);
        // Scaling after the translation leaves the shift in whole pixels. Every band thus falls on
        // the same pixel grid, and edges and antialiasing match where two bands meet.
        cairo_scale(cr.get(), scale_x_, scale_y_);
        Painter painter(cr.get(), region_);
        const double points_per_row = 1 / scale_y_;
        // Rows count downwards but figure heights upwards, so the band's last row gives the lower
        // limit and its first row the upper one.
        if (cull) painter.show_only(region_.y1 - (top + band_rows_) * points_per_row, region_.y1 - top * points_per_row);
        for (const auto& a : scene_.axes) draw_axes(painter, a);
        if (scene_.suptitle) painter.text(*scene_.suptitle);
        // Cairo keeps the first error in the context and ignores later calls, so one check here
        // covers all the drawing above.
        if (const auto st = cairo_status(cr.get()); st != CAIRO_STATUS_SUCCESS) cairo_failure(subject_, st);
    }
    cairo_surface_flush(surface);
    if (const auto st = cairo_surface_status(surface); st != CAIRO_STATUS_SUCCESS) cairo_failure(subject_, st);
    // The pointer leads into the canvas's own surface and holds until the canvas is drawn into
    // again or destroyed. Cairo's stride is in bytes, hence the division by four, and the last
    // band reports only the rows the image still has.
    return {reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface)),
            static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) / 4, std::min(band_rows_, height_ - top)};
}

void RasterJob::draw(const BandSink& sink, bool cull) const {
    Canvas canvas;
    for (int b = 0; b < bands(); ++b) {
        const BandRows rows = draw_band(canvas, b, cull);
        // The next round overwrites these pixels, so the sink must use or copy them before it
        // returns.
        sink(rows.pixels, rows.stride, rows.rows);
    }
}

std::string RasterJob::png(int threads) const {
    if (threads <= 0) threads = encode_threads(bands());
    // One canvas per worker, picked by the worker's number. That number must stay below `threads`,
    // and no two threads may use the same one at once, because the surfaces are not locked.
    std::vector<Canvas> canvases(static_cast<std::size_t>(threads));
    return encode_png({width_, height_, dpi_, band_rows_},
                      [&](int worker, int band) { return draw_band(canvases[static_cast<std::size_t>(worker)], band); },
                      subject_, threads);
}

std::string render(const Figure& figure, double dpi, bool bbox_tight, const std::string& subject) {
    return RasterJob(figure, dpi, bbox_tight, subject).png();
}

}  // namespace halvane::plot::detail
