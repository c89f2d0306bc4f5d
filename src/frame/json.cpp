#include "halvane/frame/json.hpp"

#include "detail/rounding.hpp"
#include "detail/utf8.hpp"
#include "frame/detail_buffer.hpp"
#include "frame/detail_column.hpp"
#include "frame/detail_json.hpp"
#include "frame/detail_nesting.hpp"
#include "frame/detail_time.hpp"
#include "halvane/errors.hpp"
#include "halvane/frame/buffer.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace halvane::frame {

namespace {

struct Ctx {
    bool iso = false;
    int precision = 10;
    bool exact_floats = false;  // the text writer spells floats through write_json_float only
};

// json_float under the rounding mode in force: the writers pin round-to-nearest once per call.
double rounded_float(double d, int precision) {
    if (!std::isfinite(d)) return d;
    char scratch[detail::kJsonFloatChars];
    double rounded = d;
    detail::write_json_float(scratch, d, precision, &rounded);
    return rounded;
}

Json timestamp_json(std::int64_t ns, const std::string& zone, const Ctx& ctx) {
    if (ns == kNaT) return nullptr;
    if (ctx.iso) return detail::format_iso_ms(Timestamp{ns, zone});
    std::int64_t ms = ns / 1'000'000;
    if (ns % 1'000'000 != 0 && ns < 0) --ms;
    return ms;
}

// The writers walk nested cells to the decoder's depth and refuse deeper ones.
Json value_json(const Value& v, const Ctx& ctx, std::size_t depth = 0) {
    switch (v.kind()) {
        case Value::Kind::Float: {
            const double d = v.as_float();
            if (!std::isfinite(d)) return nullptr;
            return rounded_float(d, ctx.precision);
        }
        case Value::Kind::Timestamp: return timestamp_json(v.as_timestamp().ns, v.as_timestamp().zone, ctx);
        case Value::Kind::List: {
            if (depth == detail::kMaxNesting) detail::too_deep_to_write();
            Json a = Json::array();
            for (const auto& e : v.as_list()) a.push_back(value_json(e, ctx, depth + 1));
            return a;
        }
        case Value::Kind::Map: {
            if (depth == detail::kMaxNesting) detail::too_deep_to_write();
            Json o = Json::object();
            for (const auto& [k, e] : v.as_map()) o[k] = value_json(e, ctx, depth + 1);
            return o;
        }
        default: return v.to_json();
    }
}

Json cell_json(const Column& c, std::size_t i, const Ctx& ctx) {
    switch (c.dtype()) {
        case Dtype::Float64: {
            const double d = c.float64_data()[i];
            if (!std::isfinite(d)) return nullptr;
            return rounded_float(d, ctx.precision);
        }
        case Dtype::Int64: return c.int64_data()[i];
        case Dtype::NullableInt64:
            if (!c.valid_data().empty() && !c.valid_data()[i]) return nullptr;
            return c.int64_data()[i];
        case Dtype::Bool: return c.bool_data()[i] != 0;
        case Dtype::Text:
            if (!c.text_state().empty() && c.text_state()[i] != TextCell::Present) return nullptr;
            return c.text_data()[i];
        case Dtype::Datetime: return timestamp_json(c.datetime_data()[i], c.zone(), ctx);
        case Dtype::Object: return value_json(c.object_data()[i], ctx);
    }
    return nullptr;
}

std::string key_text(const Value& v, const Ctx& ctx, std::size_t depth = 0) {
    if (v.is_missing()) return "null";
    switch (v.kind()) {
        case Value::Kind::Text: return v.as_text();
        case Value::Kind::Timestamp: {
            const Json j = timestamp_json(v.as_timestamp().ns, v.as_timestamp().zone, ctx);
            return j.is_string() ? j.get<std::string>() : j.dump();
        }
        case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
        case Value::Kind::List: {
            if (depth == detail::kMaxNesting) detail::too_deep_to_write();
            std::string out = "(";
            const auto& l = v.as_list();
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (i) out += ", ";
                out += l[i].is_text() ? util::repr_str(l[i].as_text()) : key_text(l[i], ctx, depth + 1);
            }
            return out + (l.size() == 1 ? ",)" : ")");
        }
        default: return v.str();
    }
}

Json label_json(const Index& idx, std::size_t row, const Ctx& ctx) {
    if (idx.nlevels() == 1) return cell_json(idx.level(0), row, ctx);
    Json a = Json::array();
    for (std::size_t k = 0; k < idx.nlevels(); ++k) a.push_back(cell_json(idx.level(k), row, ctx));
    return a;
}

void require_unique_columns(const DataFrame& df, std::string_view orient) {
    if (detail::has_repeats(df.columns()))
        throw ValueError(fmt::format("DataFrame columns must be unique for orient='{}'.", orient));
}

void require_unique_index(const DataFrame& df, std::string_view orient) {
    if (!df.index().is_unique()) throw ValueError(fmt::format("DataFrame index must be unique for orient='{}'.", orient));
}

std::string schema_type(const Column& c) {
    switch (c.dtype()) {
        case Dtype::Float64: return "number";
        case Dtype::Int64:
        case Dtype::NullableInt64: return "integer";
        case Dtype::Bool: return "boolean";
        case Dtype::Datetime: return "datetime";
        default: return "string";
    }
}

Json schema_field(const std::string& name, const Column& c) {
    Json f = Json::object();
    f["name"] = name;
    f["type"] = schema_type(c);
    if (c.dtype() == Dtype::Datetime && !c.zone().empty()) f["tz"] = c.zone();
    if (c.dtype() == Dtype::NullableInt64) f["extDtype"] = "Int64";
    return f;
}

/// The names of the index levels in the "table" layout; ValueError when one is a column label.
std::vector<std::string> table_index_names(const DataFrame& df) {
    const Index& idx = df.index();
    std::vector<std::string> names;
    for (std::size_t k = 0; k < idx.nlevels(); ++k) {
        if (idx.names()[k])
            names.push_back(*idx.names()[k]);
        else
            names.push_back(idx.nlevels() == 1 ? "index" : fmt::format("level_{}", k));
    }
    for (const auto& n : names)
        if (df.contains(n)) throw ValueError("Overlapping names between the index and columns");
    return names;
}

// Members appended without the key search of emplace: callers guarantee unique keys.
void append_member(Json& obj, const std::string& key, Json value) {
    auto& members = static_cast<Json::object_t::Container&>(*obj.get_ptr<Json::object_t*>());
    members.emplace_back(key, std::move(value));
}

Json object_with(std::size_t members) {
    Json obj = Json::object();
    obj.get_ptr<Json::object_t*>()->reserve(members);
    return obj;
}

// Row `r` as {column: cell} (unique labels).
Json record(const DataFrame& df, std::size_t r, const Ctx& ctx) {
    const auto& labels = df.columns();
    Json row = object_with(labels.size());
    for (std::size_t c = 0; c < labels.size(); ++c) append_member(row, labels[c], cell_json(df.column_at(c), r, ctx));
    return row;
}

Json records(const DataFrame& df, const Ctx& ctx) {
    Json out = Json::array();
    out.get_ptr<Json::array_t*>()->reserve(df.num_rows());
    for (std::size_t r = 0; r < df.num_rows(); ++r) out.push_back(record(df, r, ctx));
    return out;
}

// The rows as [[cell, ...], ...].
Json value_rows(const DataFrame& df, const Ctx& ctx) {
    Json out = Json::array();
    for (std::size_t r = 0; r < df.num_rows(); ++r) {
        Json row = Json::array();
        for (std::size_t c = 0; c < df.num_columns(); ++c) row.push_back(cell_json(df.column_at(c), r, ctx));
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

// ---- the float rule and string literals, shared with the text writer ----

namespace {

constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1'000ULL,
                                    10'000ULL,
                                    100'000ULL,
                                    1'000'000ULL,
                                    10'000'000ULL,
                                    100'000'000ULL,
                                    1'000'000'000ULL,
                                    10'000'000'000ULL,
                                    100'000'000'000ULL,
                                    1'000'000'000'000ULL,
                                    10'000'000'000'000ULL,
                                    100'000'000'000'000ULL,
                                    1'000'000'000'000'000ULL,
                                    10'000'000'000'000'000ULL,
                                    100'000'000'000'000'000ULL};
constexpr int kFastPrecision = 17;  // m * 10^p stays below 2^128
__extension__ using U128 = unsigned __int128;

char* put(char* p, std::string_view s) {
    if (s.size() <= 16) {  // keys and short texts: no call
        for (const char c : s) *p++ = c;
        return p;
    }
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

/// Digits `digits[0..k)` times 10^exp10 in the layout of the JSON library's dump of a double.
char* put_layout(char* p, const char* digits, int k, int exp10) {
    const int n = k + exp10;  // digits before the decimal point
    if (k <= n && n <= 15) {
        p = put(p, {digits, static_cast<std::size_t>(k)});
        std::memset(p, '0', static_cast<std::size_t>(n - k));
        p += n - k;
        return put(p, ".0");
    }
    if (0 < n && n <= 15) {
        p = put(p, {digits, static_cast<std::size_t>(n)});
        *p++ = '.';
        return put(p, {digits + n, static_cast<std::size_t>(k - n)});
    }
    if (-4 < n && n <= 0) {
        p = put(p, "0.");
        std::memset(p, '0', static_cast<std::size_t>(-n));
        p += -n;
        return put(p, {digits, static_cast<std::size_t>(k)});
    }
    *p++ = digits[0];
    if (k > 1) {
        *p++ = '.';
        p = put(p, {digits + 1, static_cast<std::size_t>(k - 1)});
    }
    int e = n - 1;
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    if (e < 0) e = -e;
    if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
    *p++ = static_cast<char>('0' + e / 10 % 10);
    *p++ = static_cast<char>('0' + e % 10);
    return p;
}

/// The shortest digits of a finite a > 0, in the dump's layout.
char* put_shortest(char* p, double a) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    char digits[24];
    int k = 0;
    const char* c = buf;
    while (*c != 'e') {
        if (*c != '.') digits[k++] = *c;
        ++c;
    }
    ++c;
    const bool negative = *c++ == '-';
    int e = 0;
    while (c < res.ptr) e = e * 10 + (*c++ - '0');
    return put_layout(p, digits, k, (negative ? -e : e) - (k - 1));
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_pair(char* p, std::uint32_t v) { std::memcpy(p, kDigitPairs + 2 * v, 2); }

/// The digits of v > 0, written backwards from `end`; returns their start. Eight digits at a time
/// are split into four pairs computed side by side rather than one division after another.
char* digits_of(std::uint64_t v, char* end) {
    while (v >= 100'000'000) {
        const std::uint64_t high = v / 100'000'000;
        const auto low = static_cast<std::uint32_t>(v - high * 100'000'000);
        const std::uint32_t a = low / 10'000, b = low % 10'000;
        end -= 8;
        put_pair(end, a / 100);
        put_pair(end + 2, a % 100);
        put_pair(end + 4, b / 100);
        put_pair(end + 6, b % 100);
        v = high;
    }
    auto w = static_cast<std::uint32_t>(v);
    while (w >= 100) {
        end -= 2;
        put_pair(end, w % 100);
        w /= 100;
    }
    if (w >= 10) {
        end -= 2;
        put_pair(end, w);
    } else {
        *--end = static_cast<char>('0' + w);
    }
    return end;
}

/// From this magnitude on, rounding to p decimals gives the value itself back: a double's spacing
/// there is wider than 10^-p, so the nearest double to the rounded decimal is the value.
double no_op_magnitude(int p) {
    static const auto table = [] {
        std::array<double, kFastPrecision + 1> t{};
        for (int q = 0; q <= kFastPrecision; ++q)
            t[q] = std::ldexp(1.0, static_cast<int>(std::floor(52.0 - q * 3.321928094887362)) + 1);
        return t;
    }();
    return table[p];
}

/// a rounded to p decimals the slow way (a decimal text of the rounded value, read back), for
/// precisions past the integer path.
double rounded_by_text(double a, int p) {
    std::string buf(static_cast<std::size_t>(p) + 330, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, p);
    double out = a;
    std::from_chars(buf.data(), res.ptr, out);
    return out;
}

/// a 10^p rounded half to even, exactly, for 1e-10 <= a below the no-op magnitude: a = m 2^-shift
/// with shift > 0, or an integer when the precision is 0.
std::uint64_t scaled_rounded(double a, int precision) {
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t m = biased ? (bits & ((1ULL << 52) - 1)) | (1ULL << 52) : bits & ((1ULL << 52) - 1);
    const int shift = 1075 - (biased ? biased : 1);
    if (shift <= 0) return (m << -shift) * kPow10[precision];
    const U128 n = static_cast<U128>(m) * kPow10[precision];
    std::uint64_t q = static_cast<std::uint64_t>(n >> shift);
    const U128 rest = n & ((static_cast<U128>(1) << shift) - 1);
    const U128 half = static_cast<U128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
    return q;
}

}  // namespace

char* detail::write_json_float(char* p, double d, int precision, double* rounded) {
    if (precision < 0) throw ValueError(fmt::format("Invalid value {} for option 'double_precision'", precision));
    const bool negative = std::signbit(d);
    const double a = std::fabs(d);
    if (rounded) *rounded = d;
    if (a == 0.0) return put(p, negative ? "-0.0" : "0.0");
    if (negative) *p++ = '-';
    if (a >= 1e16 || a < 1e-10) return put_shortest(p, a);
    if (precision > kFastPrecision) {
        const double r = rounded_by_text(a, precision);
        if (rounded) *rounded = negative ? -r : r;
        return r == 0.0 ? put(p, "0.0") : put_shortest(p, r);
    }
    if (a >= no_op_magnitude(precision)) return put_shortest(p, a);
    std::uint64_t q = scaled_rounded(a, precision);
    if (q == 0) {
        if (rounded) *rounded = negative ? -0.0 : 0.0;
        return put(p, "0.0");
    }
    int exp10 = -precision;
    while (q % 10 == 0) {
        q /= 10;
        ++exp10;
    }
    char buf[24];
    char* const end = buf + sizeof buf;
    const char* first = digits_of(q, end);
    const int k = static_cast<int>(end - first);
    if (k <= 15) {
        // At most 15 digits: they are the shortest form of their nearest double, which one exact
        // division (or product) gives.
        if (rounded) {
            const double value = exp10 < 0 ? static_cast<double>(q) / static_cast<double>(kPow10[-exp10])
                                           : static_cast<double>(q) * static_cast<double>(kPow10[exp10]);
            *rounded = negative ? -value : value;
        }
        return put_layout(p, first, k, exp10);
    }
    // More digits than a double holds for sure: the nearest double of the decimal, in its shortest
    // form. With q exact in a double (below 2^53) and 10^-exp10 exact too, one division rounds the
    // decimal correctly; past that, the decimal is read back.
    if (q <= (1ULL << 53) && exp10 < 0 && -exp10 < static_cast<int>(std::size(kPow10))) {
        const double value = static_cast<double>(q) / static_cast<double>(kPow10[-exp10]);
        if (rounded) *rounded = negative ? -value : value;
        return put_shortest(p, value);
    }
    char text[40];
    std::memcpy(text, first, static_cast<std::size_t>(k));
    const auto e = fmt::format_to(text + k, "e{}", exp10);
    double value = a;
    std::from_chars(text, e, value);
    if (rounded) *rounded = negative ? -value : value;
    return put_shortest(p, value);
}

// ---- the same text by integer arithmetic ----

namespace {

std::atomic<bool> g_float_shortcut{true};  // the test hook's switch

constexpr std::uint64_t kZeroDigits = 0x3030303030303030ULL;  // "00000000"

/// Eight digits of v < 10^8, zero-padded, in one word whose lowest byte is the first digit (the
/// memory order of a little-endian store): two lanes of four digits are split into pairs and the
/// pairs into digits, each step one multiplication for all lanes.
std::uint64_t digits8(std::uint32_t v) {
    const std::uint64_t fours = (v / 10'000) | (std::uint64_t{v % 10'000} << 32);
    const std::uint64_t hundreds = ((fours * 10486) >> 20) & ((0x7FULL << 32) | 0x7F);  // lane / 100
    const std::uint64_t pairs = ((fours - 100 * hundreds) << 16) + hundreds;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;  // lane / 10
    return tens + ((pairs - 10 * tens) << 8) + kZeroDigits;
}

/// n 10^-f for n < 10^17 and 0 <= f <= 15, with at most 15 digits before the point, in the
/// dump's layout of a value from 1e-4 on: the whole digits (a single 0 when there are none), ".",
/// the fraction with its trailing zeros dropped but one. Writes whole words: up to 34 bytes.
char* put_decimal(char* p, std::uint64_t n, int f) {
    if (f == 0) {
        n *= 10;
        f = 1;
    }
    constexpr std::uint64_t k16 = 10'000'000'000'000'000ULL;
    std::uint64_t lead = 0;  // zeros to skip before the first whole digit
    if (n >= k16) {
        // Seventeen digits: the first is a whole digit and not a zero.
        const std::uint64_t top = n / k16;
        *p++ = static_cast<char>('0' + top);
        n -= top * k16;
    } else {
        lead = ~std::uint64_t{0};
    }
    // Sixteen digits in two words, the first digit in the lowest byte of `low` (memory order).
    const std::uint64_t high_half = n / 100'000'000;
    const std::uint64_t low = digits8(static_cast<std::uint32_t>(high_half));
    const std::uint64_t high = digits8(static_cast<std::uint32_t>(n - high_half * 100'000'000));
    const U128 digits = (static_cast<U128>(high) << 64) | low;
    const int whole = 16 - f;  // whole digits among the sixteen, leading zeros included
    if (lead) {
        const std::uint64_t first = low ^ kZeroDigits;
        const int zeros = first ? std::countr_zero(first) / 8 : 8 + std::countr_zero((high ^ kZeroDigits) | (1ULL << 63)) / 8;
        lead = static_cast<std::uint64_t>(std::min(zeros, whole - 1));
    }
    const U128 from_first = digits >> (8 * lead);
    std::memcpy(p, &from_first, 16);
    p += whole - static_cast<int>(lead);
    *p++ = '.';
    const U128 fraction = digits >> (8 * whole);
    std::memcpy(p, &fraction, 16);
    // Trailing zeros counted from the last of the sixteen digits, which is the fraction's last.
    const std::uint64_t last = high ^ kZeroDigits;
    const int trailing = last ? std::countl_zero(last) / 8 : 8 + std::countl_zero(low ^ kZeroDigits) / 8;
    return p + std::max(f - trailing, 1);
}

/// The number of decimal digits of 2^s, for s < 64.
constexpr std::array<std::uint8_t, 64> kPow2Digits = [] {
    std::array<std::uint8_t, 64> t{};
    for (int s = 0; s < 64; ++s) {
        std::uint8_t d = 0;
        for (std::uint64_t v = 1ULL << s; v; v /= 10) ++d;
        t[static_cast<std::size_t>(s)] = d;
    }
    return t;
}();

/// The shortest spelling of 8 <= a < 1e15 (not a power of two), as the standard's shortest form
/// has it: the fewest digits that read back as a, the nearest to a among those, ties to an even
/// last digit. a = m 2^-s reads back from the interval a +- 2^-s/2. With 10^-d < 2^-s < 10^(1-d),
/// multiples of 10^(1-d) lie farther apart than the interval is wide: at most one lies inside, and
/// it is the answer when it does (its trailing zeros are dropped anyway); else the nearest multiple
/// of 10^-d is, as it lies within 10^-d/2 of a. An end of the interval has s + 1 binary fraction
/// digits, so s + 1 decimal ones, more than d: no candidate lies on an end, whether the interval is
/// open or closed there.
char* put_shortest_fixed(char* p, double a) {
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const std::uint64_t m = (bits & ((1ULL << 52) - 1)) | (1ULL << 52);
    const int s = 1075 - static_cast<int>(bits >> 52);  // 3 .. 49
    const int d = kPow2Digits[static_cast<std::size_t>(s)];
    // x / 2^k for 0 < k < 64, the quotient below 2^64.
    const auto quotient = [](U128 x, int k) {
        return static_cast<std::uint64_t>(x) >> k | static_cast<std::uint64_t>(x >> 64) << (64 - k);
    };
    // In units of 2^-(s+1) 10^-(d-1) the interval's ends are (2m -+ 1) 10^(d-1).
    const std::uint64_t coarse = quotient(static_cast<U128>(2 * m + 1) * kPow10[d - 1], s + 1);
    if (coarse > quotient(static_cast<U128>(2 * m - 1) * kPow10[d - 1], s + 1)) return put_decimal(p, coarse, d - 1);
    const U128 n = static_cast<U128>(m) * kPow10[d];
    std::uint64_t fine = quotient(n, s);
    const std::uint64_t rest = static_cast<std::uint64_t>(n) & ((1ULL << s) - 1), half = 1ULL << (s - 1);
    if (rest > half || (rest == half && (fine & 1))) ++fine;
    return put_decimal(p, fine, d);
}

constexpr std::array<double, 16> kPow10d = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

void detail::set_float_shortcut_for_testing(bool enabled) { g_float_shortcut.store(enabled, std::memory_order_relaxed); }

char* detail::write_json_float_text(char* p, double d, int precision) {
    const double a = std::fabs(d);
    // Digit words are stored in little-endian order; the double arithmetic below needs plain doubles.
    constexpr bool kWords = std::endian::native == std::endian::little && FLT_EVAL_METHOD == 0;
    if (!kWords || precision < 1 || precision > 15 || !(a >= 1e-10 && a < 1e15))
        return write_json_float(p, d, precision, nullptr);
    const double limit = no_op_magnitude(precision);
    char* out = p;
    *out = '-';
    out += std::signbit(d);
    if (a >= limit) {
        if ((std::bit_cast<std::uint64_t>(a) & ((1ULL << 52) - 1)) == 0) return write_json_float(p, d, precision, nullptr);
        return put_shortest_fixed(out, a);
    }
    // Below the no-op magnitude the text is the digits of q = a 10^p rounded half to even (q < 2^53):
    // up to 15 digits they are the shortest form of their nearest double; 16 digits are too, as the
    // doubles there are closer together than 10^-p, so no other decimal of 16 digits or fewer reads
    // back as the same double. q is the product y = a 10^p in doubles, rounded: below 2^52 every
    // half is a double and rounding (in any mode) is monotone, so the exact product lies on the same
    // side of each half as y, unless y is a half itself. y + 2^52 - 2^52 rounds y to an integer r
    // and y - r is exact; where r is not within 1/2 of y (a half, or a rounding mode other than to
    // nearest) or y is past 2^52, q is worked out exactly.
    const double y = a * kPow10d[static_cast<std::size_t>(precision)];
    const double r = (y + 0x1p52) - 0x1p52;
    const std::uint64_t q = y < 0x1p52 && std::fabs(y - r) < 0.5 ? static_cast<std::uint64_t>(r) : scaled_rounded(a, precision);
    if (q != 0 && precision >= 4 && q < kPow10[precision - 4]) return write_json_float(p, d, precision, nullptr);  // below 1e-4: an exponent
    return put_decimal(out, q, precision);
}

char* detail::write_json_string(char* p, std::string_view s) {
    bool plain = true;
    bool ascii = true;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        plain &= c >= 0x20 && c != '"' && c != '\\';
        ascii &= c < 0x80;
    }
    if (!ascii && halvane::detail::utf8_first_invalid(s) != std::string_view::npos)  // rare
        // The library's own replacement of broken sequences, as its dump writes them.
        return put(p, Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace));
    *p++ = '"';
    if (plain) {
        p = put(p, s);
    } else {
        for (const char ch : s) {
            switch (ch) {
                case '\b': p = put(p, "\\b"); break;
                case '\t': p = put(p, "\\t"); break;
                case '\n': p = put(p, "\\n"); break;
                case '\f': p = put(p, "\\f"); break;
                case '\r': p = put(p, "\\r"); break;
                case '"': p = put(p, "\\\""); break;
                case '\\': p = put(p, "\\\\"); break;
                default:
                    if (static_cast<unsigned char>(ch) < 0x20) {
                        static constexpr char kHex[] = "0123456789abcdef";
                        p = put(p, "\\u00");
                        *p++ = kHex[(ch >> 4) & 0xF];
                        *p++ = kHex[ch & 0xF];
                    } else {
                        *p++ = ch;
                    }
            }
        }
    }
    *p++ = '"';
    return p;
}

double json_float(double d, int precision) {
    const halvane::detail::RoundToNearest nearest;
    return rounded_float(d, precision);
}

Json to_json(const DataFrame& df, std::string_view orient, const JsonOptions& options) {
    const halvane::detail::RoundToNearest nearest;
    Ctx ctx{options.date_format == "iso", options.double_precision};
    if (options.date_format != "iso" && options.date_format != "epoch")
        throw ValueError(fmt::format("Invalid value '{}' for option 'date_format'", options.date_format));
    const auto& labels = df.columns();
    const std::size_t rows = df.num_rows(), cols = labels.size();
    if (orient == "records") {
        require_unique_columns(df, orient);
        return records(df, ctx);
    }
    if (orient == "index") {
        require_unique_index(df, orient);
        require_unique_columns(df, orient);
        Json out = Json::object();
        for (std::size_t r = 0; r < rows; ++r) out.emplace(key_text(df.index().label(r), ctx), record(df, r, ctx));
        return out;
    }
    if (orient == "columns") {
        require_unique_index(df, orient);
        require_unique_columns(df, orient);
        std::vector<std::string> keys(rows);
        for (std::size_t r = 0; r < rows; ++r) keys[r] = key_text(df.index().label(r), ctx);
        Json out = Json::object();
        for (std::size_t c = 0; c < cols; ++c) {
            Json col = Json::object();
            for (std::size_t r = 0; r < rows; ++r) col.emplace(keys[r], cell_json(df.column_at(c), r, ctx));
            append_member(out, labels[c], std::move(col));
        }
        return out;
    }
    if (orient == "values") return value_rows(df, ctx);
    if (orient == "split") {
        Json out = Json::object();
        out["columns"] = labels;
        Json index = Json::array();
        for (std::size_t r = 0; r < rows; ++r) index.push_back(label_json(df.index(), r, ctx));
        out["index"] = std::move(index);
        out["data"] = value_rows(df, ctx);
        return out;
    }
    if (orient == "table") {
        require_unique_columns(df, orient);
        ctx.iso = true;
        const Index& idx = df.index();
        const std::vector<std::string> names = table_index_names(df);
        Json fields = Json::array();
        for (std::size_t k = 0; k < idx.nlevels(); ++k) fields.push_back(schema_field(names[k], idx.level(k)));
        for (std::size_t c = 0; c < cols; ++c) fields.push_back(schema_field(labels[c], df.column_at(c)));
        Json schema = Json::object();
        schema["fields"] = std::move(fields);
        schema["primaryKey"] = names;
        Json data = Json::array();
        for (std::size_t r = 0; r < rows; ++r) {
            Json row = object_with(idx.nlevels() + cols);
            for (std::size_t k = 0; k < idx.nlevels(); ++k) append_member(row, names[k], cell_json(idx.level(k), r, ctx));
            for (std::size_t c = 0; c < cols; ++c) append_member(row, labels[c], cell_json(df.column_at(c), r, ctx));
            data.push_back(std::move(row));
        }
        Json out = Json::object();
        out["schema"] = std::move(schema);
        out["data"] = std::move(data);
        return out;
    }
    throw ValueError(fmt::format("Invalid value '{}' for option 'orient'", orient));
}

// ---- the text writer ----

namespace {

/// The text being written: a string reserved ahead from a guess and made longer step by step just
/// ahead of the writing (so the zeros a step writes are still in cache when the text overwrites
/// them, and none is written past the text's end), written through a pointer, cut to length at the
/// end.
class Sink {
public:
    explicit Sink(std::size_t guess) {
        // A large text gets huge pages, as large columns do: advised before its pages are first touched.
        s_.reserve(guess);
        detail::advise_huge_pages(s_.data(), s_.capacity());
    }
    /// Room for n more characters; the returned pointer is valid until the next call.
    char* room(std::size_t n) {
        if (s_.size() - pos_ < n) grow(n);
        return s_.data() + pos_;
    }
    void done(char* end) { pos_ = static_cast<std::size_t>(end - s_.data()); }
    void put(char c) {
        char* p = room(1);
        *p = c;
        done(p + 1);
    }
    void put(std::string_view t) { done(frame::put(room(t.size()), t)); }
    void text(std::string_view t) { done(detail::write_json_string(room(detail::json_string_bound(t.size())), t)); }
    std::string finish() && {
        s_.resize(pos_);
        return std::move(s_);
    }

private:
    static constexpr std::size_t kStep = 64 * 1024;
    // A step at a time within the reservation; past it the string doubles its capacity as it grows.
    void grow(std::size_t n) {
        const std::size_t need = pos_ + n;
        s_.resize(std::min(std::max(s_.size() + kStep, need), std::max(s_.capacity(), need)));
    }

    std::string s_;
    std::size_t pos_ = 0;
};

/// JSON text in one of the dump's layouts. Containers are opened and closed; every element (and
/// every member, through key) is announced by item(), which writes the separator and, when indented,
/// the line break and the indentation.
class TextOut {
public:
    TextOut(Sink& sink, const JsonOptions& o) : sink_(sink), layout_(o.layout), indent_(o.indent < 0 ? 0 : o.indent) {}

    void open(char c) {
        sink_.put(c);
        counts_.push_back(0);
    }
    void close(char c) {
        const std::size_t items = counts_.back();
        counts_.pop_back();
        if (layout_ == JsonLayout::Indented && items > 0) newline();
        sink_.put(c);
    }
    void item() {
        std::size_t& n = counts_.back();
        if (layout_ == JsonLayout::Compact) {
            if (n++ > 0) sink_.put(',');
            return;
        }
        if (n++ > 0) sink_.put(layout_ == JsonLayout::OneLine ? std::string_view(", ") : std::string_view(","));
        if (layout_ == JsonLayout::Indented) newline();
    }
    /// A member's key; its value follows.
    void key(std::string_view k) {
        item();
        sink_.text(k);
        sink_.put(separator());
    }
    /// A key written ahead as a literal with its separator (the column labels of records).
    void raw_key(std::string_view literal) {
        item();
        sink_.put(literal);
    }
    std::string key_literal(std::string_view k) const {
        std::string lit(detail::json_string_bound(k.size()), '\0');
        lit.resize(static_cast<std::size_t>(detail::write_json_string(lit.data(), k) - lit.data()));
        lit += separator();
        return lit;
    }
    /// What item() and key(k) write for a member of an object opened one level below the current
    /// depth, the first or a later one, as one literal.
    std::string member_literal(std::string_view k, bool first) const {
        std::string lit;
        if (!first) lit = layout_ == JsonLayout::OneLine ? ", " : ",";
        if (layout_ == JsonLayout::Indented) lit += line_break(counts_.size() + 1);
        return lit + key_literal(k);
    }
    /// What close('}') writes for an object opened one level below the current depth.
    std::string close_literal(bool empty) const {
        return (layout_ == JsonLayout::Indented && !empty ? line_break(counts_.size()) : std::string()) + "}";
    }
    Sink& sink() { return sink_; }

private:
    std::string_view separator() const { return layout_ == JsonLayout::Compact ? ":" : ": "; }
    std::string line_break(std::size_t depth) const {
        return "\n" + std::string(depth * static_cast<std::size_t>(indent_), ' ');
    }
    void newline() {
        static constexpr char kSpaces[] = "                ";  // 16
        const std::size_t width = counts_.size() * static_cast<std::size_t>(indent_);
        char* p = sink_.room(width + 1 + 16);
        *p++ = '\n';
        // The usual depths in one fixed-size store; what lies past the width is written over next.
        if (width <= 16)
            std::memcpy(p, kSpaces, 16);
        else
            std::memset(p, ' ', width);
        sink_.done(p + width);
    }

    Sink& sink_;
    JsonLayout layout_;
    int indent_;
    std::vector<std::size_t> counts_;
};

/// The most bytes a number, a truth value or null takes to write, stores past its end included.
constexpr std::size_t kScalarRoom = detail::kJsonFloatRoom;

char* put_int(char* p, std::int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

char* put_null(char* p) {
    std::memcpy(p, "null", 4);
    return p + 4;
}

char* put_float(char* p, double d, const Ctx& ctx) {
    if (!std::isfinite(d)) return put_null(p);
    return ctx.exact_floats ? detail::write_json_float(p, d, ctx.precision, nullptr) : detail::write_json_float_text(p, d, ctx.precision);
}

/// An epoch date-time: milliseconds, rounded down.
char* put_epoch_ms(char* p, std::int64_t ns) {
    if (ns == kNaT) return put_null(p);
    std::int64_t ms = ns / 1'000'000;
    if (ns % 1'000'000 != 0 && ns < 0) --ms;
    return put_int(p, ms);
}

void write_int(Sink& out, std::int64_t v) { out.done(put_int(out.room(kScalarRoom), v)); }

void write_float(Sink& out, double d, const Ctx& ctx) { out.done(put_float(out.room(kScalarRoom), d, ctx)); }

void write_timestamp(Sink& out, std::int64_t ns, const std::string& zone, const Ctx& ctx) {
    if (ns != kNaT && ctx.iso)
        out.text(detail::format_iso_ms(Timestamp{ns, zone}));
    else
        out.done(put_epoch_ms(out.room(kScalarRoom), ns));
}

void write_value(TextOut& w, const Value& v, const Ctx& ctx, std::size_t depth = 0) {
    Sink& out = w.sink();
    switch (v.kind()) {
        case Value::Kind::None:
        case Value::Kind::NA: out.put("null"); return;
        case Value::Kind::Bool: out.put(v.as_bool() ? "true" : "false"); return;
        case Value::Kind::Int: write_int(out, v.as_int()); return;
        case Value::Kind::Float: write_float(out, v.as_float(), ctx); return;
        case Value::Kind::Text: out.text(v.as_text()); return;
        case Value::Kind::Timestamp: write_timestamp(out, v.as_timestamp().ns, v.as_timestamp().zone, ctx); return;
        case Value::Kind::List:
            if (depth == detail::kMaxNesting) detail::too_deep_to_write();
            w.open('[');
            for (const auto& e : v.as_list()) {
                w.item();
                write_value(w, e, ctx, depth + 1);
            }
            w.close(']');
            return;
        case Value::Kind::Map: {
            // As the value writer's map assignment: a repeated key keeps its first place and takes
            // its last value.
            if (depth == detail::kMaxNesting) detail::too_deep_to_write();
            const auto& m = v.as_map();
            w.open('{');
            for (std::size_t i = 0; i < m.size(); ++i) {
                bool earlier = false;
                for (std::size_t j = 0; j < i && !earlier; ++j) earlier = m[j].first == m[i].first;
                if (earlier) continue;
                std::size_t last = i;
                for (std::size_t j = i + 1; j < m.size(); ++j)
                    if (m[j].first == m[i].first) last = j;
                w.key(m[i].first);
                write_value(w, m[last].second, ctx, depth + 1);
            }
            w.close('}');
            return;
        }
    }
}

/// A column read cell by cell as cell_json reads it, its storage looked up once.
class CellReader {
public:
    /// True when a cell may be a list or a map, which the writer opens as containers.
    bool nests() const { return type_ == Dtype::Object; }

    explicit CellReader(const Column& c) : c_(c), type_(c.dtype()) {
        switch (type_) {
            case Dtype::Float64: f64_ = c.float64_data().data(); break;
            case Dtype::Int64: i64_ = c.int64_data().data(); break;
            case Dtype::NullableInt64:
                i64_ = c.int64_data().data();
                if (!c.valid_data().empty()) mask_ = c.valid_data().data();
                break;
            case Dtype::Bool: mask_ = c.bool_data().data(); break;
            default: break;
        }
    }
    /// True when every cell is a number, a truth value or null: at most kScalarRoom bytes.
    bool bounded(const Ctx& ctx) const {
        switch (type_) {
            case Dtype::Float64:
            case Dtype::Int64:
            case Dtype::NullableInt64:
            case Dtype::Bool: return true;
            case Dtype::Datetime: return !ctx.iso;
            default: return false;
        }
    }
    /// Writes a cell of a bounded column at p, with room for kScalarRoom bytes; returns its end.
    char* put(char* p, std::size_t i, const Ctx& ctx) const {
        switch (type_) {
            case Dtype::Float64: return put_float(p, f64_[i], ctx);
            case Dtype::Int64: return put_int(p, i64_[i]);
            case Dtype::NullableInt64: return mask_ && !mask_[i] ? put_null(p) : put_int(p, i64_[i]);
            case Dtype::Bool:
                std::memcpy(p, mask_[i] ? "true " : "false", 5);
                return p + (mask_[i] ? 4 : 5);
            default: return put_epoch_ms(p, c_.datetime_data()[i]);  // date-times as epoch milliseconds
        }
    }
    void write(TextOut& w, std::size_t i, const Ctx& ctx) const {
        Sink& out = w.sink();
        switch (type_) {
            case Dtype::Float64: write_float(out, f64_[i], ctx); return;
            case Dtype::Int64: write_int(out, i64_[i]); return;
            case Dtype::NullableInt64:
                if (mask_ && !mask_[i])
                    out.put("null");
                else
                    write_int(out, i64_[i]);
                return;
            case Dtype::Bool: out.put(mask_[i] ? "true" : "false"); return;
            case Dtype::Text:
                if (!c_.text_state().empty() && c_.text_state()[i] != TextCell::Present)
                    out.put("null");
                else
                    out.text(c_.text_data()[i]);
                return;
            case Dtype::Datetime: write_timestamp(out, c_.datetime_data()[i], c_.zone(), ctx); return;
            case Dtype::Object: write_value(w, c_.object_data()[i], ctx); return;
        }
    }

private:
    const Column& c_;
    Dtype type_;
    const double* f64_ = nullptr;
    const std::int64_t* i64_ = nullptr;
    const std::uint8_t* mask_ = nullptr;
};

std::vector<CellReader> readers_of(const DataFrame& df) {
    std::vector<CellReader> out;
    out.reserve(df.num_columns());
    for (std::size_t c = 0; c < df.num_columns(); ++c) out.emplace_back(df.column_at(c));
    return out;
}

/// Rows as {label: cell} objects, all written at the depth the writer stands at when this is made.
/// Where no cell can nest, each member's separator, line break, indentation and key go out as one
/// literal and the closing as another, and where every cell is bounded too, a row is written in the
/// room asked for once; else member by member through the writer.
class Records {
public:
    Records(const TextOut& w, const std::vector<std::string>& labels, std::vector<CellReader> cells, const Ctx& ctx)
        : cells_(std::move(cells)),
          flat_(std::none_of(cells_.begin(), cells_.end(), [](const CellReader& c) { return c.nests(); })),
          bounded_(flat_ && std::all_of(cells_.begin(), cells_.end(), [&](const CellReader& c) { return c.bounded(ctx); })) {
        const auto add = [this](const std::string& text) {
            literals_.push_back({store_.size(), text.size()});
            store_ += text;
            row_room_ += std::max<std::size_t>(text.size(), 16);
        };
        for (std::size_t c = 0; c < labels.size(); ++c) add(flat_ ? w.member_literal(labels[c], c == 0) : w.key_literal(labels[c]));
        add(w.close_literal(labels.empty()));
        store_.append(16, ' ');  // a short literal is copied as one 16-byte block
        row_room_ += 1 + cells_.size() * kScalarRoom;
    }

    void write(TextOut& w, std::size_t r, const Ctx& ctx) const {
        if (bounded_) {
            Sink& out = w.sink();
            char* p = out.room(row_room_);
            *p++ = '{';
            for (std::size_t c = 0; c < cells_.size(); ++c) p = cells_[c].put(copy(p, literals_[c]), r, ctx);
            out.done(copy(p, literals_.back()));
            return;
        }
        if (!flat_) {
            w.open('{');
            for (std::size_t c = 0; c < cells_.size(); ++c) {
                w.raw_key(text(literals_[c]));
                cells_[c].write(w, r, ctx);
            }
            w.close('}');
            return;
        }
        Sink& out = w.sink();
        out.put('{');
        for (std::size_t c = 0; c < cells_.size(); ++c) {
            out.put(text(literals_[c]));
            cells_[c].write(w, r, ctx);
        }
        out.put(text(literals_.back()));
    }

private:
    struct Literal {
        std::size_t at, size;
    };
    std::string_view text(Literal l) const { return {store_.data() + l.at, l.size}; }
    char* copy(char* p, Literal l) const {
        if (l.size <= 16)
            std::memcpy(p, store_.data() + l.at, 16);
        else
            std::memcpy(p, store_.data() + l.at, l.size);
        return p + l.size;
    }

    std::vector<CellReader> cells_;
    bool flat_, bounded_;
    std::string store_;              // the literals one after another
    std::vector<Literal> literals_;  // each column's member, then the closing
    std::size_t row_room_ = 0;       // the most a bounded row stores
};

void write_value_rows(TextOut& w, const DataFrame& df, const Ctx& ctx) {
    const auto cells = readers_of(df);
    w.open('[');
    for (std::size_t r = 0; r < df.num_rows(); ++r) {
        w.item();
        w.open('[');
        for (const auto& cell : cells) {
            w.item();
            cell.write(w, r, ctx);
        }
        w.close(']');
    }
    w.close(']');
}

void write_text_list(TextOut& w, const std::vector<std::string>& texts) {
    w.open('[');
    for (const auto& t : texts) {
        w.item();
        w.sink().text(t);
    }
    w.close(']');
}

void write_schema_field(TextOut& w, const std::string& name, const Column& c) {
    w.open('{');
    w.key("name");
    w.sink().text(name);
    w.key("type");
    w.sink().text(schema_type(c));
    if (c.dtype() == Dtype::Datetime && !c.zone().empty()) {
        w.key("tz");
        w.sink().text(c.zone());
    }
    if (c.dtype() == Dtype::NullableInt64) {
        w.key("extDtype");
        w.sink().text("Int64");
    }
    w.close('}');
}

/// Bytes a cell takes in the text, roughly, to size the buffer once.
std::size_t cell_guess(const Column& c) {
    switch (c.dtype()) {
        case Dtype::Float64: return 19;
        case Dtype::Int64:
        case Dtype::NullableInt64: return 8;
        case Dtype::Bool: return 5;
        case Dtype::Datetime: return 26;
        default: return 16;
    }
}

}  // namespace

std::string to_json_text(const DataFrame& df, std::string_view orient, const JsonOptions& options) {
    const halvane::detail::RoundToNearest nearest;
    Ctx ctx{options.date_format == "iso", options.double_precision, !g_float_shortcut.load(std::memory_order_relaxed)};
    if (options.date_format != "iso" && options.date_format != "epoch")
        throw ValueError(fmt::format("Invalid value '{}' for option 'date_format'", options.date_format));
    const auto& labels = df.columns();
    const std::size_t rows = df.num_rows(), cols = labels.size();
    std::size_t guess = 2;
    for (std::size_t c = 0; c < cols; ++c) guess += rows * (cell_guess(df.column_at(c)) + labels[c].size() + 4);
    Sink sink(options.layout == JsonLayout::Indented ? guess + guess / 2 : guess);
    TextOut w(sink, options);
    // Row keys of "index" and "columns" go in like the value's emplace: a key text seen before (3 and
    // "3" in an object index) keeps its first row.
    const auto row_keys = [&](std::vector<std::string>& texts) {
        std::unordered_set<std::string> seen;
        std::vector<std::size_t> kept;
        for (std::size_t r = 0; r < rows; ++r) {
            std::string k = key_text(df.index().label(r), ctx);
            if (!seen.insert(k).second) continue;
            kept.push_back(r);
            texts.push_back(std::move(k));
        }
        return kept;
    };
    if (orient == "records") {
        require_unique_columns(df, orient);
        w.open('[');
        const Records records(w, labels, readers_of(df), ctx);
        for (std::size_t r = 0; r < rows; ++r) {
            w.item();
            records.write(w, r, ctx);
        }
        w.close(']');
    } else if (orient == "index") {
        require_unique_index(df, orient);
        require_unique_columns(df, orient);
        std::vector<std::string> texts;
        const auto kept = row_keys(texts);
        w.open('{');
        const Records records(w, labels, readers_of(df), ctx);
        for (std::size_t k = 0; k < kept.size(); ++k) {
            w.key(texts[k]);
            records.write(w, kept[k], ctx);
        }
        w.close('}');
    } else if (orient == "columns") {
        require_unique_index(df, orient);
        require_unique_columns(df, orient);
        std::vector<std::string> texts;
        const auto kept = row_keys(texts);
        w.open('{');
        for (std::size_t c = 0; c < cols; ++c) {
            const CellReader cell(df.column_at(c));
            w.key(labels[c]);
            w.open('{');
            for (std::size_t k = 0; k < kept.size(); ++k) {
                w.key(texts[k]);
                cell.write(w, kept[k], ctx);
            }
            w.close('}');
        }
        w.close('}');
    } else if (orient == "values") {
        write_value_rows(w, df, ctx);
    } else if (orient == "split") {
        w.open('{');
        w.key("columns");
        write_text_list(w, labels);
        w.key("index");
        const Index& idx = df.index();
        std::vector<CellReader> levels;
        for (std::size_t k = 0; k < idx.nlevels(); ++k) levels.emplace_back(idx.level(k));
        w.open('[');
        for (std::size_t r = 0; r < rows; ++r) {
            w.item();
            if (levels.size() == 1) {
                levels[0].write(w, r, ctx);
                continue;
            }
            w.open('[');
            for (const auto& level : levels) {
                w.item();
                level.write(w, r, ctx);
            }
            w.close(']');
        }
        w.close(']');
        w.key("data");
        write_value_rows(w, df, ctx);
        w.close('}');
    } else if (orient == "table") {
        require_unique_columns(df, orient);
        ctx.iso = true;
        const Index& idx = df.index();
        const std::vector<std::string> names = table_index_names(df);
        w.open('{');
        w.key("schema");
        w.open('{');
        w.key("fields");
        w.open('[');
        for (std::size_t k = 0; k < idx.nlevels(); ++k) {
            w.item();
            write_schema_field(w, names[k], idx.level(k));
        }
        for (std::size_t c = 0; c < cols; ++c) {
            w.item();
            write_schema_field(w, labels[c], df.column_at(c));
        }
        w.close(']');
        w.key("primaryKey");
        write_text_list(w, names);
        w.close('}');
        w.key("data");
        std::vector<std::string> keys = names;
        keys.insert(keys.end(), labels.begin(), labels.end());
        std::vector<CellReader> cells;
        for (std::size_t k = 0; k < idx.nlevels(); ++k) cells.emplace_back(idx.level(k));
        for (std::size_t c = 0; c < cols; ++c) cells.emplace_back(df.column_at(c));
        w.open('[');
        const Records records(w, keys, std::move(cells), ctx);
        for (std::size_t r = 0; r < rows; ++r) {
            w.item();
            records.write(w, r, ctx);
        }
        w.close(']');
        w.close('}');
    } else {
        throw ValueError(fmt::format("Invalid value '{}' for option 'orient'", orient));
    }
    return std::move(sink).finish();
}

Json DataFrame::to_json(std::string_view orient) const { return frame::to_json(*this, orient); }

}  // namespace halvane::frame
