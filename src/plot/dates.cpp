/*
 * Converts calendar dates to doubles that count days from 1970-01-01, places tick instants within
 * a range, and prints such a value through a small pattern language. DateLocator asks UnitScale
 * for the integer unit indices inside the range, steps through multiples of its interval, and
 * turns each index back into a day value. DateFormatter checks its pattern once on construction,
 * and its call operator relies on that check. Both answer non-finite input with an empty result
 * and clamp the rest to the same bound before casting to integers.
 */
#include "halvane/plot/dates.hpp"

#include "detail/civil.hpp"
#include "halvane/errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace halvane::plot {

namespace {

// Integer division truncates toward zero, so one is subtracted when there is a remainder and the
// signs differ: floor_div(-1, 86400) is -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// Date values far outside any calendar a chart shows are held to about +-270,000 years, so every
// count below stays in 64 bits.
constexpr double kDateBound = 1e8;
constexpr double kEps = 1e-9;  // a day value within this of an instant counts as on it

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The unit index of an instant: hours, days, weeks since the first Monday, months, years since 1970.
struct UnitScale {
    DateUnit unit;
    // The first and last unit index whose instant lies in [from, to].
    std::pair<std::int64_t, std::int64_t> range(double from, double to) const {
        switch (unit) {
            case DateUnit::Hour:
                return {static_cast<std::int64_t>(std::ceil(from * 24 - kEps)),
                        static_cast<std::int64_t>(std::floor(to * 24 + kEps))};
            case DateUnit::Day:
                return {static_cast<std::int64_t>(std::ceil(from - kEps)), static_cast<std::int64_t>(std::floor(to + kEps))};
            case DateUnit::Week:
                // Day 4, 5 January 1970, is the Monday with index 0. from = 5 gives ceil(1/7) = 1,
                // the Monday on day 11.
                return {static_cast<std::int64_t>(std::ceil((from - 4) / 7 - kEps)),
                        static_cast<std::int64_t>(std::floor((to - 4) / 7 + kEps))};
            case DateUnit::Month:
            case DateUnit::Year: {
                // For v = 14 in months, the day falls in index 0; with after set, value(0) = 0
                // lies before 14, so the result is 1, meaning 1 February. Without after, index 0
                // stands.
                const auto index_at_or_after = [&](double v, bool after) {
                    const auto day = static_cast<std::int64_t>(std::floor(v + (after ? -kEps : kEps)));
                    const halvane::detail::CivilDate c = halvane::detail::civil_from_days(day);
                    std::int64_t i = unit == DateUnit::Month ? (c.year - 1970) * 12 + (c.month - 1) : c.year - 1970;
                    // The unit's first instant is at or before the day; step past it when it lies before v.
                    if (after && value(i) < v - kEps) ++i;
                    return i;
                };
                return {index_at_or_after(from, true), index_at_or_after(to, false)};
            }
        }
        return {0, -1};
    }
    double value(std::int64_t i) const {
        switch (unit) {
            case DateUnit::Hour: return static_cast<double>(i) / 24.0;
            case DateUnit::Day: return static_cast<double>(i);
            case DateUnit::Week: return static_cast<double>(4 + 7 * i);
            case DateUnit::Month: {
                // Indices before 1970 are negative: March 1969 is -10, which must split into -1
                // cycles and rest 2, as rest is cast to unsigned.
                const auto months = halvane::detail::split_cycles(i, 12);
                return static_cast<double>(halvane::detail::days_from_civil(1970 + months.cycles, static_cast<unsigned>(months.rest) + 1, 1));
            }
            case DateUnit::Year: return static_cast<double>(halvane::detail::days_from_civil(1970 + i, 1, 1));
        }
        return 0;
    }
};

}  // namespace

double date_value(int year, unsigned month, unsigned day, int hour, int minute, double second) {
    if (month < 1 || month > 12) throw ValueError(fmt::format("date_value: month must be in 1..12, got {}", month));
    // Month length is the gap between two month starts, so leap years need no table: February 2024
    // gives 29.
    const std::int64_t first = halvane::detail::days_from_civil(year, month, 1);
    const std::int64_t next = month == 12 ? halvane::detail::days_from_civil(std::int64_t{year} + 1, 1, 1)
                                          : halvane::detail::days_from_civil(year, month + 1, 1);
    const auto last = static_cast<unsigned>(next - first);
    if (day < 1 || day > last)
        throw ValueError(fmt::format("date_value: day must be in 1..{} for {}-{:02}, got {}", last, year, month, day));
    if (hour < 0 || hour > 23) throw ValueError(fmt::format("date_value: hour must be in 0..23, got {}", hour));
    if (minute < 0 || minute > 59) throw ValueError(fmt::format("date_value: minute must be in 0..59, got {}", minute));
    if (!(second >= 0 && second < 60))
        throw ValueError(fmt::format("date_value: second must be in [0, 60), got {}", second));
    return static_cast<double>(first + (day - 1)) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

DateLocator::DateLocator(DateUnit unit, int interval) : unit_(unit), interval_(interval) {
    // A zero interval would become a zero divisor in ceil_div.
    if (interval < 1) throw ValueError(fmt::format("A date tick interval must be at least 1, got {}", interval));
}

// Ticks sit on multiples of the interval counted from index 0, not from the range start, so they
// hold still as the range moves: an interval of three months gives January, April, July and
// October.
std::vector<double> DateLocator::instants(double from, double to) const {
    std::vector<double> out;
    if (!std::isfinite(from) || !std::isfinite(to)) return out;
    if (from > to) std::swap(from, to);
    from = std::clamp(from, -kDateBound, kDateBound);
    to = std::clamp(to, -kDateBound, kDateBound);
    const UnitScale scale{unit_};
    // Plain names, not a structured binding: the lambda below captures them.
    const auto range = scale.range(from, to);
    const std::int64_t lo = range.first, hi = range.second;
    if (hi < lo) return out;
    std::int64_t k = interval_;
    const auto count_for = [&](std::int64_t step) {
        const std::int64_t first = ceil_div(lo, step) * step;
        return first > hi ? std::int64_t{0} : (hi - first) / step + 1;
    };
    const std::int64_t count = count_for(k);
    // Thinning multiplies the step by a whole number, so the remaining ticks are still multiples
    // of the interval. A count of 2.5 times kMaxTicks triples the step, which brings the count
    // back within the cap.
    if (count > static_cast<std::int64_t>(kMaxTicks)) k *= ceil_div(count, static_cast<std::int64_t>(kMaxTicks));
    out.reserve(static_cast<std::size_t>(count_for(k)));
    for (std::int64_t i = ceil_div(lo, k) * k; i <= hi; i += k) out.push_back(scale.value(i));
    return out;
}

DateFormatter::DateFormatter(std::string pattern) : pattern_(std::move(pattern)) {
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
        if (pattern_[i] != '%') continue;
        // A trailing % reads as '\0' and is rejected, so operator() can step past a % without a
        // bounds check.
        const char c = i + 1 < pattern_.size() ? pattern_[i + 1] : '\0';
        if (c != 'Y' && c != 'm' && c != 'd' && c != 'H' && c != 'M' && c != 'b' && c != '%')
            throw ValueError("Unsupported date format directive in " + fmt::format("'{}'", pattern_));
        // Skips the directive letter, so that "%%Y" is a literal % followed by a plain Y.
        ++i;
    }
}

std::string DateFormatter::operator()(double date) const {
    if (!std::isfinite(date)) return {};
    date = std::clamp(date, -kDateBound, kDateBound);
    // Whole seconds; a value a hair below an instant (from a nanosecond count) is on it.
    const auto secs = static_cast<std::int64_t>(std::floor(date * 86400.0 + 1e-3));
    // Flooring keeps within in 0..86399 before 1970 too: -0.25 gives -21600 seconds, so day -1 and
    // 64800, which is 18:00 on 31 December 1969.
    const std::int64_t day = floor_div(secs, 86400);
    const std::int64_t within = secs - day * 86400;
    const halvane::detail::CivilDate c = halvane::detail::civil_from_days(day);
    std::string out;
    out.reserve(pattern_.size() + 8);
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
        if (pattern_[i] != '%') {
            out.push_back(pattern_[i]);
            continue;
        }
        switch (pattern_[++i]) {
            case 'Y': out += fmt::format("{}", c.year); break;
            case 'm': out += fmt::format("{:02}", c.month); break;
            case 'd': out += fmt::format("{:02}", c.day); break;
            case 'H': out += fmt::format("{:02}", within / 3600); break;
            case 'M': out += fmt::format("{:02}", within / 60 % 60); break;
            case 'b': out += kMonths[c.month - 1]; break;
            // The constructor's check leaves %% as the one directive that reaches here.
            default: out.push_back('%'); break;
        }
    }
    return out;
}

}  // namespace halvane::plot
