#pragma once
// The figure model: a figure holds a column of axes, each axes an ordered list of artists plus its
// titles, labels, grid, legend and tick rules. Everything a chart puts on a figure can be read back
// (tests check what a chart contains, not pixels); rendering draws the model with cairo to PNG.
// Sizes of text and lines are in points (1/72 inch); positions of artists are data values (x of a
// date axis in days, see dates.hpp).

#include "halvane/plot/color.hpp"
#include "halvane/plot/dates.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace halvane::plot {

enum class Weight { Normal, Bold };
enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom, Baseline };
enum class Dash { Solid, Dashed };
enum class AxisId { X, Y };

// ---- artists ----------------------------------------------------------------------------------
// NaN coordinates stay in the model and are skipped when drawn (a line breaks there).

/// A polyline through (x[i], y[i]).
struct HALVANE_API Line {
    std::vector<double> x{}, y{};
    Color color = "blue";
    double width = 1.5;
    double alpha = 1;
    Dash dash = Dash::Solid;
    std::optional<std::string> label{};  // legend text; no value keeps the line out of the legend
};

struct HALVANE_API Segment {
    double x0{}, y0{}, x1{}, y1{};
};

/// Two-point segments drawn in one style (wicks, ticks of OHLC bars).
struct HALVANE_API Segments {
    std::vector<Segment> segments{};
    Color color = "black";
    double width = 1.5;
    double alpha = 1;
};

/// The area between y1 and the constant y2 over x.
struct HALVANE_API Fill {
    std::vector<double> x{}, y1{};
    double y2 = 0;
    Color color = "blue";
    double alpha = 1;
    std::optional<std::string> label{};
};

/// Vertical bars from 0 to heights[i], centred on x[i].
struct HALVANE_API Bars {
    std::vector<double> x{}, heights{};
    double width = 0.8;                // in x units: a row on a positional axis, a day on a date axis
    std::vector<Color> colors{"blue"};  // one colour for every bar, or one per bar
    double alpha = 1;

    [[nodiscard]] double left(std::size_t i) const { return x.at(i) - width / 2; }
    [[nodiscard]] double center(std::size_t i) const { return left(i) + width / 2; }
    /// The end of the bar away from its base: the height itself (below 0 for a negative bar).
    [[nodiscard]] double top(std::size_t i) const { return heights.at(i); }
    [[nodiscard]] const Color& color(std::size_t i) const { return colors.size() == 1 ? colors.front() : colors.at(i); }
};

/// A rectangle with its lower-left corner at (x, y); no edge unless one is given.
struct HALVANE_API Rectangle {
    double x = 0, y = 0, width = 0, height = 0;
    Color face = "blue";
    std::optional<Color> edge{};
    double edge_width = 1;
    double alpha = 1;
};

/// A horizontal line across the whole axes at y.
struct HALVANE_API HLine {
    double y = 0;
    Color color = "black";
    Dash dash = Dash::Solid;
    double width = 1.5;
    double alpha = 1;
    std::optional<std::string> label{};
};

/// A text anchored at the data point (x, y).
struct HALVANE_API Text {
    double x = 0, y = 0;
    std::string text{};
    HAlign ha = HAlign::Left;
    VAlign va = VAlign::Baseline;
    double size = 10;
    Color color = "black";
};

struct HALVANE_API ColorBar {
    bool shown = true;
    double shrink = 1;  // fraction of its full length (the height of the cells)
};

/// What the cells of a heat map show: the value written with `format` (".2f": 1.00, -0.62), or the
/// texts of `table` (one per cell, row-major) unchanged, an empty text leaving its cell blank.
struct HALVANE_API CellTexts {
    std::string format{};
    std::vector<std::string> table{};
};

/// A matrix drawn as coloured cells: row 0 on top, cell (r, c) spanning x in [c, c + 1] and y in
/// [r, r + 1], ticks at the cell centres carrying the labels. The colour scale is symmetric about
/// `center`: a = max |v - center| over the finite cells, position 0.5 + (v - center) / (2a) (0.5
/// when a is 0). A NaN cell is left uncoloured and has no text.
struct HALVANE_API HeatMap {
    std::size_t rows = 0, cols = 0;
    std::vector<double> values{};  // rows x cols, row-major
    std::vector<std::string> row_labels{}, col_labels{};
    Colormap cmap = Colormap::named("RdYlBu").reversed();
    double center = 0;
    bool square = false;
    double linewidth = 0;  // white lines between cells, in points
    Color linecolor = "white";
    ColorBar colorbar{};
    std::optional<CellTexts> texts{};
    double text_size = 10;
    bool all_labels = false;  // every row and column label; otherwise every k-th, k the smallest step without overlap

    // Set when the heat map is added to an axes: the limits of the colour scale.
    double vmin = std::numeric_limits<double>::quiet_NaN();
    double vmax = std::numeric_limits<double>::quiet_NaN();

    [[nodiscard]] double value(std::size_t r, std::size_t c) const { return values.at(r * cols + c); }
    /// Position of a value on the colour scale, from the stored limits.
    [[nodiscard]] double position(double v) const;
    /// The colour of a cell; (0, 0, 0, 0) for a NaN cell.
    [[nodiscard]] Rgba cell_color(std::size_t r, std::size_t c) const;
    /// The text of a cell, none for a NaN cell or without cell texts.
    [[nodiscard]] std::optional<std::string> cell_text(std::size_t r, std::size_t c) const;
    /// White on a cell whose relative luminance is below 0.408, else black.
    [[nodiscard]] Color text_color(std::size_t r, std::size_t c) const;
};

using Artist = std::variant<Line, Segments, Fill, Bars, Rectangle, HLine, Text, HeatMap>;

// ---- axes -------------------------------------------------------------------------------------

struct HALVANE_API Title {
    std::string text{};
    double size = 12;
    Weight weight = Weight::Normal;
    double pad = 6;  // points between the axes and the title
};

struct HALVANE_API AxisLabel {
    std::string text{};
    double size = 10;
};

struct HALVANE_API GridStyle {
    bool on = false;
    double alpha = 1;
};

/// x from x0 to x1, y from y0 to y1 (y0 > y1 on an axis that runs downwards, as a heat map's).
struct HALVANE_API Limits {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    friend bool operator==(const Limits&, const Limits&) = default;
};

struct HALVANE_API Tick {
    double position{};
    std::string label{};
    friend bool operator==(const Tick&, const Tick&) = default;
};

struct HALVANE_API TickLabelStyle {
    double rotation = 0;  // degrees, counter-clockwise
    HAlign ha = HAlign::Center;
    VAlign va = VAlign::Top;
    double size = 10;
};

/// A change of some of the tick-label style; fields without a value stay as they are.
struct HALVANE_API TickLabelChange {
    std::optional<double> rotation{};
    std::optional<HAlign> ha{};
    std::optional<VAlign> va{};
    std::optional<double> size{};
};

struct HALVANE_API FixedTicks {
    std::vector<double> positions{};
    std::vector<std::string> labels{};
    bool thinned = false;  // only every k-th label shows, k the smallest step at which they do not overlap
};

/// Where a legend stands in its axes: a corner, or the middle of an edge.
enum class LegendLoc { UpperRight, UpperLeft, LowerLeft, LowerRight, CenterRight, CenterLeft, LowerCenter, UpperCenter };

struct HALVANE_API LegendEntry {
    std::string label{};
    std::size_t artist{};  // its place in the axes' artist list
};

/// What the values along an axis stand for, as the code that draws over it knows.
enum class AxisValues { Unknown, Numbers, Dates };

/// One axis of an axes: its tick rule and the style of its tick labels. Without fixed ticks or a
/// date rule the ticks are automatic: 1, 2, 2.5 or 5 x 10^k apart, at most 4 to 9 of them by the
/// axis length, every label written with the step's decimals (0.50, 0.75, 1.00), or in exponent form
/// (1.00e-09, 1.25e-09) where the axis' largest magnitude is below 1e-4 or from 1e16 on; ticks too
/// close for that form take more digits, so distinct ticks never share a label.
class HALVANE_API Axis {
public:
    /// Fixed ticks; they take the place of a date rule. ValueError when the sizes differ.
    void set_ticks(std::vector<double> positions, std::vector<std::string> labels);
    /// A date rule and a date label format; each takes the place of fixed ticks. A formatter alone
    /// labels the automatic ticks as dates; a locator alone labels with "%Y-%m-%d".
    void set_major_locator(DateLocator locator);
    void set_major_formatter(DateFormatter formatter);
    /// Makes the axis positional: row i stands at x = i and carries dates[i] (ascending). A date
    /// rule then ticks the first row at or after each of its instants from the first row's date to
    /// the last's, labelled with that row's date; instants on the same row give one tick.
    void set_row_dates(std::vector<double> dates);
    /// Records what the values along the axis stand for (row dates record Dates). Ticks and labels
    /// do not depend on it: it tells code that formats the axis later what was drawn.
    void set_value_kind(AxisValues kind) { kind_ = kind; }
    void restyle_tick_labels(const TickLabelChange& change);

    [[nodiscard]] const std::optional<FixedTicks>& fixed_ticks() const { return fixed_; }
    [[nodiscard]] const std::optional<DateLocator>& date_locator() const { return locator_; }
    [[nodiscard]] const std::optional<DateFormatter>& date_formatter() const { return formatter_; }
    [[nodiscard]] const std::vector<double>& row_dates() const { return row_dates_; }
    [[nodiscard]] AxisValues value_kind() const { return kind_; }
    [[nodiscard]] const TickLabelStyle& tick_label_style() const { return style_; }

private:
    friend class Axes;
    explicit Axis(TickLabelStyle style) : style_(style) {}
    std::optional<FixedTicks> fixed_;
    std::optional<DateLocator> locator_;
    std::optional<DateFormatter> formatter_;
    std::vector<double> row_dates_;
    AxisValues kind_ = AxisValues::Unknown;
    TickLabelStyle style_;
};

class Figure;

/// One panel of a figure. Data limits cover every artist (bars with their widths and their base
/// at 0; a horizontal line counts for y only; texts not at all); the view adds 5% of the span on
/// each side, except past a bar base at the edge of the data and on a heat map, which fills its
/// axes exactly. Fixed x or y limits take the place of that dimension of the view.
class HALVANE_API Axes {
public:
    Axes(const Axes&) = delete;
    Axes& operator=(const Axes&) = delete;

    /// Adds an artist at the end of the drawing order; ValueError when its sizes do not match or a
    /// value is out of range. A heat map also sets the axis ticks and its colour limits.
    void add(Artist artist);
    [[nodiscard]] const std::vector<Artist>& artists() const { return artists_; }

    void set_title(std::string text, double size = 12, Weight weight = Weight::Normal, double pad = 6);
    [[nodiscard]] const std::optional<Title>& title() const { return title_; }
    void set_xlabel(std::string text, double size = 10);
    void set_ylabel(std::string text, double size = 10);
    [[nodiscard]] const std::optional<AxisLabel>& xlabel() const { return xlabel_; }
    [[nodiscard]] const std::optional<AxisLabel>& ylabel() const { return ylabel_; }

    /// Fixed limits of the view; ValueError unless both are finite and differ.
    void set_xlim(double left, double right);
    void set_ylim(double bottom, double top);
    [[nodiscard]] const std::optional<std::pair<double, double>>& xlim() const { return xlim_; }
    [[nodiscard]] const std::optional<std::pair<double, double>>& ylim() const { return ylim_; }

    /// Grid lines at the major ticks of both axes.
    void set_grid(bool on, double alpha = 1);
    [[nodiscard]] const GridStyle& grid() const { return grid_; }

    /// Asks for a legend. Its entries are the labelled artists in drawing order; a legend without
    /// entries draws nothing. It stands where it hides the least: of the places in LegendLoc's order
    /// (the four corners, then the middles of the edges), the first whose box covers the fewest
    /// drawn points (line vertices, segment ends, area outlines), bars and rectangles, and lines
    /// crossing it; with nothing hidden anywhere, the upper right.
    void legend() { legend_ = true; }
    [[nodiscard]] bool legend_shown() const { return legend_; }
    [[nodiscard]] std::vector<LegendEntry> legend_entries() const;
    /// Where the legend stands for the axes' place in the figure; none when no legend is drawn.
    [[nodiscard]] std::optional<LegendLoc> legend_location() const;

    [[nodiscard]] Axis& xaxis() { return x_; }
    [[nodiscard]] Axis& yaxis() { return y_; }
    [[nodiscard]] const Axis& xaxis() const { return x_; }
    [[nodiscard]] const Axis& yaxis() const { return y_; }
    [[nodiscard]] const Axis& axis(AxisId which) const { return which == AxisId::X ? x_ : y_; }

    /// The last heat map added, if any: it decides the limits and the shape of the axes.
    [[nodiscard]] const HeatMap* heatmap() const;

    [[nodiscard]] std::optional<Limits> data_limits() const;
    [[nodiscard]] Limits view_limits() const;
    /// Positions and labels of the major ticks inside the view, for the axes' place in the figure.
    [[nodiscard]] std::vector<Tick> major_ticks(AxisId which) const;

    [[nodiscard]] const Figure& figure() const { return *figure_; }
    [[nodiscard]] std::size_t index() const { return index_; }

private:
    friend class Figure;
    Axes(const Figure* figure, std::size_t index);

    const Figure* figure_;
    std::size_t index_;
    std::vector<Artist> artists_;
    std::optional<Title> title_;
    std::optional<AxisLabel> xlabel_, ylabel_;
    std::optional<std::pair<double, double>> xlim_, ylim_;
    GridStyle grid_;
    bool legend_ = false;
    Axis x_{TickLabelStyle{}};
    Axis y_{TickLabelStyle{0, HAlign::Right, VAlign::Center, 10}};
};

// ---- figure -----------------------------------------------------------------------------------

/// The largest side of a figure, in inches; its size in points (72 an inch) stays well within a double.
inline constexpr double kMaxFigureSide = 1e306;

/// Width and height in inches.
struct HALVANE_API FigSize {
    double width{}, height{};
};

/// A rectangle in fractions of the figure, from its lower-left corner.
struct HALVANE_API Box {
    double left = 0, bottom = 0, right = 1, top = 1;
    friend bool operator==(const Box&, const Box&) = default;
};

struct HALVANE_API Suptitle {
    std::string text{};  // the empty text is a title too
    double size = 12;
    Weight weight = Weight::Normal;
};

enum class LayoutKind { None, Tight, TightRect };

struct HALVANE_API LayoutRequest {
    LayoutKind kind = LayoutKind::None;
    Box rect{};  // the rectangle a TightRect layout fits into
};

/// A figure with one column of axes. Figures are only handed out as shared pointers and hold no
/// global state: there is no current figure, and two figures built at once never touch each other.
/// Rendering only reads the figure, so threads may render figures (the same one too) at once.
class HALVANE_API Figure {
    struct Token {};

public:
    /// A figure of `size` inches with `rows` axes stacked top to bottom; `height_ratios` (one per
    /// row, positive) divides the height among them, equal without. Axes never share an axis.
    /// ValueError for a size that is not positive and finite or has a side above kMaxFigureSide,
    /// no rows, or ratios that do not fit. Every side up to that, however small, lays out and renders.
    [[nodiscard]] static std::shared_ptr<Figure> create(FigSize size, std::size_t rows = 1,
                                                        std::vector<double> height_ratios = {});
    /// How many figures were created in this process so far.
    [[nodiscard]] static std::uint64_t created_count();

    Figure(Token, FigSize size, std::size_t rows, std::vector<double> height_ratios);
    Figure(const Figure&) = delete;
    Figure& operator=(const Figure&) = delete;

    [[nodiscard]] FigSize size() const { return size_; }
    [[nodiscard]] std::size_t num_axes() const { return axes_.size(); }
    [[nodiscard]] Axes& axes(std::size_t i) { return *axes_.at(i); }
    [[nodiscard]] const Axes& axes(std::size_t i) const { return *axes_.at(i); }
    [[nodiscard]] const std::vector<double>& height_ratios() const { return ratios_; }

    void set_suptitle(std::string text, double size = 12, Weight weight = Weight::Normal);
    [[nodiscard]] const std::optional<Suptitle>& suptitle() const { return suptitle_; }

    /// Places the axes so that titles, labels, tick labels and colour bars fit in the figure (or in
    /// `rect`, fractions of the figure) with a pad of 10.8 points. The boxes are computed now, from
    /// what the figure holds now, and kept for rendering.
    void tight_layout();
    void tight_layout(Box rect);
    [[nodiscard]] const LayoutRequest& layout() const { return layout_; }

    /// The axes boxes rendering uses: those of the last layout, else fixed margins (left 0.125,
    /// right 0.9, bottom 0.11, top 0.88, a gap of 0.2 of the mean axes height between rows).
    [[nodiscard]] std::vector<Box> axes_boxes() const;

    /// The figure as PNG bytes, round(width x dpi) x round(height x dpi) pixels, dpi in a pHYs chunk.
    /// With `bbox_tight` the image is cut to the drawn content plus 0.1 inch. ValueError for a dpi that
    /// is not positive and finite; halvane::Error ("PNG image: " + cairo's text) when the image cannot
    /// be drawn, also for a side above 32767 pixels ("PNG image: invalid value (typically too big) for
    /// the size of the input (surface, pattern, etc.)"), refused before drawing.
    [[nodiscard]] std::string render_png(double dpi, bool bbox_tight = false) const;

    /// Writes render_png to `path` (".png" or no extension; other extensions throw
    /// ValueError("Unsupported image format: .jpg")). Drawing failures throw halvane::Error
    /// ("<path>: <cairo's text>"), file failures std::system_error naming the path. The file is
    /// written as util::write_file_atomically writes it: under a temporary name and renamed, so a
    /// failed save leaves the target as it was (a FIFO, a device or "/dev/stdout" is written into).
    void save(const std::string& path, double dpi, bool bbox_tight = false) const;

private:
    FigSize size_;
    std::vector<double> ratios_;
    std::vector<std::unique_ptr<Axes>> axes_;
    std::optional<Suptitle> suptitle_;
    LayoutRequest layout_;
    std::vector<Box> boxes_;  // set by a layout
};

}  // namespace halvane::plot
