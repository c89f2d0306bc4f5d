#include "detail/civil.hpp"
#include "frame/detail_time.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <tuple>

namespace halvane {
namespace {

// The calendar walked one day at a time from 1970-01-01, a Thursday: the oracle of the arithmetic.
struct Walker {
    std::int64_t year = 1970;
    unsigned month = 1, day = 1, weekday = 3;  // 0 is Monday

    static bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
    static unsigned length(std::int64_t y, unsigned m) {
        static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && leap(y) ? 29 : kDays[m - 1];
    }
    void next() {
        weekday = (weekday + 1) % 7;
        if (++day <= length(year, month)) return;
        day = 1;
        if (++month <= 12) return;
        month = 1;
        ++year;
    }
    void previous() {
        weekday = (weekday + 6) % 7;
        if (--day >= 1) return;
        if (--month < 1) month = 12, --year;
        day = length(year, month);
    }
};

void expect_day(std::int64_t days, const Walker& w) {
    const detail::CivilDate c = detail::civil_from_days(days);
    ASSERT_EQ(std::tie(c.year, c.month, c.day), std::tie(w.year, w.month, w.day)) << days;
    ASSERT_EQ(detail::days_from_civil(w.year, w.month, w.day), days) << days;
    ASSERT_EQ(detail::iso_weekday_index(days), w.weekday) << days;
    ASSERT_TRUE(detail::valid_civil(w.year, w.month, w.day)) << days;
}

TEST(Calendar, EveryDayOfTheNanosecondRangeAgreesWithAWalkedCalendar) {
    // The instants of an int64 count of nanoseconds lie within 106,752 days of the epoch either way;
    // wall times of aware values reach one day further.
    constexpr std::int64_t kReach = 106'754;
    Walker up, down;
    for (std::int64_t d = 0; d <= kReach; ++d, up.next()) expect_day(d, up);
    for (std::int64_t d = 0; d >= -kReach; --d, down.previous()) expect_day(d, down);
    EXPECT_EQ(std::tie(up.year, down.year), std::make_tuple(std::int64_t{2262}, std::int64_t{1677}));
}

TEST(Calendar, YearsFarOutsideTheRangeRepeatEveryFourHundredYears) {
    // Negative years, year 0 and the edges of int and of the day count.
    const struct {
        std::int64_t year;
        unsigned month, day;
    } dates[] = {{0, 2, 29}, {-1, 12, 31}, {-400, 2, 29}, {-4713, 11, 24}, {32767, 12, 31}, {-32768, 1, 1},
                 {INT_MAX, 12, 31}, {INT_MIN, 1, 1}, {10'000'000'000'000'000, 3, 1}};
    for (const auto& d : dates) {
        const std::int64_t days = detail::days_from_civil(d.year, d.month, d.day);
        const detail::CivilDate back = detail::civil_from_days(days);
        EXPECT_EQ(std::tie(back.year, back.month, back.day), std::tie(d.year, d.month, d.day)) << d.year;
        for (const std::int64_t k : {-3, 1, 1000}) {
            EXPECT_EQ(detail::days_from_civil(d.year + 400 * k, d.month, d.day), days + 146'097 * k) << d.year << " " << k;
            EXPECT_EQ(detail::iso_weekday_index(days + 146'097 * k), detail::iso_weekday_index(days)) << d.year;
        }
    }
    EXPECT_EQ(detail::days_from_civil(-4713, 11, 24), -2'440'588);  // the first day of the Julian day count
    for (const std::int64_t days : {std::int64_t{-4'000'000'000'000'000'000}, std::int64_t{4'000'000'000'000'000'000}}) {
        const detail::CivilDate c = detail::civil_from_days(days);
        EXPECT_EQ(detail::days_from_civil(c.year, c.month, c.day), days);
    }

    // Leap days by the Gregorian rule in every era, and fields that name no day.
    EXPECT_TRUE(detail::valid_civil(2000, 2, 29));
    EXPECT_FALSE(detail::valid_civil(1900, 2, 29));
    EXPECT_FALSE(detail::valid_civil(-100, 2, 29));
    EXPECT_TRUE(detail::valid_civil(-4, 2, 29));
    EXPECT_FALSE(detail::valid_civil(2024, 4, 31));
    EXPECT_FALSE(detail::valid_civil(2024, 13, 1));
    EXPECT_FALSE(detail::valid_civil(2024, 1, 0));
    EXPECT_FALSE(detail::valid_civil(2024, 1, 256));  // not read as day 0
    // A day past the month's end runs on.
    EXPECT_EQ(detail::days_from_civil(2024, 1, 400), detail::days_from_civil(2024, 1, 1) + 399);
}

TEST(Calendar, InstantsAtTheEdgesAndBeforeTheEpoch) {
    using frame::detail::civil_from_ns;
    const struct {
        std::int64_t ns;
        int year;
        unsigned month, day;
        int hour, minute, second;
        std::int64_t nanos;
        const char* weekday_and_day_of_year;
    } cases[] = {
        {frame::detail::kMinNs, 1677, 9, 21, 0, 12, 43, 145'224'193, "Tue 264"},
        {frame::detail::kMaxNs, 2262, 4, 11, 23, 47, 16, 854'775'807, "Fri 101"},
        {-1, 1969, 12, 31, 23, 59, 59, 999'999'999, "Wed 365"},
        {0, 1970, 1, 1, 0, 0, 0, 0, "Thu 001"},
        {-5'364'662'400'000'000'000, 1800, 1, 1, 0, 0, 0, 0, "Wed 001"},
        {-2'203'891'200'000'000'000, 1900, 3, 1, 0, 0, 0, 0, "Thu 060"},  // 1900 has no 29 February
        {951'782'400'000'000'000, 2000, 2, 29, 0, 0, 0, 0, "Tue 060"},
    };
    for (const auto& c : cases) {
        const frame::detail::Civil got = civil_from_ns(c.ns);
        EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second, got.nanos),
                  std::tie(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanos))
            << c.ns;
        EXPECT_EQ(frame::detail::ns_from_civil(got), c.ns) << c.ns;
        EXPECT_EQ(frame::detail::strftime_ns(c.ns, "%a %j", ""), c.weekday_and_day_of_year) << c.ns;
    }
    // One nanosecond past either edge is no instant.
    EXPECT_FALSE(frame::detail::ns_from_civil({1677, 9, 21, 0, 12, 43, 145'224'192}));
    EXPECT_FALSE(frame::detail::ns_from_civil({2262, 4, 11, 23, 47, 16, 854'775'808}));
    EXPECT_FALSE(frame::detail::ns_from_civil({INT_MIN, 1, 1}));
}

}  // namespace
}  // namespace halvane
