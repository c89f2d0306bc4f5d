#pragma once
// A typed column: one contiguous array per column, so numeric paths never allocate per cell.
//
//   Dtype           storage                               missing marker   dtype_name()
//   Float64         Buffer<double>                        NaN              "float64"
//   Int64           Buffer<int64_t>                       (none)           "int64"
//   NullableInt64   Buffer<int64_t> + valid bytes         NA (<NA>)        "Int64"
//   Bool            Buffer<uint8_t> (0/1)                 (none)           "bool"
//   Text            Buffer<std::string> + markers         None or NaN      "object"
//   Datetime        Buffer<int64_t> ns + zone             NaT              "datetime64[ns]" / "datetime64[ns, <zone>]"
//   Object          Buffer<Value>                         any missing      "object"
//
// Buffer (frame/buffer.hpp) is the facility's storage vector: large blocks on huge pages, new elements
// not zero-filled. The factories below copy a std::vector into one; their Buffer overloads move it in.
//
// Building a column from cells (from_values) infers the type the common data-frame way: only
// integers -> Int64; numbers, with None/NaN among them -> Float64 (None becomes NaN); only truth values
// -> Bool; texts with or without missing values -> Text; timestamps of one zone, with missing values
// -> Datetime (missing becomes NaT); no cells or only None -> Object; anything mixed -> Object.

#include "halvane/frame/buffer.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace halvane::frame {

/// A std::vector of cells of any reference kind: the parameter type of the factories that take cells
/// beside a std::initializer_list overload. As a template it never takes a braced list, so every
/// compiler reads `{Value::List{a, b}}` as one cell holding a list, not as the list's cells (a braced
/// list whose one element has the parameter's own type copies that element where a plain
/// std::vector parameter competes).
template <class V>
concept CellVector = std::same_as<std::remove_cvref_t<V>, std::vector<Value>>;

enum class Dtype { Float64, Int64, NullableInt64, Bool, Text, Datetime, Object };

/// Missing markers of a text column, one byte per cell.
enum class TextCell : std::uint8_t { Present = 0, None = 1, NaN = 2 };

namespace detail {
struct F64Data { Buffer<double> v; };
struct I64Data { Buffer<std::int64_t> v; };
struct NI64Data { Buffer<std::int64_t> v; Buffer<std::uint8_t> valid; };
struct BoolData { Buffer<std::uint8_t> v; };
struct TextData { Buffer<std::string> v; Buffer<TextCell> state; };  // state empty: none missing
struct DtData { Buffer<std::int64_t> v; std::string zone; };
struct ObjData { Buffer<Value> v; };
using ColumnData = std::variant<F64Data, I64Data, NI64Data, BoolData, TextData, DtData, ObjData>;

/// Storage from a std::vector (a copy) or from a Buffer (moved in when given as an rvalue).
template <class T, class V>
[[nodiscard]] Buffer<T> storage_of(V&& values) {
    if constexpr (BufferOf<V, T>)
        return Buffer<T>(std::forward<V>(values));
    else
        return Buffer<T>(values.begin(), values.end());
}
}  // namespace detail

class HALVANE_API Column {
public:
    /// An empty Object column.
    Column();

    [[nodiscard]] static Column float64(const std::vector<double>& values);
    [[nodiscard]] static Column int64(const std::vector<std::int64_t>& values);
    /// `valid[i]` zero marks NA; an empty `valid` means every cell is present.
    [[nodiscard]] static Column nullable_int64(const std::vector<std::int64_t>& values,
                                               const std::vector<std::uint8_t>& valid = {});
    [[nodiscard]] static Column boolean(const std::vector<std::uint8_t>& values);
    [[nodiscard]] static Column text(std::vector<std::string> values, const std::vector<TextCell>& state = {});
    /// Nanoseconds since the epoch (kNaT for NaT); `zone` empty for naive values.
    [[nodiscard]] static Column datetime(const std::vector<std::int64_t>& ns, std::string zone = {});
    /// Braces list the cells: object({Value::List{a, b}}) is one cell holding a list.
    [[nodiscard]] static Column object(std::initializer_list<Value> values) { return object_of(std::vector<Value>(values)); }
    template <CellVector V>
    [[nodiscard]] static Column object(V&& values) {
        return object_of(std::vector<Value>(std::forward<V>(values)));
    }

    // The same with the storage itself moved in.
    template <BufferOf<double> B>
    [[nodiscard]] static Column float64(B&& values) {
        return Column(detail::F64Data{detail::storage_of<double>(std::forward<B>(values))});
    }
    template <BufferOf<std::int64_t> B>
    [[nodiscard]] static Column int64(B&& values) {
        return Column(detail::I64Data{detail::storage_of<std::int64_t>(std::forward<B>(values))});
    }
    template <BufferOf<std::int64_t> B>
    [[nodiscard]] static Column nullable_int64(B&& values, Buffer<std::uint8_t> valid = {}) {
        return nullable_int64_of(detail::storage_of<std::int64_t>(std::forward<B>(values)), std::move(valid));
    }
    template <BufferOf<std::uint8_t> B>
    [[nodiscard]] static Column boolean(B&& values) {
        return boolean_of(detail::storage_of<std::uint8_t>(std::forward<B>(values)));
    }
    template <BufferOf<std::string> B>
    [[nodiscard]] static Column text(B&& values, Buffer<TextCell> state = {}) {
        return text_of(detail::storage_of<std::string>(std::forward<B>(values)), std::move(state));
    }
    template <BufferOf<std::int64_t> B>
    [[nodiscard]] static Column datetime(B&& ns, std::string zone = {}) {
        return Column(detail::DtData{detail::storage_of<std::int64_t>(std::forward<B>(ns)), std::move(zone)});
    }
    template <BufferOf<Value> B>
    [[nodiscard]] static Column object(B&& values) {
        return Column(detail::ObjData{detail::storage_of<Value>(std::forward<B>(values))});
    }
    /// Infers the type from the cells (see the table above); braces list the cells, as for object().
    [[nodiscard]] static Column from_values(std::initializer_list<Value> values) {
        return from_cells(std::vector<Value>(values));
    }
    template <CellVector V>
    [[nodiscard]] static Column from_values(V&& values) {
        return from_cells(std::vector<Value>(std::forward<V>(values)));
    }
    /// `n` copies of one cell, typed as from_values would type them.
    [[nodiscard]] static Column full(const Value& value, std::size_t n);
    /// `n` missing cells of the type that holds missing values like `like`: NaN for numbers and truth
    /// values, NA for "Int64", NaN for texts, NaT for timestamps (keeping the zone), NaN for objects.
    [[nodiscard]] static Column missing_like(const Column& like, std::size_t n);

    [[nodiscard]] Dtype dtype() const noexcept { return static_cast<Dtype>(data_.index()); }
    /// "float64", "int64", "Int64", "bool", "object", "datetime64[ns]" or "datetime64[ns, <zone>]".
    [[nodiscard]] std::string dtype_name() const;
    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool is_numeric() const noexcept;  // Float64, Int64, NullableInt64 (Bool is not)
    [[nodiscard]] bool is_datetime() const noexcept { return dtype() == Dtype::Datetime; }

    /// The cell at `i` (no bounds check beyond the storage's own).
    [[nodiscard]] Value at(std::size_t i) const;
    [[nodiscard]] bool is_missing(std::size_t i) const;
    [[nodiscard]] std::vector<Value> to_values() const;

    // Direct access to the storage. Each throws TypeError naming the column's dtype when it holds
    // another type. The spans stay valid until the column changes size or is replaced.
    [[nodiscard]] std::span<const double> float64_data() const;
    [[nodiscard]] std::span<double> float64_data();
    [[nodiscard]] std::span<const std::int64_t> int64_data() const;  // Int64, NullableInt64 (values under NA are 0)
    [[nodiscard]] std::span<std::int64_t> int64_data();
    [[nodiscard]] std::span<const std::uint8_t> valid_data() const;  // NullableInt64; empty when every cell is present
    [[nodiscard]] std::span<const std::uint8_t> bool_data() const;
    [[nodiscard]] std::span<const std::string> text_data() const;  // values of missing cells are empty texts
    [[nodiscard]] std::span<const TextCell> text_state() const;     // empty when no cell is missing
    [[nodiscard]] std::span<const std::int64_t> datetime_data() const;
    [[nodiscard]] const std::string& zone() const;  // Datetime only
    [[nodiscard]] std::span<const Value> object_data() const;

    /// The cells at `rows`, in that order; a row of npos gives a missing cell (changing the type where
    /// the type has no missing marker: Int64 -> Float64, Bool -> Object). Any other row past the end
    /// is IndexError ("positional indexers are out-of-bounds").
    [[nodiscard]] Column take(std::span<const std::size_t> rows) const;
    [[nodiscard]] Column slice(std::size_t start, std::size_t count) const;
    /// The cells whose mask byte is non-zero.
    [[nodiscard]] Column filter(std::span<const std::uint8_t> mask) const;

    /// Column values one after another, with the common type of the parts (Int64 and Float64 ->
    /// Float64; Text and missing-only parts -> Text; Datetime of one zone -> Datetime; NullableInt64
    /// with Int64 -> NullableInt64; anything else -> Object).
    [[nodiscard]] static Column concat(std::span<const Column* const> parts);

    /// A copy of the cells as doubles (numbers, truth values; missing -> NaN). TypeError for texts,
    /// timestamps or objects that hold a non-number.
    [[nodiscard]] std::vector<double> to_float64() const;

    [[nodiscard]] const detail::ColumnData& data() const noexcept { return data_; }
    [[nodiscard]] detail::ColumnData& data() noexcept { return data_; }

    /// Cell-wise equality with the same types and missing markers in the same places; NaN equals NaN
    /// here (it compares contents, not values).
    [[nodiscard]] bool equals(const Column& other) const;

private:
    explicit Column(detail::ColumnData d) : data_(std::move(d)) {}
    static Column object_of(std::vector<Value> values);
    static Column from_cells(std::vector<Value> values);
    static Column nullable_int64_of(Buffer<std::int64_t> values, Buffer<std::uint8_t> valid);
    static Column boolean_of(Buffer<std::uint8_t> values);
    static Column text_of(Buffer<std::string> values, Buffer<TextCell> state);
    detail::ColumnData data_;
};

/// The dtype name of a Dtype ("float64", ...); Datetime gives "datetime64[ns]".
HALVANE_API [[nodiscard]] std::string_view dtype_name(Dtype t);

}  // namespace halvane::frame
