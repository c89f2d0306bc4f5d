#include "halvane/core/errors.hpp"
#include "halvane/plot/figure.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace halvane::plot {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> labels(const DateLocator& rule, const char* pattern, double from, double to) {
    std::vector<std::string> out;
    const DateFormatter f(pattern);
    for (const double t : rule.instants(from, to)) out.push_back(f(t));
    return out;
}

TEST(DateRules, TheEightPeriodRowsOverFixedRanges) {
    const struct {
        const char* period;
        DateLocator rule;
        const char* pattern;
        double from, to;
        std::vector<std::string> want;
    } cases[] = {
        {"1d", DateLocator::hours(4), "%H:%M", date_value(2024, 3, 14, 1), date_value(2024, 3, 15, 1),
         {"04:00", "08:00", "12:00", "16:00", "20:00", "00:00"}},
        {"5d", DateLocator::days(1), "%m/%d", date_value(2024, 3, 14), date_value(2024, 3, 18, 12),
         {"03/14", "03/15", "03/16", "03/17", "03/18"}},
        {"1mo", DateLocator::weeks(1), "%m/%d", date_value(2024, 3, 1), date_value(2024, 3, 31),
         {"03/04", "03/11", "03/18", "03/25"}},  // Mondays
        {"3mo", DateLocator::weeks(2), "%m/%d", date_value(2024, 3, 1), date_value(2024, 5, 31),
         {"03/04", "03/18", "04/01", "04/15", "04/29", "05/13", "05/27"}},
        {"6mo", DateLocator::months(1), "%b %Y", date_value(2024, 1, 15), date_value(2024, 6, 15),
         {"Feb 2024", "Mar 2024", "Apr 2024", "May 2024", "Jun 2024"}},
        {"1y", DateLocator::months(2), "%b %Y", date_value(2024, 1, 1), date_value(2024, 12, 31),
         {"Jan 2024", "Mar 2024", "May 2024", "Jul 2024", "Sep 2024", "Nov 2024"}},
        {"2y", DateLocator::months(3), "%b %Y", date_value(2024, 1, 1), date_value(2025, 12, 31),
         {"Jan 2024", "Apr 2024", "Jul 2024", "Oct 2024", "Jan 2025", "Apr 2025", "Jul 2025", "Oct 2025"}},
        {"5y", DateLocator::years(1), "%Y", date_value(2020, 6, 1), date_value(2024, 6, 1), {"2021", "2022", "2023", "2024"}},
    };
    for (const auto& c : cases) EXPECT_THAT(labels(c.rule, c.pattern, c.from, c.to), ElementsAreArray(c.want)) << c.period;
}

TEST(DateRules, TwoWeeklyHalvesTheWeeklyTicksAndTicksStayPut) {
    // Monday 4 March to Sunday 26 May 2024 holds 12 Mondays.
    const double from = date_value(2024, 3, 4), to = date_value(2024, 5, 26);
    EXPECT_EQ(DateLocator::weeks(1).instants(from, to).size(), 12u);
    EXPECT_EQ(DateLocator::weeks(2).instants(from, to).size(), 6u);

    // Moving the range keeps the ticks on the same instants: counted from fixed origins, not from
    // the range's start.
    for (const auto& rule : {DateLocator::weeks(2), DateLocator::months(2), DateLocator::hours(4), DateLocator::days(3)}) {
        const auto a = rule.instants(from, to);
        const auto b = rule.instants(from + 10.3, to + 10.3);
        std::set<double> in_a(a.begin(), a.end());
        for (const double t : b) {
            if (t <= to) {
                EXPECT_TRUE(in_a.count(t)) << "interval " << rule.interval();
            }
        }
    }
    for (const auto& label : labels(DateLocator::months(2), "%b", date_value(2023, 2, 10), date_value(2026, 2, 10)))
        EXPECT_THAT(std::string("Jan Mar May Jul Sep Nov"), ::testing::HasSubstr(label));
}

TEST(DateRules, TooManyTicksWidenTheIntervalBeforeAnyIsMade) {
    // Four-hourly over ten years would be about 21,900 ticks: the interval grows to 4 x 22 hours.
    const auto t = DateLocator::hours(4).instants(date_value(2015, 1, 1), date_value(2025, 1, 1));
    ASSERT_GT(t.size(), 900u);
    EXPECT_LE(t.size(), kMaxTicks);
    EXPECT_NEAR(t[1] - t[0], 88.0 / 24, 1e-9);
    EXPECT_NEAR(std::fmod(std::round(t[0] * 24), 88), 0, 1e-9);
    // An hourly rule over an absurd range stays bounded.
    EXPECT_LE(DateLocator::hours(1).instants(-1e15, 1e15).size(), kMaxTicks);
    EXPECT_TRUE(DateLocator::days(1).instants(0, std::nan("")).empty());
}

TEST(DateRules, BadRulesAndPatternsThrow) {
    EXPECT_THROW((void)DateLocator::months(0), ValueError);
    EXPECT_THROW(DateFormatter("%Y-%j"), ValueError);
    EXPECT_THROW(DateFormatter("100%"), ValueError);
    EXPECT_EQ(DateFormatter("%d %b %Y, %H:%M (100%%)")(date_value(1969, 12, 31, 23, 59)), "31 Dec 1969, 23:59 (100%)");
    // A value a hair below midnight, as a nanosecond count divided into days gives it, is that midnight.
    EXPECT_EQ(DateFormatter("%Y-%m-%d %H:%M")(date_value(2024, 3, 1) - 1e-12), "2024-03-01 00:00");
}

TEST(DateRules, DatesBeforeTheEpochAndFarFromIt) {
    // Days before 1970 count down from -1, through year 0 (a leap year) into negative years.
    EXPECT_EQ(date_value(1969, 12, 31), -1);
    EXPECT_EQ(date_value(1677, 9, 21), -106'752);
    EXPECT_EQ(date_value(0, 3, 1) - date_value(0, 2, 28), 2);
    const DateFormatter day("%Y-%m-%d");
    EXPECT_EQ(day(-106'752), "1677-09-21");
    EXPECT_EQ(day(date_value(-1, 12, 31)), "-1-12-31");
    EXPECT_THAT(labels(DateLocator::months(1), "%b %Y", date_value(-1, 11, 15), date_value(0, 3, 15)),
                ElementsAreArray({"Dec -1", "Jan 0", "Feb 0", "Mar 0"}));
    EXPECT_THAT(labels(DateLocator::years(100), "%Y", date_value(1650, 1, 1), date_value(2000, 1, 1)),
                ElementsAreArray({"1670", "1770", "1870", "1970"}));  // counted from 1970 either way
    // Far out the calendar repeats every 400 years of 146,097 days, up to the bound of 10^8 days.
    const double base = date_value(2024, 2, 29, 12);
    EXPECT_EQ(day(base + 600 * 146'097.0), "242024-02-29");
    EXPECT_EQ(day(base - 600 * 146'097.0), "-237976-02-29");
    EXPECT_EQ(day(1e8), day(2e8));
    EXPECT_EQ(day(-1e8), "-271821-04-20");  // 2179-04-20 less 685 cycles
}

TEST(DateRules, DateValueTakesOnlyFieldsOfTheCalendar) {
    const struct {
        int year;
        unsigned month, day;
        int hour, minute;
        double second;
        const char* error;  // nullptr: a valid date
    } cases[] = {
        {2024, 2, 29, 0, 0, 0, nullptr},
        {2000, 2, 29, 0, 0, 0, nullptr},
        {0, 2, 29, 0, 0, 0, nullptr},  // year 0 is a leap year
        {2024, 12, 31, 23, 59, 59.5, nullptr},
        {2024, 1, 1, 0, 0, 0, nullptr},
        {-401, 2, 28, 0, 0, 0, nullptr},
        {2023, 2, 29, 0, 0, 0, "date_value: day must be in 1..28 for 2023-02, got 29"},
        {1900, 2, 29, 0, 0, 0, "date_value: day must be in 1..28 for 1900-02, got 29"},
        {-100, 2, 29, 0, 0, 0, "date_value: day must be in 1..28 for -100-02, got 29"},
        {2024, 4, 31, 0, 0, 0, "date_value: day must be in 1..30 for 2024-04, got 31"},
        {2024, 1, 0, 0, 0, 0, "date_value: day must be in 1..31 for 2024-01, got 0"},
        {2024, 1, 32, 0, 0, 0, "date_value: day must be in 1..31 for 2024-01, got 32"},
        {2024, 0, 10, 0, 0, 0, "date_value: month must be in 1..12, got 0"},
        {2024, 13, 1, 0, 0, 0, "date_value: month must be in 1..12, got 13"},
        {2024, static_cast<unsigned>(-1), 1, 0, 0, 0, "date_value: month must be in 1..12, got 4294967295"},
        {2024, 3, 1, 24, 0, 0, "date_value: hour must be in 0..23, got 24"},
        {2024, 3, 1, -1, 0, 0, "date_value: hour must be in 0..23, got -1"},
        {2024, 3, 1, 0, 60, 0, "date_value: minute must be in 0..59, got 60"},
        {2024, 3, 1, 0, -1, 0, "date_value: minute must be in 0..59, got -1"},
        {2024, 3, 1, 0, 0, 60, "date_value: second must be in [0, 60), got 60"},
        {2024, 3, 1, 0, 0, -0.5, "date_value: second must be in [0, 60), got -0.5"},
        {2024, 3, 1, 0, 0, std::nan(""), "date_value: second must be in [0, 60), got nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}-{}-{} {}:{}:{}", c.year, c.month, c.day, c.hour, c.minute, c.second));
        if (!c.error) {
            const double v = date_value(c.year, c.month, c.day, c.hour, c.minute, c.second);
            // A valid date round-trips through the label writer.
            EXPECT_EQ(DateFormatter("%Y-%m-%d")(v), fmt::format("{}-{:02}-{:02}", c.year, c.month, c.day));
            continue;
        }
        try {
            (void)date_value(c.year, c.month, c.day, c.hour, c.minute, c.second);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // The last day of a month and the first of the next stay one day apart across the year's end.
    EXPECT_EQ(date_value(2025, 1, 1) - date_value(2024, 12, 31), 1);
}

// Weekdays of March 2024 from Friday the 1st, without Monday the 11th (a holiday).
std::vector<double> trading_days() {
    std::vector<double> d;
    for (unsigned day = 1; day <= 29; ++day) {
        const double v = date_value(2024, 3, day);
        const auto wd = static_cast<long long>(v) % 7;  // 1970-01-01 was a Thursday: 2 and 3 are weekends
        if (wd == 2 || wd == 3 || day == 11) continue;
        d.push_back(v);
    }
    return d;
}

TEST(DateRules, APositionalAxisTicksTheFirstRowAtOrAfterEachInstant) {
    const auto dates = trading_days();
    auto fig = Figure::create({8, 3});
    Axes& ax = fig->axes(0);
    std::vector<double> rows(dates.size()), ones(dates.size(), 1.0);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<double>(i);
    ax.add(Bars{.x = rows, .heights = ones});
    ax.xaxis().set_row_dates(dates);
    ax.xaxis().set_major_formatter(DateFormatter("%m/%d"));
    ax.xaxis().set_major_locator(DateLocator::weeks(1));
    // Weekly from Friday 1 March: the Mondays, and Tuesday the 12th for the missing Monday.
    const std::vector<Tick> want{{1, "03/04"}, {6, "03/12"}, {10, "03/18"}, {15, "03/25"}};
    EXPECT_EQ(ax.major_ticks(AxisId::X), want);

    // A daily rule: the weekend's instants land on Monday's row, which is ticked once.
    ax.xaxis().set_major_locator(DateLocator::days(1));
    const auto daily = ax.major_ticks(AxisId::X);
    ASSERT_EQ(daily.size(), dates.size());
    for (std::size_t i = 0; i < daily.size(); ++i) EXPECT_EQ(daily[i].position, static_cast<double>(i));
}

TEST(DateRules, ADateAxisTicksInsideItsView) {
    auto fig = Figure::create({8, 3});
    Axes& ax = fig->axes(0);
    ax.add(Line{.x = {date_value(2024, 1, 10), date_value(2024, 7, 25)}, .y = {1, 2}});
    ax.xaxis().set_major_formatter(DateFormatter("%b %Y"));
    ax.xaxis().set_major_locator(DateLocator::months(1));
    std::vector<std::string> got;
    for (const auto& t : ax.major_ticks(AxisId::X)) got.push_back(t.label);
    // The view reaches 5% of the span past both ends: 1 January and 1 August are inside it.
    EXPECT_THAT(got, ElementsAreArray({"Jan 2024", "Feb 2024", "Mar 2024", "Apr 2024", "May 2024", "Jun 2024", "Jul 2024", "Aug 2024"}));
}

}  // namespace
}  // namespace halvane::plot
