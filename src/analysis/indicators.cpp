#include "halvane/analysis/indicators.hpp"

#include "analysis/detail_numeric.hpp"
#include "analysis/detail_tables.hpp"
#include "halvane/frame/kernels.hpp"

#include <cmath>
#include <cstdint>

namespace halvane::analysis::indicators {

using frame::DataFrame;
using frame::Series;
namespace d = analysis::detail;
namespace k = frame::kernels;
using d::kNaN;
using d::present;

namespace {

using Vec = frame::Buffer<double>;  // results: not zero-filled, every row is written

double span_alpha(std::size_t span) { return 2.0 / (static_cast<double>(span) + 1.0); }

Series unnamed(const DataFrame& df, Vec values) { return Series(df.index(), std::move(values)); }

/// The price column of a one-column indicator, found as stats finds it.
struct PriceColumn {
    std::string name;
    d::NumericColumn column;

    PriceColumn(const DataFrame& df, const ColumnName& label)
        : name(stats::detail::_get_price_column(df, label)), column(df, name) {}
    d::Values values() const noexcept { return column.values(); }
    std::size_t size() const noexcept { return column.size(); }
    double operator[](std::size_t i) const noexcept { return column[i]; }
    /// A result over the table's rows, named like the price column.
    Series series(const DataFrame& df, Vec out) const { return Series(df.index(), std::move(out), name); }
};

/// The high, low and close columns that an OHLCV indicator's options name, checked all together
/// before any is read.
struct HighLowClose {
    d::NumericColumn high;
    d::NumericColumn low;
    d::NumericColumn close;

    template <class Options>
    HighLowClose(const DataFrame& df, const Options& o)
        : high(checked(df, o), o.high_col), low(df, o.low_col), close(df, o.close_col) {}
    std::size_t size() const noexcept { return close.size(); }

private:
    template <class Options>
    static const DataFrame& checked(const DataFrame& df, const Options& o) {
        d::require_columns(df, {o.high_col, o.low_col, o.close_col});
        return df;
    }
};

/// True range of row i >= 1: the greatest of high - low, |high - previous close| and |low - previous
/// close|; NaN wherever an operand is NaN (the element-wise maximum propagates gaps). Which of the
/// three is greatest is a coin toss on real bars: each maximum must stay a maximum instruction, not
/// become a branch, which mispredicted on every other row (twice the time of the whole average true
/// range); gaps are rare, and their test is a branch that holds.
[[gnu::always_inline]] inline double true_range(const double* high, const double* low, const double* close,
                                                std::size_t i) noexcept {
    const double prev = close[i - 1];
    const double high_low = high[i] - low[i];
    const double high_close_prev = std::fabs(high[i] - prev);
    const double low_close_prev = std::fabs(low[i] - prev);
    const double closes = high_close_prev > low_close_prev ? high_close_prev : low_close_prev;
    const double greatest = high_low > closes ? high_low : closes;
    return present(high_low) && present(high_close_prev) && present(low_close_prev) ? greatest : kNaN;
}

/// The true ranges of rows first .. first + count - 1 into out; the first row has no previous close,
/// so its true range is NaN.
void true_ranges(const HighLowClose& bars, std::size_t first, std::size_t count, double* out) noexcept {
    const double* high = bars.high.values().data();
    const double* low = bars.low.values().data();
    const double* close = bars.close.values().data();
    std::size_t k = 0;
    if (first == 0 && count > 0) out[k++] = kNaN;
    for (; k < count; ++k) out[k] = true_range(high, low, close, first + k);
}

Vec trailing_mean(d::Values x, std::size_t w) {
    Vec out(x.size());
    d::rolling_mean(x, w, out);
    return out;
}

Vec ewm(d::Values x, std::size_t span) {
    Vec out(x.size());
    d::ewm_mean(x, span_alpha(span), out);
    return out;
}

}  // namespace

// ---- one price column ----

Series moving_average(const DataFrame& df, int window, const ColumnName& column) {
    const std::size_t w = d::require_window(window, "window");
    const PriceColumn price(df, column);
    return price.series(df, trailing_mean(price.values(), w));
}

SymbolMap<Series> moving_average(const FrameMap& dfs, int window, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return moving_average(df, window, column); });
}

Series exponential_moving_average(const DataFrame& df, int window, const ColumnName& column) {
    const std::size_t span = d::require_window(window, "window");
    const PriceColumn price(df, column);
    return price.series(df, ewm(price.values(), span));
}

SymbolMap<Series> exponential_moving_average(const FrameMap& dfs, int window, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return exponential_moving_average(df, window, column); });
}

BollingerBands bollinger_bands(const DataFrame& df, int window, const ColumnName& column, double num_std) {
    const std::size_t w = d::require_window(window, "window");
    const PriceColumn price(df, column);
    const std::size_t n = price.size();
    Vec ma = trailing_mean(price.values(), w);  // the moving average itself
    Vec upper(n), lower(n);
    d::RollingStd deviation(w, n);
    for (std::size_t i = 0; i < n; ++i) {
        const double band = num_std * deviation.push(price[i]);
        upper[i] = ma[i] + band;
        lower[i] = ma[i] - band;
    }
    return {price.series(df, std::move(ma)), price.series(df, std::move(upper)), price.series(df, std::move(lower))};
}

SymbolMap<BollingerBands> bollinger_bands(const FrameMap& dfs, int window, const ColumnName& column, double num_std) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return bollinger_bands(df, window, column, num_std); });
}

MacdLines macd(const DataFrame& df, const MacdOptions& options) {
    const std::size_t fast = d::require_window(options.fast, "fast");
    const std::size_t slow = d::require_window(options.slow, "slow");
    const std::size_t signal = d::require_window(options.signal, "signal");
    const PriceColumn price(df, options.column);
    const std::size_t n = price.size();
    const double* p = price.values().data();
    Vec line(n), signal_line(n), histogram(n);
    d::Ewm fast_ema(span_alpha(fast));
    d::Ewm slow_ema(span_alpha(slow));
    d::Ewm signal_ema(span_alpha(signal));
    // Two rows a step, as exponential_moving_average steps, so each mean equals its result bit for
    // bit; the three chains of the means run side by side.
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        double f0, f1, s0, s1;
        fast_ema.push2(p[i], p[i + 1], f0, f1);
        slow_ema.push2(p[i], p[i + 1], s0, s1);
        line[i] = f0 - s0;
        line[i + 1] = f1 - s1;
        signal_ema.push2(line[i], line[i + 1], signal_line[i], signal_line[i + 1]);
        histogram[i] = line[i] - signal_line[i];
        histogram[i + 1] = line[i + 1] - signal_line[i + 1];
    }
    if (i < n) {
        line[i] = fast_ema.push_last(p[i]) - slow_ema.push_last(p[i]);
        signal_line[i] = signal_ema.push_last(line[i]);
        histogram[i] = line[i] - signal_line[i];
    }
    return {price.series(df, std::move(line)), price.series(df, std::move(signal_line)),
            price.series(df, std::move(histogram))};
}

SymbolMap<MacdLines> macd(const FrameMap& dfs, const MacdOptions& options) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return macd(df, options); });
}

Series rsi(const DataFrame& df, int window, std::optional<int> period, const ColumnName& column) {
    const std::size_t w = period ? d::require_window(*period, "period") : d::require_window(window, "window");
    const PriceColumn price(df, column);
    const std::size_t n = price.size();
    Vec out(n);
    d::RollingMean avg_gain(w, n);
    d::RollingMean avg_loss(w, n);
    for (std::size_t i = 0; i < n; ++i) {
        const double delta = i == 0 ? kNaN : price[i] - price[i - 1];
        // A missing change stays missing on both sides (NaN fails both comparisons). Masks, not
        // branches: the sign of a change is a coin toss.
        const double gain = d::select(!(delta <= 0), delta, 0.0);
        const double loss = d::select(!(delta >= 0), -delta, 0.0);
        const double rs = avg_gain.push(gain) / avg_loss.push(loss);
        out[i] = 100.0 - 100.0 / (1.0 + rs);
    }
    return price.series(df, std::move(out));
}

SymbolMap<Series> rsi(const FrameMap& dfs, int window, std::optional<int> period, const ColumnName& column) {
    // The period replaces the window before the tables are taken one by one.
    const int w = period ? *period : window;
    return d::for_each_table(dfs, [&](const DataFrame& df) { return rsi(df, w, std::nullopt, column); });
}

// ---- high, low, close ----

StochasticLines stochastic(const DataFrame& df, const StochasticOptions& o) {
    const std::size_t kw = d::require_window(o.k_window, "k_window");
    const std::size_t dw = d::require_window(o.d_window, "d_window");
    const HighLowClose bars(df, o);
    const std::size_t n = bars.size();
    Vec dp(n);  // holds the lowest lows until %D replaces them
    k::rolling_min(bars.low.values(), dp, kw);
    Vec kp(n);  // holds the highest highs until %K replaces them
    k::rolling_max(bars.high.values(), kp, kw);
    d::RollingMean mean(dw, n);
    for (std::size_t i = 0; i < n; ++i) {
        kp[i] = 100.0 * ((bars.close[i] - dp[i]) / (kp[i] - dp[i]));
        dp[i] = mean.push(kp[i]);
    }
    return {unnamed(df, std::move(kp)), unnamed(df, std::move(dp))};
}

SymbolMap<StochasticLines> stochastic(const FrameMap& dfs, const StochasticOptions& options) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return stochastic(df, options); });
}

Series williams_r(const DataFrame& df, const WilliamsROptions& o) {
    const std::size_t w = d::require_window(o.window, "window");
    const HighLowClose bars(df, o);
    const std::size_t n = bars.size();
    Vec lowest(n);
    k::rolling_min(bars.low.values(), lowest, w);
    Vec r(n);
    k::rolling_max(bars.high.values(), r, w);
    for (std::size_t i = 0; i < n; ++i) r[i] = -100.0 * ((r[i] - bars.close[i]) / (r[i] - lowest[i]));
    return unnamed(df, std::move(r));
}

SymbolMap<Series> williams_r(const FrameMap& dfs, const WilliamsROptions& options) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return williams_r(df, options); });
}

Series cci(const DataFrame& df, const CciOptions& o) {
    const std::size_t w = d::require_window(o.window, "window");
    const HighLowClose bars(df, o);
    const std::size_t n = bars.size();
    Vec tp(n);
    for (std::size_t i = 0; i < n; ++i) tp[i] = (bars.high[i] + bars.low[i] + bars.close[i]) / 3.0;
    Vec out(n);
    d::RollingMean sma(w, n);
    for (std::size_t i = 0; i < n; ++i) {
        const double mean = sma.push(tp[i]);
        // The deviation is taken from the same mean (a flat window: 0 / 0); a window that is not
        // complete or holds a NaN has no mean, and no deviation is taken of it.
        const double mad = present(mean) ? d::mean_abs_dev(d::Values(tp).subspan(i + 1 - w, w), mean) : kNaN;
        out[i] = (tp[i] - mean) / (0.015 * mad);
    }
    return unnamed(df, std::move(out));
}

SymbolMap<Series> cci(const FrameMap& dfs, const CciOptions& options) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return cci(df, options); });
}

Series atr(const DataFrame& df, const AtrOptions& o) {
    const std::size_t w = d::require_window(o.window, "window");
    const HighLowClose bars(df, o);
    const std::size_t n = bars.size();
    Vec out(n);
    // A block of true ranges at a time into the accumulator's buffer, their means straight into the
    // result.
    d::BlockMean mean(w, n);
    for (std::size_t b = 0; b < n; b += w) {
        double* block = mean.slot();
        true_ranges(bars, b, mean.next_block(), block);
        mean.step(block, out.data() + b);
    }
    return unnamed(df, std::move(out));
}

SymbolMap<Series> atr(const FrameMap& dfs, const AtrOptions& options) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return atr(df, options); });
}

Series adx(const DataFrame& df, const AdxOptions& o) {
    const std::size_t w = d::require_window(o.window, "window");
    const HighLowClose bars(df, o);
    const std::size_t n = bars.size();
    Vec out(n);
    // The true range is the average true range over one row.
    d::RollingMean tr_mean(w, n);
    d::RollingMean plus_mean(w, n);
    d::RollingMean minus_mean(w, n);
    d::RollingMean dx_mean(w, n);
    for (std::size_t i = 0; i < n; ++i) {
        double plus_dm = 0.0;
        double minus_dm = 0.0;
        if (i > 0) {
            const double high_diff = bars.high[i] - bars.high[i - 1];
            const double low_diff = bars.low[i - 1] - bars.low[i];
            // Strict comparisons: equal moves, and moves that are not up, count for neither side.
            // (Masks, not branches: which side moved more is a coin toss.)
            plus_dm = d::select((high_diff > low_diff) & (high_diff > 0), high_diff, 0.0);
            minus_dm = d::select((low_diff > high_diff) & (low_diff > 0), low_diff, 0.0);
        }
        // One division for both indices: x / tr as x * (1 / tr), which keeps 0, infinite and missing
        // averages as they were.
        const double tr = i == 0 ? kNaN : true_range(bars.high.values().data(), bars.low.values().data(),
                                                     bars.close.values().data(), i);
        const double per_tr = 1.0 / tr_mean.push(tr);
        const double plus_di = 100.0 * plus_mean.push(plus_dm) * per_tr;
        const double minus_di = 100.0 * minus_mean.push(minus_dm) * per_tr;
        const double dx = 100.0 * std::fabs(plus_di - minus_di) / (plus_di + minus_di);
        out[i] = dx_mean.push(dx);
    }
    return unnamed(df, std::move(out));
}

SymbolMap<Series> adx(const FrameMap& dfs, const AdxOptions& options) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return adx(df, options); });
}

// ---- volume ----

Series obv(const DataFrame& df, const std::string& close_col, const std::string& volume_col) {
    d::require_columns(df, {close_col, volume_col});
    const d::NumericColumn close(df, close_col);
    const std::size_t n = close.size();
    // +1 where the close rose, -1 where it fell, 0 elsewhere (first row, no move, a missing close),
    // from two comparisons rather than branches: the direction of a random walk cannot be predicted.
    auto direction = [&](std::size_t i) -> std::int64_t {
        if (i == 0) return 0;
        const double change = close[i] - close[i - 1];
        return static_cast<std::int64_t>(change > 0) - static_cast<std::int64_t>(change < 0);
    };
    const frame::Column& volume = df.column(volume_col);
    // Integer totals wrap on overflow (two's complement, in unsigned arithmetic), as the table
    // facility's integer cumsum does.
    const auto signed_volume = [](std::int64_t dir, std::int64_t volume) {
        return static_cast<std::uint64_t>(dir) * static_cast<std::uint64_t>(volume);
    };
    if (volume.dtype() == frame::Dtype::Int64) {
        const auto v = volume.int64_data();
        frame::Buffer<std::int64_t> total(n);
        std::uint64_t running = 0;
        for (std::size_t i = 0; i < n; ++i) {
            running += signed_volume(direction(i), v[i]);
            total[i] = static_cast<std::int64_t>(running);
        }
        return Series(df.index(), frame::Column::int64(std::move(total)));
    }
    if (volume.dtype() == frame::Dtype::NullableInt64) {
        const auto v = volume.int64_data();  // 0 under NA
        const auto valid = volume.valid_data();
        frame::Buffer<std::int64_t> total(n);  // cells under NA are zeroed by the column
        frame::Buffer<std::uint8_t> present_rows(n, 1);
        std::uint64_t running = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t dir = direction(i);
            // A missing volume on a move: missing here, left out of the total (0 beside no move).
            if (!valid.empty() && !valid[i] && dir != 0) {
                present_rows[i] = 0;
                continue;
            }
            running += signed_volume(dir, v[i]);
            total[i] = static_cast<std::int64_t>(running);
        }
        return Series(df.index(), frame::Column::nullable_int64(std::move(total), std::move(present_rows)));
    }
    const d::NumericColumn v(df, volume_col);
    Vec total(n);
    double running = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t dir = direction(i);
        // No move adds 0 even beside a missing volume; a move with one gives a missing row.
        const double signed_volume = d::select(dir != 0, static_cast<double>(dir) * v[i], 0.0);
        if (!present(signed_volume)) {
            total[i] = kNaN;
            continue;
        }
        running += signed_volume;
        total[i] = running;
    }
    return unnamed(df, std::move(total));
}

SymbolMap<Series> obv(const FrameMap& dfs, const std::string& close_col, const std::string& volume_col) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return obv(df, close_col, volume_col); });
}

Series vwap(const DataFrame& df, const VwapOptions& o) {
    d::require_columns(df, {o.high_col, o.low_col, o.close_col, o.volume_col});
    const d::NumericColumn high(df, o.high_col);
    const d::NumericColumn low(df, o.low_col);
    const d::NumericColumn close(df, o.close_col);
    const d::NumericColumn volume(df, o.volume_col);
    const std::size_t n = close.size();
    Vec out(n);
    double volume_price = 0.0;
    double total_volume = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double typical = (high[i] + low[i] + close[i]) / 3.0;
        const double v = volume[i];
        // A row without a typical price or a volume weighs nothing in either total.
        if (!present(typical) || !present(v)) {
            out[i] = kNaN;
            continue;
        }
        volume_price += typical * v;
        total_volume += v;
        out[i] = volume_price / total_volume;
    }
    return unnamed(df, std::move(out));
}

SymbolMap<Series> vwap(const FrameMap& dfs, const VwapOptions& options) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return vwap(df, options); });
}

}  // namespace halvane::analysis::indicators
