/*
 * Computes statistics over series and frames by reading columns as spans of doubles through
 * NumericView and passing them to the kernels. Statistics of two series are first aligned on their
 * shared labels, whereas the frame functions pair cells by row position and need no join.
 */
#include "halvane/frame/stats.hpp"

#include "halvane/frame/kernels.hpp"
#include "halvane/util/textforms.hpp"

#include "frame/detail_ops.hpp"

#include <fmt/format.h>

#include <vector>

namespace halvane::frame {

namespace {

using detail::NumericView;

// f over the two series' values on the labels both hold, in the first's order; no copy when the
// labels already agree.
template <class F>
double on_inner(const Series& a, const Series& b, std::string_view what, F f) {
    // left[k] and right[k] are the positions of one shared label in a and b. For labels x, y, z
    // against z, x the pairs are (0, 1) and (2, 0), so f sees two values from each side.
    const auto j = detail::join_indexes(a.index(), b.index(), detail::JoinKind::Inner);
    const NumericView va(a, what), vb(b, what);
    // The spans come from va and vb, which die on return, so f must not keep them.
    if (j.identity) return f(va.span(), vb.span());
    std::vector<double> x(j.left.size()), y(j.right.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        x[k] = va.span()[j.left[k]];
        y[k] = vb.span()[j.right[k]];
    }
    return f(std::span<const double>(x), std::span<const double>(y));
}

}  // namespace

std::size_t count(const Series& s) {
    std::size_t n = 0;
    // Asks the column itself, without a NumericView; the negated bool adds 1 for a present cell
    // and 0 for a missing one.
    for (std::size_t i = 0; i < s.size(); ++i) n += !s.values().is_missing(i);
    return n;
}

double sum(const Series& s) { return kernels::sum(NumericView(s, "sum").span()); }
double prod(const Series& s) { return kernels::prod(NumericView(s, "prod").span()); }
double mean(const Series& s) { return kernels::mean(NumericView(s, "mean").span()); }
double min(const Series& s) { return kernels::min(NumericView(s, "min").span()); }
double max(const Series& s) { return kernels::max(NumericView(s, "max").span()); }
double median(const Series& s) { return kernels::median(NumericView(s, "median").span()); }
double var(const Series& s, std::size_t ddof) { return kernels::var(NumericView(s, "var").span(), ddof); }
double std_dev(const Series& s, std::size_t ddof) { return kernels::std_dev(NumericView(s, "std").span(), ddof); }
double skew(const Series& s) { return kernels::skew(NumericView(s, "skew").span()); }
double kurt(const Series& s) { return kernels::kurt(NumericView(s, "kurt").span()); }
double quantile(const Series& s, double q, bool skip_missing) {
    return kernels::quantile(NumericView(s, "quantile").span(), q, skip_missing);
}

double cov(const Series& a, const Series& b, std::size_t ddof) {
    return on_inner(a, b, "cov", [ddof](auto x, auto y) { return kernels::cov(x, y, ddof); });
}

double corr(const Series& a, const Series& b) {
    return on_inner(a, b, "corr", [](auto x, auto y) { return kernels::corr(x, y); });
}

double autocorr(const Series& s, std::int64_t lag) {
    return kernels::autocorr(NumericView(s, "autocorr").span(), static_cast<std::ptrdiff_t>(lag));
}

Series row_mean(const DataFrame& df) {
    const std::size_t n = df.num_rows();
    // Totals and counts build up column by column, and the totals buffer later becomes the result
    // in place.
    Buffer<double> sum(n, 0.0);
    std::vector<double> cnt(n, 0.0);
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const NumericView v(df, c, "row_mean");
        const auto x = v.span();
        // Only NaN differs from itself, so the test below skips missing numbers in both total and
        // count: a row of 2, NaN, 4 has total 6 and count 2, giving 3.
        for (std::size_t i = 0; i < n; ++i)
            if (x[i] == x[i]) {
                sum[i] += x[i];
                cnt[i] += 1.0;
            }
    }
    // A row with no number, as in a frame without columns, becomes NaN.
    for (std::size_t i = 0; i < n; ++i) sum[i] = cnt[i] > 0.0 ? sum[i] / cnt[i] : kernels::kNaN;
    return Series(df.index(), std::move(sum));
}

DataFrame corr(const DataFrame& df) {
    const std::size_t k = df.num_columns();
    // One view per column is kept for the whole computation, so a column is not viewed again for
    // each of its pairs.
    std::vector<NumericView> views;
    views.reserve(k);
    for (std::size_t c = 0; c < k; ++c)
        views.emplace_back(df, c, "corr");
    std::vector<std::vector<double>> m(k, std::vector<double>(k));
    // Correlation is symmetric, so only pairs with j >= i are computed and then mirrored: three
    // columns take six kernel calls for nine cells. The diagonal goes through the kernel too.
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i; j < k; ++j) m[i][j] = m[j][i] = kernels::corr(views[i].span(), views[j].span());
    ColumnList cols;
    for (std::size_t j = 0; j < k; ++j) {
        std::vector<double> col(k);
        for (std::size_t i = 0; i < k; ++i) col[i] = m[i][j];
        cols.emplace_back(df.columns()[j], Column::float64(std::move(col)));
    }
    // The column names serve as row labels as well.
    return DataFrame::from_columns(std::move(cols), Index(Column::text(df.columns())));
}

}  // namespace halvane::frame
