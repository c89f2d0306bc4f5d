#pragma once
// One cell of a table: missing (None), the nullable-integer marker NA, a truth value, a 64-bit integer,
// a double (NaN allowed), a text, a timestamp (nanoseconds since the epoch, optional zone, NaT), a list
// of cells or an ordered map of text to cell. Columns store their cells unboxed; Value is what a single
// cell looks like when it is read out, and what mixed ("object") columns hold.

// A declaration of the JSON type suffices here; code that works with JSON values includes
// <nlohmann/json.hpp> (or halvane/halvane.hpp).
#include "halvane/version.hpp"

#include <nlohmann/json_fwd.hpp>

#include <fmt/core.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace halvane {
/// JSON values of the library: insertion order of object members is kept everywhere.
using Json = nlohmann::ordered_json;
}  // namespace halvane

namespace halvane::frame {

/// The NaT marker of timestamp storage.
inline constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();

/// A point in time: nanoseconds since 1970-01-01 00:00:00 UTC. `zone` empty means a naive timestamp,
/// whose nanoseconds count the wall-clock time as if it were UTC; otherwise an IANA zone name
/// ("Asia/Tashkent", "UTC") and the nanoseconds are the UTC instant.
struct HALVANE_API Timestamp {
    std::int64_t ns = kNaT;
    std::string zone;

    [[nodiscard]] bool is_nat() const noexcept { return ns == kNaT; }
    bool operator==(const Timestamp&) const = default;
};

/// The missing marker of the nullable integer type "Int64"; prints as <NA>.
struct HALVANE_API NAType {
    bool operator==(const NAType&) const = default;
};
inline constexpr NAType NA{};

class HALVANE_API Value {
public:
    enum class Kind { None, NA, Bool, Int, Float, Text, Timestamp, List, Map };
    using List = std::vector<Value>;
    /// An ordered map: keys in insertion order, looked up linearly (cells hold small maps).
    using Map = std::vector<std::pair<std::string, Value>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(NAType) : v_(NAType{}) {}
    Value(bool b) : v_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Timestamp t) : v_(std::move(t)) {}
    Value(List l) : v_(std::move(l)) {}
    Value(Map m) : v_(std::move(m)) {}

    // Copies and destruction of lists and maps go level by level rather than by recursion, so a
    // cell nested to any depth is safe; a scalar, or a list or map of scalars, takes the plain path.
    Value(const Value& other) : v_(shallow(other)) {
        if (other.is_container()) copy_nested(other);
    }
    Value(Value&&) noexcept = default;
    Value& operator=(const Value& other) {
        if (this != &other) *this = Value(other);
        return *this;
    }
    Value& operator=(Value&&) noexcept = default;
    ~Value() {
        if (is_container()) release_nested();
    }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    [[nodiscard]] bool is_none() const noexcept { return kind() == Kind::None; }
    [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::Bool; }
    [[nodiscard]] bool is_int() const noexcept { return kind() == Kind::Int; }
    [[nodiscard]] bool is_float() const noexcept { return kind() == Kind::Float; }
    [[nodiscard]] bool is_number() const noexcept { return is_int() || is_float(); }
    [[nodiscard]] bool is_text() const noexcept { return kind() == Kind::Text; }
    [[nodiscard]] bool is_timestamp() const noexcept { return kind() == Kind::Timestamp; }
    [[nodiscard]] bool is_list() const noexcept { return kind() == Kind::List; }
    [[nodiscard]] bool is_map() const noexcept { return kind() == Kind::Map; }

    /// None, NA, NaN and NaT are missing; infinity is not.
    [[nodiscard]] bool is_missing() const noexcept;

    // Typed reads; a cell of another kind throws TypeError naming the kind it holds.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_int() const;
    /// A double, or an integer or truth value widened to double.
    [[nodiscard]] double as_float() const;
    [[nodiscard]] const std::string& as_text() const;
    [[nodiscard]] const Timestamp& as_timestamp() const;
    [[nodiscard]] const List& as_list() const;
    [[nodiscard]] const Map& as_map() const;

    /// The name of the kind as messages print it: "NoneType", "NAType", "bool", "int", "float", "str",
    /// "Timestamp", "list", "dict".
    [[nodiscard]] std::string_view kind_name() const noexcept;

    /// The cell as the text conversion of a column writes it: texts as they are, None, <NA>, nan, inf,
    /// True/False, whole numbers, floats in shortest round-trip form (5233000.0), timestamps as
    /// "YYYY-MM-DD HH:MM:SS[.ffffff][+HH:MM]", NaT, lists and maps in their printed form.
    [[nodiscard]] std::string str() const;
    /// The cell as it prints inside a list: texts quoted ('a'), everything else as str().
    [[nodiscard]] std::string repr() const;

    /// JSON of the cell: missing and non-finite numbers -> null, timestamps -> ISO 8601 text. Lists
    /// and maps nested deeper than 1024 levels (the bound of fetched JSON) are ValueError.
    [[nodiscard]] Json to_json() const;
    /// null -> None, booleans, integers (int64; larger unsigned values become doubles), floats, texts,
    /// arrays -> List, objects -> Map. Arrays and objects nested deeper than 1024 levels are ValueError.
    [[nodiscard]] static Value from_json(const Json& j);

    /// Structural equality as a comparison of cells: numbers compare by value across int/float/bool
    /// kinds, NaN never equals anything, None equals None, NA and NaT never equal (they are missing).
    friend bool operator==(const Value& a, const Value& b);

    /// Equality of keys for grouping and de-duplication: like ==, but every missing value equals every
    /// other missing value.
    [[nodiscard]] static bool same_key(const Value& a, const Value& b);
    /// A hash consistent with same_key.
    [[nodiscard]] static std::size_t key_hash(const Value& v);

    /// Truth value of the cell: false for None, NA, false, 0, 0.0, "", empty list and map; NaN and
    /// every timestamp (NaT included) are true.
    [[nodiscard]] bool truthy() const noexcept;

private:
    using Storage = std::variant<std::monostate, NAType, bool, std::int64_t, double, std::string, Timestamp, List, Map>;

    [[nodiscard]] bool is_container() const noexcept { return kind() >= Kind::List; }
    /// The storage of a scalar; none for a list or map, which copy_nested fills.
    static Storage shallow(const Value& v) {
        if (v.is_container()) return {};
        return v.v_;
    }
    void copy_nested(const Value& from);
    void release_nested() noexcept;

    Storage v_;
};

/// The comparison declared in Value, exported with the library.
HALVANE_API bool operator==(const Value& a, const Value& b);

/// Looks a key up in an ordered map cell; nullptr when absent.
HALVANE_API [[nodiscard]] const Value* find(const Value::Map& map, std::string_view key);
/// The value of `key` in an ordered map cell (the first, should the key repeat); KeyError naming the
/// key and the keys there are when absent: "'signal'. Available keys: ['symbol', 'primary_signal',
/// ...]" (the first 40 keys, then "..." and the count).
HALVANE_API [[nodiscard]] const Value& at(const Value::Map& map, std::string_view key);

/// The cell as a table prints it in a column of its own (`std::cout << v`, `fmt::format("{}", v)`):
/// floats with the decimals they need, at least 1 and at most 6 (1.0, 0.25, 3.141593), in exponent
/// form from 1e16 and below 1e-6 (1.000000e+16), NaN, inf; timestamps as "YYYY-MM-DD" when naive
/// and at midnight, otherwise as str() writes them; texts without quotes; None, <NA>, True/False,
/// whole numbers, lists and maps as str() writes them. fmt takes a spec too (see its formatter below).
HALVANE_API std::ostream& operator<<(std::ostream& os, const Value& v);
/// A timestamp as a table prints it in a column of its own (see the Value printer).
HALVANE_API std::ostream& operator<<(std::ostream& os, const Timestamp& t);

namespace detail {
/// The text the printers above write.
HALVANE_API std::string cell_text(const Value& v);
}  // namespace detail

}  // namespace halvane::frame

// The formatters' `format` is compiled in the library: the ones they hand the text or number to are
// declared by <fmt/core.h> but defined only in <fmt/format.h>, so a template here would leave a
// program that includes only this header with an undefined reference.

/// fmt::format with a cell. "{}" writes the print form above (the table's). A spec of fill,
/// alignment and width alone ("{:>10}", "{:*^{}}") pads that print form, for a cell of any kind, on
/// the right unless it says otherwise, as a text is padded.
/// Any other spec is a number's for a number cell and a string's for a text cell:
///   - a float cell is written as a double: "{:.2f}" of 3.14159 gives "3.14", "{:+.1e}", "{:08.3f}";
///     NaN gives fmt's "nan";
///   - an int cell as a 64-bit integer ("{:d}", "{:x}", "{:+5}"), or, with a float presentation type
///     (a, A, e, E, f, F, g, G), as a double: "{:.2f}" of 3 gives "3.00";
///   - a text cell as a string: "{:.3}" keeps the first three characters, "{:s}".
/// The spec's grammar and its argument references are checked with the format string (at compile
/// time for a literal one). Whether it suits the cell is known only when the cell is written: a spec
/// fmt refuses for that kind ("{:d}" of a float, "{:.2f}" of a text, a precision of an int without
/// a float type), and any spec beyond fill, alignment and width for a missing (None, <NA>), bool,
/// timestamp, list or map cell, throws fmt::format_error then. Digits are those of round-to-nearest
/// in every rounding mode.
template <>
struct HALVANE_API fmt::formatter<halvane::frame::Value> {
    template <typename ParseContext>
    constexpr auto parse(ParseContext& ctx) -> decltype(ctx.begin()) {
        auto it = ctx.begin();
        const auto end = ctx.end();
        if (it == end || *it == '}') return it;
        const auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
        // A fill is one character, up to four bytes of UTF-8.
        const auto lead = static_cast<unsigned char>(*it);
        const int n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (end - it > n && is_align(it[n])) {
            if (*it == '{') ctx.on_error("invalid fill character '{'");
            for (int k = 0; k < n; ++k) fill[k] = it[k];
            fill_size = static_cast<unsigned char>(n);
            align = it[n];
            it += n + 1;
        } else if (is_align(*it)) {
            align = *it++;
        }
        if (it != end && (*it == '+' || *it == '-' || *it == ' ')) sign = *it++;
        if (it != end && *it == '#') alternate = true, ++it;
        if (it != end && *it == '0') zero = true, ++it;
        it = parse_amount(it, end, width, ctx);
        if (it != end && *it == '.') {
            it = parse_amount(it + 1, end, precision, ctx);
            if (precision.kind == Amount::Kind::None) ctx.on_error("missing precision specifier");
        }
        if (it != end && *it == 'L') localized = true, ++it;
        if (it != end && std::string_view("aAbBcdeEfFgGopsxX").find(*it) != std::string_view::npos) type = *it++;
        if (it != end && *it != '}') ctx.on_error("invalid format specifier");
        return it;
    }

    fmt::format_context::iterator format(const halvane::frame::Value& v, fmt::format_context& ctx) const;

private:
    // A width or precision: none, a number, or the index or name of the argument that holds it.
    struct Amount {
        enum class Kind : unsigned char { None, Literal, Index, Name };
        Kind kind = Kind::None;
        int value = 0;
        fmt::string_view name{};
    };

    // [[fill]align][sign][#][0][width][.precision][L][type], as fmt's standard spec.
    char fill[4]{};
    unsigned char fill_size = 0;
    char align = 0;
    char sign = 0;
    bool alternate = false;
    bool zero = false;
    Amount width{};
    Amount precision{};
    bool localized = false;
    char type = 0;

    // The spec again, with a dynamic width or precision as an explicit argument reference, and '}'.
    std::string spec_text() const;

    template <typename It, typename ParseContext>
    static constexpr It parse_amount(It it, It end, Amount& out, ParseContext& ctx) {
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        const auto number = [&](It& at) {
            long long n = 0;
            while (at != end && digit(*at)) {
                n = n * 10 + (*at++ - '0');
                if (n > 0x7fffffff) ctx.on_error("number is too big");
            }
            return static_cast<int>(n);
        };
        if (it == end) return it;
        if (digit(*it)) {
            out.kind = Amount::Kind::Literal;
            out.value = number(it);
        } else if (*it == '{') {
            ++it;
            if (it != end && *it == '}') {
                out.kind = Amount::Kind::Index;
                out.value = ctx.next_arg_id();
            } else if (it != end && digit(*it)) {
                out.kind = Amount::Kind::Index;
                out.value = number(it);
                ctx.check_arg_id(out.value);
            } else {
                const auto first = it;
                while (it != end && (*it == '_' || digit(*it) || (*it >= 'a' && *it <= 'z') || (*it >= 'A' && *it <= 'Z'))) ++it;
                if (it == first) ctx.on_error("invalid format string");
                out.kind = Amount::Kind::Name;
                out.name = fmt::string_view(&*first, static_cast<std::size_t>(it - first));
                ctx.check_arg_id(out.name);
            }
            if (it == end || *it != '}') ctx.on_error("invalid format string");
            if (out.kind == Amount::Kind::Index) ctx.check_dynamic_spec(out.value);
            ++it;
        }
        return it;
    }
};

template <>
struct HALVANE_API fmt::formatter<halvane::frame::Timestamp> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const halvane::frame::Timestamp& t, fmt::format_context& ctx) const;
};
