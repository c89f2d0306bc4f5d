/*
 * Holds the model behind a plotted figure: artists and axis settings are checked as they come in
 * and stored, then turned on request into limits, ticks, legend entries and axes boxes. Limits are
 * worked out afresh from the stored artists at each query, with a heat map taking precedence over
 * other artists and limits set by hand over both. Tick choice builds on those limits and on the
 * axes' size in points, so it depends on the figure's current boxes. Those boxes follow a fixed
 * layout until a tight layout is requested, which measures the figure at that moment and keeps the
 * result. Rendering and saving pass the finished model to the drawing code.
 */
#include "halvane/plot/figure.hpp"

#include "detail/rounding.hpp"
#include "halvane/errors.hpp"
#include "halvane/util/files.hpp"
#include "halvane/util/textforms.hpp"
#include "plot/detail_render.hpp"
#include "plot/detail_scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

namespace halvane::plot {

namespace {

// Counts figures whose constructor ran to its end. Atomic, so figures made on several threads at
// once are all counted.
std::atomic<std::uint64_t> g_created{0};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool finite(double v) { return std::isfinite(v); }

// The condition is written as a negated range because NaN fails every comparison and is thus
// refused too; the checks below follow the same pattern.
void check_alpha(const char* what, double alpha) {
    if (!(alpha >= 0 && alpha <= 1)) throw ValueError(fmt::format("{}: alpha must be between 0 and 1, got {}", what, alpha));
}

void check_width(const char* what, const char* name, double w) {
    if (!(w >= 0 && std::isfinite(w))) throw ValueError(fmt::format("{}: {} must be finite and not negative, got {}", what, name, w));
}

// Unlike a line width, a size of zero is refused.
void check_size(const char* what, double size) {
    if (!(size > 0 && std::isfinite(size))) throw ValueError(fmt::format("{}: size must be positive and finite, got {}", what, size));
}

void check_lengths(const char* what, const char* a, std::size_t na, const char* b, std::size_t nb) {
    if (na != nb) throw ValueError(fmt::format("{}: {} and {} differ in length ({} and {})", what, a, b, na, nb));
}

// Running data limits of one dimension.
struct Span {
    // The limits start inverted, so the first finite value sets both and an untouched span is
    // recognised by lo > hi.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        // An infinite value would stretch the view without bound and a NaN has no place in an
        // ordering, so neither counts.
        if (!finite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool empty() const { return lo > hi; }
};

// One dimension of the view: the data span widened by 5% each side, held at a sticky value (a bar
// base) that is the data's own edge; a span of one value is widened by 5% of it (0.05 about 0).
std::pair<double, double> widen(const Span& s, const std::vector<double>& sticky) {
    // Without data the view is still a real interval, since the scene divides by its width.
    if (s.empty()) return {0.0, 1.0};
    double lo = s.lo, hi = s.hi;
    // The test is relative, so values that differ only by rounding count as one. A single value of
    // 200 gives a view from 190 to 210.
    if (hi - lo <= 1e-12 * std::max(std::abs(lo), std::abs(hi))) {
        if (lo == 0 && hi == 0) return {-0.05, 0.05};
        return {lo - 0.05 * std::abs(lo), hi + 0.05 * std::abs(hi)};
    }
    const double m = 0.05 * (hi - lo);
    double vlo = lo - m, vhi = hi + m;
    // The comparison is exact: a sticky value holds an edge only where it is the data's own. Bars
    // of height up to 10 span 0 to 10, the margin is 0.5, and the view is 0 to 10.5; with a bar
    // down to -2 the base is inside the data and both margins stay.
    for (const double st : sticky) {
        if (st == lo) vlo = st;
        if (st == hi) vhi = st;
    }
    return {vlo, vhi};
}

// The labels of one axis, all of one form so that a column reads alike: fixed point with the step's
// decimals (20.5, 21.0, 21.5: a step of 2.5 x 10^e needs one decimal more than 1, 2 or 5 x 10^e), or,
// where the axis' largest magnitude is below 1e-4 or from 1e16 on (as the library's float text form
// switches), exponent form with the mantissa digits the step needs at that magnitude (1.00e-09,
// 1.25e-09). A zero has no sign. Ticks closer than the form resolves (an axis a few units in the last
// place wide) get one digit more at a time, then the shortest round-trip form, which tells any two
// doubles apart: the labels of distinct ticks always differ.
std::vector<std::string> tick_labels(const std::vector<double>& values, int step_exponent, bool half_step, double magnitude) {
    const bool exponent_form = magnitude >= 1e16 || (magnitude > 0 && magnitude < 1e-4);
    int digits = half_step ? 1 : 0;
    if (exponent_form) {
        // The logarithm can round across a whole number near a power of ten, so the exponent is
        // checked against the powers themselves and moved by one where needed.
        int e = static_cast<int>(std::floor(std::log10(magnitude)));
        if (std::pow(10.0, e) > magnitude) --e;
        else if (std::pow(10.0, e + 1) <= magnitude) ++e;
        // The mantissa must reach down to the step's decimal place. For a magnitude of 3e-9 and a
        // step of 5e-10, e is -9 and the step exponent -10, which gives one digit: 5.0e-10,
        // 1.0e-09.
        digits += e - step_exponent;
    } else {
        // A step of 0.5 is 5 x 10^-1 and gets one decimal; a step of 20 has exponent 1, which
        // gives -1 and is raised to 0 below.
        digits -= step_exponent;
    }
    digits = std::max(digits, 0);
    const auto one = [&](double v, int d) -> std::string {
        if (exponent_form) return v == 0 ? std::string("0") : fmt::format("{:.{}e}", v, d);
        std::string t = util::format_fixed(v == 0 ? 0.0 : v, d);
        // A small negative value can round to nothing but zeros, which the zero test on the value
        // itself does not catch.
        if (t.front() == '-' && t.find_first_not_of("-0.") == std::string::npos) t.erase(0, 1);  // no "-0.00"
        return t;
    };
    // Comparing neighbours is enough because the values come in ascending order and rounding keeps
    // that order, so equal labels stand side by side.
    const auto distinct = [](const std::vector<std::string>& labels) {
        return std::adjacent_find(labels.begin(), labels.end()) == labels.end();
    };
    const int most = exponent_form ? 17 : 24;  // 17 significant digits tell doubles apart
    std::vector<std::string> out;
    // All labels are rebuilt with each extra digit, so the whole axis keeps one form.
    for (int d = digits;; ++d) {
        out.clear();
        for (const double v : values) out.push_back(one(v, d));
        if (distinct(out)) return out;
        if (d >= most) break;
    }
    out.clear();
    for (const double v : values) out.push_back(util::format_float(v));
    return out;
}

DateFormatter default_date_format() { return DateFormatter("%Y-%m-%d"); }

}  // namespace

// ---- heat map -----------------------------------------------------------------------------------

double HeatMap::position(double v) const {
    // Maps vmin to 0, the centre to 0.5 and vmax to 1. With limits -2 and 2 about 0, a value of 1
    // lands at 0.5 + 1/4 = 0.75.
    if (!finite(v)) return kNaN;
    const double a = (vmax - vmin) / 2;
    // There is no spread when every finite cell equals the centre or no cell is finite; the middle
    // of the map then avoids a division by zero.
    if (!(a > 0)) return 0.5;
    return 0.5 + (v - center) / (2 * a);
}

Rgba HeatMap::cell_color(std::size_t r, std::size_t c) const {
    const double v = value(r, c);
    // A NaN cell is fully transparent and, in cell_text, has no text.
    if (std::isnan(v)) return {0, 0, 0, 0};
    return cmap(position(v));
}

std::optional<std::string> HeatMap::cell_text(std::size_t r, std::size_t c) const {
    const double v = value(r, c);
    if (!texts || std::isnan(v)) return std::nullopt;
    // A table is read row by row and takes the place of the number; add has checked that it holds
    // one text per cell. Otherwise the number is shown with two decimals, the one format add
    // accepts.
    if (!texts->table.empty()) return texts->table.at(r * cols + c);
    return util::format_fixed(v, 2);
}

Color HeatMap::text_color(std::size_t r, std::size_t c) const {
    // Text turns white on cells darker than the threshold so that it stays readable across the
    // colour map.
    return relative_luminance(cell_color(r, c)) < 0.408 ? Color("white") : Color("black");
}

// ---- axis ---------------------------------------------------------------------------------------

void Axis::set_ticks(std::vector<double> positions, std::vector<std::string> labels) {
    // Fixed ticks and date ticks exclude each other and the later call wins: this one drops the
    // locator and formatter, and setting either of those drops the fixed ticks.
    check_lengths("set_ticks", "positions", positions.size(), "labels", labels.size());
    fixed_ = FixedTicks{std::move(positions), std::move(labels), false};
    locator_.reset();
    formatter_.reset();
}

// The formatter is kept, so a locator and a formatter can be set in either order.
void Axis::set_major_locator(DateLocator locator) {
    locator_ = locator;
    fixed_.reset();
}

void Axis::set_major_formatter(DateFormatter formatter) {
    formatter_ = std::move(formatter);
    fixed_.reset();
}

// From here on a position on this axis is a row number, and compute_ticks looks up the date of
// that row. With a locator it uses a binary search, so the dates must ascend.
void Axis::set_row_dates(std::vector<double> dates) {
    row_dates_ = std::move(dates);
    kind_ = AxisValues::Dates;
}

void Axis::restyle_tick_labels(const TickLabelChange& change) {
    // Checked before any field is changed, so a refused size leaves the whole style as it was.
    if (change.size) check_size("tick labels", *change.size);
    if (change.rotation) style_.rotation = *change.rotation;
    if (change.ha) style_.ha = *change.ha;
    if (change.va) style_.va = *change.va;
    if (change.size) style_.size = *change.size;
}

// ---- axes ---------------------------------------------------------------------------------------

Axes::Axes(const Figure* figure, std::size_t index) : figure_(figure), index_(index) {}

// Takes the artist by value, checks it by its kind and stores it last, so a refused artist leaves
// the axes unchanged. A heat map also has its limits filled in and replaces the ticks of both
// axes.
void Axes::add(Artist artist) {
    std::visit(
        [&](auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Line>) {
                check_lengths("Line", "x", a.x.size(), "y", a.y.size());
                check_width("Line", "width", a.width);
                check_alpha("Line", a.alpha);
            } else if constexpr (std::is_same_v<T, Segments>) {
                check_width("Segments", "width", a.width);
                check_alpha("Segments", a.alpha);
            } else if constexpr (std::is_same_v<T, Fill>) {
                check_lengths("Fill", "x", a.x.size(), "y1", a.y1.size());
                check_alpha("Fill", a.alpha);
            } else if constexpr (std::is_same_v<T, Bars>) {
                check_lengths("Bars", "x", a.x.size(), "heights", a.heights.size());
                // An empty colour list passes only when there are no bars either.
                if (a.colors.size() != 1 && a.colors.size() != a.x.size())
                    throw ValueError(fmt::format("Bars: {} colours for {} bars (give one, or one per bar)", a.colors.size(), a.x.size()));
                check_width("Bars", "width", a.width);
                check_alpha("Bars", a.alpha);
            } else if constexpr (std::is_same_v<T, Rectangle>) {
                check_width("Rectangle", "edge_width", a.edge_width);
                check_alpha("Rectangle", a.alpha);
            } else if constexpr (std::is_same_v<T, HLine>) {
                check_width("HLine", "width", a.width);
                check_alpha("HLine", a.alpha);
            } else if constexpr (std::is_same_v<T, Text>) {
                check_size("Text", a.size);
            } else if constexpr (std::is_same_v<T, HeatMap>) {
                if (a.values.size() != a.rows * a.cols)
                    throw ValueError(fmt::format("HeatMap: {} values for {} x {} cells", a.values.size(), a.rows, a.cols));
                if (!a.row_labels.empty()) check_lengths("HeatMap", "rows", a.rows, "row_labels", a.row_labels.size());
                if (!a.col_labels.empty()) check_lengths("HeatMap", "cols", a.cols, "col_labels", a.col_labels.size());
                if (a.texts) {
                    // The table and the format are alternatives: a table needs an empty format,
                    // and without one the format must be exactly the two decimals that cell_text
                    // writes.
                    if (!a.texts->table.empty()) {
                        if (!a.texts->format.empty())
                            throw ValueError("HeatMap: a table of cell texts is used unchanged; its format must be empty, got " +
                                             util::repr_str(a.texts->format));
                        check_lengths("HeatMap", "cells", a.values.size(), "cell texts", a.texts->table.size());
                    } else if (a.texts->format != ".2f") {
                        throw ValueError("HeatMap: unsupported cell text format " + util::repr_str(a.texts->format));
                    }
                }
                check_size("HeatMap text", a.text_size);
                check_width("HeatMap", "linewidth", a.linewidth);
                if (!(a.colorbar.shrink > 0 && a.colorbar.shrink <= 1))
                    throw ValueError(fmt::format("HeatMap: colour bar shrink must lie in (0, 1], got {}", a.colorbar.shrink));
                if (!finite(a.center)) throw ValueError(fmt::format("HeatMap: center must be finite, got {}", a.center));
                // The colour limits lie symmetrically about the centre, as far out as the farthest
                // finite value, and overwrite what the caller put there. Values -3 and 1 about 0
                // give -3 to 3. Infinite cells are left out, since they would flatten all others
                // onto the centre.
                double spread = 0;
                for (const double v : a.values)
                    if (finite(v)) spread = std::max(spread, std::abs(v - a.center));
                a.vmin = a.center - spread;
                a.vmax = a.center + spread;
                // Ticks at the cell centres, first row on top.
                const auto labels = [](const std::vector<std::string>& given, std::size_t n) {
                    // Without given names, rows and columns are numbered from 0.
                    if (!given.empty()) return given;
                    std::vector<std::string> out;
                    for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
                    return out;
                };
                std::vector<double> xs(a.cols), ys(a.rows);
                // Cell i covers i to i + 1, so its centre is at i + 0.5. The y view of a heat map
                // runs from the row count down to 0, which puts row 0 on top.
                for (std::size_t i = 0; i < a.cols; ++i) xs[i] = static_cast<double>(i) + 0.5;
                for (std::size_t i = 0; i < a.rows; ++i) ys[i] = static_cast<double>(i) + 0.5;
                x_.set_ticks(std::move(xs), labels(a.col_labels, a.cols));
                y_.set_ticks(std::move(ys), labels(a.row_labels, a.rows));
                // Must follow set_ticks, which stores the ticks as not thinned. The flag lets
                // compute_ticks skip labels that would overlap.
                x_.fixed_->thinned = y_.fixed_->thinned = !a.all_labels;
            }
        },
        artist);
    artists_.push_back(std::move(artist));
}

void Axes::set_title(std::string text, double size, Weight weight, double pad) {
    check_size("title", size);
    title_ = Title{std::move(text), size, weight, pad};
}

void Axes::set_xlabel(std::string text, double size) {
    check_size("xlabel", size);
    xlabel_ = AxisLabel{std::move(text), size};
}

void Axes::set_ylabel(std::string text, double size) {
    check_size("ylabel", size);
    ylabel_ = AxisLabel{std::move(text), size};
}

namespace {

// Reversed limits are allowed and make the axis run backwards. Equal ones are refused because the
// scene divides by their difference.
std::pair<double, double> checked_limits(const char* what, double a, double b) {
    if (!finite(a) || !finite(b) || a == b) throw ValueError(fmt::format("{}: limits must be finite and differ, got {} and {}", what, a, b));
    return {a, b};
}

}  // namespace

void Axes::set_xlim(double left, double right) { xlim_ = checked_limits("set_xlim", left, right); }

void Axes::set_ylim(double bottom, double top) { ylim_ = checked_limits("set_ylim", bottom, top); }

void Axes::set_grid(bool on, double alpha) {
    check_alpha("grid", alpha);
    grid_ = GridStyle{on, alpha};
}

// Entries come in the order the artists were added, each with the artist's index so that the
// legend can find it again.
std::vector<LegendEntry> Axes::legend_entries() const {
    std::vector<LegendEntry> out;
    for (std::size_t i = 0; i < artists_.size(); ++i) {
        const std::optional<std::string>* label = nullptr;
        if (const auto* l = std::get_if<Line>(&artists_[i])) label = &l->label;
        else if (const auto* f = std::get_if<Fill>(&artists_[i])) label = &f->label;
        else if (const auto* h = std::get_if<HLine>(&artists_[i])) label = &h->label;
        // The pointer tells whether this kind of artist can have a label, the optional behind it
        // whether one was set.
        if (label && *label) out.push_back({**label, i});
    }
    return out;
}

const HeatMap* Axes::heatmap() const {
    // Searched from the back, so the heat map added last counts, the same one whose ticks add left
    // on the axes.
    for (auto it = artists_.rbegin(); it != artists_.rend(); ++it)
        if (const auto* h = std::get_if<HeatMap>(&*it)) return h;
    return nullptr;
}

namespace {

struct DataSpans {
    Span x, y;
    std::vector<double> sticky_y;
};

// Collects the limits of everything that scales the view. Texts and heat maps add nothing here;
// callers handle a heat map before they come to this.
DataSpans spans_of(const std::vector<Artist>& artists) {
    DataSpans d;
    // A point counts only when both coordinates are finite, so a gap in y does not widen x.
    const auto point = [&](double x, double y) {
        if (finite(x) && finite(y)) d.x.add(x), d.y.add(y);
    };
    for (const auto& artist : artists) {
        std::visit(
            [&](const auto& a) {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, Line>) {
                    for (std::size_t i = 0; i < a.x.size(); ++i) point(a.x[i], a.y[i]);
                } else if constexpr (std::is_same_v<T, Segments>) {
                    for (const auto& s : a.segments)
                        if (finite(s.x0) && finite(s.y0) && finite(s.x1) && finite(s.y1)) point(s.x0, s.y0), point(s.x1, s.y1);
                } else if constexpr (std::is_same_v<T, Fill>) {
                    // The fill reaches from the curve to its base y2, so both edges count; where
                    // the curve has a gap, the base is left out too.
                    for (std::size_t i = 0; i < a.x.size(); ++i)
                        if (finite(a.y1[i])) point(a.x[i], a.y1[i]), point(a.x[i], a.y2);
                } else if constexpr (std::is_same_v<T, Bars>) {
                    bool any = false;
                    for (std::size_t i = 0; i < a.x.size(); ++i) {
                        if (!finite(a.x[i]) || !finite(a.heights[i])) continue;
                        // Two opposite corners cover the bar, whichever way it points: its left
                        // edge at the base 0 and its right edge at its height.
                        point(a.x[i] - a.width / 2, 0.0);
                        point(a.x[i] + a.width / 2, a.heights[i]);
                        any = true;
                    }
                    if (any) d.sticky_y.push_back(0.0);
                } else if constexpr (std::is_same_v<T, Rectangle>) {
                    if (finite(a.x) && finite(a.y) && finite(a.width) && finite(a.height))
                        point(a.x, a.y), point(a.x + a.width, a.y + a.height);
                } else if constexpr (std::is_same_v<T, HLine>) {
                    // A horizontal line adds to y alone, so x can stay empty while y has limits.
                    d.y.add(a.y);
                }
            },
            artist);
    }
    return d;
}

}  // namespace

// A dimension without data is reported as NaN: a lone horizontal line at 3 gives NaN, NaN, 3, 3.
// There is no result at all when both are empty.
std::optional<Limits> Axes::data_limits() const {
    if (const HeatMap* h = heatmap()) return Limits{0, static_cast<double>(h->cols), static_cast<double>(h->rows), 0};
    const DataSpans d = spans_of(artists_);
    if (d.x.empty() && d.y.empty()) return std::nullopt;
    return Limits{d.x.empty() ? kNaN : d.x.lo, d.x.empty() ? kNaN : d.x.hi, d.y.empty() ? kNaN : d.y.lo,
                  d.y.empty() ? kNaN : d.y.hi};
}

Limits Axes::view_limits() const {
    Limits v;
    if (const HeatMap* h = heatmap()) {
        // At least one cell each way, since a heat map without rows or columns would give a view
        // of zero width.
        v = {0, std::max(1.0, static_cast<double>(h->cols)), std::max(1.0, static_cast<double>(h->rows)), 0};
    } else {
        const DataSpans d = spans_of(artists_);
        std::tie(v.x0, v.x1) = widen(d.x, {});
        std::tie(v.y0, v.y1) = widen(d.y, d.sticky_y);
    }
    // Limits set by hand replace both ends of their dimension, without a margin, and apply to a
    // heat map as well.
    if (xlim_) std::tie(v.x0, v.x1) = *xlim_;
    if (ylim_) std::tie(v.y0, v.y1) = *ylim_;
    return v;
}

std::optional<LegendLoc> Axes::legend_location() const {
    if (!legend_) return std::nullopt;
    // The place is settled during layout, so each call builds the scene of the whole figure.
    return detail::build_scene(*figure_, figure_->axes_boxes()).axes.at(index_).legend_loc;
}

// Turns this axes' box from a share of the figure into points, because the number of ticks that
// fit depends on the real length.
std::vector<Tick> Axes::major_ticks(AxisId which) const {
    const auto boxes = figure_->axes_boxes();
    const auto frame = detail::frame_of(*this, detail::to_points(boxes.at(index_), figure_->size()));
    return detail::compute_ticks(*this, which, frame);
}

namespace detail {

std::vector<Tick> auto_ticks(double lo, double hi, double length, double size, AxisId which) {
    std::vector<Tick> out;
    if (!(hi > lo) || !finite(lo) || !finite(hi)) return out;
    // As many ticks as labels of this size fit, between 4 and 9.
    const double per_tick = (which == AxisId::X ? 3.0 : 2.0) * size;
    // With 10-point text, an x axis of 150 points gives 150 / 30 = 5 ticks at most, and one of 300
    // points gives 10, cut to 9.
    const auto max_count = static_cast<std::int64_t>(std::clamp(std::floor(length / per_tick), 4.0, 9.0));
    const auto count = static_cast<double>(max_count);
    // The span per tick, worked out without the span itself, which overflows on an axis from -1e308 to 1e308.
    const double per = hi / count - lo / count;
    if (!(per > 0)) return out;
    // Starts a decade below the span per tick, so the steps are tried in ascending order and the
    // first that fits gives the densest ticks allowed.
    int e = static_cast<int>(std::floor(std::log10(per))) - 1;
    static constexpr double kSteps[] = {1, 2, 2.5, 5};
    for (int tries = 0; tries < 8; ++tries, ++e) {
        for (const double m : kSteps) {
            const double step = m * std::pow(10.0, e);
            if (!(step > 0) || !finite(step)) continue;
            // A tick within a billionth of the span of the view's edge is on it.
            const double slack = 1e-9 * (hi / step - lo / step);
            // First and last are multiples of the step. For 0 to 10 with at most 5 ticks, a step
            // of 2 runs from 0 to 5, six ticks and too many; 2.5 runs from 0 to 4 and is taken,
            // giving 0.0, 2.5, 5.0, 7.5, 10.0.
            const double first = std::ceil(lo / step - slack), last = std::floor(hi / step + slack);
            if (!finite(first) || !finite(last) || last - first + 1 > count) continue;
            std::vector<double> values;
            for (int i = 0; i <= static_cast<int>(last - first); ++i) {
                // Whole multiples of the step while the multiplier is exact; beyond 2^52 the step is
                // added to the first tick (the multiplier would not move).
                const double v = std::abs(first) < 0x1p52 ? (first + i) * step : first * step + i * step;
                // Where the step is too small to move the value, the repeat is dropped. The values
                // thus strictly ascend, as the labelling relies on, and a negative zero becomes
                // plain zero.
                if (values.empty() || v > values.back()) values.push_back(v == 0 ? 0.0 : v);
            }
            const std::vector<std::string> labels =
                tick_labels(values, e, m == 2.5, std::max(std::abs(lo), std::abs(hi)));
            for (std::size_t i = 0; i < values.size(); ++i) out.push_back({values[i], labels[i]});
            return out;
        }
    }
    return out;
}

// Tick sources are tried in a fixed order: fixed ticks, then a date locator, then automatic steps.
// The positions come back in axis units and the labels as finished text.
std::vector<Tick> compute_ticks(const Axes& axes, AxisId which, const AxesFrame& frame) {
    const halvane::detail::RoundToNearest nearest;  // the same steps, positions and labels in every mode
    const Axis& axis = axes.axis(which);
    const Limits view = axes.view_limits();
    const double a = which == AxisId::X ? view.x0 : view.y0;
    const double b = which == AxisId::X ? view.x1 : view.y1;
    // A reversed view is put in order here, since the tick search needs lo below hi.
    const double lo = std::min(a, b), hi = std::max(a, b);
    const double length = which == AxisId::X ? frame.data.width() : frame.data.height();
    // The ends are halved before subtracting so that the span of a very wide axis does not
    // overflow.
    const double tol = 1e-9 * (hi / 2 - lo / 2) * 2;
    const auto inside = [&](double p) { return p >= lo - tol && p <= hi + tol; };
    const double size = axis.tick_label_style().size;
    std::vector<Tick> out;

    if (const auto& fixed = axis.fixed_ticks()) {
        std::size_t step = 1;
        if (fixed->thinned && fixed->positions.size() > 1 && hi > lo) {
            double gap = std::numeric_limits<double>::infinity(), widest = 0;
            // The narrowest gap between neighbours, in points, decides for the whole axis.
            for (std::size_t i = 0; i + 1 < fixed->positions.size(); ++i)
                gap = std::min(gap, std::abs(fixed->positions[i + 1] - fixed->positions[i]) * length / (hi - lo));
            for (const auto& l : fixed->labels)
                widest = std::max(widest, extent_along(l, size, axis.tick_label_style().rotation, which));
            // A tenth of the text size between neighbours keeps them from touching. Where the labels
            // need more room than the axis has (next to none on a tiny figure), the first tick stays.
            if (gap > 0) {
                // Fifty cells on 300 points are 6 apart; labels 20 points wide at size 10 need 21,
                // and 21 / 6 = 3.5 rounds up to every fourth label. The small deduction keeps an
                // exact ratio from being rounded up to the next step.
                const double need = std::ceil((widest + 0.1 * size) / gap - 1e-9);
                const auto count = static_cast<double>(fixed->positions.size());
                // Compared as floating point before the conversion, because a tiny gap can make
                // the need larger than an integer holds.
                step = need < count ? static_cast<std::size_t>(std::max(1.0, need)) : fixed->positions.size();
            }
        }
        // The step counts from the first position even when that one is outside the view.
        for (std::size_t i = 0; i < fixed->positions.size(); i += step)
            if (inside(fixed->positions[i])) out.push_back({fixed->positions[i], fixed->labels[i]});
        return out;
    }

    const DateFormatter format = axis.date_formatter().value_or(default_date_format());
    const auto& rows = axis.row_dates();
    if (const auto& locator = axis.date_locator()) {
        if (!rows.empty()) {
            // Blank dates at either end are skipped, so the locator gets a finite range; with no
            // finite date there are no ticks.
            const auto first = std::find_if(rows.begin(), rows.end(), finite);
            const auto last = std::find_if(rows.rbegin(), rows.rend(), finite);
            if (first == rows.end()) return out;
            std::ptrdiff_t previous = -1;
            for (const double t : locator->instants(*first, *last)) {
                // An instant goes to the first row at or after it and is labelled with that row's
                // own date. With rows dated 100, 101 and 104, instant 102 lands on row 2 and shows
                // 104.
                const auto it = std::lower_bound(rows.begin(), rows.end(), t - 1e-9);
                if (it == rows.end()) break;
                const auto r = it - rows.begin();
                // Instant 103 would land on row 2 as well; one tick per row is enough.
                if (r == previous) continue;
                previous = r;
                if (inside(static_cast<double>(r))) out.push_back({static_cast<double>(r), format(*it)});
            }
            return out;
        }
        // Without row dates the axis positions are themselves dates, so the view's limits go
        // straight to the locator.
        for (const double t : locator->instants(lo, hi)) out.push_back({t, format(t)});
        return out;
    }

    out = auto_ticks(lo, hi, length, size, which);
    if (axis.date_formatter()) {
        for (auto& t : out) {
            if (rows.empty()) {
                t.label = format(t.position);
            } else {
                // An automatic tick may fall between rows and takes the date of the nearest one.
                // Beyond the rows the tick stays but its label is blank: with three rows, 2.5
                // rounds to 3 and has no date.
                const double r = std::round(t.position);
                t.label = r >= 0 && r < static_cast<double>(rows.size()) ? format(rows[static_cast<std::size_t>(r)]) : "";
            }
        }
    }
    return out;
}

}  // namespace detail

// ---- figure -------------------------------------------------------------------------------------

std::shared_ptr<Figure> Figure::create(FigSize size, std::size_t rows, std::vector<double> height_ratios) {
    // The axes keep a plain pointer to their figure, so it is built in place on the heap, where
    // its address does not change.
    return std::make_shared<Figure>(Token{}, size, rows, std::move(height_ratios));
}

// The count never goes down: it tells how many figures were made, not how many still exist.
std::uint64_t Figure::created_count() { return g_created.load(); }

Figure::Figure(Token, FigSize size, std::size_t rows, std::vector<double> height_ratios)
    : size_(size), ratios_(std::move(height_ratios)) {
    if (!(size.width > 0 && size.height > 0 && finite(size.width) && finite(size.height)))
        throw ValueError(fmt::format("Figure size must be positive and finite, got {} x {}", size.width, size.height));
    // The figure is laid out in points; a side that overflowed them would leave every box NaN.
    if (!(size.width <= kMaxFigureSide && size.height <= kMaxFigureSide))
        throw ValueError(fmt::format("Figure size must be at most {} inches a side, got {} x {}", kMaxFigureSide, size.width,
                                     size.height));
    if (rows == 0) throw ValueError("A figure needs at least one row of axes");
    // Without ratios all rows get the same height.
    if (ratios_.empty()) ratios_.assign(rows, 1.0);
    if (ratios_.size() != rows)
        throw ValueError(fmt::format("height_ratios must hold one ratio per row ({} rows, got {})", rows, ratios_.size()));
    for (const double r : ratios_)
        if (!(r > 0 && finite(r))) throw ValueError(fmt::format("height_ratios must be positive and finite, got {}", r));
    // The index links an axes to its entry in the list of boxes and in the scene, so this order
    // must not change.
    for (std::size_t i = 0; i < rows; ++i) axes_.push_back(std::unique_ptr<Axes>(new Axes(this, i)));
    // Comes last, so a figure refused by the checks above is not counted.
    ++g_created;
}

void Figure::set_suptitle(std::string text, double size, Weight weight) {
    check_size("suptitle", size);
    suptitle_ = Suptitle{std::move(text), size, weight};
}

// Measures the figure as it is now. Labels or artists added later do not move the boxes, so this
// belongs after the contents are in place.
void Figure::tight_layout() {
    boxes_ = detail::tight_boxes(*this, Box{});
    layout_ = LayoutRequest{LayoutKind::Tight, Box{}};
}

void Figure::tight_layout(Box rect) {
    // The rectangle is given in fractions of the figure and must have some width and height; a NaN
    // side fails the test as well.
    if (!(rect.left >= 0 && rect.bottom >= 0 && rect.right <= 1 && rect.top <= 1 && rect.left < rect.right &&
          rect.bottom < rect.top))
        throw ValueError(fmt::format("tight_layout: the rectangle ({}, {}, {}, {}) does not lie within the figure",
                                     rect.left, rect.bottom, rect.right, rect.top));
    boxes_ = detail::tight_boxes(*this, rect);
    layout_ = LayoutRequest{LayoutKind::TightRect, rect};
}

// While no tight layout has been made, the boxes are worked out anew at each call.
std::vector<Box> Figure::axes_boxes() const { return boxes_.empty() ? detail::fixed_boxes(*this) : boxes_; }

std::string Figure::render_png(double dpi, bool bbox_tight) const { return detail::render(*this, dpi, bbox_tight, "PNG image"); }

void Figure::save(const std::string& path, double dpi, bool bbox_tight) const {
    const std::string ext = std::filesystem::path(path).extension().string();
    std::string lower = ext;
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which bytes of a non-ASCII name can have.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The extension is matched in any case, and a path without one is accepted and written as PNG.
    // The check comes before the costly drawing.
    if (!ext.empty() && lower != ".png") throw ValueError("Unsupported image format: " + ext);
    // The image is complete in memory before the writing starts, so a failed render leaves an
    // existing file alone.
    util::write_file_atomically(path, detail::render(*this, dpi, bbox_tight, path));
}

}  // namespace halvane::plot
