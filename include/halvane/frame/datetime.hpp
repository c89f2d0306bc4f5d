#pragma once
// Date-times of the table facility: conversion of texts and epoch numbers, time-zone localise and
// convert (over the system time-zone database), text formatting, time-of-day selection and
// differences. Timestamps are nanoseconds since the epoch; see Timestamp in value.hpp.

#include "halvane/frame/column.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::frame {

/// A span of time in nanoseconds.
struct HALVANE_API Timedelta {
    std::int64_t ns = 0;
    /// Whole days, rounded toward minus infinity (-1 day + 23 hours for minus one hour).
    [[nodiscard]] std::int64_t days() const noexcept;
    [[nodiscard]] double total_seconds() const noexcept { return static_cast<double>(ns) / 1e9; }
    bool operator==(const Timedelta&) const = default;
    auto operator<=>(const Timedelta&) const = default;
};
/// "<days> days HH:MM:SS", the seconds with 6 decimals when the span has microseconds and 9 when it
/// has nanoseconds; a negative span counts whole days down and the rest up ("-1 days +23:00:00" for
/// minus one hour), as the common data-frame library prints a time span. Also `fmt::format("{}", d)`.
HALVANE_API std::ostream& operator<<(std::ostream& os, Timedelta d);
namespace detail {
/// n units of unit_ns nanoseconds; ValueError when that leaves the nanosecond range.
HALVANE_API [[nodiscard]] Timedelta span_of(std::int64_t n, std::int64_t unit_ns);
/// The text the Timedelta printer writes.
HALVANE_API [[nodiscard]] std::string format_timedelta(Timedelta d);
}  // namespace detail
/// Spans of n days, hours, minutes or seconds; ValueError when that leaves the nanosecond range.
HALVANE_API [[nodiscard]] Timedelta days(std::int64_t n);
HALVANE_API [[nodiscard]] Timedelta hours(std::int64_t n);
HALVANE_API [[nodiscard]] Timedelta minutes(std::int64_t n);
HALVANE_API [[nodiscard]] Timedelta seconds(std::int64_t n);

/// Difference of two instants; ValueError when either is NaT, when one is naive and the other not,
/// or when the difference leaves the nanosecond range (2262 less 1677).
HALVANE_API [[nodiscard]] Timedelta operator-(const Timestamp& a, const Timestamp& b);
/// NaT stays NaT; ValueError "Out of bounds nanosecond timestamp: …" when the result leaves the
/// range of timestamps (see parse_datetime).
HALVANE_API [[nodiscard]] Timestamp operator+(const Timestamp& t, Timedelta d);
HALVANE_API [[nodiscard]] Timestamp operator-(const Timestamp& t, Timedelta d);
/// Order of instants (NaT sorts before everything here; test is_nat() first where it matters).
inline bool operator<(const Timestamp& a, const Timestamp& b) noexcept { return a.ns < b.ns; }
inline bool operator<=(const Timestamp& a, const Timestamp& b) noexcept { return a.ns <= b.ns; }

/// Calendar fields of a timestamp's wall-clock time (in its own zone when it has one).
struct HALVANE_API DateParts {
    int year = 1970;
    unsigned month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    std::int64_t nanosecond = 0;  // below the second
};
/// ValueError for NaT.
HALVANE_API [[nodiscard]] DateParts date_parts(const Timestamp& t);
/// The timestamp of a wall-clock time, naive or in `zone`; ValueError for an impossible date or time,
/// and "Out of bounds nanosecond timestamp: 9999-12-31 00:00:00" for one outside the range of
/// timestamps (see parse_datetime).
HALVANE_API [[nodiscard]] Timestamp make_timestamp(const DateParts& parts, const std::string& zone = {});
HALVANE_API [[nodiscard]] Timestamp make_timestamp(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                                                   int second = 0, const std::string& zone = {});
/// The present instant (from the library clock), naive UTC or in `zone`.
HALVANE_API [[nodiscard]] Timestamp now(const std::string& zone = {});

/// Reads one date-time text. Accepted forms (surrounding blanks ignored):
///   YYYY-MM-DD, YYYY/MM/DD, YYYYMMDD
///   any of those followed by " " or "T" and HH:MM, HH:MM:SS or HH:MM:SS.f (1 to 9 digits)
///   then optionally "Z", "+HH:MM", "-HH:MM", "+HHMM" or "+HH" (the value is then zone-aware, in UTC)
///   MM/DD/YYYY (month first), optionally with a time as above
///   "Mon DD, YYYY", "Month DD, YYYY", "DD Mon YYYY", "DD-Mon-YYYY" (English month names, any case),
///   optionally with a time as above
/// "NaT", "nat" and "" give NaT. Anything else gives nullopt, and so does a text whose instant lies
/// outside the range of nanosecond timestamps, 1677-09-21 00:12:43.145224193 to
/// 2262-04-11 23:47:16.854775807 (an offset counts: "2262-04-11 23:47:16-02:00" is outside). Digits
/// of a fraction beyond the ninth are dropped.
HALVANE_API [[nodiscard]] std::optional<Timestamp> parse_datetime(std::string_view text);

struct HALVANE_API ToDatetimeOptions {
    /// Raise (the default): an unreadable text is ValueError
    /// "Unknown datetime string format, unable to parse: <text>, at position <i>", a text outside the
    /// range of timestamps "Out of bounds nanosecond timestamp: 9999-12-31 00:00:00, at position <i>"
    /// (the calendar time as written), a number outside it "cannot convert input <x> with the unit to
    /// a timestamp". Coerce gives NaT for each of them.
    Errors errors = Errors::Raise;
    /// The unit of numbers: "ns" (the default), "us", "ms", "s", "m", "h" or "D".
    std::string unit = "ns";
    /// false (the default): naive unless the values carry a zone. true: the result is aware in "UTC"
    /// (naive values are read as UTC, aware ones converted), which also allows mixed zones.
    bool utc = false;
};
/// Date-time conversion: timestamps stay; texts are read by parse_datetime (every cell on its own);
/// numbers count `unit`s since the epoch (fractions kept to the nanosecond; numeric texts are texts,
/// not numbers); None, NaN and NA give NaT. The result is naive unless every value carried the same
/// zone (texts with an offset are aware in "UTC"); a mix of naive and aware values is ValueError.
HALVANE_API [[nodiscard]] Column to_datetime(const Column& values, const ToDatetimeOptions& options = {});
HALVANE_API [[nodiscard]] Series to_datetime(const Series& values, const ToDatetimeOptions& options = {});

/// Policies for wall-clock times that a zone's change skips or repeats (the default raises).
enum class LocalTime {
    Raise,         // ValueError naming the time
    NaT,           // gives NaT
    ShiftForward,  // a skipped time moves to the first valid instant; a repeated one takes the earlier
};

/// Naive wall-clock times -> aware times in `zone` (the instant of that wall-clock time there).
/// TypeError "Already tz-aware, use tz_convert to convert." for an aware column; ValueError for an
/// unknown zone. `zone` nullopt drops the zone instead, keeping the wall-clock time.
HALVANE_API [[nodiscard]] Column tz_localize(const Column& values, const std::optional<std::string>& zone,
                                             LocalTime policy = LocalTime::Raise);
HALVANE_API [[nodiscard]] Series tz_localize(const Series& values, const std::optional<std::string>& zone,
                                             LocalTime policy = LocalTime::Raise);
/// Aware times -> the same instants in another zone. TypeError "Cannot convert tz-naive timestamps,
/// use tz_localize to localize" for a naive column; nullopt converts to UTC and drops the zone.
HALVANE_API [[nodiscard]] Column tz_convert(const Column& values, const std::optional<std::string>& zone);
HALVANE_API [[nodiscard]] Series tz_convert(const Series& values, const std::optional<std::string>& zone);
/// The same operations on a one-level date-time row index.
HALVANE_API [[nodiscard]] DataFrame tz_localize_index(const DataFrame& df, const std::optional<std::string>& zone,
                                                      LocalTime policy = LocalTime::Raise);
HALVANE_API [[nodiscard]] DataFrame tz_convert_index(const DataFrame& df, const std::optional<std::string>& zone);

/// Texts of the wall-clock times by a strftime pattern (%Y %m %d %H %M %S %f %y %b %B %a %A %j %p %I
/// %z %Z %%); %z ("+0500") and %Z (the zone's abbreviation at that instant: "EST" or "EDT" in
/// America/New_York, "+05" in Asia/Tashkent) are empty for naive values. NaT gives None. TypeError
/// for a column that is not a date-time.
HALVANE_API [[nodiscard]] Column strftime(const Column& values, std::string_view format);
HALVANE_API [[nodiscard]] Series strftime(const Series& values, std::string_view format);
/// A one-level date-time row index as texts.
HALVANE_API [[nodiscard]] Index strftime(const Index& index, std::string_view format);

/// Rows whose index time of day lies between `start` and `end` ("HH:MM" or "HH:MM:SS[.f]"), both
/// ends inclusive, dates ignored; when start is after end the window wraps past midnight. TypeError
/// "Index must be DatetimeIndex" for another index; ValueError for an unreadable time.
HALVANE_API [[nodiscard]] DataFrame between_time(const DataFrame& df, std::string_view start, std::string_view end);
HALVANE_API [[nodiscard]] Series between_time(const Series& s, std::string_view start, std::string_view end);

}  // namespace halvane::frame

/// fmt::format("{}", d): the text of the Timedelta printer; compiled in the library, as the cell
/// formatters of value.hpp are.
template <>
struct HALVANE_API fmt::formatter<halvane::frame::Timedelta> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(halvane::frame::Timedelta d, fmt::format_context& ctx) const;
};
