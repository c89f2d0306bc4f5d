#pragma once
// Calendar fields, instants and zone look-ups shared by the table facility's sources (the calendar
// itself is detail/civil.hpp). The zone database stays behind this header so public headers need
// none of it.

#include "halvane/frame/value.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::frame::detail {

inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNsPerDay = 86'400 * kNsPerSecond;
/// The instants a timestamp can hold: every int64 but NaT's marker, 1677-09-21 00:12:43.145224193
/// to 2262-04-11 23:47:16.854775807.
inline constexpr std::int64_t kMinNs = kNaT + 1;
inline constexpr std::int64_t kMaxNs = std::numeric_limits<std::int64_t>::max();

struct Civil {
    int year = 1970;
    unsigned month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    std::int64_t nanos = 0;  // below the second
};

/// A wall-clock time as whole days since the epoch and nanoseconds into the day, [0, kNsPerDay). It
/// holds wall times of aware values beyond the int64 range (the last instant seen east of UTC).
struct WallTime {
    std::int64_t days = 0;
    std::int64_t within = 0;
};

/// Floor-splits an instant shifted by a UTC offset (less than a day either way), without overflow.
WallTime split_wall(std::int64_t ns, std::int64_t offset_ns = 0) noexcept;
Civil civil_of(const WallTime& w) noexcept;
/// Calendar fields of an instant shifted by a UTC offset.
Civil civil_from_ns(std::int64_t ns, std::int64_t offset_ns = 0) noexcept;
/// The instant of a calendar time less a UTC offset of under a day either way (fields taken as given:
/// callers validate); nullopt when it lies outside [kMinNs, kMaxNs].
std::optional<std::int64_t> ns_from_civil(const Civil& c, std::int64_t offset_ns = 0) noexcept;
bool valid_date(int y, unsigned m, unsigned d) noexcept;
/// "Out of bounds nanosecond timestamp: 9999-12-31 00:00:00" for a wall time outside the range.
std::string out_of_bounds_message(const Civil& c);

/// The zone's UTC offset in nanoseconds at a UTC instant. ValueError for an unknown zone.
std::int64_t zone_offset_ns(const std::string& zone, std::int64_t utc_ns);
/// Throws ValueError naming the zone when it is unknown.
void check_zone(const std::string& zone);
enum class LocalKind { Unique, Ambiguous, Nonexistent };
/// UTC instant of a wall-clock time in a zone. Ambiguous times take the first occurrence; times
/// inside a gap give the instant the gap ends. `kind` reports which case it was. kNaT stays kNaT.
/// ValueError (out of bounds, naming the wall time) when the instant lies outside the range.
std::int64_t utc_from_local(const std::string& zone, std::int64_t local_ns, LocalKind* kind = nullptr);
/// Wall-clock nanoseconds of a timestamp: itself for naive values, shifted by the zone offset otherwise.
/// ValueError (out of bounds) when that wall time lies outside the range.
std::int64_t wall_ns(std::int64_t ns, const std::string& zone);
/// The wall-clock time of a timestamp as days and time of day; never out of range.
WallTime wall_time(std::int64_t ns, const std::string& zone);

/// "YYYY-MM-DD HH:MM:SS" of wall-clock nanoseconds.
std::string format_seconds(std::int64_t wall);
/// "YYYY-MM-DD".
std::string format_date(std::int64_t wall);
/// The full text of a timestamp: "YYYY-MM-DD HH:MM:SS" (`separator` between date and time), a fraction
/// when not zero (6 digits, 9 when below the microsecond), "+HH:MM" for zone-aware values; NaT for NaT.
std::string format_timestamp(const Timestamp& t, char separator = ' ');
/// ISO 8601 with milliseconds: "YYYY-MM-DDTHH:MM:SS.mmm", zone-aware values in UTC with "Z".
std::string format_iso_ms(const Timestamp& t);
/// strftime-like formatting of an instant's wall-clock time in `zone` (naive when empty): %Y %m %d %H
/// %M %S %y %b %B %a %A %j %f %p %I %z %Z %%; other characters copied. %z and %Z are empty for naive
/// values; %Z is the zone's abbreviation at that instant (EST, EDT, +05, UTC).
std::string strftime_ns(std::int64_t ns, std::string_view fmt, const std::string& zone);

}  // namespace halvane::frame::detail
