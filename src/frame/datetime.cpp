/*
 * Turns text, numbers and mixed cells into int64 nanosecond instants, does overflow-checked
 * arithmetic on them, and moves columns, series and indexes between naive and zoned time. Text
 * enters through read_datetime, which picks a date reader by the first character; that reader
 * fills a Parsed and hands the rest of the text to time_and_zone. Column conversion gathers
 * instants and the zone seen in an Instants, from which to_datetime settles one zone for the whole
 * result. An aware value is a UTC instant beside a zone name, while a naive one is wall time with
 * an empty zone. kNaT stands for a missing value, so arithmetic that would land on it is refused.
 */
#include "halvane/frame/datetime.hpp"

#include "frame/detail_time.hpp"
#include "halvane/errors.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>

namespace halvane::frame {

using detail::kNsPerDay;
using detail::kNsPerSecond;

namespace {

// A cursor over one date-time text.
struct Cursor {
    // Only a view: the text must outlive the cursor, so parse_time_of_day keeps its prefixed
    // string in a named local.
    std::string_view s;
    std::size_t i = 0;

    bool done() const { return i >= s.size(); }
    // Gives '\0' at the end, so callers can compare the next character without testing done()
    // first.
    char peek() const { return done() ? '\0' : s[i]; }
    // Moves only on a match, so a failed eat leaves the cursor in place for the next alternative.
    bool eat(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }
    // Between min and max digits; the count read in `n`. The value keeps the first 18 digits, so a
    // long run of digits cannot overflow it.
    bool digits(int min, int max, long long& value, int* n = nullptr) {
        // On failure the cursor stays after the digits read and `value` is already overwritten;
        // callers give up then, they do not retry. With min = 0 the call cannot fail and yields 0
        // when there is no digit.
        int count = 0;
        value = 0;
        while (count < max && !done() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            if (count < 18) value = value * 10 + (s[i] - '0');
            ++i;
            ++count;
        }
        if (n) *n = count;
        return count >= min;
    }
    // Lower-cases what it reads, so month_number has to compare lower-case names only.
    bool word(std::string& out) {
        out.clear();
        while (!done() && std::isalpha(static_cast<unsigned char>(s[i]))) out.push_back(static_cast<char>(std::tolower(s[i++])));
        return !out.empty();
    }
    void blanks() {
        while (!done() && s[i] == ' ') ++i;
    }
};

// Returns 1 to 12, or 0 when nothing matches, which callers treat as a failed parse. A full name,
// its first three letters and "sept" are accepted: "sep", "sept" and "september" all stop at m = 8
// and give 9.
int month_number(const std::string& w) {
    static constexpr std::array<const char*, 12> kFull = {"january", "february", "march",     "april",   "may",      "june",
                                                          "july",    "august",   "september", "october", "november", "december"};
    for (std::size_t m = 0; m < 12; ++m) {
        const std::string_view full = kFull[m];
        if (w == full || (w.size() == 3 && full.substr(0, 3) == w) || (w == "sept" && m == 8)) return static_cast<int>(m) + 1;
    }
    return 0;
}

// What the readers found in the text, before the calendar check. The zero defaults matter: a text
// with only a date keeps midnight and a zero offset. `has_offset` tells an explicit zero offset
// such as "Z" from no offset at all.
struct Parsed {
    int y = 0;
    unsigned mo = 0, d = 0;
    int h = 0, mi = 0, se = 0;
    std::int64_t nanos = 0;
    bool has_offset = false;
    std::int64_t offset_ns = 0;
};

// [ T]HH:MM[:SS[.f]] then an optional zone designator; the cursor must end after it.
bool time_and_zone(Cursor& c, Parsed& p) {
    // A date with nothing after it is complete: midnight, naive.
    if (c.done()) return true;
    if (!(c.eat(' ') || c.eat('T'))) return false;
    c.blanks();
    long long v = 0;
    // The hour may have one digit, but minutes and seconds need exactly two.
    if (!c.digits(1, 2, v)) return false;
    p.h = static_cast<int>(v);
    if (!c.eat(':') || !c.digits(2, 2, v)) return false;
    p.mi = static_cast<int>(v);
    if (c.eat(':')) {
        if (!c.digits(2, 2, v)) return false;
        p.se = static_cast<int>(v);
        if (c.eat('.') || c.eat(',')) {
            int n = 0;
            if (!c.digits(1, 9, v, &n)) return false;
            std::int64_t frac = v;
            // Scales the fraction to nanoseconds by the number of digits read: ".25" gives v = 25
            // and n = 2, and seven multiplications by ten make 250000000.
            for (int k = n; k < 9; ++k) frac *= 10;
            p.nanos = frac;
            long long extra = 0;
            c.digits(0, 30, extra);  // digits beyond the nanosecond are dropped
        }
    }
    // No lower bounds are needed, since digits() cannot yield a negative number. A seconds value
    // of 60 is refused, so leap seconds do not parse.
    if (p.h > 23 || p.mi > 59 || p.se > 59) return false;
    c.blanks();
    if (c.done()) return true;
    if (c.eat('Z')) {
        p.has_offset = true;
        // Nothing may follow the Z; read_datetime has already trimmed trailing white space from
        // the text.
        return c.done();
    }
    const char sign = c.peek();
    if (sign != '+' && sign != '-') return false;
    ++c.i;
    long long oh = 0, om = 0;
    if (!c.digits(2, 2, oh)) return false;
    if (c.eat(':')) {
        if (!c.digits(2, 2, om)) return false;
    } else {
        // Without a colon the offset minutes are optional, so "+05" and "+0530" are both read;
        // after a colon they are required.
        c.digits(0, 2, om);
    }
    if (oh > 23 || om > 59) return false;
    p.has_offset = true;
    // The sign covers hours and minutes together: "-03:30" becomes -(10800 + 1800) = -12600
    // seconds, in nanoseconds.
    p.offset_ns = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60) * kNsPerSecond;
    return c.done();
}

// Chooses the layout by the length of the first digit run and the character after it. Fields are
// only split here; whether the month and day exist is left to valid_date in read_datetime.
bool numeric_date(std::string_view text, Parsed& p) {
    Cursor c{text};
    long long a = 0, b = 0, y = 0;
    int n = 0;
    if (!c.digits(1, 8, a, &n)) return false;
    // Looking at the next character keeps a longer run of digits from being taken as a date.
    // 20240315 splits into 20240315 / 10000 = 2024, 202403 % 100 = 3 and 20240315 % 100 = 15.
    if (n == 8 && (c.done() || c.peek() == ' ' || c.peek() == 'T')) {  // YYYYMMDD
        p.y = static_cast<int>(a / 10000);
        p.mo = static_cast<unsigned>(a / 100 % 100);
        p.d = static_cast<unsigned>(a % 100);
        return time_and_zone(c, p);
    }
    if (n == 4) {  // YYYY-MM-DD or YYYY/MM/DD
        const char sep = c.peek();
        if (sep != '-' && sep != '/') return false;
        ++c.i;
        // The year is saved first because `a` is reused for the month.
        y = a;
        // The second separator must equal the first, so "2024-03/15" is refused.
        if (!c.digits(1, 2, a) || !c.eat(sep) || !c.digits(1, 2, b)) return false;
        p.y = static_cast<int>(y);
        p.mo = static_cast<unsigned>(a);
        p.d = static_cast<unsigned>(b);
        return time_and_zone(c, p);
    }
    // Slashes after a short first number mean month first: "03/04/2024" is 4 March.
    if (n <= 2 && c.eat('/')) {  // MM/DD/YYYY
        if (!c.digits(1, 2, b) || !c.eat('/') || !c.digits(4, 4, y)) return false;
        p.mo = static_cast<unsigned>(a);
        p.d = static_cast<unsigned>(b);
        p.y = static_cast<int>(y);
        return time_and_zone(c, p);
    }
    if (n <= 2 && (c.peek() == ' ' || c.peek() == '-')) {  // DD Mon YYYY, DD-Mon-YYYY
        const char sep = c.peek();
        ++c.i;
        std::string w;
        // The separator must be the same on both sides of the month: "15-Mar-2024" is read,
        // "15-Mar 2024" is not.
        if (!c.word(w) || !c.eat(sep) || !c.digits(4, 4, y)) return false;
        const int m = month_number(w);
        if (!m) return false;
        p.d = static_cast<unsigned>(a);
        p.mo = static_cast<unsigned>(m);
        p.y = static_cast<int>(y);
        return time_and_zone(c, p);
    }
    return false;
}

bool named_date(std::string_view text, Parsed& p) {  // Mon DD, YYYY / Month DD YYYY
    Cursor c{text};
    std::string w;
    if (!c.word(w)) return false;
    const int m = month_number(w);
    if (!m || !c.eat(' ')) return false;
    c.blanks();
    long long d = 0, y = 0;
    if (!c.digits(1, 2, d)) return false;
    // The result is ignored because the comma is optional: "Mar 5, 2024" and "March 5 2024" take
    // the same path.
    c.eat(',');
    c.blanks();
    if (!c.digits(4, 4, y)) return false;
    p.mo = static_cast<unsigned>(m);
    p.d = static_cast<unsigned>(d);
    p.y = static_cast<int>(y);
    return time_and_zone(c, p);
}

// Unit names are case-sensitive: "m" is minutes and days are spelled with a capital "D".
std::int64_t unit_ns(std::string_view unit) {
    if (unit == "ns") return 1;
    if (unit == "us") return 1'000;
    if (unit == "ms") return 1'000'000;
    if (unit == "s") return kNsPerSecond;
    if (unit == "m") return 60 * kNsPerSecond;
    if (unit == "h") return 3600 * kNsPerSecond;
    if (unit == "D") return kNsPerDay;
    throw ValueError(fmt::format("Unit {} is not supported: use ns, us, ms, s, m, h or D", util::repr_str(unit)));
}

// Nanoseconds of `v` units when they lie in the timestamp range. Doubles below 2^63 in magnitude
// round to an int64 exactly; -2^63 itself is NaT's marker.
std::optional<std::int64_t> from_number(double v, std::int64_t unit) {
    const double ns = std::round(v * static_cast<double>(unit));
    // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
    // The check must come before the cast, since converting a double outside the int64 range is
    // undefined.
    if (!(ns > -0x1p63 && ns < 0x1p63)) return std::nullopt;
    return static_cast<std::int64_t>(ns);
}

// Multiplies in integers rather than through from_number, because a double cannot hold every int64
// above 2^53. Overflow, or a product equal to the NaT marker, gives nullopt.
std::optional<std::int64_t> from_integer(std::int64_t v, std::int64_t unit) {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(v, unit, &ns) || ns == kNaT) return std::nullopt;
    return ns;
}

[[noreturn]] void number_out_of_range(std::string_view shown) {
    throw ValueError(fmt::format("cannot convert input {} with the unit to a timestamp", shown));
}

const Column& require_datetime(const Column& c) {
    if (c.dtype() != Dtype::Datetime)
        throw TypeError(fmt::format("date-time operation on a column of dtype {}", c.dtype_name()));
    return c;
}

// Keeps the index and name and swaps the values, which lets the Series overloads below reuse the
// Column versions.
Series with_values(const Series& s, Column c) { return Series(s.index(), std::move(c), s.name()); }

// Nanoseconds since midnight of "HH:MM[:SS[.f]]".
std::int64_t parse_time_of_day(std::string_view text) {
    Parsed p;
    // time_and_zone expects a separator before the hour, and takes an empty rest as midnight. The
    // added "T" supplies the separator and makes an empty text fail instead.
    std::string probe = "T";
    probe += std::string(text);
    Cursor t{probe};
    if (!time_and_zone(t, p) || p.has_offset) throw ValueError(fmt::format("Cannot convert arg {} to a time", util::repr_str(text)));
    // "09:30:00.5" gives (32400 + 1800 + 0) seconds plus 500000000 ns, that is 34200500000000.
    return (static_cast<std::int64_t>(p.h) * 3600 + p.mi * 60 + p.se) * kNsPerSecond + p.nanos;
}

// One byte per index row, 1 for rows inside the window. Both bounds are parsed before the loop, so
// a bad bound throws even for an empty index.
std::vector<std::uint8_t> time_mask(const Index& index, std::string_view start, std::string_view end) {
    if (!index.is_datetime()) throw TypeError("Index must be DatetimeIndex");
    const std::int64_t a = parse_time_of_day(start), b = parse_time_of_day(end);
    const Column& c = index.level(0);
    const auto d = c.datetime_data();
    const std::string& zone = c.zone();
    std::vector<std::uint8_t> mask(d.size(), 0);
    for (std::size_t i = 0; i < d.size(); ++i) {
        // A NaT row keeps its 0 and so falls outside every window.
        if (d[i] == kNaT) continue;
        // The time of day is taken on the wall clock of the index's zone, not in UTC.
        const std::int64_t tod = detail::wall_time(d[i], zone).within;
        // Both ends are included. A start later than the end wraps past midnight: "22:00" to
        // "02:00" keeps 23:00 and 01:00 but not 12:00.
        mask[i] = a <= b ? (tod >= a && tod <= b) : (tod >= a || tod <= b);
    }
    return mask;
}

}  // namespace

// Floors, where C++ division truncates toward zero: -1 ns divides to 0 with a remainder, so the
// result is -1 day. format_timedelta needs this to get a rest that is never negative.
std::int64_t Timedelta::days() const noexcept {
    std::int64_t q = ns / kNsPerDay;
    if (ns % kNsPerDay != 0 && ns < 0) --q;
    return q;
}

// A negative span prints as floored days plus a positive time: -1 ns has days = -1 and a rest of
// 86399999999999 ns, giving "-1 days +23:59:59.999999999".
std::string detail::format_timedelta(Timedelta d) {
    const std::int64_t days = d.days();
    // The rest of the day, in [0, one day); unsigned, since days * kNsPerDay may leave the int64 range.
    const auto rest = static_cast<std::int64_t>(static_cast<std::uint64_t>(d.ns) -
                                                static_cast<std::uint64_t>(days) * static_cast<std::uint64_t>(kNsPerDay));
    const std::int64_t seconds = rest / 1'000'000'000;
    const std::int64_t nanos = rest % 1'000'000'000;
    std::string out = fmt::format("{} days {}{:02}:{:02}:{:02}", days, d.ns < 0 ? "+" : "", seconds / 3600,
                                  seconds / 60 % 60, seconds % 60);
    // Nine decimals only when there is something below a microsecond, otherwise six, and none for
    // whole seconds: 1.5 s prints "0 days 00:00:01.500000".
    if (nanos % 1000 != 0)
        out += fmt::format(".{:09}", nanos);
    else if (nanos != 0)
        out += fmt::format(".{:06}", nanos / 1000);
    return out;
}

std::ostream& operator<<(std::ostream& os, Timedelta d) { return os << detail::format_timedelta(d); }

// The checked multiplication behind days(), hours(), minutes() and seconds(). The range is about
// 292 years either way: days(106751) fits, days(106752) throws.
Timedelta detail::span_of(std::int64_t n, std::int64_t unit_ns) {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(n, unit_ns, &ns))
        throw ValueError(fmt::format("Timedelta of {} * {} ns is out of the nanosecond range", n, unit_ns));
    return Timedelta{ns};
}

Timedelta days(std::int64_t n) { return detail::span_of(n, 86'400'000'000'000); }
Timedelta hours(std::int64_t n) { return detail::span_of(n, 3'600'000'000'000); }
Timedelta minutes(std::int64_t n) { return detail::span_of(n, 60'000'000'000); }
Timedelta seconds(std::int64_t n) { return detail::span_of(n, 1'000'000'000); }

Timedelta operator-(const Timestamp& a, const Timestamp& b) {
    // Must come first, or the NaT marker would be subtracted as if it were an ordinary instant.
    if (a.is_nat() || b.is_nat()) throw ValueError("cannot subtract NaT");
    // Only naive against aware is refused. Two different zones may be subtracted, since both sides
    // count from the same UTC origin.
    if (a.zone.empty() != b.zone.empty()) throw TypeError("Cannot subtract tz-naive and tz-aware datetime-like objects.");
    std::int64_t ns = 0;
    if (__builtin_sub_overflow(a.ns, b.ns, &ns))
        throw ValueError(fmt::format("Difference of {} and {} is out of the nanosecond range", detail::format_timestamp(a),
                                     detail::format_timestamp(b)));
    return Timedelta{ns};
}

namespace {
// NaT stays NaT. The shift applies to the stored instant, so for an aware timestamp days(1) is
// always 24 hours, even when the zone's clock changes in between.
Timestamp shifted(const Timestamp& t, Timedelta d, bool add) {
    if (t.is_nat()) return t;
    std::int64_t ns = 0;
    if ((add ? __builtin_add_overflow(t.ns, d.ns, &ns) : __builtin_sub_overflow(t.ns, d.ns, &ns)) || ns == kNaT)
        throw ValueError(fmt::format("Out of bounds nanosecond timestamp: {} {} {} nanoseconds", detail::format_timestamp(t),
                                     add ? '+' : '-', d.ns));
    return Timestamp{ns, t.zone};
}
}  // namespace

Timestamp operator+(const Timestamp& t, Timedelta d) { return shifted(t, d, true); }
Timestamp operator-(const Timestamp& t, Timedelta d) { return shifted(t, d, false); }

DateParts date_parts(const Timestamp& t) {
    if (t.is_nat()) throw ValueError("NaT has no calendar fields");
    // The fields are those of the wall clock in the timestamp's own zone, so the same instant can
    // give different days in different zones.
    const auto c = detail::civil_of(detail::wall_time(t.ns, t.zone));
    return DateParts{c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanos};
}

Timestamp make_timestamp(const DateParts& p, const std::string& zone) {
    if (!detail::valid_date(p.year, p.month, p.day) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
        p.second < 0 || p.second > 59 || p.nanosecond < 0 || p.nanosecond >= kNsPerSecond)
        throw ValueError(fmt::format("day is out of range for month: {:04d}-{:02d}-{:02d}", p.year, p.month, p.day));
    const detail::Civil civil{p.year, p.month, p.day, p.hour, p.minute, p.second, p.nanosecond};
    // The fields are first counted as wall time without a zone; the range check applies to that
    // count, before any zone shift.
    const auto wall = detail::ns_from_civil(civil);
    if (!wall) throw ValueError(detail::out_of_bounds_message(civil));
    if (zone.empty()) return Timestamp{*wall, {}};
    return Timestamp{detail::utc_from_local(zone, *wall), zone};
}

Timestamp make_timestamp(int year, unsigned month, unsigned day, int hour, int minute, int second, const std::string& zone) {
    return make_timestamp(DateParts{year, month, day, hour, minute, second, 0}, zone);
}

Timestamp now(const std::string& zone) {
    const double secs = util::wall_now();
    // Whole microseconds, as the system clock gives them.
    const double us = std::round(secs * 1e6);
    // The bounds are tested before the cast, which also turns away NaN; from_integer then catches
    // overflow from the factor 1000.
    const auto ns = us > -0x1p63 && us < 0x1p63 ? from_integer(static_cast<std::int64_t>(us), 1000) : std::nullopt;
    if (!ns) throw ValueError(fmt::format("Out of bounds nanosecond timestamp: the clock reads {} s", util::format_float(secs)));
    if (!zone.empty()) detail::check_zone(zone);
    // The clock reading is not shifted: with an empty zone the result is that same count marked
    // naive, not the machine's local time.
    return Timestamp{*ns, zone};
}

namespace {

enum class TextRead { Ok, Unreadable, OutOfRange };

// One date-time text: its instant in `ns` (kNaT for the NaT spellings) and whether it carried an
// offset (then it is aware, in UTC); `wall` gets the calendar time as written, for the out-of-range
// message.
TextRead read_datetime(std::string_view text, std::int64_t& ns, bool& aware, detail::Civil& wall) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    aware = false;
    if (text.empty() || text == "NaT" || text == "nat" || text == "NAT") {
        ns = kNaT;
        return TextRead::Ok;
    }
    Parsed p;
    const bool ok = std::isdigit(static_cast<unsigned char>(text.front())) ? numeric_date(text, p) : named_date(text, p);
    // `ns` is left untouched on both failure returns. read_instants relies on this: it passes a
    // slot already holding kNaT, which then stays missing under Coerce.
    if (!ok || !detail::valid_date(p.y, p.mo, p.d)) return TextRead::Unreadable;
    wall = detail::Civil{p.y, p.mo, p.d, p.h, p.mi, p.se, p.nanos};
    // The instant decides: an offset may carry a wall time just past either end back into the range.
    const auto instant = detail::ns_from_civil(wall, p.offset_ns);
    if (!instant) return TextRead::OutOfRange;
    ns = *instant;
    aware = p.has_offset;
    return TextRead::Ok;
}

}  // namespace

// Unreadable and out-of-range texts both give nullopt, while a NaT spelling gives a Timestamp
// holding kNaT. An offset is folded into the instant and not kept, so such a text comes back in
// "UTC".
std::optional<Timestamp> parse_datetime(std::string_view text) {
    std::int64_t ns = kNaT;
    bool aware = false;
    detail::Civil wall;
    if (read_datetime(text, ns, aware, wall) != TextRead::Ok) return std::nullopt;
    return Timestamp{ns, aware ? "UTC" : ""};
}

namespace {

// The instants of cells that are not date-times yet, and the zone they carry.
struct Instants {
    Buffer<std::int64_t> ns;
    std::optional<std::string> zone;  // the first zone seen (naive counts as "")
    bool mixed = false;               // another zone seen after it
};

Instants read_instants(const Column& values, const ToDatetimeOptions& options) {
    // Resolved before any cell is read, so an unsupported unit throws whatever the cells hold and
    // even under Coerce.
    const std::int64_t unit = unit_ns(options.unit);
    const bool raise = options.errors == Errors::Raise;
    const std::size_t n = values.size();
    Instants r;
    // Every cell starts as NaT, so the branches below just skip a missing or refused cell.
    r.ns.assign(n, kNaT);
    auto& out = r.ns;
    // Comparing with the first zone is enough: if any two noted zones differ, at least one of them
    // differs from the first.
    const auto note_zone = [&](const std::string& z) {
        if (!r.zone)
            r.zone = z;
        else if (*r.zone != z)
            r.mixed = true;
    };
    // A text cell: its instant, or under Raise the error naming the text (unreadable) or the calendar
    // time it spells (out of range); under Coerce NaT.
    static const std::string kNaive, kUtc = "UTC";
    const auto read_text = [&](std::size_t i, std::string_view text) {
        bool aware = false;
        detail::Civil wall;
        switch (read_datetime(text, out[i], aware, wall)) {
            case TextRead::Ok:
                // A NaT text notes no zone, so it cannot clash with aware cells around it.
                if (out[i] != kNaT) note_zone(aware ? kUtc : kNaive);
                return;
            case TextRead::Unreadable:
                if (raise)
                    throw ValueError(
                        fmt::format("Unknown datetime string format, unable to parse: {}, at position {}", text, i));
                return;
            case TextRead::OutOfRange:
                if (raise) throw ValueError(fmt::format("{}, at position {}", detail::out_of_bounds_message(wall), i));
                return;
        }
    };
    switch (values.dtype()) {
        case Dtype::Float64: {
            const auto d = values.float64_data();
            for (std::size_t i = 0; i < n; ++i) {
                if (std::isnan(d[i])) continue;
                if (const auto ns = from_number(d[i], unit))
                    out[i] = *ns;
                else if (raise)
                    number_out_of_range(util::format_float(d[i]));
            }
            break;
        }
        case Dtype::Int64:
        case Dtype::NullableInt64: {
            const auto d = values.int64_data();
            for (std::size_t i = 0; i < n; ++i) {
                if (values.is_missing(i)) continue;
                if (const auto ns = from_integer(d[i], unit))
                    out[i] = *ns;
                else if (raise)
                    number_out_of_range(std::to_string(d[i]));
            }
            break;
        }
        case Dtype::Text: {
            const auto t = values.text_data();
            const auto st = values.text_state();
            for (std::size_t i = 0; i < n; ++i)
                if (st.empty() || st[i] == TextCell::Present) read_text(i, t[i]);
            break;
        }
        // Other dtypes are read cell by cell, as each cell may hold a different kind of value.
        default: {
            for (std::size_t i = 0; i < n; ++i) {
                const Value v = values.at(i);
                if (v.is_missing()) continue;
                if (v.is_timestamp()) {
                    out[i] = v.as_timestamp().ns;
                    note_zone(v.as_timestamp().zone);
                } else if (v.is_text()) {
                    read_text(i, v.as_text());
                } else if (v.is_number()) {
                    const auto ns = v.is_int() ? from_integer(v.as_int(), unit) : from_number(v.as_float(), unit);
                    if (ns) {
                        out[i] = *ns;
                        // Here a number counts as naive, so a column holding both numbers and
                        // aware timestamps is reported as mixed unless utc is set.
                        note_zone({});
                    } else if (raise) {
                        number_out_of_range(v.str());
                    }
                } else if (raise) {
                    throw TypeError(fmt::format("{} is not convertible to datetime, at position {}", v.kind_name(), i));
                }
            }
        }
    }
    return r;
}

}  // namespace

Column to_datetime(const Column& values, const ToDatetimeOptions& options) {
    if (values.dtype() == Dtype::Datetime) {
        // An existing date-time column keeps its zone unless utc is set. With utc the instants are
        // copied as they are, so naive times are taken to be UTC already.
        if (!options.utc) return values;
        const auto d = values.datetime_data();
        return Column::datetime(Buffer<std::int64_t>(d.begin(), d.end()), "UTC");
    }
    Instants r = read_instants(values, options);
    // With utc the instants are zone-free underneath: mixed zones are allowed and the whole is UTC.
    if (options.utc) return Column::datetime(std::move(r.ns), "UTC");
    if (r.mixed) throw ValueError("Mixed timezones detected: convert with utc = true for a common zone");
    // When no cell noted a zone, as with purely numeric or entirely missing input, the result is
    // naive.
    return Column::datetime(std::move(r.ns), r.zone.value_or(""));
}

Series to_datetime(const Series& values, const ToDatetimeOptions& options) {
    return with_values(values, to_datetime(values.values(), options));
}

Column tz_localize(const Column& values, const std::optional<std::string>& zone, LocalTime policy) {
    require_datetime(values);
    const auto d = values.datetime_data();
    // No zone means dropping the present one while keeping the clock reading: each instant is
    // replaced by its wall time.
    if (!zone) {
        Buffer<std::int64_t> out(d.size());
        for (std::size_t i = 0; i < d.size(); ++i) out[i] = detail::wall_ns(d[i], values.zone());
        return Column::datetime(std::move(out));
    }
    if (!values.zone().empty()) throw TypeError("Already tz-aware, use tz_convert to convert.");
    // Done ahead of the loop, so the zone name is checked for an empty column too.
    detail::check_zone(*zone);
    Buffer<std::int64_t> out(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        detail::LocalKind kind{};
        out[i] = detail::utc_from_local(*zone, d[i], &kind);
        // Only wall times that a clock change skips or repeats go on to the policy below.
        if (kind == detail::LocalKind::Unique) continue;
        if (policy == LocalTime::Raise) {
            const std::string shown = detail::format_seconds(d[i]);
            if (kind == detail::LocalKind::Nonexistent) throw ValueError(fmt::format("{} is a nonexistent time in {}", shown, *zone));
            throw ValueError(fmt::format("Cannot infer dst time from {} in {}, try using the 'ambiguous' argument", shown, *zone));
        }
        // Under a policy other than Raise or NaT, the instant chosen by utc_from_local stands.
        if (policy == LocalTime::NaT) out[i] = kNaT;
    }
    return Column::datetime(std::move(out), *zone);
}

Series tz_localize(const Series& values, const std::optional<std::string>& zone, LocalTime policy) {
    return with_values(values, tz_localize(values.values(), zone, policy));
}

Column tz_convert(const Column& values, const std::optional<std::string>& zone) {
    require_datetime(values);
    if (values.zone().empty()) throw TypeError("Cannot convert tz-naive timestamps, use tz_localize to localize");
    const auto d = values.datetime_data();
    if (zone) detail::check_zone(*zone);
    // Instants are copied unchanged and only the zone label differs. With no zone the result is
    // naive UTC time: 14:00 at +02:00 becomes 12:00 here, whereas tz_localize without a zone keeps
    // 14:00.
    return Column::datetime(Buffer<std::int64_t>(d.begin(), d.end()), zone.value_or(""));
}

Series tz_convert(const Series& values, const std::optional<std::string>& zone) {
    return with_values(values, tz_convert(values.values(), zone));
}

DataFrame tz_localize_index(const DataFrame& df, const std::optional<std::string>& zone, LocalTime policy) {
    if (!df.index().is_datetime()) throw TypeError("Index must be DatetimeIndex");
    DataFrame out = df;
    // A new Index is built around the localized column, so the old name has to be passed along
    // explicitly.
    out.set_row_index(Index(tz_localize(df.index().level(0), zone, policy), df.index().name()));
    return out;
}

DataFrame tz_convert_index(const DataFrame& df, const std::optional<std::string>& zone) {
    if (!df.index().is_datetime()) throw TypeError("Index must be DatetimeIndex");
    DataFrame out = df;
    out.set_row_index(Index(tz_convert(df.index().level(0), zone), df.index().name()));
    return out;
}

Column strftime(const Column& values, std::string_view format) {
    require_datetime(values);
    const auto d = values.datetime_data();
    const std::string& zone = values.zone();
    Buffer<std::string> out(d.size());
    Buffer<TextCell> state;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (d[i] == kNaT) {
            // The state buffer is filled only at the first NaT; without one it stays empty, which
            // marks all cells as present. Cells already formatted are covered by the Present fill.
            if (state.empty()) state.assign(d.size(), TextCell::Present);
            state[i] = TextCell::None;
            continue;
        }
        out[i] = detail::strftime_ns(d[i], format, zone);
    }
    return Column::text(std::move(out), std::move(state));
}

Series strftime(const Series& values, std::string_view format) { return with_values(values, strftime(values.values(), format)); }

Index strftime(const Index& index, std::string_view format) {
    if (!index.is_datetime()) throw TypeError("Index must be DatetimeIndex");
    return Index(strftime(index.level(0), format), index.name());
}

// Rows are chosen by their index time alone, and time_mask throws if the index is not made of
// date-times.
DataFrame between_time(const DataFrame& df, std::string_view start, std::string_view end) {
    return df.filter(time_mask(df.index(), start, end));
}

Series between_time(const Series& s, std::string_view start, std::string_view end) {
    return s.filter(time_mask(s.index(), start, end));
}

}  // namespace halvane::frame

fmt::format_context::iterator fmt::formatter<halvane::frame::Timedelta>::format(halvane::frame::Timedelta d,
                                                                               fmt::format_context& ctx) const {
    // Delegating to the string_view formatter applies its width and fill handling to the whole
    // text. The temporary string lives until the call returns, so the view stays valid.
    return fmt::formatter<fmt::string_view>::format(halvane::frame::detail::format_timedelta(d), ctx);
}
