#pragma once
// Small price tables for the analysis tests and the checks their results share.

#include "halvane/analysis/stats.hpp"
#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/frame/series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace analysis_tests {

using halvane::frame::Column;
using halvane::frame::DataFrame;
using halvane::frame::Index;
using halvane::frame::Series;
using Vec = std::vector<double>;
using Labels = std::vector<std::int64_t>;

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();

/// One float64 price column over the position index.
inline DataFrame prices(Vec p, const std::string& column = "CLOSE") {
    halvane::frame::ColumnList cols;
    cols.emplace_back(column, Column::float64(std::move(p)));
    return DataFrame::from_columns(std::move(cols));
}

/// One price column over integer row labels (days, say).
inline DataFrame prices_on(Labels labels, Vec p, const std::string& column = "CLOSE") {
    halvane::frame::ColumnList cols;
    cols.emplace_back(column, Column::float64(std::move(p)));
    return DataFrame::from_columns(std::move(cols), Index(Column::int64(std::move(labels)), "DAY"));
}

/// Prices that compound from 100 by the given returns.
inline DataFrame from_returns(const Vec& r, const std::string& column = "CLOSE") {
    Vec p{100.0};
    for (const double v : r) p.push_back(p.back() * (1.0 + v));
    return prices(std::move(p), column);
}

/// A table with the columns High, Low, Close and, when given, Volume.
inline DataFrame hlc(Vec high, Vec low, Vec close, Vec volume = {}) {
    halvane::frame::ColumnList cols;
    cols.emplace_back("High", Column::float64(std::move(high)));
    cols.emplace_back("Low", Column::float64(std::move(low)));
    cols.emplace_back("Close", Column::float64(std::move(close)));
    if (!volume.empty()) cols.emplace_back("Volume", Column::float64(std::move(volume)));
    return DataFrame::from_columns(std::move(cols));
}

/// A table of the given empty float64 columns.
inline DataFrame no_rows(const std::vector<std::string>& columns) {
    halvane::frame::ColumnList cols;
    for (const auto& c : columns) cols.emplace_back(c, Column::float64({}));
    return DataFrame::from_columns(std::move(cols));
}

/// The mean of each trailing window of w values, summed afresh in long double: NaN while the window
/// is incomplete and where it holds a NaN.
inline Vec exact_window_means(const Vec& x, std::size_t w) {
    Vec out(x.size(), NaN);
    for (std::size_t t = w - 1; t < x.size(); ++t) {
        long double sum = 0;
        for (std::size_t j = t + 1 - w; j <= t; ++j) sum += x[j];
        out[t] = static_cast<double>(sum / static_cast<long double>(w));
    }
    return out;
}

/// The sample deviation of each trailing window about its own mean, in long double: NaN where the
/// mean is and for a window of one value.
inline Vec exact_window_deviations(const Vec& x, std::size_t w) {
    Vec out(x.size(), NaN);
    for (std::size_t t = w - 1; t < x.size() && w > 1; ++t) {
        long double sum = 0;
        for (std::size_t j = t + 1 - w; j <= t; ++j) sum += x[j];
        const long double mean = sum / static_cast<long double>(w);
        long double sq = 0;
        for (std::size_t j = t + 1 - w; j <= t; ++j) sq += (x[j] - mean) * (x[j] - mean);
        out[t] = static_cast<double>(std::sqrt(sq / static_cast<long double>(w - 1)));
    }
    return out;
}

inline bool same_number(double got, double want, double rel) {
    if (std::isnan(want)) return std::isnan(got);
    if (std::isinf(want)) return got == want;
    return std::fabs(got - want) <= rel * std::max(1.0, std::fabs(want));
}

/// NaN where NaN is expected, infinities exactly, numbers to `rel` (relative above 1, absolute below).
inline void expect_values(std::span<const double> got, const Vec& want, double rel = 1e-12) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(same_number(got[i], want[i], rel)) << "row " << i << ": got " << got[i] << ", want " << want[i];
}

inline void expect_values(const Series& s, const Vec& want, double rel = 1e-12) {
    expect_values(s.float64_data(), want, rel);
}

inline void expect_number(double got, double want, double rel = 1e-12) {
    EXPECT_TRUE(same_number(got, want, rel)) << "got " << got << ", want " << want;
}

/// The integer row labels of a series.
inline Labels labels_of(const Series& s) {
    Labels out;
    for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.index().label(i).as_int());
    return out;
}

/// Runs `fn` and returns the message of the exception of type E it throws ("" when none).
template <class E, class Fn>
std::string message_of(const Fn& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

}  // namespace analysis_tests
