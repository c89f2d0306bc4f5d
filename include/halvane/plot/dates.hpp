#pragma once
// Date axes: a date value is the number of days since 1970-01-01 in the date's own wall-clock time
// (noon of 2 January 1970 is 1.5). Tick rules place ticks at calendar instants; the label format
// writes them.

#include "halvane/version.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace halvane::plot {

/// At most this many ticks per axis; a rule that would give more takes a multiple of its interval.
inline constexpr std::size_t kMaxTicks = 1000;

/// The date value of a wall-clock date and time. Every field is checked: a month outside 1..12, a
/// day outside its month (29 February only in a leap year), an hour outside 0..23, a minute outside
/// 0..59 or a second outside [0, 60) throws ValueError naming the field and the value given.
HALVANE_API [[nodiscard]] double date_value(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                                            double second = 0);

enum class DateUnit { Hour, Day, Week, Month, Year };

/// A tick every `interval` units, counted from fixed origins, so ticks stay put when the range moves:
/// hours and days from 1970-01-01 00:00, weeks (Mondays, 00:00) from Monday 1970-01-05, months (day 1)
/// from January 1970, years (1 January) from 1970. An interval below 1 throws ValueError.
class HALVANE_API DateLocator {
public:
    DateLocator(DateUnit unit, int interval = 1);
    [[nodiscard]] static DateLocator hours(int k) { return {DateUnit::Hour, k}; }
    [[nodiscard]] static DateLocator days(int k) { return {DateUnit::Day, k}; }
    [[nodiscard]] static DateLocator weeks(int k) { return {DateUnit::Week, k}; }
    [[nodiscard]] static DateLocator months(int k) { return {DateUnit::Month, k}; }
    [[nodiscard]] static DateLocator years(int k) { return {DateUnit::Year, k}; }

    [[nodiscard]] DateUnit unit() const { return unit_; }
    [[nodiscard]] int interval() const { return interval_; }

    /// The instants in [from, to], ascending. When the rule would give more than kMaxTicks, the
    /// interval is multiplied by ceil(count / kMaxTicks) first (the count is worked out before any
    /// instant is made). A non-finite bound gives none.
    [[nodiscard]] std::vector<double> instants(double from, double to) const;

    friend bool operator==(const DateLocator&, const DateLocator&) = default;

private:
    DateUnit unit_;
    int interval_;
};

/// Writes a date value with a pattern of %Y (year), %m (month 01-12), %d (day 01-31), %H (hour 00-23),
/// %M (minute 00-59), %b (Jan ... Dec, English whatever the locale) and %%. Any other directive
/// throws ValueError when the formatter is made.
class HALVANE_API DateFormatter {
public:
    explicit DateFormatter(std::string pattern);
    [[nodiscard]] std::string operator()(double date) const;
    [[nodiscard]] const std::string& pattern() const { return pattern_; }
    friend bool operator==(const DateFormatter&, const DateFormatter&) = default;

private:
    std::string pattern_;
};

}  // namespace halvane::plot
