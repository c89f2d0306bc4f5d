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
/// whole numbers, lists and maps as str() writes them. fmt's width and alignment apply ("{:>10}").
HALVANE_API std::ostream& operator<<(std::ostream& os, const Value& v);
/// A timestamp as a table prints it in a column of its own (see the Value printer).
HALVANE_API std::ostream& operator<<(std::ostream& os, const Timestamp& t);

namespace detail {
/// The text the printers above write.
std::string cell_text(const Value& v);
}  // namespace detail

}  // namespace halvane::frame

// The formatters' `format` is compiled in the library: the one they hand the text to,
// fmt::formatter<string_view>'s, is declared by <fmt/core.h> but defined only in <fmt/format.h>, so a
// template here would leave a program that includes only this header with an undefined reference.
// Width, fill and alignment apply ("{:>10}"), parsed by the inherited parse().
template <>
struct HALVANE_API fmt::formatter<halvane::frame::Value> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const halvane::frame::Value& v, fmt::format_context& ctx) const;
};

template <>
struct HALVANE_API fmt::formatter<halvane::frame::Timestamp> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const halvane::frame::Timestamp& t, fmt::format_context& ctx) const;
};
