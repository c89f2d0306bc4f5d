/*
 * Builds complete sample figures from data that is seeded or written out, so that a figure can be
 * drawn again with the same content. The price figures take an Ohlcv, usually from sample_ohlcv,
 * while the heat map makes its own correlations and the sector bars use fixed numbers. The
 * builders follow one order: add the data, set titles and labels, set up the axes, and call
 * tight_layout last, when the texts it has to make room for are in place. format_x_axis is the
 * shared step that gives a panel the date labels of its period.
 */
#pragma once
// Figures built the way the chart layer builds them, over seeded data: the candlestick + volume
// figure, the technical-analysis panels, the sector performance bars, the correlation heat map and
// one strip per date-axis rule. The gallery, the benchmarks and the rendering tests share them.

#include <halvane/plot/figure.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace halvane::testing::plots {

namespace plot = halvane::plot;

// The vectors run in parallel: index i is the same day in all of them. size() looks at the dates
// alone, so the others must be just as long.
struct Ohlcv {
    std::vector<double> dates;  // trading days (date values), weekends left out
    std::vector<double> open, high, low, close, volume;
    std::size_t size() const { return dates.size(); }
};

/// A seeded random walk: close = 100 exp(cumulative N(0, 0.01)), open within 0.5% of it, high and
/// low up to 1% beyond both, volume in [1e4, 1e6), from 2 January 2024 on.
inline Ohlcv sample_ohlcv(std::size_t n, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    // The engine's numbers are fixed by the standard, but the way distributions turn them into
    // values is not: a seed repeats its data with the same standard library, not across different
    // ones.
    std::normal_distribution<double> step(0, 0.01), gap(0, 0.005);
    std::uniform_real_distribution<double> reach(0, 0.01);
    std::uniform_int_distribution<int> vol(10'000, 999'999);
    Ohlcv d;
    double day = plot::date_value(2024, 1, 2), c = 100;
    for (std::size_t i = 0; i < n; ++i) {
        // 1970-01-01 was a Thursday: day % 7 of 2 and 3 are Saturday and Sunday.
        while (static_cast<std::int64_t>(day) % 7 == 2 || static_cast<std::int64_t>(day) % 7 == 3) day += 1;
        c *= std::exp(step(rng));
        // The draws are taken in a fixed order per row: close, open, high, low, volume. Moving or
        // adding one changes all the data after it for the same seed.
        const double o = c * (1 + gap(rng));
        d.dates.push_back(day);
        d.open.push_back(o);
        d.close.push_back(c);
        // Starting from the larger of open and close, and for the low from the smaller, keeps low
        // <= open, close <= high in every row.
        d.high.push_back(std::max(o, c) * (1 + reach(rng)));
        d.low.push_back(std::min(o, c) * (1 - reach(rng)));
        d.volume.push_back(vol(rng));
        // The weekend is skipped at the top of the next round: Friday 5 January 2024 is day 19727
        // with remainder 1, the next day has 2, and the loop moves on to Monday, 19729, with 4.
        day += 1;
    }
    return d;
}

/// The date-axis rule of a period: label format and tick rule.
inline void format_x_axis(plot::Axes& ax, const std::string& period) {
    ax.xaxis().restyle_tick_labels({.rotation = 45.0});
    struct Row {
        const char* period;
        const char* format;
        plot::DateLocator locator;
    };
    const Row rows[] = {{"1d", "%H:%M", plot::DateLocator::hours(4)},   {"5d", "%m/%d", plot::DateLocator::days(1)},
                        {"1mo", "%m/%d", plot::DateLocator::weeks(1)},  {"3mo", "%m/%d", plot::DateLocator::weeks(2)},
                        {"6mo", "%b %Y", plot::DateLocator::months(1)}, {"1y", "%b %Y", plot::DateLocator::months(2)},
                        {"2y", "%b %Y", plot::DateLocator::months(3)}};
    // Stays null for a period without a row, such as "5y", which then gets year labels and a tick
    // per year.
    const Row* row = nullptr;
    for (const auto& r : rows)
        if (period == r.period) row = &r;
    ax.xaxis().set_major_formatter(plot::DateFormatter(row ? row->format : "%Y"));
    ax.xaxis().set_major_locator(row ? row->locator : plot::DateLocator::years(1));
    ax.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});
}

/// Candlesticks over row positions with the drawer's own date labels, volume bars below (3:1), then
/// the period's date axis on both panels (positional: each row carries its date) and a tight layout.
inline std::shared_ptr<plot::Figure> candlestick_figure(const Ohlcv& d, const std::string& period = "1y") {
    auto fig = plot::Figure::create({12, 8}, 2, {3, 1});
    fig->set_suptitle("ABC Price Chart (" + period + ")", 16, plot::Weight::Bold);
    plot::Axes& ax1 = fig->axes(0);
    plot::Axes& ax2 = fig->axes(1);
    // Wicks and flat bodies are gathered in one Segments each and added once after the loop, while
    // the bodies are added one by one, as each has its own box and colour.
    plot::Segments wicks{.color = "black", .width = 0.8};
    plot::Segments flats{.color = "black", .width = 1};
    const std::size_t n = d.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The position is the row number and not the date, so weekends leave no gap between
        // candles.
        const double x = static_cast<double>(i);
        wicks.segments.push_back({x, d.low[i], x, d.high[i]});
        // An open of 100 and a close of 101.2 give a green box from 100 up, 1.2 high. When both
        // are equal the box would have no height, so a line as wide as a body is drawn at the
        // close instead.
        const double body = std::abs(d.close[i] - d.open[i]);
        if (body > 0)
            ax1.add(plot::Rectangle{.x = x - 0.35, .y = std::min(d.open[i], d.close[i]), .width = 0.7, .height = body,
                                    .face = d.close[i] >= d.open[i] ? "green" : "red", .edge = plot::Color("black"),
                                    .edge_width = 0.5, .alpha = 0.8});
        else
            flats.segments.push_back({x - 0.35, d.close[i], x + 0.35, d.close[i]});
    }
    ax1.add(std::move(wicks));
    ax1.add(std::move(flats));
    // 250 rows give a step of 25 and so 10 labels. Under 10 rows n / 10 is 0, and without the
    // floor of 1 the loop below would never end.
    const std::size_t step = std::max<std::size_t>(1, n / 10);
    std::vector<double> pos;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < n; i += step) {
        pos.push_back(static_cast<double>(i));
        labels.push_back(plot::DateFormatter("%Y-%m-%d")(d.dates[i]));
    }
    ax1.xaxis().set_ticks(pos, labels);
    ax1.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});

    plot::Bars bars{.width = 0.8, .colors = {}, .alpha = 0.7};
    for (std::size_t i = 0; i < n; ++i) {
        bars.x.push_back(static_cast<double>(i));
        bars.heights.push_back(d.volume[i]);
        // An unchanged day counts as green here, though its candle is a flat black line.
        bars.colors.emplace_back(d.close[i] >= d.open[i] ? "green" : "red");
    }
    ax2.add(std::move(bars));
    ax2.set_ylabel("Volume");

    ax1.set_ylabel("Price");
    ax1.set_grid(true, 0.3);
    // The x values are only row numbers, so the axis is given the rows' dates before a date rule
    // is put on it.
    ax1.xaxis().set_row_dates(d.dates);
    format_x_axis(ax1, period);
    ax2.set_grid(true, 0.3);
    ax2.xaxis().set_row_dates(d.dates);
    format_x_axis(ax2, period);
    fig->tight_layout();
    return fig;
}

// Keeps a running sum: the new value goes in, the one w places back goes out. For 1, 2, 3, 4 and w
// = 2 the result is NaN, 1.5, 2.5, 3.5. The first w - 1 places stay NaN, and so does the whole
// result when v is shorter than w. A NaN in the input never leaves the sum again, so all later
// averages are NaN too.
inline std::vector<double> simple_average(const std::vector<double>& v, std::size_t w) {
    std::vector<double> out(v.size(), std::nan(""));
    double sum = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        sum += v[i];
        if (i >= w) sum -= v[i - w];
        if (i + 1 >= w) out[i] = sum / static_cast<double>(w);
    }
    return out;
}

// Adds up the rises and falls of the last w changes afresh for each place. Their ratio is the same
// as that of the averages, so nothing is divided by w: rises of 3 against falls of 1 give 100 -
// 100 / 4 = 75. The first w places stay NaN, since w changes need w + 1 prices.
inline std::vector<double> rsi(const std::vector<double>& c, std::size_t w = 14) {
    std::vector<double> out(c.size(), std::nan(""));
    for (std::size_t i = w; i < c.size(); ++i) {
        double gain = 0, loss = 0;
        for (std::size_t k = i + 1 - w; k <= i; ++k) {
            const double ch = c[k] - c[k - 1];
            (ch > 0 ? gain : loss) += std::abs(ch);
        }
        // Without any fall the floor on the loss avoids a division by zero and the result comes
        // out just under 100. A window in which nothing moved has no ratio and stays NaN.
        if (gain + loss > 0) out[i] = 100 - 100 / (1 + gain / std::max(loss, 1e-12));
    }
    return out;
}

/// Price with two averages, volume bars at the row dates, RSI with its dashed levels on 0..100, all
/// three over the same dates.
inline std::shared_ptr<plot::Figure> technical_figure(const Ohlcv& d, const std::string& period = "6mo") {
    auto fig = plot::Figure::create({14, 10}, 3, {3, 1, 1});
    plot::Axes& price = fig->axes(0);
    plot::Axes& volume = fig->axes(1);
    plot::Axes& osc = fig->axes(2);
    price.add(plot::Line{.x = d.dates, .y = d.close, .color = "black", .width = 1, .label = "Close Price"});
    // The first 19 points are NaN and are left out of the line, so this average starts later than
    // the price; the next one starts at the 50th row.
    price.add(plot::Line{.x = d.dates, .y = simple_average(d.close, 20), .color = "blue", .alpha = 0.7, .label = "SMA 20"});
    price.add(plot::Line{.x = d.dates, .y = simple_average(d.close, 50), .color = "red", .alpha = 0.7, .label = "SMA 50"});
    price.set_title("ABC Technical Analysis (" + period + ")", 12, plot::Weight::Bold);
    price.set_ylabel("Price");
    price.legend();
    price.set_grid(true, 0.3);
    // Here x is the date itself, unlike in the candlestick figure, so weekends show as gaps
    // between the bars.
    plot::Bars bars{.x = d.dates, .heights = d.volume, .colors = {}, .alpha = 0.7};
    for (std::size_t i = 0; i < d.size(); ++i) bars.colors.emplace_back(d.close[i] >= d.open[i] ? "green" : "red");
    volume.add(std::move(bars));
    volume.set_ylabel("Volume");
    volume.set_grid(true, 0.3);
    osc.add(plot::Line{.x = d.dates, .y = rsi(d.close), .color = "purple", .width = 1});
    osc.add(plot::HLine{.y = 70, .color = "red", .dash = plot::Dash::Dashed, .alpha = 0.7, .label = "Overbought"});
    osc.add(plot::HLine{.y = 30, .color = "green", .dash = plot::Dash::Dashed, .alpha = 0.7, .label = "Oversold"});
    osc.set_ylabel("RSI");
    // Matches the range rsi() can give, so the levels at 70 and 30 stand at the same height
    // whatever the data.
    osc.set_ylim(0, 100);
    osc.legend();
    osc.set_grid(true, 0.3);
    // The panels span the price panel's dates, as the technical chart's do.
    const plot::Limits dates = price.view_limits();
    for (std::size_t i = 0; i < 3; ++i) fig->axes(i).set_xlim(dates.x0, dates.x1);
    for (std::size_t i = 0; i < 3; ++i) format_x_axis(fig->axes(i), period);
    fig->tight_layout();
    return fig;
}

/// Mean change per sector as RdYlGn bars with value labels, total volume below, sector names at 45°.
inline std::shared_ptr<plot::Figure> sector_figure() {
    const std::vector<std::string> sectors{"Commercial Banks", "Cement", "Oil & Gas Exploration", "Fertilizer",
                                           "Technology", "Textile Composite", "Power Generation", "Automobile Assembler"};
    const std::vector<double> change{2.4, 1.256, 0.8, 0.0, -0.4, -1.0, -1.7, -2.1};
    const std::vector<double> volume{8.2e7, 5.1e7, 3.3e7, 2.9e7, 6.4e7, 1.2e7, 4.4e7, 0.9e7};
    auto fig = plot::Figure::create({14, 10}, 2);
    plot::Axes& perf = fig->axes(0);
    plot::Axes& vol = fig->axes(1);
    // The largest change by size, 2.4 here, scales the colours evenly on both sides of zero.
    double m = 0;
    for (const double v : change) m = std::max(m, std::abs(v));
    const auto map = plot::Colormap::named("RdYlGn");
    plot::Bars bars{.colors = {}, .alpha = 0.7};
    std::vector<double> pos;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        pos.push_back(static_cast<double>(i));
        bars.x.push_back(static_cast<double>(i));
        bars.heights.push_back(change[i]);
        // Maps -m..m to 0..1 with no change in the middle: 2.4 gives 1, 0 gives 0.5 and -2.1 gives
        // 0.0625.
        bars.colors.emplace_back(map((change[i] / m + 1) / 2));
    }
    // A copy taken before the bars are moved into the axes; the labels below still need their tops
    // and centres.
    const plot::Bars labelled = bars;
    perf.add(std::move(bars));
    perf.set_title("Sector Performance (1y)", 12, plot::Weight::Bold);
    perf.set_ylabel("Average % Change");
    perf.xaxis().set_ticks(pos, sectors);
    perf.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});
    perf.set_grid(true, 0.3);
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f%%", labelled.top(i));
        // A label sits above a rising bar and hangs below a falling one, clear of the bar in both
        // cases. The change of 0.0 goes with the falling ones.
        perf.add(plot::Text{.x = labelled.center(i), .y = labelled.top(i), .text = text, .ha = plot::HAlign::Center,
                            .va = labelled.top(i) > 0 ? plot::VAlign::Bottom : plot::VAlign::Top});
    }
    vol.add(plot::Bars{.x = pos, .heights = volume, .colors = {"skyblue"}, .alpha = 0.7});
    vol.set_title("Trading Volume by Sector", 12, plot::Weight::Bold);
    vol.set_ylabel("Total Volume");
    vol.xaxis().set_ticks(pos, sectors);
    vol.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});
    vol.set_grid(true, 0.3);
    fig->tight_layout();
    return fig;
}

/// Pearson correlations of n seeded series driven by three shared factors.
inline std::vector<double> sample_correlations(std::size_t n, std::size_t length = 200, unsigned seed = 7) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> z(0, 1);
    // All factor values are drawn before any series, so the factors for a seed don't depend on n.
    std::vector<std::vector<double>> f(3, std::vector<double>(length));
    for (auto& s : f)
        for (auto& v : s) v = z(rng);
    std::vector<std::vector<double>> x(n, std::vector<double>(length));
    for (std::size_t i = 0; i < n; ++i) {
        // Runs through 0.3, 0.45, 0.6, 0.75 and 0.9, so some series follow their factor closely
        // and others hardly.
        const double load = 0.3 + 0.6 * static_cast<double>(i % 5) / 4.0;
        // Series i follows factor i % 3, so series three apart tend to move together. Turning the
        // sign where i % 7 is 3 brings in strong negative correlations; the added noise is drawn
        // separately for each value.
        for (std::size_t t = 0; t < length; ++t) x[i][t] = load * f[i % 3][t] * (i % 7 == 3 ? -1 : 1) + 0.5 * z(rng);
    }
    std::vector<double> r(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double mi = 0, mj = 0;
            for (std::size_t t = 0; t < length; ++t) mi += x[i][t], mj += x[j][t];
            mi /= static_cast<double>(length), mj /= static_cast<double>(length);
            double sij = 0, sii = 0, sjj = 0;
            for (std::size_t t = 0; t < length; ++t) {
                sij += (x[i][t] - mi) * (x[j][t] - mj);
                sii += (x[i][t] - mi) * (x[i][t] - mi);
                sjj += (x[j][t] - mj) * (x[j][t] - mj);
            }
            // The diagonal is set to exactly 1, as the quotient could miss it by a rounding error.
            // Off the diagonal a length of 1 would give 0 / 0, so at least two values per series
            // are needed.
            r[i * n + j] = i == j ? 1.0 : sij / std::sqrt(sii * sjj);
        }
    return r;
}

/// The correlation heat map of n symbols as the chart draws it above 15 symbols: texts only where
/// |r| >= 0.6 at 8 points, lines of 0.3, labels forced, restyled ticks, laid out within 5%..95%.
inline std::shared_ptr<plot::Figure> heatmap_figure(std::size_t n = 30) {
    const std::vector<double> r = sample_correlations(n);
    std::vector<std::string> labels, texts;
    for (std::size_t i = 0; i < n; ++i) labels.push_back("SYM" + std::to_string(i + 1));
    for (const double v : r) {
        char t[16];
        std::snprintf(t, sizeof t, "%.2f", v);
        // The test uses the full value and not the printed one: 0.596 would print as 0.60 but gets
        // no text. An empty entry is still added, so that the table keeps one text per cell in the
        // order of r.
        texts.push_back(std::abs(v) >= 0.6 ? t : "");
    }
    // 30 symbols get 18 by 16 inches and 12 symbols get 12 by 10; the line width below switches at
    // the same count.
    auto fig = plot::Figure::create({n > 20 ? 18.0 : 12.0, n > 20 ? 16.0 : 10.0});
    plot::Axes& ax = fig->axes(0);
    // The centre of 0 ties the middle of the colour map to no correlation, even when the values
    // reach further on one side. The cell texts come from the table, so no number format is given.
    ax.add(plot::HeatMap{.rows = n, .cols = n, .values = r, .row_labels = labels, .col_labels = labels,
                         .cmap = plot::Colormap::named("RdYlBu").reversed(), .center = 0, .square = true,
                         .linewidth = n > 20 ? 0.3 : 0.5, .colorbar = {.shown = true, .shrink = 0.8},
                         .texts = plot::CellTexts{.format = "", .table = texts}, .text_size = 8, .all_labels = true});
    ax.set_title("Stock Correlation Matrix - " + std::to_string(n) + " Symbols (1y)", 16, plot::Weight::Bold, 20);
    ax.set_xlabel("Stocks", 12);
    ax.set_ylabel("Stocks", 12);
    ax.xaxis().restyle_tick_labels({.rotation = 90.0, .ha = plot::HAlign::Center, .va = plot::VAlign::Top, .size = 9.0});
    ax.yaxis().restyle_tick_labels({.rotation = 0.0, .ha = plot::HAlign::Right, .va = plot::VAlign::Center, .size = 9.0});
    fig->tight_layout({0.05, 0.05, 0.95, 0.95});
    return fig;
}

/// One strip per date rule: a line over the period's span with that period's date axis.
inline std::shared_ptr<plot::Figure> period_strip(const std::string& period) {
    struct Span {
        const char* period;
        double days;
        double step;
    };
    const Span spans[] = {{"1d", 1, 1.0 / 24}, {"5d", 5, 0.25}, {"1mo", 30, 1},   {"3mo", 90, 1},
                          {"6mo", 182, 1},     {"1y", 365, 1},  {"2y", 730, 2},   {"5y", 1826, 5}};
    // Used for a period that is not in the table; the same span and step as for "5y".
    double days = 1826, step = 5;
    for (const auto& s : spans)
        if (period == s.period) days = s.days, step = s.step;
    const double start = plot::date_value(2024, 3, 14, 9, 0);
    plot::Line line{.color = "blue", .width = 1.5};
    // The steps add up with rounding errors: 24 times 1 / 24 may land just above 1, and without
    // the small allowance the last point of the day would be lost. "1d" gives 25 points, both ends
    // included.
    for (double t = 0; t <= days + 1e-9; t += step) {
        line.x.push_back(start + t);
        // One full wave over the span, between 90 and 110 whatever the period, so the strips
        // differ only in their date axis.
        line.y.push_back(100 + 10 * std::sin(t / days * 6.28318530718));
    }
    auto fig = plot::Figure::create({10, 2});
    plot::Axes& ax = fig->axes(0);
    ax.add(std::move(line));
    ax.set_title("period \"" + period + "\"", 10);
    ax.set_grid(true, 0.3);
    format_x_axis(ax, period);
    fig->tight_layout();
    return fig;
}

// The list is built once, on the first call, and lives until the program ends, so the reference
// may be kept. "5y" has no row in format_x_axis and so shows the yearly fallback.
inline const std::vector<std::string>& periods() {
    static const std::vector<std::string> p{"1d", "5d", "1mo", "3mo", "6mo", "1y", "2y", "5y"};
    return p;
}

}  // namespace halvane::testing::plots
