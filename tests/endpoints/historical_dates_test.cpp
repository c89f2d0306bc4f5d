/*
 * Checks the two date helpers behind the history download: one lists the first day of each month a
 * range touches, the other turns text, a calendar date or a time point into a calendar date. Both
 * are plain functions, so no server or clock is needed.
 */
#include "halvane/endpoints/historical.hpp"

#include "halvane/core/errors.hpp"

#include <gtest/gtest.h>

namespace hist = halvane::endpoints::historical;
using namespace std::chrono;

namespace {
hist::Date ymd(int y, unsigned m, unsigned d) { return hist::Date{year{y}, month{m}, day{d}}; }
}  // namespace

TEST(HistoricalDates, MonthListCoversBothEndMonths) {
    // Only year and month count. 20 March to 10 March runs backwards but stays in one month, so it
    // still gives March; May to March gives nothing.
    const struct {
        hist::Date start, end;
        std::vector<hist::Date> months;
    } cases[] = {
        {ymd(2025, 1, 15), ymd(2025, 3, 20), {ymd(2025, 1, 1), ymd(2025, 2, 1), ymd(2025, 3, 1)}},
        {ymd(2024, 11, 10), ymd(2025, 2, 5), {ymd(2024, 11, 1), ymd(2024, 12, 1), ymd(2025, 1, 1), ymd(2025, 2, 1)}},
        {ymd(2025, 3, 20), ymd(2025, 3, 10), {ymd(2025, 3, 1)}},
        {ymd(2025, 5, 1), ymd(2025, 3, 1), {}},
        {ymd(2024, 12, 31), ymd(2025, 1, 1), {ymd(2024, 12, 1), ymd(2025, 1, 1)}},
    };
    for (const auto& c : cases) EXPECT_EQ(hist::detail::_generate_date_range(c.start, c.end), c.months);
}

TEST(HistoricalDates, DateArgumentsResolveToCalendarDates) {
    using hist::detail::_resolve_date;
    EXPECT_EQ(_resolve_date(std::string("2025-03-20")), ymd(2025, 3, 20));
    EXPECT_EQ(_resolve_date(std::string("2025-3-5")), ymd(2025, 3, 5));
    EXPECT_EQ(_resolve_date(ymd(2024, 2, 29)), ymd(2024, 2, 29));
    // The time of day is dropped, not rounded: 23:59 stays on 2 January.
    EXPECT_EQ(_resolve_date(sys_days{ymd(2025, 1, 2)} + hours{23} + minutes{59}), ymd(2025, 1, 2));
    // Texts are matched exactly. Trailing input is quoted with its own leading blank, hence two
    // spaces after the colon.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"2025/03/20", "time data '2025/03/20' does not match format '%Y-%m-%d'"},
        {"2025-03-20 10:00", "unconverted data remains:  10:00"},
        {"2025-02-30", "day is out of range for month"},
        {"2025-13-01", "time data '2025-13-01' does not match format '%Y-%m-%d'"},
        {"", "time data '' does not match format '%Y-%m-%d'"},
        {"25-03-20", "time data '25-03-20' does not match format '%Y-%m-%d'"},
    };
    for (const auto& b : bad) {
        try {
            _resolve_date(std::string(b.text));
            ADD_FAILURE() << b.text;
        } catch (const halvane::ValueError& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}
