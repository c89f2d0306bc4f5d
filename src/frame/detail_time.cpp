/*
 * Converts nanosecond instants to calendar fields, zone wall times and text, and back. On the way
 * out split_wall cuts an instant into days and time of day, civil_of turns these into fields, and
 * the formatters print them. On the way back ns_from_civil and utc_from_local end in
 * checked_instant, which refuses a result that int64 cannot hold or that would read as kNaT. Zone
 * work goes through find_zone, whose cache is shared by all threads.
 */
#include "frame/detail_time.hpp"

#include "detail/civil.hpp"
#include "halvane/errors.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace halvane::frame::detail {

namespace {

// C++ division cuts toward zero, which would put instants before 1970 in the wrong second: -1 /
// 10^9 is 0, and the correction makes it -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// whole * unit + rest (rest in [0, unit)) when it lies in the range. Below zero the count goes from the
// end of the unit, so a product just past the first instant (whole days or seconds of 1677-09-21)
// is never formed.
std::optional<std::int64_t> checked_instant(std::int64_t whole, std::int64_t unit, std::int64_t rest) noexcept {
    // Moves one unit from the product to the rest without changing the sum. Day -106752 times
    // kNsPerDay does not fit int64, while day -106751 does, and the negative rest covers what
    // remains.
    if (whole < 0) {
        ++whole;
        rest -= unit;
    }
    std::int64_t base = 0, ns = 0;
    // A sum equal to kNaT fits int64 but would read as a missing value, so it is refused like an
    // overflow.
    if (__builtin_mul_overflow(whole, unit, &base) || __builtin_add_overflow(base, rest, &ns) || ns == kNaT)
        return std::nullopt;
    return ns;
}

// locate_zone walks the database each time; tables convert millions of cells through one zone.
const date::time_zone* find_zone(const std::string& name) {
    static std::shared_mutex mutex;
    static std::unordered_map<std::string, const date::time_zone*> cache;
    {
        // The shared lock ends with this block, before the slow look-up: a shared_mutex cannot
        // turn a shared lock into an exclusive one, and readers need not wait for the database.
        std::shared_lock lock(mutex);
        if (auto it = cache.find(name); it != cache.end()) return it->second;
    }
    const date::time_zone* zone = nullptr;
    try {
        zone = date::locate_zone(name);
    } catch (const std::exception&) {
        // An unknown name is not cached, so each further use of it searches the database again.
        throw ValueError(fmt::format("Unknown time zone: '{}'", name));
    }
    std::unique_lock lock(mutex);
    // Another thread may have added the same name since the shared lock was released; emplace then
    // leaves that entry in place.
    cache.emplace(name, zone);
    return zone;
}

constexpr std::array<const char*, 12> kMonthAbbr = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kMonthFull = {"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kDayAbbr = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> kDayFull = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                 "Friday", "Saturday", "Sunday"};

}  // namespace

WallTime split_wall(std::int64_t ns, std::int64_t offset_ns) noexcept {
    // Days times kNsPerDay leaves int64 below the first whole day of the range, so the split goes by
    // division and remainder only, and the offset joins the time of day.
    WallTime w{ns / kNsPerDay, ns % kNsPerDay};
    // The remainder takes the sign of ns: -1 splits into day 0 and -1, which becomes day -1 and
    // 86399999999999.
    if (w.within < 0) {
        w.within += kNsPerDay;
        --w.days;
    }
    // With within in [0, kNsPerDay) and an offset of under a day, the sum is at most one day out
    // on either side, so a single correction is enough.
    w.within += offset_ns;
    if (w.within < 0) {
        w.within += kNsPerDay;
        --w.days;
    } else if (w.within >= kNsPerDay) {
        w.within -= kNsPerDay;
        ++w.days;
    }
    return w;
}

// Needs within in [0, kNsPerDay), as split_wall leaves it; a negative value would give negative
// clock fields. 3661000000005 gives 01:01:01 and 5 nanos.
Civil civil_of(const WallTime& w) noexcept {
    Civil c;
    const halvane::detail::CivilDate date = halvane::detail::civil_from_days(w.days);
    c.year = static_cast<int>(date.year);
    c.month = date.month;
    c.day = date.day;
    const std::int64_t secs = w.within / kNsPerSecond;
    c.nanos = w.within % kNsPerSecond;
    c.hour = static_cast<int>(secs / 3600);
    c.minute = static_cast<int>(secs / 60 % 60);
    c.second = static_cast<int>(secs % 60);
    return c;
}

Civil civil_from_ns(std::int64_t ns, std::int64_t offset_ns) noexcept { return civil_of(split_wall(ns, offset_ns)); }

std::optional<std::int64_t> ns_from_civil(const Civil& c, std::int64_t offset_ns) noexcept {
    std::int64_t days = halvane::detail::days_from_civil(c.year, c.month, c.day);
    // A time of day less an offset of under a day lies within a day either side; fold it into
    // [0, kNsPerDay) without a division (this runs once per date-time text).
    std::int64_t within =
        (static_cast<std::int64_t>(c.hour) * 3600 + c.minute * 60 + c.second) * kNsPerSecond + c.nanos - offset_ns;
    // 1970-01-01 00:30 at an offset of +1 hour gives minus 30 minutes, which becomes 23:30 on day
    // -1.
    if (within < 0) {
        within += kNsPerDay;
        --days;
    } else if (within >= kNsPerDay) {
        within -= kNsPerDay;
        ++days;
    }
    return checked_instant(days, kNsPerDay, within);
}

std::string out_of_bounds_message(const Civil& c) {
    return fmt::format("Out of bounds nanosecond timestamp: {:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", c.year, c.month, c.day,
                       c.hour, c.minute, c.second);
}

bool valid_date(int y, unsigned m, unsigned d) noexcept { return halvane::detail::valid_civil(y, m, d); }

// Looks the zone up for the exception alone; a known zone is in the cache afterwards.
void check_zone(const std::string& zone) { (void)find_zone(zone); }

std::int64_t zone_offset_ns(const std::string& zone, std::int64_t utc_ns) {
    const auto* z = find_zone(zone);
    // Zone rules are looked up by whole seconds. Flooring keeps an instant just short of a
    // transition on the earlier side, before 1970 as well.
    const date::sys_seconds t{std::chrono::seconds{floor_div(utc_ns, kNsPerSecond)}};
    const auto info = z->get_info(t);
    return static_cast<std::int64_t>(info.offset.count()) * kNsPerSecond;
}

std::int64_t utc_from_local(const std::string& zone, std::int64_t local_ns, LocalKind* kind) {
    if (kind) *kind = LocalKind::Unique;
    // Returns before the zone is looked up, so a missing time raises no error for an unknown zone.
    if (local_ns == kNaT) return kNaT;
    const auto* z = find_zone(zone);
    const std::int64_t secs = floor_div(local_ns, kNsPerSecond);
    std::int64_t frac = local_ns % kNsPerSecond;  // secs * 10^9 itself leaves int64 near the first instant
    if (frac < 0) frac += kNsPerSecond;
    const date::local_seconds lt{std::chrono::seconds{secs}};
    const auto info = z->get_info(lt);
    std::int64_t utc_secs = 0;
    std::int64_t frac_kept = frac;
    if (info.result == date::local_info::nonexistent) {
        if (kind) *kind = LocalKind::Nonexistent;
        // The second period begins where the gap ends. In a gap from 02:00 to 03:00, both 02:10
        // and 02:50:00.5 give the instant of 03:00, which is why the fraction is dropped.
        utc_secs = info.second.begin.time_since_epoch().count();
        frac_kept = 0;
    } else {
        if (info.result == date::local_info::ambiguous && kind) *kind = LocalKind::Ambiguous;
        // For an ambiguous time, first is the period before the change. If 01:30 occurs at -4
        // hours and again at -5, this takes -4 and gives 05:30 UTC.
        utc_secs = secs - info.first.offset.count();
    }
    const auto ns = checked_instant(utc_secs, kNsPerSecond, frac_kept);
    // A wall time that fits int64 can still have its UTC instant outside the range, so the check
    // comes after the offset is taken off.
    if (!ns) throw ValueError(out_of_bounds_message(civil_from_ns(local_ns)));
    return *ns;
}

std::int64_t wall_ns(std::int64_t ns, const std::string& zone) {
    if (ns == kNaT || zone.empty()) return ns;
    const std::int64_t offset = zone_offset_ns(zone, ns);
    std::int64_t wall = 0;
    // The message is built from ns and offset apart, since their sum is what did not fit;
    // split_wall adds them without overflow.
    if (__builtin_add_overflow(ns, offset, &wall) || wall == kNaT)
        throw ValueError(out_of_bounds_message(civil_from_ns(ns, offset)));
    return wall;
}

// Keeps days and time of day apart, so that a shift past the int64 range needs no error as in
// wall_ns. kNaT gets no special case: callers test for it first.
WallTime wall_time(std::int64_t ns, const std::string& zone) {
    return split_wall(ns, zone.empty() ? 0 : zone_offset_ns(zone, ns));
}

namespace {

std::string seconds_text(const Civil& c, char separator) {
    return fmt::format("{:04d}-{:02d}-{:02d}{}{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, separator, c.hour, c.minute,
                       c.second);
}

// "+HH:MM" ("+HHMM" without the colon) of a UTC offset.
std::string offset_text(std::int64_t offset_ns, bool colon) {
    // Seconds of the offset are dropped. The sign is printed apart from the magnitude because both
    // quotient and remainder would carry it: -210 minutes gives 3 and 30, hence "-03:30".
    const std::int64_t mins = offset_ns / (60 * kNsPerSecond);
    const std::int64_t a = mins < 0 ? -mins : mins;
    return fmt::format("{}{:02d}{}{:02d}", mins < 0 ? '-' : '+', a / 60, colon ? ":" : "", a % 60);
}

}  // namespace

std::string format_seconds(std::int64_t wall) { return seconds_text(civil_from_ns(wall), ' '); }

std::string format_date(std::int64_t wall) {
    const Civil c = civil_from_ns(wall);
    return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
}

std::string format_timestamp(const Timestamp& t, char separator) {
    if (t.is_nat()) return "NaT";
    std::int64_t offset = 0;
    if (!t.zone.empty()) offset = zone_offset_ns(t.zone, t.ns);
    const Civil c = civil_from_ns(t.ns, offset);
    std::string out = seconds_text(c, separator);
    if (c.nanos != 0) {
        // 1500000 nanos print as ".001500", while 1500001 need all nine digits, ".001500001".
        if (c.nanos % 1000 == 0)
            out += fmt::format(".{:06d}", c.nanos / 1000);
        else
            out += fmt::format(".{:09d}", c.nanos);
    }
    if (!t.zone.empty()) out += offset_text(offset, true);
    return out;
}

std::string format_iso_ms(const Timestamp& t) {
    if (t.is_nat()) return "NaT";
    // No offset is applied: an aware timestamp holds its UTC instant, which is what the "Z"
    // states. Digits below the millisecond are cut, not rounded, so no carry can reach the
    // seconds.
    const Civil c = civil_from_ns(t.ns);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}{}", c.year, c.month, c.day, c.hour, c.minute,
                       c.second, c.nanos / 1'000'000, t.zone.empty() ? "" : "Z");
}

std::string strftime_ns(std::int64_t ns, std::string_view f, const std::string& zone) {
    const date::time_zone* z = zone.empty() ? nullptr : find_zone(zone);
    date::sys_info info;
    // One look-up serves the offset, the clock fields and the abbreviation, so they all describe
    // the same period of the zone.
    if (z) info = z->get_info(date::sys_seconds{std::chrono::seconds{floor_div(ns, kNsPerSecond)}});
    const std::int64_t offset_ns = z ? static_cast<std::int64_t>(info.offset.count()) * kNsPerSecond : 0;
    const WallTime w = split_wall(ns, offset_ns);
    const Civil c = civil_of(w);
    std::string out;
    out.reserve(f.size() + 16);
    for (std::size_t i = 0; i < f.size(); ++i) {
        // A '%' at the very end has no specifier after it and is copied as it stands.
        if (f[i] != '%' || i + 1 == f.size()) {
            out.push_back(f[i]);
            continue;
        }
        const char k = f[++i];
        switch (k) {
            case 'Y': fmt::format_to(std::back_inserter(out), "{:04d}", c.year); break;
            case 'y': fmt::format_to(std::back_inserter(out), "{:02d}", ((c.year % 100) + 100) % 100); break;
            case 'm': fmt::format_to(std::back_inserter(out), "{:02d}", c.month); break;
            case 'd': fmt::format_to(std::back_inserter(out), "{:02d}", c.day); break;
            case 'H': fmt::format_to(std::back_inserter(out), "{:02d}", c.hour); break;
            // Hours 0 and 12 both give 12, and 13 gives 1.
            case 'I': fmt::format_to(std::back_inserter(out), "{:02d}", (c.hour + 11) % 12 + 1); break;
            case 'p': out += c.hour < 12 ? "AM" : "PM"; break;
            case 'M': fmt::format_to(std::back_inserter(out), "{:02d}", c.minute); break;
            case 'S': fmt::format_to(std::back_inserter(out), "{:02d}", c.second); break;
            case 'f': fmt::format_to(std::back_inserter(out), "{:06d}", c.nanos / 1000); break;
            case 'b': out += kMonthAbbr[c.month - 1]; break;
            case 'B': out += kMonthFull[c.month - 1]; break;
            case 'a':
            case 'A': {
                // Taken from the shifted day count, so the weekday belongs to the date in the
                // zone, not to the UTC date.
                const unsigned wd = halvane::detail::iso_weekday_index(w.days);
                out += k == 'a' ? kDayAbbr[wd] : kDayFull[wd];
                break;
            }
            case 'j':
                // The first of January counts as 1, so the first of February gives "032".
                fmt::format_to(std::back_inserter(out), "{:03d}", w.days - halvane::detail::days_from_civil(c.year, 1, 1) + 1);
                break;
            case 'z':
                if (z) out += offset_text(offset_ns, false);
                break;
            case 'Z':
                if (z) out += info.abbrev;
                break;
            case '%': out.push_back('%'); break;
            default:
                // An unknown specifier is kept with its '%', so "%Q" stays "%Q".
                out.push_back('%');
                out.push_back(k);
        }
    }
    return out;
}

}  // namespace halvane::frame::detail
