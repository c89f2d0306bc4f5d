#pragma once
// Trailing windows and exponentially weighted means over a series:
//
//     Series sma = rolling(close, 20).mean();
//     Series vol = rolling(returns, 30).std();
//     Series ema = ewm(close, {.span = 12}).mean();
//
// Defaults:
// - rolling: trailing windows of `window` rows (never centred, never shortened at the start);
//   min_periods = window, so a row is NaN until its window is complete and whenever a value in it is
//   NaN. std and var are the sample forms (ddof 1). Window < 1 and min_periods outside 0..window are
//   ValueError.
// - ewm: exactly one of com, span, alpha; adjust = true; ignore_na = false (a missing row keeps ageing
//   the weights and repeats the previous value); min_periods = 0.
// - Results are float64 series over the input's index, with its name; inputs must be numeric
//   (TypeError otherwise) and are never changed.
//
// A window object built from a named series refers to it (keep it alive while using the object);
// built from a temporary it keeps its own copy.

#include "halvane/frame/kernels.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace halvane::frame {

class HALVANE_API Rolling {
public:
    Rolling(const Series& s, std::int64_t window, std::optional<std::int64_t> min_periods = std::nullopt);
    Rolling(Series&& s, std::int64_t window, std::optional<std::int64_t> min_periods = std::nullopt);

    [[nodiscard]] std::size_t window() const noexcept { return window_; }
    [[nodiscard]] std::size_t min_periods() const noexcept { return min_periods_; }

    [[nodiscard]] Series sum() const;
    [[nodiscard]] Series mean() const;
    [[nodiscard]] Series var(std::size_t ddof = 1) const;
    [[nodiscard]] Series std(std::size_t ddof = 1) const;
    [[nodiscard]] Series min() const;
    [[nodiscard]] Series max() const;
    /// `fn` over the values of each qualifying window (only complete ones by default).
    [[nodiscard]] Series apply(const kernels::WindowFn& fn) const;
    /// Pearson correlation / covariance with `other` over each window of rows where both are present
    /// (NaN when a side is constant; clipped to [-1, 1]). Series with other labels are aligned on the
    /// union of their labels first.
    [[nodiscard]] Series corr(const Series& other) const;
    [[nodiscard]] Series cov(const Series& other, std::size_t ddof = 1) const;

private:
    std::shared_ptr<const Series> s_;
    std::size_t window_;
    std::size_t min_periods_;
};

HALVANE_API [[nodiscard]] Rolling rolling(const Series& s, std::int64_t window,
                                          std::optional<std::int64_t> min_periods = std::nullopt);
HALVANE_API [[nodiscard]] Rolling rolling(Series&& s, std::int64_t window,
                                          std::optional<std::int64_t> min_periods = std::nullopt);

struct HALVANE_API EwmOptions {
    std::optional<double> com = std::nullopt;
    std::optional<double> span = std::nullopt;
    std::optional<double> alpha = std::nullopt;
    bool adjust = true;
    bool ignore_na = false;
    std::int64_t min_periods = 0;
};

class HALVANE_API Ewm {
public:
    /// ValueError for a bad or missing smoothing parameter or a negative min_periods.
    Ewm(const Series& s, const EwmOptions& options);
    Ewm(Series&& s, const EwmOptions& options);

    /// The smoothing factor in use.
    [[nodiscard]] double alpha() const noexcept { return params_.alpha; }
    [[nodiscard]] Series mean() const;

private:
    std::shared_ptr<const Series> s_;
    kernels::EwmParams params_;
};

HALVANE_API [[nodiscard]] Ewm ewm(const Series& s, const EwmOptions& options);
HALVANE_API [[nodiscard]] Ewm ewm(Series&& s, const EwmOptions& options);

}  // namespace halvane::frame
