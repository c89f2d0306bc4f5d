/*
 * Converts, rounds, fills and maps column data, and edits text cells. The work is done on a Column
 * or a single value; Series and DataFrame overloads wrap those results and carry over the index
 * and the names or labels. Text becomes a number through one reader, which reports unreadable and
 * overflowing input separately so that to_numeric can refuse an overflow while parse_number and
 * astype to float yield an infinity. Results are built in new buffers, and a column that needs no
 * change is often returned as it is. No state is kept between calls, but rounding relies on a
 * floating-point mode that its entry points pin first.
 */
#include "halvane/frame/convert.hpp"

#include "detail/rounding.hpp"
#include "frame/detail_column.hpp"
#include "frame/detail_time.hpp"
#include "halvane/errors.hpp"
#include "halvane/frame/kernels.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace halvane::frame {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Empty text is not a number, so it gives false rather than passing for lack of a bad character.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

[[noreturn]] void unknown_dtype(std::string_view dtype) {
    throw TypeError(fmt::format("data type {} not understood", util::repr_str(dtype)));
}

Series with_values(const Series& s, Column c) { return Series(s.index(), std::move(c), s.name()); }

// The table with every column through f (labels, index and attrs kept), each column copied once.
template <class F>
DataFrame with_each_column(const DataFrame& df, F f) {
    ColumnList cols;
    cols.reserve(df.num_columns());
    for (std::size_t i = 0; i < df.num_columns(); ++i) cols.emplace_back(df.columns()[i], f(df.column_at(i)));
    DataFrame out = DataFrame::from_columns(std::move(cols), df.index());
    out.attrs() = df.attrs();
    return out;
}

/// The integer a text spells; ValueError for anything else (a fraction included).
std::int64_t integer_of_text(const std::string& text) {
    bool integral = false;
    std::int64_t iv = 0;
    if (!parse_number(text, &integral, &iv) || !integral)
        throw ValueError(fmt::format("invalid literal for int() with base 10: {}", util::repr_str(text)));
    return iv;
}

// Decides for a whole column whether the short date form loses nothing. One cell with a time of
// day, or a zone on the column, gives false; NaT cells are skipped, so an empty or all-NaT column
// gives true.
bool midnight_only(const Column& c) {
    if (!c.zone().empty()) return false;
    for (const auto v : c.datetime_data())
        if (v != kNaT && (v % detail::kNsPerDay) != 0) return false;
    return true;
}

}  // namespace

namespace {

enum class NumberRead { Ok, Unreadable, Overflow };

// Whether a decimal text that the double reader found out of range is too large rather than too
// small: the power of ten of its first significant digit, plus its exponent, is not negative. Only
// magnitudes beyond the double range get here, so the sign of that power decides.
bool too_large(std::string_view body) {
    std::size_t i = 0;
    long long power = 0;
    bool found = false;
    std::size_t int_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    int_digits = i;
    for (std::size_t k = 0; k < int_digits; ++k)
        if (body[k] != '0') {
            // The last integer digit has power 0: in "250" the 2 is at k = 0 of 3 digits, which
            // gives 2.
            power = static_cast<long long>(int_digits - k) - 1;
            found = true;
            break;
        }
    if (i < body.size() && body[i] == '.') {
        ++i;
        for (std::size_t k = 0; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i, ++k)
            if (!found && body[i] != '0') {
                // The first digit after the point has power -1, hence the extra 1. The found test
                // keeps a digit before the point in charge: "3.07" stays at power 0.
                power = -static_cast<long long>(k) - 1;
                found = true;
            }
    }
    long long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
        for (; i < body.size(); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');  // saturates far past any double
        if (negative) exponent = -exponent;
    }
    return found && power + exponent >= 0;
}

// Trims blanks, tries an exact 64-bit integer, then falls back to a double. The flag and as_int
// are set together on the integer path, so as_int may be read only when the flag is true. On
// Unreadable, out is left untouched.
NumberRead read_number(std::string_view text, double& out, bool* integral, std::int64_t* as_int) {
    if (integral) *integral = false;
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return NumberRead::Unreadable;
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // The sign has been taken off by hand, and from_chars would accept a minus of its own, so a
    // second sign has to be refused here or "+-5" would read as -5.
    if (body.empty() || body.front() == '+' || body.front() == '-') return NumberRead::Unreadable;
    if (all_digits(body)) {
        std::int64_t v = 0;
        // A leading plus is skipped because from_chars does not accept one. The minus is left in,
        // so that the smallest 64-bit integer parses, whose magnitude alone would not fit.
        const auto r = std::from_chars(text.data() + (text.front() == '+' ? 1 : 0), text.data() + text.size(), v);
        // Digits that do not fit in 64 bits drop through to the double reader:
        // "9223372036854775808" comes out as about 9.22e18 with the integral flag still false.
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
            if (integral) *integral = true;
            if (as_int) *as_int = v;
            out = static_cast<double>(v);
            return NumberRead::Ok;
        }
    }
    // nan(...) payloads and hexadecimal forms are not plain numbers.
    for (const char c : body)
        if (c == '(' || c == 'x' || c == 'X') return NumberRead::Unreadable;
    double d = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
    // The whole body must be consumed, so "1.5abc" is unreadable rather than 1.5. Out of range is
    // let through because the text is still a well-formed number.
    if (r.ptr != body.data() + body.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return NumberRead::Unreadable;
    if (r.ec == std::errc::result_out_of_range) {
        if (too_large(body)) {
            out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return NumberRead::Overflow;
        }
        d = 0.0;  // below the smallest subnormal
    }
    // The sign is applied last, so "-0.0" and a negative value too small for a double both give
    // negative zero.
    out = negative ? -d : d;
    return NumberRead::Ok;
}

}  // namespace

// Overflow counts as a number here: "1e400" gives infinity and "-1e400" negative infinity. The
// empty result is left for text that cannot be read.
std::optional<double> parse_number(std::string_view text, bool* integral, std::int64_t* as_int) {
    double d = 0;
    if (read_number(text, d, integral, as_int) == NumberRead::Unreadable) return std::nullopt;
    return d;
}

// Numeric and boolean columns come back unchanged, and datetimes become their nanosecond counts.
// Text and object columns are read cell by cell into doubles and, as long as every cell so far is
// whole, into integers as well; the final dtype is chosen after the last cell.
Column to_numeric(const Column& values, Errors errors) {
    switch (values.dtype()) {
        case Dtype::Float64:
        case Dtype::Int64:
        case Dtype::NullableInt64:
        case Dtype::Bool: return values;
        case Dtype::Datetime: {
            const auto d = values.datetime_data();
            bool any_nat = false;
            // One NaT forces the column to Float64, since Int64 has no missing cell to put in its
            // place; otherwise the counts stay exact integers.
            for (const auto v : d) any_nat = any_nat || v == kNaT;
            if (!any_nat) return Column::int64(Buffer<std::int64_t>(d.begin(), d.end()));
            Buffer<double> out(d.size());
            for (std::size_t i = 0; i < d.size(); ++i) out[i] = d[i] == kNaT ? kNaN : static_cast<double>(d[i]);
            return Column::float64(std::move(out));
        }
        default: break;
    }
    const std::size_t n = values.size();
    Buffer<double> out(n);
    Buffer<std::int64_t> ints;
    bool all_int = true;
    ints.reserve(n);
    // Under Raise the first bad cell ends the conversion. Otherwise the cell turns into NaN, which
    // also rules out an integer result. Missing cells do not come through here, so they never
    // raise.
    const auto fail = [&](std::size_t i, const Value& cell) {
        if (errors == Errors::Raise) {
            const std::string shown = cell.is_text() ? cell.as_text() : cell.str();
            throw ValueError(fmt::format("Unable to parse string \"{}\" at position {}", shown, i));
        }
        out[i] = kNaN;
        all_int = false;
    };
    const auto read_text = [&](std::size_t i, const std::string& text) {
        bool integral = false;
        std::int64_t iv = 0;
        double num = 0;
        // A magnitude past the double range is no number here, not an infinity.
        if (read_number(text, num, &integral, &iv) != NumberRead::Ok) {
            fail(i, Value(text));
            return;
        }
        out[i] = num;
        // Integers are gathered until the first cell that is not whole; after that the partial
        // list is dropped and the doubles are used. Texts "1" and "2.5" leave ints holding just 1
        // and return 1.0 and 2.5 as Float64.
        if (integral && all_int)
            ints.push_back(iv);
        else
            all_int = false;
    };
    if (values.dtype() == Dtype::Text) {
        const auto texts = values.text_data();
        const auto state = values.text_state();
        for (std::size_t i = 0; i < n; ++i) {
            // An empty state buffer means that every text is present, so it must be tested before
            // it is indexed.
            if (!state.empty() && state[i] != TextCell::Present) {
                out[i] = kNaN;
                all_int = false;
                continue;
            }
            read_text(i, texts[i]);
        }
    } else {
        const auto cells = values.object_data();
        for (std::size_t i = 0; i < n; ++i) {
            const Value& v = cells[i];
            if (v.is_missing()) {
                out[i] = kNaN;
                all_int = false;
            } else if (v.is_int() || v.is_bool()) {
                out[i] = static_cast<double>(v.as_int());
                if (all_int) ints.push_back(v.as_int());
            } else if (v.is_float()) {
                out[i] = v.as_float();
                all_int = false;
            } else if (v.is_text()) {
                read_text(i, v.as_text());
            } else {
                fail(i, v);
            }
        }
    }
    // The integer list keeps values past 2^53 exact, where a double could not. An empty column has
    // nothing to show it is whole and becomes Float64.
    if (all_int && n > 0) return Column::int64(std::move(ints));
    return Column::float64(std::move(out));
}

Series to_numeric(const Series& values, Errors errors) { return with_values(values, to_numeric(values.values(), errors)); }

// The dtype names are case-sensitive: "Int64" allows missing cells and refuses to lose a fraction,
// while "int64" refuses missing cells and cuts fractions off. A column that already has the
// requested integer or float dtype is returned as it is. A name that matches no branch throws
// TypeError.
Column astype(const Column& values, std::string_view dtype) {
    const std::size_t n = values.size();
    if (dtype == "Int64") {
        if (values.dtype() == Dtype::NullableInt64) return values;
        if (values.dtype() == Dtype::Int64) {
            const auto d = values.int64_data();
            return Column::nullable_int64(Buffer<std::int64_t>(d.begin(), d.end()));
        }
        // Missing cells keep the 0 placed here and are told apart by the valid flag alone.
        Buffer<std::int64_t> out(n, 0);
        Buffer<std::uint8_t> valid(n, 1);
        for (std::size_t i = 0; i < n; ++i) {
            if (values.is_missing(i)) {
                valid[i] = 0;
                continue;
            }
            const Value v = values.at(i);
            if (v.is_int() || v.is_bool()) {
                out[i] = v.as_int();
            } else if (v.is_float()) {
                const double d = v.as_float();
                // The bound is 2^63 as a double, the first positive value that no longer fits. So
                // 3.0 passes as 3, while 3.5, NaN and infinities throw.
                if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2233720368547758e18)
                    throw ValueError("cannot safely cast non-equivalent float64 to int64");
                out[i] = static_cast<std::int64_t>(d);
            } else if (v.is_text()) {
                out[i] = integer_of_text(v.as_text());
            } else {
                throw TypeError(fmt::format("cannot convert a {} cell to Int64", v.kind_name()));
            }
        }
        return Column::nullable_int64(std::move(out), std::move(valid));
    }
    if (dtype == "int64") {
        if (values.dtype() == Dtype::Int64) return values;
        Buffer<std::int64_t> out(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (values.is_missing(i)) throw ValueError("Cannot convert non-finite values (NA or inf) to integer");
            const Value v = values.at(i);
            if (v.is_int() || v.is_bool()) {
                out[i] = v.as_int();
            } else if (v.is_float()) {
                const double d = v.as_float();
                if (!std::isfinite(d)) throw ValueError("Cannot convert non-finite values (NA or inf) to integer");
                // Cuts toward zero: 3.7 becomes 3 and -3.7 becomes -3.
                out[i] = static_cast<std::int64_t>(std::trunc(d));
            } else if (v.is_timestamp()) {
                out[i] = v.as_timestamp().ns;
            } else if (v.is_text()) {
                out[i] = integer_of_text(v.as_text());
            } else {
                throw TypeError(fmt::format("cannot convert a {} cell to int64", v.kind_name()));
            }
        }
        return Column::int64(std::move(out));
    }
    if (dtype == "float64" || dtype == "float") {
        if (values.dtype() == Dtype::Float64) return values;
        if (values.is_numeric() || values.dtype() == Dtype::Bool) return Column::float64(detail::to_float64_buffer(values));
        // Filled with NaN up front, so the loop can skip missing cells and leave them as they are.
        Buffer<double> out(n, kNaN);
        for (std::size_t i = 0; i < n; ++i) {
            if (values.is_missing(i)) continue;
            const Value v = values.at(i);
            if (v.is_number() || v.is_bool()) {
                out[i] = v.as_float();
            } else if (v.is_text()) {
                const auto num = parse_number(v.as_text());
                if (!num) throw ValueError(fmt::format("could not convert string to float: {}", util::repr_str(v.as_text())));
                out[i] = *num;
            } else {
                throw TypeError(fmt::format("float() argument must be a string or a real number, not '{}'", v.kind_name()));
            }
        }
        return Column::float64(std::move(out));
    }
    if (dtype == "str") {
        Buffer<std::string> out(n);
        // The short form is chosen once for the column, so dates are not mixed with full
        // timestamps: a single noon cell sends every cell to the general form below.
        if (values.dtype() == Dtype::Datetime && midnight_only(values)) {
            const auto d = values.datetime_data();
            for (std::size_t i = 0; i < n; ++i) out[i] = d[i] == kNaT ? "NaT" : detail::format_date(d[i]);
        } else if (values.dtype() == Dtype::Float64) {
            const auto d = values.float64_data();
            for (std::size_t i = 0; i < n; ++i) out[i] = util::format_float(d[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i) out[i] = values.at(i).str();
        }
        return Column::text(std::move(out));
    }
    if (dtype == "object") return Column::object(values.to_values());
    if (dtype == "bool") {
        Buffer<std::uint8_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = values.at(i).truthy();
        return Column::boolean(std::move(out));
    }
    unknown_dtype(dtype);
}

Series astype(const Series& values, std::string_view dtype) { return with_values(values, astype(values.values(), dtype)); }

namespace {

// The rounding of round_half_even under the mode in force: nearbyint, the product and the quotient
// all follow it, so the callers pin round-to-nearest (ties to even) once per call.
double nearest_even(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    // Past 10^308 every finite value rounds to zero; from 10^-324 on, below the least spacing of
    // doubles, every value is its own rounding. The bounds also keep -decimals defined.
    if (decimals < -308) return std::copysign(0.0, x);
    if (decimals > 323) return x;
    if (decimals >= 0) {
        // 10^decimals in two factors where it is past the largest double.
        const double p = std::pow(10.0, std::min(decimals, 308));
        // Up to 308 decimals this factor is 1 and changes nothing; at 310 it is 100, next to a p
        // of 10^308.
        const double q = std::pow(10.0, decimals - std::min(decimals, 308));
        const double scaled = x * p * q;
        // Too large to have digits at that decimal: the value itself.
        if (!std::isfinite(scaled)) return x;
        return std::nearbyint(scaled) / q / p;
    }
    const double p = std::pow(10.0, -decimals);
    // Negative decimals divide by a whole power of ten, which a double holds more closely than its
    // inverse. At -2, 250 is 2.5, then 2, then 200, and 350 is 3.5, then 4, then 400.
    return std::nearbyint(x / p) * p;
}

}  // namespace

double round_half_even(double x, int decimals) {
    // This must be a named local: the pinned mode has to last until nearest_even has returned.
    const halvane::detail::RoundToNearest nearest;
    return nearest_even(x, decimals);
}

// Whole-number and boolean columns are returned untouched even for negative decimals, so 1250 at
// -2 stays 1250 in an Int64 column. The mode is pinned once around the loop rather than per cell.
Column round(const Column& values, int decimals) {
    switch (values.dtype()) {
        case Dtype::Int64:
        case Dtype::NullableInt64:
        case Dtype::Bool: return values;
        case Dtype::Float64: {
            const halvane::detail::RoundToNearest nearest;
            const auto d = values.float64_data();
            Buffer<double> out(d.size());
            for (std::size_t i = 0; i < d.size(); ++i) out[i] = nearest_even(d[i], decimals);
            return Column::float64(std::move(out));
        }
        default:
            throw TypeError(fmt::format("cannot round a column of dtype {}", values.dtype_name()));
    }
}

Series round(const Series& values, int decimals) { return with_values(values, round(values.values(), decimals)); }

DataFrame round(const DataFrame& df, int decimals) {
    // Columns of other dtypes pass through, so a table with text can be rounded although the
    // column overload would throw for it.
    return with_each_column(df, [&](const Column& c) { return c.dtype() == Dtype::Float64 ? round(c, decimals) : c; });
}

// Fills in the column's own dtype when the value fits it. Otherwise control leaves the switch and
// the cells are filled as an Object column, unless none was missing, in which case the input comes
// back with its dtype intact. A missing fill value changes nothing.
Column fillna(const Column& values, const Value& value) {
    if (value.is_missing()) return values;
    switch (values.dtype()) {
        case Dtype::Int64:
        case Dtype::Bool: return values;
        case Dtype::Float64:
            if (value.is_number()) {
                const auto d = values.float64_data();
                Buffer<double> out(d.size());
                kernels::fillna(d, out, value.as_float());
                return Column::float64(std::move(out));
            }
            break;
        case Dtype::NullableInt64:
            if (value.is_int()) {
                const auto d = values.int64_data();
                const auto valid = values.valid_data();
                Buffer<std::int64_t> out(d.begin(), d.end());
                for (std::size_t i = 0; i < valid.size(); ++i)
                    if (!valid[i]) out[i] = value.as_int();
                // No valid flags are passed on, since every cell now holds a value.
                return Column::nullable_int64(std::move(out));
            }
            // A fractional fill cannot live among integers, so the column is turned into Float64
            // and filled by the branch above. This happens even when no cell is missing.
            if (value.is_float()) return fillna(astype(values, "float64"), value);
            break;
        case Dtype::Text:
            if (value.is_text()) {
                const auto t = values.text_data();
                const auto st = values.text_state();
                Buffer<std::string> out(t.begin(), t.end());
                for (std::size_t i = 0; i < st.size(); ++i)
                    if (st[i] != TextCell::Present) out[i] = value.as_text();
                return Column::text(std::move(out));
            }
            break;
        case Dtype::Datetime:
            // The zones must match, because one zone is stored for the whole column. A timestamp
            // from another zone is filled through the Object path, which keeps its own zone with
            // it.
            if (value.is_timestamp() && value.as_timestamp().zone == values.zone()) {
                const auto d = values.datetime_data();
                Buffer<std::int64_t> out(d.begin(), d.end());
                for (auto& x : out)
                    if (x == kNaT) x = value.as_timestamp().ns;
                return Column::datetime(std::move(out), values.zone());
            }
            break;
        case Dtype::Object: break;
    }
    std::vector<Value> out = values.to_values();
    bool changed = false;
    for (auto& v : out)
        if (v.is_missing()) {
            v = value;
            changed = true;
        }
    if (!changed) return values;
    return Column::object(std::move(out));
}

Series fillna(const Series& values, const Value& value) { return with_values(values, fillna(values.values(), value)); }

DataFrame fillna(const DataFrame& df, const Value& value) {
    return with_each_column(df, [&](const Column& c) { return fillna(c, value); });
}

// Calls fn once per cell in row order, missing cells included. The result is built from the
// returned values, so its dtype need not be that of the input.
Column apply(const Column& values, const std::function<Value(const Value&)>& fn) {
    std::vector<Value> out;
    out.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out.push_back(fn(values.at(i)));
    return Column::from_values(std::move(out));
}

Series apply(const Series& values, const std::function<Value(const Value&)>& fn) {
    return with_values(values, apply(values.values(), fn));
}

// Works on plain doubles and returns doubles, so unlike apply it creates no Value per cell and
// does not derive a dtype from the results.
Series map_float(const Series& values, const std::function<double(double)>& fn) {
    Buffer<double> d = detail::to_float64_buffer(values.values());
    for (auto& x : d) x = fn(x);
    return Series(values.index(), std::move(d), values.name());
}

// ---- texts ----

namespace {

// The four separator controls from 0x1C to 0x1F lack the Unicode White_Space property, so they are
// added by hand.
bool strip_space(UChar32 c) { return u_isUWhiteSpace(c) || (c >= 0x1C && c <= 0x1F); }

template <class F>
Column map_texts(const Column& values, F f) {
    const std::size_t n = values.size();
    Buffer<std::string> out(n);
    Buffer<TextCell> state;
    if (values.dtype() == Dtype::Text) {
        const auto t = values.text_data();
        const auto st = values.text_state();
        for (std::size_t i = 0; i < n; ++i)
            if (st.empty() || st[i] == TextCell::Present) out[i] = f(t[i]);
        return Column::text(std::move(out), Buffer<TextCell>(st.begin(), st.end()));
    }
    state.assign(n, TextCell::Present);
    for (std::size_t i = 0; i < n; ++i) {
        const Value v = values.at(i);
        if (v.is_text())
            out[i] = f(v.as_text());
        else
            state[i] = v.is_none() ? TextCell::None : TextCell::NaN;
    }
    return Column::text(std::move(out), std::move(state));
}

}  // namespace

// Moves inward from both ends by whole code points, so a multi-byte character is never cut. The
// second loop stops at begin, which makes text of nothing but blanks come out empty.
std::string strip_text(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto len = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < len) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, len, c);
        // The decoder gives a negative value for malformed UTF-8. Trimming stops there, so such
        // bytes are kept.
        if (c < 0 || !strip_space(c)) break;
        begin = next;
    }
    int32_t end = len;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(s, 0, prev, c);
        if (c < 0 || !strip_space(c)) break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

namespace {

// Case mapping in the root locale; pure ASCII texts skip ICU.
std::string change_case(std::string_view text, bool upper) {
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string out;
    if (ascii) {
        out.assign(text);
        const char from = upper ? 'a' : 'A', to = upper ? 'A' : 'a';
        for (auto& c : out)
            if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
        return out;
    }
    // Full Unicode mapping can change the length: upper-casing "ß" gives "SS". The root locale
    // makes the result independent of the machine's settings, so "i" does not become a dotted
    // capital under a Turkish one.
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (upper)
        u.toUpper(icu::Locale::getRoot());
    else
        u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string upper_text(std::string_view text) { return change_case(text, true); }

std::string lower_text(std::string_view text) { return change_case(text, false); }

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern is found at every position without moving pos forward, so the loop below
    // would never end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // The search resumes after the match in the source text, so matches do not overlap and
        // inserted text is not searched again. Replacing "aa" by "b" in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The string operations from here on share the cell handling of map_texts, so missing cells stay
// missing and cells that are not text turn into missing ones.
Column str_replace(const Column& values, std::string_view from, std::string_view to) {
    return map_texts(values, [&](const std::string& s) { return replace_all(s, from, to); });
}
Column str_strip(const Column& values) { return map_texts(values, [](const std::string& s) { return strip_text(s); }); }
Column str_upper(const Column& values) { return map_texts(values, [](const std::string& s) { return upper_text(s); }); }
Column str_lower(const Column& values) { return map_texts(values, [](const std::string& s) { return lower_text(s); }); }

}  // namespace halvane::frame
