/*
 * Checks the datetime layer of the frame library: parsing text, converting columns of text or
 * numbers, building and shifting timestamps, changing zones, formatting, and filtering rows by
 * time of day. An instant is a signed 64-bit count of nanoseconds, with one value set aside for
 * NaT, so many cases sit exactly on or one step past the two ends of that range. Most tests walk a
 * local table of cases and print the failing input. The tests share only the range constants and
 * two helpers, one capturing error text and one turning calendar fields into nanoseconds, so they
 * can run in any order.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/datetime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace halvane::frame {
namespace {

using ::testing::ElementsAre;

// The first and last instants a timestamp holds: 1677-09-21 00:12:43.145224193 and
// 2262-04-11 23:47:16.854775807.
constexpr std::int64_t kFirst = std::numeric_limits<std::int64_t>::min() + 1;
// The range is symmetric: the lowest int64 is left out because it marks NaT, so kFirst equals
// -kLast.
constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();

// Runs f and returns the message of the ValueError it throws, so that a test can compare the exact
// text. If f returns normally, the fallback string makes the comparison fail readably. An
// exception of another type isn't caught here and fails the test.
template <class F>
std::string error_of(F f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "no ValueError";
}

// Expected values come from make_timestamp itself, so a fault there would shift both sides of many
// comparisons. The tests that compare with kFirst, kLast or literal counts are the independent
// check. Fields outside the range throw.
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
    // An offset in the text is folded into the instant: 14:30:05+05:00 less five hours is
    // 09:30:05, and the zone then reads UTC rather than the offset. Text without an offset leaves
    // the zone empty. The fraction .25 counts as 250'000'000 ns.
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
        // ASSERT rather than EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->ns, c.ns) << c.text;
        EXPECT_EQ(t->zone, c.zone) << c.text;
    }
    // Bad text gives an empty optional, not an exception. One stray trailing character, as in the
    // last entry, rejects the whole text.
    for (const char* bad : {"2025-02-30", "2025-13-01", "abc", "2025-03-03 25:00", "TIME", "3/2025", "2025-03-03x"})
        EXPECT_FALSE(parse_datetime(bad)) << bad;
    // NaT text is a successful parse that holds the missing value, which callers can tell apart
    // from a failed parse.
    EXPECT_TRUE(parse_datetime("NaT")->is_nat());
}

TEST(ParseDatetime, NanosecondRangeEdges) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ns;  // nullopt: outside the range
    };
    // The whole-second part of the long-fraction case, 10:11:12, to which the nine kept digits are
    // added.
    const std::int64_t noon = ns_of(2024, 1, 2, 10, 11, 12);
    // The limit applies to the full instant after fraction and offset. 1677-09-21 00:12:43 without
    // a fraction is already 0.145 s too early, and 2262-04-12 01:47:16+02:00 is 23:47:16 UTC the
    // day before, hence inside.
    const Case cases[] = {
        {"1677-09-21 00:12:43.145224193", kFirst},
        {"2262-04-11 23:47:16.854775807", kLast},
        {"2262-04-11T23:47:16.854775807Z", kLast},
        {"1677-09-21 00:12:43.145224192", std::nullopt},
        {"2262-04-11 23:47:16.854775808", std::nullopt},
        {"1677-09-21 00:12:43", std::nullopt},
        {"2262-04-12", std::nullopt},
        {"9999-12-31", std::nullopt},
        {"0000-03-01", std::nullopt},
        // Offsets move the instant: out past either end, or back in from a wall time beyond the last.
        {"2262-04-11 23:47:16-02:00", std::nullopt},
        {"1677-09-21 00:12:44+00:01", std::nullopt},
        {"2262-04-12 01:47:16+02:00", kLast - 854'775'807},
        // A fraction longer than a long long's digits: nanoseconds kept, the rest dropped.
        {"2024-01-02 10:11:12.1234567899999999999999999999", noon + 123'456'789},
    };
    for (const auto& c : cases) {
        const auto t = parse_datetime(c.text);
        // Presence is compared first, so that both optionals are known to hold a value when they
        // are dereferenced below.
        ASSERT_EQ(t.has_value(), c.ns.has_value()) << c.text;
        if (t) {
            EXPECT_EQ(t->ns, *c.ns) << c.text;
        }
    }
}

TEST(ToDatetime, OutOfRangeCellsRaiseOrBecomeNaT) {
    // Each column is converted twice: raised is the message under the default error mode, coerced
    // the stored nanoseconds of every row when errors become NaT.
    struct Case {
        Column values;
        const char* unit;
        const char* raised;
        std::vector<std::int64_t> coerced;
    };
    // This is the bit pattern of NaT. As an integer cell it must raise like other out-of-range
    // numbers instead of passing silently as a missing value.
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Text cells report the wall time as written, without offset or fraction, plus a zero-based
    // position; numeric cells report the number alone. 1e10 seconds is 1e19 ns, above the limit of
    // about 9.22e18, while 0x1p63 is exactly one past the last int64.
    const Case cases[] = {
        {Column::text({"9999-12-31"}), "ns", "Out of bounds nanosecond timestamp: 9999-12-31 00:00:00, at position 0", {kNaT}},
        {Column::text({"2025-03-03", "2262-04-11 23:47:16-02:00"}), "ns",
         "Out of bounds nanosecond timestamp: 2262-04-11 23:47:16, at position 1", {ns_of(2025, 3, 3), kNaT}},
        {Column::from_values({"1677-09-21 00:12:43"}), "ns",
         "Out of bounds nanosecond timestamp: 1677-09-21 00:12:43, at position 0", {kNaT}},
        // One odd number costs only its own cell.
        {Column::float64({1.5, 1e10}), "s", "cannot convert input 10000000000.0 with the unit to a timestamp",
         {1'500'000'000, kNaT}},
        {Column::float64({0x1p63}), "ns", "cannot convert input 9.223372036854776e+18 with the unit to a timestamp", {kNaT}},
        {Column::int64({10'000'000'000}), "s", "cannot convert input 10000000000 with the unit to a timestamp", {kNaT}},
        {Column::int64({min}), "ns", "cannot convert input -9223372036854775808 with the unit to a timestamp", {kNaT}},
        {Column::int64({min}), "s", "cannot convert input -9223372036854775808 with the unit to a timestamp", {kNaT}},
        {Column::object({Value(1), Value(1e10)}), "s", "cannot convert input 10000000000.0 with the unit to a timestamp",
         {1'000'000'000, kNaT}},
        {Column::object({Value(1.0), Value(min)}), "ms",
         "cannot convert input -9223372036854775808 with the unit to a timestamp", {1'000'000, kNaT}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { (void)to_datetime(c.values, {.unit = c.unit}); }), c.raised);
        // Designated initializers must follow the order in which the option fields are declared:
        // errors, then unit, then utc.
        const Column out = to_datetime(c.values, {.errors = Errors::Coerce, .unit = c.unit});
        EXPECT_EQ(std::vector<std::int64_t>(out.datetime_data().begin(), out.datetime_data().end()), c.coerced) << c.raised;
    }
}

TEST(ToDatetime, NumbersUpToTheEdgesConvert) {
    struct Case {
        Column values;
        const char* unit;
        std::int64_t ns;
    };
    // 9'223'372'036 is the largest whole number of seconds that fits: times 1e9 it is
    // 9'223'372'036'000'000'000, and one more second would pass kLast. Doubles this large are 1024
    // apart, so the expected values are ones a double holds exactly.
    const Case cases[] = {
        {Column::float64({9.2e18}), "ns", 9'200'000'000'000'000'000},
        {Column::float64({-9.2e18}), "ns", -9'200'000'000'000'000'000},
        {Column::float64({0x1p63 - 1024}), "ns", 9'223'372'036'854'774'784},  // the last double below 2^63
        {Column::int64({kLast}), "ns", kLast},
        {Column::int64({kFirst}), "ns", kFirst},
        {Column::int64({9'223'372'036}), "s", 9'223'372'036'000'000'000},
        {Column::from_values({Value(kLast)}), "ns", kLast},
    };
    for (const auto& c : cases) EXPECT_EQ(to_datetime(c.values, {.unit = c.unit}).datetime_data()[0], c.ns) << c.ns;
}

TEST(Timestamps, BuiltAndShiftedWithinTheRange) {
    EXPECT_EQ(make_timestamp({2262, 4, 11, 23, 47, 16, 854'775'807}).ns, kLast);
    EXPECT_EQ(make_timestamp({1677, 9, 21, 0, 12, 43, 145'224'193}).ns, kFirst);
    // The message stops at whole seconds, even in the next check, where only the last digit of the
    // fraction puts the time out of range.
    EXPECT_EQ(error_of([] { (void)make_timestamp(9999, 12, 31); }), "Out of bounds nanosecond timestamp: 9999-12-31 00:00:00");
    EXPECT_EQ(error_of([] { (void)make_timestamp({1677, 9, 21, 0, 12, 43, 145'224'192}); }),
              "Out of bounds nanosecond timestamp: 1677-09-21 00:12:43");
    // The extreme year tests that the calendar arithmetic itself doesn't overflow into a plausible
    // result. Only the 35-character prefix is compared, which leaves the printed date open.
    EXPECT_EQ(error_of([] { (void)make_timestamp(INT_MIN, 1, 1); }).substr(0, 35), "Out of bounds nanosecond timestamp:");
    // 23:00 daylight time in New York is 03:00 UTC the next day, past the last instant.
    EXPECT_EQ(error_of([] { (void)make_timestamp(2262, 4, 11, 23, 0, 0, "America/New_York"); }),
              "Out of bounds nanosecond timestamp: 2262-04-11 23:00:00");

    const Timestamp last{kLast, ""}, first{kFirst, "UTC"};
    EXPECT_EQ((last - Timedelta{1}).ns, kLast - 1);
    EXPECT_EQ((Timestamp{kFirst + 1, "UTC"} - Timedelta{1}).ns, kFirst);
    EXPECT_EQ(error_of([&] { (void)(last + Timedelta{1}); }),
              "Out of bounds nanosecond timestamp: 2262-04-11 23:47:16.854775807 + 1 nanoseconds");
    EXPECT_THROW((void)(first - Timedelta{1}), ValueError);  // would land on NaT's marker
    EXPECT_THROW((void)(first + Timedelta{-1}), ValueError);
    // The distance between the two ends is 2 * kLast, about twice what a signed 64-bit duration
    // can hold.
    EXPECT_THROW((void)(Timestamp{kLast, "UTC"} - first), ValueError);
    // 200'000 days is about 1.73e19 ns; the limit lies near 106'751 days.
    EXPECT_THROW((void)days(200'000), ValueError);
    // A default-built timestamp is NaT, and shifting it keeps it NaT instead of moving the marker
    // to a real instant.
    EXPECT_TRUE((Timestamp{} + Timedelta{1}).is_nat());
}

TEST(Timestamps, WallTimesPastTheEdgesReadRight) {
    // East of UTC the last instant's wall time is past int64; west of it the first one's is before it.
    const Column dubai = tz_convert(Column::datetime({kLast}, "UTC"), std::string("Asia/Dubai"));
    EXPECT_EQ(dubai.at(0).str(), "2262-04-12 03:47:16.854775807+04:00");
    // %f prints six digits and cuts the rest: .854775807 becomes .854775, not .854776. Day 102 is
    // 31 + 28 + 31 + 12.
    EXPECT_EQ(strftime(dubai, "%Y-%m-%d %H:%M:%S.%f %a %j").at(0).str(), "2262-04-12 03:47:16.854775 Sat 102");
    EXPECT_EQ(date_parts(dubai.at(0).as_timestamp()).day, 12u);
    const Column ny = tz_convert(Column::datetime({kFirst}, "UTC"), std::string("America/New_York"));
    const DateParts p = date_parts(ny.at(0).as_timestamp());  // local mean time, 4:56:02 behind
    EXPECT_EQ(std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.nanosecond),
              std::make_tuple(1677, 9u, 20u, 19, 16, 41, std::int64_t{145'224'193}));
    // Naive wall times that far out are not representable; localising past an edge neither.
    EXPECT_EQ(error_of([&] { (void)tz_localize(dubai, std::nullopt); }), "Out of bounds nanosecond timestamp: 2262-04-12 03:47:16");
    // Localising subtracts the zone's offset. West of UTC that moves the last instant later, and
    // east of UTC it moves the first one earlier, so both leave the range. The next check goes the
    // other way and fits.
    EXPECT_THROW((void)tz_localize(Column::datetime({kLast}), std::string("America/New_York")), ValueError);
    EXPECT_THROW((void)tz_localize(Column::datetime({kFirst}), std::string("Asia/Dubai")), ValueError);
    EXPECT_EQ(tz_localize(Column::datetime({kLast}), std::string("Asia/Dubai")).datetime_data()[0],
              kLast - 4 * 3'600'000'000'000);
    auto df = DataFrame::from_columns({{"P", Column::int64({1})}}, Index(dubai, "T"));
    // The filter compares wall-clock time in the index's zone, 03:47:16 here, although that wall
    // time doesn't fit in int64.
    EXPECT_EQ(between_time(df, "03:47", "03:48").num_rows(), 1u);
}

TEST(Strftime, ZoneAbbreviationAtTheInstant) {
    struct Case {
        const char* zone;
        std::int64_t utc;
        const char* text;
    };
    // Each instant is chosen to read 12:00 locally, so only the abbreviation and offset differ. A
    // naive column renders %Z and %z as nothing, which leaves the two separating spaces.
    const Case cases[] = {
        {"America/New_York", ns_of(2024, 1, 15, 17), "12:00 EST -0500"},
        {"America/New_York", ns_of(2024, 7, 15, 16), "12:00 EDT -0400"},
        {"Asia/Tashkent", ns_of(2024, 7, 15, 7), "12:00 +05 +0500"},
        {"UTC", ns_of(2024, 7, 15, 12), "12:00 UTC +0000"},
        {"", ns_of(2024, 7, 15, 12), "12:00  "},
    };
    for (const auto& c : cases) {
        const Column utc = Column::datetime({c.utc}, "UTC");
        // An empty zone means a naive column, which has to be built directly because tz_convert
        // accepts only aware ones.
        const Column col = std::string_view(c.zone).empty() ? Column::datetime({c.utc}) : tz_convert(utc, std::string(c.zone));
        EXPECT_EQ(strftime(col, "%H:%M %Z %z").at(0), Value(c.text)) << c.zone;
    }
}

TEST(ToDatetime, CoercionAndErrors) {
    const Column texts = Column::from_values({"2025-03-03", "not a date", Value()});
    const Column out = to_datetime(texts, {.errors = Errors::Coerce});
    EXPECT_EQ(out.dtype(), Dtype::Datetime);
    // The unparsable text and the missing cell both end as NaT, and the row count is unchanged.
    EXPECT_THAT(std::vector<std::int64_t>(out.datetime_data().begin(), out.datetime_data().end()),
                ElementsAre(ns_of(2025, 3, 3), kNaT, kNaT));
    try {
        (void)to_datetime(texts);
        // Reached only if nothing was thrown; without it a silent success would pass the test.
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown datetime string format, unable to parse: not a date, at position 1");
    }
    EXPECT_THROW((void)to_datetime(Column::text({"2025-03-03", "2025-03-03T00:00:00Z"})), ValueError);  // naive and aware
    // With utc set, naive and aware texts may mix: the naive one is read as UTC, and 05:00+05:00
    // is midnight UTC, so the first two rows are equal.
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
    // The LL suffix matters in the first row: both factors fit in a 32-bit int, but their product
    // would overflow it.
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
    EXPECT_THROW((void)to_datetime(Column::int64({1}), {.unit = "weeks"}), ValueError);
}

TEST(Zones, LocalizeConvertAndDrop) {
    // 09:30 in Tashkent (UTC+5, no daylight saving) is 04:30 UTC.
    const Column naive = Column::datetime({ns_of(2025, 3, 3, 9, 30), kNaT});
    const Column local = tz_localize(naive, std::string("Asia/Tashkent"));
    EXPECT_EQ(local.zone(), "Asia/Tashkent");
    EXPECT_EQ(local.dtype_name(), "datetime64[ns, Asia/Tashkent]");
    // Localising keeps the wall time and moves the stored instant; converting, below, keeps the
    // instant and changes only the wall time shown.
    EXPECT_EQ(local.datetime_data()[0], ns_of(2025, 3, 3, 4, 30));
    EXPECT_EQ(local.datetime_data()[1], kNaT);
    EXPECT_EQ(local.at(0).str(), "2025-03-03 09:30:00+05:00");
    const Column utc = tz_convert(local, std::string("UTC"));
    EXPECT_EQ(utc.datetime_data()[0], local.datetime_data()[0]);
    EXPECT_EQ(strftime(utc, "%Y-%m-%d %H:%M:%S").at(0), Value("2025-03-03 04:30:00"));
    const Column dropped = tz_localize(local, std::nullopt);  // wall-clock time kept
    EXPECT_TRUE(dropped.zone().empty());
    EXPECT_EQ(dropped.datetime_data()[0], ns_of(2025, 3, 3, 9, 30));
    // Localising an aware column or converting a naive one is a TypeError, while an unknown zone
    // name is a ValueError.
    EXPECT_THROW((void)tz_localize(local, std::string("UTC")), TypeError);
    EXPECT_THROW((void)tz_convert(naive, std::string("UTC")), TypeError);
    EXPECT_THROW((void)tz_localize(naive, std::string("Nowhere/Land")), ValueError);
}

TEST(Zones, EpochSecondsToExchangeWallClock) {
    // The intraday road: seconds since the epoch, read as UTC, shown in the exchange's zone, zone dropped.
    const Column secs = Column::int64({1'741'000'000});
    // Read from the inside out: the first localise only labels the count as UTC, the conversion
    // leaves it alone, and dropping the zone finally adds the five hours to the stored value.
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
    EXPECT_THROW((void)tz_localize(gap, ny), ValueError);
    EXPECT_THROW((void)tz_localize(twice, ny), ValueError);
    EXPECT_EQ(tz_localize(gap, ny, LocalTime::NaT).datetime_data()[0], kNaT);
    // Shifting lands on the first wall time after the gap, 03:00, and doesn't carry the 30 minutes
    // over to 03:30.
    EXPECT_EQ(tz_localize(gap, ny, LocalTime::ShiftForward).at(0).str(), "2025-03-09 03:00:00-04:00");
    // For a repeated time the same mode picks the earlier pass, still on daylight time (-04:00);
    // the later one would be -05:00.
    EXPECT_EQ(tz_localize(twice, ny, LocalTime::ShiftForward).at(0).str(), "2025-11-02 01:30:00-04:00");
}

TEST(Strftime, DropsFractionAndOffsetAndGivesNoneForNaT) {
    const Column c = tz_localize(Column::datetime({ns_of(2025, 1, 5, 9, 30, 5) + 250'000'000, kNaT}), std::string("Asia/Tashkent"));
    const Column t = strftime(c, "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(t.at(0), Value("2025-01-05 09:30:05"));
    EXPECT_TRUE(t.at(1).is_none());
    EXPECT_EQ(strftime(c, "%d %b %Y %a %j %z %%").at(0), Value("05 Jan 2025 Sun 005 +0500 %"));
    EXPECT_THROW((void)strftime(Column::int64({1}), "%Y"), TypeError);
}

TEST(BetweenTime, InclusiveAtBothEnds) {
    std::vector<std::int64_t> times;
    for (const auto& [h, m, s] : std::vector<std::tuple<int, int, int>>{{9, 14, 59}, {9, 15, 0}, {12, 0, 0}, {16, 0, 0}, {16, 0, 1}})
        times.push_back(ns_of(2025, 3, 3, h, m, s));
    times.push_back(kNaT);
    // P holds each row's own position, so the values that survive show which rows were kept. The
    // last row has NaT as its time.
    auto df = DataFrame::from_columns({{"P", Column::int64({0, 1, 2, 3, 4, 5})}}, Index(Column::datetime(times), "DATETIME"));
    const auto kept = between_time(df, "09:15", "16:00");
    EXPECT_THAT(std::vector<std::int64_t>(kept.column("P").int64_data().begin(), kept.column("P").int64_data().end()),
                ElementsAre(1, 2, 3));
    // Kept are 09:14:59, 09:15:00, 16:00:00 and 16:00:01. The two boundary rows belong to both
    // windows, and NaT belongs to neither.
    const auto night = between_time(df, "16:00", "09:15");  // wraps past midnight
    EXPECT_EQ(night.num_rows(), 4u);
    // Without a datetime index there is no time of day to compare, which is a TypeError; a
    // malformed bound is a ValueError.
    EXPECT_THROW((void)between_time(DataFrame::from_map({{"P", {1}}}), "09:15", "16:00"), TypeError);
    EXPECT_THROW((void)between_time(df, "9h", "16:00"), ValueError);
}

TEST(Timedeltas, WholeDaysRoundDown) {
    const Timestamp a = make_timestamp(2025, 3, 10);
    const Timestamp b = make_timestamp(2025, 3, 3, 12);
    struct Case {
        Timedelta d;
        std::int64_t days;
    };
    // a - b is 6.5 days and gives 6; b - a is -6.5 and gives -7, since rounding goes toward minus
    // infinity, not toward zero. Likewise minus one hour counts as day -1.
    for (const auto& c : {Case{a - b, 6}, Case{b - a, -7}, Case{hours(-1), -1}, Case{Timedelta{0}, 0}, Case{days(365), 365}})
        EXPECT_EQ(c.d.days(), c.days);
    EXPECT_EQ((a - days(7)).ns, make_timestamp(2025, 3, 3).ns);
    // Subtracting NaT throws, unlike shifting NaT by a duration, which stays NaT.
    EXPECT_THROW((void)(a - Timestamp{}), ValueError);
    const auto parts = date_parts(make_timestamp(2024, 12, 31, 23, 59, 58));
    EXPECT_EQ(parts.year, 2024);
    EXPECT_EQ(parts.month, 12u);
    EXPECT_EQ(parts.second, 58);
    EXPECT_THROW((void)make_timestamp(2025, 2, 29), ValueError);
}

}  // namespace
}  // namespace halvane::frame
