/*
 * Computes rolling-window and exponentially weighted statistics over a Series. Construction checks
 * the options and takes a shared handle to the input; each statistic method then runs a kernel
 * over that input and returns a new Series, keeping no result in the object. Single-series methods
 * go through map_numbers, while corr and cov first align two series on their labels through
 * pairwise. A series passed as an lvalue is only referred to, so it must outlive the object built
 * on it.
 */
#include "halvane/frame/window.hpp"

#include "halvane/core/errors.hpp"

#include "frame/detail_ops.hpp"

#include <fmt/format.h>

#include <vector>

namespace halvane::frame {

namespace {

// A non-owning handle for a series the caller keeps; an owning one for a temporary.
std::shared_ptr<const Series> refer(const Series& s) { return std::shared_ptr<const Series>(&s, [](const Series*) {}); }
std::shared_ptr<const Series> own(Series&& s) { return std::make_shared<const Series>(std::move(s)); }

// Rejects values below 1 before the cast, since a negative number would turn into a huge unsigned
// size.
std::size_t checked_window(std::int64_t window) {
    if (window < 1) throw ValueError(fmt::format("window must be at least 1 (got {})", window));
    return static_cast<std::size_t>(window);
}

// With no value given, the full window is required. For a window of 5: absent gives 5, 0 to 5 pass
// unchanged, and 6 or -1 throws.
std::size_t checked_min_periods(std::optional<std::int64_t> mp, std::size_t window) {
    if (!mp) return window;
    if (*mp < 0) throw ValueError(fmt::format("min_periods must be >= 0 (got {})", *mp));
    // The cast to unsigned is sound only because negatives were rejected above.
    if (static_cast<std::uint64_t>(*mp) > window)
        throw ValueError(fmt::format("min_periods {} must be <= window {}", *mp, window));
    return static_cast<std::size_t>(*mp);
}

// There is no window here, so min_periods has a lower bound but no upper one.
kernels::EwmParams ewm_params(const EwmOptions& o) {
    if (o.min_periods < 0) throw ValueError(fmt::format("min_periods must be >= 0 (got {})", o.min_periods));
    return kernels::EwmParams{kernels::ewm_alpha(o.com, o.span, o.alpha), o.adjust, o.ignore_na,
                              static_cast<std::size_t>(o.min_periods)};
}

}  // namespace

// min_periods_ is checked against window_, so window_ must be declared before it in the class:
// members initialise in declaration order, not in the order listed here.
Rolling::Rolling(const Series& s, std::int64_t window, std::optional<std::int64_t> min_periods)
    : s_(refer(s)), window_(checked_window(window)), min_periods_(checked_min_periods(min_periods, window_)) {}

Rolling::Rolling(Series&& s, std::int64_t window, std::optional<std::int64_t> min_periods)
    : s_(own(std::move(s))), window_(checked_window(window)), min_periods_(checked_min_periods(min_periods, window_)) {}

Series Rolling::sum() const {
    return detail::map_numbers(*s_, "rolling sum", [&](auto x, auto o) { kernels::rolling_sum(x, o, window_, min_periods_); });
}
Series Rolling::mean() const {
    return detail::map_numbers(*s_, "rolling mean", [&](auto x, auto o) { kernels::rolling_mean(x, o, window_, min_periods_); });
}
Series Rolling::var(std::size_t ddof) const {
    return detail::map_numbers(*s_, "rolling var", [&](auto x, auto o) { kernels::rolling_var(x, o, window_, min_periods_, ddof); });
}
Series Rolling::std(std::size_t ddof) const {
    return detail::map_numbers(*s_, "rolling std", [&](auto x, auto o) { kernels::rolling_std(x, o, window_, min_periods_, ddof); });
}
Series Rolling::min() const {
    return detail::map_numbers(*s_, "rolling min", [&](auto x, auto o) { kernels::rolling_min(x, o, window_, min_periods_); });
}
Series Rolling::max() const {
    return detail::map_numbers(*s_, "rolling max", [&](auto x, auto o) { kernels::rolling_max(x, o, window_, min_periods_); });
}
Series Rolling::apply(const kernels::WindowFn& fn) const {
    return detail::map_numbers(*s_, "rolling apply", [&](auto x, auto o) { kernels::rolling_apply(x, o, window_, min_periods_, fn); });
}

namespace {
// kernel(x, y, out) over the two series on the union of their labels (position by position when the
// labels agree).
template <class Kernel>
Series pairwise(const Series& a, const Series& b, std::string_view what, Kernel kernel) {
    // The outer join makes windows count rows of the union: labels 1, 2 against 2, 3 give three
    // rows, not two.
    const auto j = detail::join_indexes(a.index(), b.index(), detail::JoinKind::Outer);
    // The result keeps a name only when both inputs share it.
    const Name name = a.name() == b.name() ? a.name() : std::nullopt;
    // The output is sized from x alone, so x and y must already have equal length and matching
    // positions.
    const auto run = [&](const Series& x, const Series& y) {
        const detail::NumericView vx(x, what), vy(y, what);
        Buffer<double> out(vx.size());
        kernel(vx.span(), vy.span(), std::span<double>(out));
        return Series(j.index, std::move(out), name);
    };
    if (j.identity) return run(a, b);
    // Both sides are rearranged to the joined index first; the temporaries last until run returns,
    // and the result owns its own buffer.
    return run(Series(j.index, a.values().take(j.left), a.name()), Series(j.index, b.values().take(j.right), b.name()));
}
}  // namespace

Series Rolling::corr(const Series& other) const {
    return pairwise(*s_, other, "rolling corr",
                    [&](auto x, auto y, auto o) { kernels::rolling_corr(x, y, o, window_, min_periods_); });
}

Series Rolling::cov(const Series& other, std::size_t ddof) const {
    return pairwise(*s_, other, "rolling cov",
                    [&](auto x, auto y, auto o) { kernels::rolling_cov(x, y, o, window_, min_periods_, ddof); });
}

Rolling rolling(const Series& s, std::int64_t window, std::optional<std::int64_t> min_periods) {
    return Rolling(s, window, min_periods);
}
// Inside the function s is an lvalue, so without std::move the referring constructor would be
// chosen and the result would point at a dying temporary.
Rolling rolling(Series&& s, std::int64_t window, std::optional<std::int64_t> min_periods) {
    return Rolling(std::move(s), window, min_periods);
}

// Bad options throw here, at construction, rather than when mean is called.
Ewm::Ewm(const Series& s, const EwmOptions& options) : s_(refer(s)), params_(ewm_params(options)) {}
Ewm::Ewm(Series&& s, const EwmOptions& options) : s_(own(std::move(s))), params_(ewm_params(options)) {}

Series Ewm::mean() const {
    return detail::map_numbers(*s_, "ewm mean", [&](auto x, auto o) { kernels::ewm_mean(x, o, params_); });
}

Ewm ewm(const Series& s, const EwmOptions& options) { return Ewm(s, options); }
Ewm ewm(Series&& s, const EwmOptions& options) { return Ewm(std::move(s), options); }

}  // namespace halvane::frame
