#pragma once
// The one civil calendar of the library (proleptic Gregorian, days counted from 1970-01-01), shared
// by the table facility's timestamps and the figures' date axes. The arithmetic is <chrono>'s, whose
// years run from -32767 to 32767; the calendar repeats every 400 years (146,097 days), so a date is
// moved into that range by whole cycles and back, and every year a 64-bit count can reach is exact.

#include <chrono>
#include <cstdint>

namespace halvane::detail {

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

inline constexpr std::int64_t kCalendarCycleYears = 400;
inline constexpr std::int64_t kCalendarCycleDays = 146'097;

/// Whole cycles in n (rounded towards minus infinity) and what is left, in [0, cycle).
struct CycleSplit {
    std::int64_t cycles, rest;
};
inline constexpr CycleSplit split_cycles(std::int64_t n, std::int64_t cycle) noexcept {
    std::int64_t q = n / cycle, r = n % cycle;
    if (r < 0) --q, r += cycle;
    return {q, r};
}

/// Days since 1970-01-01 of a date of months 1 to 12; a day past the month's end runs on into the
/// next month (callers check the fields).
inline constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept {
    const CycleSplit y = split_cycles(year, kCalendarCycleYears);
    const std::chrono::year_month_day first{std::chrono::year{static_cast<int>(y.rest)}, std::chrono::month{month},
                                            std::chrono::day{1}};
    return y.cycles * kCalendarCycleDays + std::chrono::sys_days{first}.time_since_epoch().count() +
           (static_cast<std::int64_t>(day) - 1);
}

/// The date of a day count.
inline constexpr CivilDate civil_from_days(std::int64_t days) noexcept {
    const CycleSplit d = split_cycles(days, kCalendarCycleDays);
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{d.rest}}};
    return {static_cast<int>(date.year()) + d.cycles * kCalendarCycleYears, static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day())};
}

/// Whether the fields name a day of the calendar.
inline constexpr bool valid_civil(std::int64_t year, unsigned month, unsigned day) noexcept {
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    const std::chrono::year y{static_cast<int>(split_cycles(year, kCalendarCycleYears).rest)};
    return std::chrono::year_month_day{y, std::chrono::month{month}, std::chrono::day{day}}.ok();
}

/// Day of the week of a day count, 0 for Monday to 6 for Sunday.
inline constexpr unsigned iso_weekday_index(std::int64_t days) noexcept {
    return std::chrono::weekday{std::chrono::sys_days{std::chrono::days{days}}}.iso_encoding() - 1;
}

}  // namespace halvane::detail
