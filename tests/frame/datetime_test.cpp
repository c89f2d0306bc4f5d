#include "halvane/core/errors.hpp"
#include "halvane/frame/datetime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvane::frame {
namespace {

using ::testing::ElementsAre;

std::int64_t ns_of(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return make_timestamp(y, m, d, hh, mm, ss).ns;
}

TEST(ParseDatetime, AcceptedForms) {
    struct Case {
        const char* text;
        std::int64_t ns;
        const char* zone;
    };
    const std::int64_t d = ns_of(2025, 3, 3);
    const Case cases[] = {
        {"2025-03-03", d, ""},
        {"2025/03/03", d, ""},
        {"20250303", d, ""},
        {"2025-3-3", d, ""},
        {" 2025-03-03 ", d, ""},
        {"2025-03-03 09:30", ns_of(2025, 3, 3, 9, 30), ""},
        {"2025-03-03T09:30:05", ns_of(2025, 3, 3, 9, 30, 5), ""},
        {"2025-03-03 09:30:05.25", ns_of(2025, 3, 3, 9, 30, 5) + 250'000'000, ""},
        {"2025-03-03T09:30:05Z", ns_of(2025, 3, 3, 9, 30, 5), "UTC"},
        {"2025-03-03T14:30:05+05:00", ns_of(2025, 3, 3, 9, 30, 5), "UTC"},
        {"03/15/2025", ns_of(2025, 3, 15), ""},
        {"Mar 3, 2025", d, ""},
        {"March 3 2025", d, ""},
        {"3 Mar 2025", d, ""},
        {"03-mar-2025", d, ""},
        {"2024-02-29", ns_of(2024, 2, 29), ""},
    };
    for (const auto& c : cases) {
        const auto t = parse_datetime(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->ns, c.ns) << c.text;
        EXPECT_EQ(t->zone, c.zone) << c.text;
    }
    for (const char* bad : {"2025-02-30", "2025-13-01", "abc", "2025-03-03 25:00", "TIME", "3/2025", "2025-03-03x"})
        EXPECT_FALSE(parse_datetime(bad)) << bad;
    EXPECT_TRUE(parse_datetime("NaT")->is_nat());
}

TEST(ToDatetime, CoercionAndErrors) {
    const Column texts = Column::from_values({"2025-03-03", "not a date", Value()});
    const Column out = to_datetime(texts, {.errors = Errors::Coerce});
    EXPECT_EQ(out.dtype(), Dtype::Datetime);
    EXPECT_THAT(std::vector<std::int64_t>(out.datetime_data().begin(), out.datetime_data().end()),
                ElementsAre(ns_of(2025, 3, 3), kNaT, kNaT));
    try {
        to_datetime(texts);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown datetime string format, unable to parse: not a date, at position 1");
    }
    EXPECT_THROW(to_datetime(Column::text({"2025-03-03", "2025-03-03T00:00:00Z"})), ValueError);  // naive and aware
    const Column utc = to_datetime(Column::text({"2025-03-03", "2025-03-03T05:00:00+05:00", "x"}),
                                   {.errors = Errors::Coerce, .utc = true});
    EXPECT_EQ(utc.zone(), "UTC");
    EXPECT_EQ(utc.datetime_data()[0], utc.datetime_data()[1]);
    EXPECT_EQ(utc.datetime_data()[2], kNaT);
    EXPECT_EQ(to_datetime(Column::int64({0}), {.unit = "s", .utc = true}).dtype_name(), "datetime64[ns, UTC]");
}

TEST(ToDatetime, EpochUnits) {
    struct Case {
        Column values;
        const char* unit;
        std::int64_t first;
    };
    const Case cases[] = {
        {Column::int64({1'700'000'000}), "s", 1'700'000'000LL * 1'000'000'000},
        {Column::int64({1'700'000'000'123}), "ms", 1'700'000'000'123LL * 1'000'000},
        {Column::float64({1.5}), "s", 1'500'000'000},
        {Column::from_values({Value(86400), Value()}), "s", 86'400LL * 1'000'000'000},
        {Column::int64({2}), "D", 2 * 86'400LL * 1'000'000'000},
    };
    for (const auto& c : cases) {
        const Column out = to_datetime(c.values, {.unit = c.unit});
        EXPECT_EQ(out.datetime_data()[0], c.first) << c.unit;
        EXPECT_TRUE(out.zone().empty());
    }
    EXPECT_THROW(to_datetime(Column::int64({1}), {.unit = "weeks"}), ValueError);
}

TEST(Zones, LocalizeConvertAndDrop) {
    // 09:30 in Tashkent (UTC+5, no daylight saving) is 04:30 UTC.
    const Column naive = Column::datetime({ns_of(2025, 3, 3, 9, 30), kNaT});
    const Column local = tz_localize(naive, std::string("Asia/Tashkent"));
    EXPECT_EQ(local.zone(), "Asia/Tashkent");
    EXPECT_EQ(local.dtype_name(), "datetime64[ns, Asia/Tashkent]");
    EXPECT_EQ(local.datetime_data()[0], ns_of(2025, 3, 3, 4, 30));
    EXPECT_EQ(local.datetime_data()[1], kNaT);
    EXPECT_EQ(local.at(0).str(), "2025-03-03 09:30:00+05:00");
    const Column utc = tz_convert(local, std::string("UTC"));
    EXPECT_EQ(utc.datetime_data()[0], local.datetime_data()[0]);
    EXPECT_EQ(strftime(utc, "%Y-%m-%d %H:%M:%S").at(0), Value("2025-03-03 04:30:00"));
    const Column dropped = tz_localize(local, std::nullopt);  // wall-clock time kept
    EXPECT_TRUE(dropped.zone().empty());
    EXPECT_EQ(dropped.datetime_data()[0], ns_of(2025, 3, 3, 9, 30));
    EXPECT_THROW(tz_localize(local, std::string("UTC")), TypeError);
    EXPECT_THROW(tz_convert(naive, std::string("UTC")), TypeError);
    EXPECT_THROW(tz_localize(naive, std::string("Nowhere/Land")), ValueError);
}

TEST(Zones, EpochSecondsToExchangeWallClock) {
    // The intraday road: seconds since the epoch, read as UTC, shown in the exchange's zone, zone dropped.
    const Column secs = Column::int64({1'741'000'000});
    const Column local =
        tz_localize(tz_convert(tz_localize(to_datetime(secs, {.unit = "s"}), std::string("UTC")), std::string("Asia/Tashkent")),
                    std::nullopt);
    EXPECT_EQ(local.datetime_data()[0], 1'741'000'000LL * 1'000'000'000 + 5LL * 3600 * 1'000'000'000);
}

TEST(Zones, SkippedAndRepeatedWallClockTimes) {
    // New York: 2025-03-09 02:30 does not exist, 2025-11-02 01:30 happens twice.
    const Column gap = Column::datetime({ns_of(2025, 3, 9, 2, 30)});
    const Column twice = Column::datetime({ns_of(2025, 11, 2, 1, 30)});
    const std::string ny = "America/New_York";
    EXPECT_THROW(tz_localize(gap, ny), ValueError);
    EXPECT_THROW(tz_localize(twice, ny), ValueError);
    EXPECT_EQ(tz_localize(gap, ny, LocalTime::NaT).datetime_data()[0], kNaT);
    EXPECT_EQ(tz_localize(gap, ny, LocalTime::ShiftForward).at(0).str(), "2025-03-09 03:00:00-04:00");
    EXPECT_EQ(tz_localize(twice, ny, LocalTime::ShiftForward).at(0).str(), "2025-11-02 01:30:00-04:00");
}

TEST(Strftime, DropsFractionAndOffsetAndGivesNoneForNaT) {
    const Column c = tz_localize(Column::datetime({ns_of(2025, 1, 5, 9, 30, 5) + 250'000'000, kNaT}), std::string("Asia/Tashkent"));
    const Column t = strftime(c, "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(t.at(0), Value("2025-01-05 09:30:05"));
    EXPECT_TRUE(t.at(1).is_none());
    EXPECT_EQ(strftime(c, "%d %b %Y %a %j %z %%").at(0), Value("05 Jan 2025 Sun 005 +0500 %"));
    EXPECT_THROW(strftime(Column::int64({1}), "%Y"), TypeError);
}

TEST(BetweenTime, InclusiveAtBothEnds) {
    std::vector<std::int64_t> times;
    for (const auto& [h, m, s] : std::vector<std::tuple<int, int, int>>{{9, 14, 59}, {9, 15, 0}, {12, 0, 0}, {16, 0, 0}, {16, 0, 1}})
        times.push_back(ns_of(2025, 3, 3, h, m, s));
    times.push_back(kNaT);
    auto df = DataFrame::from_columns({{"P", Column::int64({0, 1, 2, 3, 4, 5})}}, Index(Column::datetime(times), "DATETIME"));
    const auto kept = between_time(df, "09:15", "16:00");
    EXPECT_THAT(std::vector<std::int64_t>(kept.column("P").int64_data().begin(), kept.column("P").int64_data().end()),
                ElementsAre(1, 2, 3));
    const auto night = between_time(df, "16:00", "09:15");  // wraps past midnight
    EXPECT_EQ(night.num_rows(), 4u);
    EXPECT_THROW(between_time(DataFrame::from_map({{"P", {1}}}), "09:15", "16:00"), TypeError);
    EXPECT_THROW(between_time(df, "9h", "16:00"), ValueError);
}

TEST(Timedeltas, WholeDaysRoundDown) {
    const Timestamp a = make_timestamp(2025, 3, 10);
    const Timestamp b = make_timestamp(2025, 3, 3, 12);
    struct Case {
        Timedelta d;
        std::int64_t days;
    };
    for (const auto& c : {Case{a - b, 6}, Case{b - a, -7}, Case{hours(-1), -1}, Case{Timedelta{0}, 0}, Case{days(365), 365}})
        EXPECT_EQ(c.d.days(), c.days);
    EXPECT_EQ((a - days(7)).ns, make_timestamp(2025, 3, 3).ns);
    EXPECT_THROW(a - Timestamp{}, ValueError);
    const auto parts = date_parts(make_timestamp(2024, 12, 31, 23, 59, 58));
    EXPECT_EQ(parts.year, 2024);
    EXPECT_EQ(parts.month, 12u);
    EXPECT_EQ(parts.second, 58);
    EXPECT_THROW(make_timestamp(2025, 2, 29), ValueError);
}

}  // namespace
}  // namespace halvane::frame
