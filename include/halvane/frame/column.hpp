#pragma once
// A typed column: one contiguous array per column, so numeric paths never allocate per cell.
//
//   Dtype           storage                               missing marker   dtype_name()
//   Float64         std::vector<double>                   NaN              "float64"
//   Int64           std::vector<int64_t>                  (none)           "int64"
//   NullableInt64   std::vector<int64_t> + valid bytes    NA (<NA>)        "Int64"
//   Bool            std::vector<uint8_t> (0/1)            (none)           "bool"
//   Text            std::vector<std::string> + markers    None or NaN      "object"
//   Datetime        std::vector<int64_t> ns + zone        NaT              "datetime64[ns]" / "datetime64[ns, <zone>]"
//   Object          std::vector<Value>                    any missing      "object"
//
// Building a column from cells (from_values) infers the type the common data-frame way: only
// integers -> Int64; numbers, with None/NaN among them -> Float64 (None becomes NaN); only truth values
// -> Bool; texts with or without missing values -> Text; timestamps of one zone, with missing values
// -> Datetime (missing becomes NaT); no cells or only None -> Object; anything mixed -> Object.

#include "halvane/frame/value.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvane::frame {

enum class Dtype { Float64, Int64, NullableInt64, Bool, Text, Datetime, Object };

/// Missing markers of a text column, one byte per cell.
enum class TextCell : std::uint8_t { Present = 0, None = 1, NaN = 2 };

namespace detail {
struct F64Data { std::vector<double> v; };
struct I64Data { std::vector<std::int64_t> v; };
struct NI64Data { std::vector<std::int64_t> v; std::vector<std::uint8_t> valid; };
struct BoolData { std::vector<std::uint8_t> v; };
struct TextData { std::vector<std::string> v; std::vector<TextCell> state; };  // state empty: none missing
struct DtData { std::vector<std::int64_t> v; std::string zone; };
struct ObjData { std::vector<Value> v; };
using ColumnData = std::variant<F64Data, I64Data, NI64Data, BoolData, TextData, DtData, ObjData>;
}  // namespace detail

class Column {
public:
    /// An empty Object column.
    Column();

    static Column float64(std::vector<double> values);
    static Column int64(std::vector<std::int64_t> values);
    /// `valid[i]` zero marks NA; an empty `valid` means every cell is present.
    static Column nullable_int64(std::vector<std::int64_t> values, std::vector<std::uint8_t> valid = {});
    static Column boolean(std::vector<std::uint8_t> values);
    static Column text(std::vector<std::string> values, std::vector<TextCell> state = {});
    /// Nanoseconds since the epoch (kNaT for NaT); `zone` empty for naive values.
    static Column datetime(std::vector<std::int64_t> ns, std::string zone = {});
    static Column object(std::vector<Value> values);
    /// Infers the type from the cells (see the table above).
    static Column from_values(std::vector<Value> values);
    /// `n` copies of one cell, typed as from_values would type them.
    static Column full(const Value& value, std::size_t n);
    /// `n` missing cells of the type that holds missing values like `like`: NaN for numbers and truth
    /// values, NA for "Int64", NaN for texts, NaT for timestamps (keeping the zone), NaN for objects.
    static Column missing_like(const Column& like, std::size_t n);

    Dtype dtype() const noexcept { return static_cast<Dtype>(data_.index()); }
    /// "float64", "int64", "Int64", "bool", "object", "datetime64[ns]" or "datetime64[ns, <zone>]".
    std::string dtype_name() const;
    std::size_t size() const noexcept;
    bool is_numeric() const noexcept;  // Float64, Int64, NullableInt64 (Bool is not)
    bool is_datetime() const noexcept { return dtype() == Dtype::Datetime; }

    /// The cell at `i` (no bounds check beyond the storage's own).
    Value at(std::size_t i) const;
    bool is_missing(std::size_t i) const;
    std::vector<Value> to_values() const;

    // Direct access to the storage. Each throws TypeError naming the column's dtype when it holds
    // another type. The spans stay valid until the column changes size or is replaced.
    std::span<const double> float64_data() const;
    std::span<double> float64_data();
    std::span<const std::int64_t> int64_data() const;  // Int64, NullableInt64 (values under NA are 0)
    std::span<std::int64_t> int64_data();
    std::span<const std::uint8_t> valid_data() const;  // NullableInt64; empty when every cell is present
    std::span<const std::uint8_t> bool_data() const;
    std::span<const std::string> text_data() const;  // values of missing cells are empty texts
    std::span<const TextCell> text_state() const;     // empty when no cell is missing
    std::span<const std::int64_t> datetime_data() const;
    const std::string& zone() const;  // Datetime only
    std::span<const Value> object_data() const;

    /// The cells at `rows`, in that order; a row of npos gives a missing cell (changing the type where
    /// the type has no missing marker: Int64 -> Float64, Bool -> Object).
    Column take(std::span<const std::size_t> rows) const;
    Column slice(std::size_t start, std::size_t count) const;
    /// The cells whose mask byte is non-zero.
    Column filter(std::span<const std::uint8_t> mask) const;

    /// Column values one after another, with the common type of the parts (Int64 and Float64 ->
    /// Float64; Text and missing-only parts -> Text; Datetime of one zone -> Datetime; NullableInt64
    /// with Int64 -> NullableInt64; anything else -> Object).
    static Column concat(std::span<const Column* const> parts);

    /// A copy of the cells as doubles (numbers, truth values; missing -> NaN). TypeError for texts,
    /// timestamps or objects that hold a non-number.
    std::vector<double> to_float64() const;

    const detail::ColumnData& data() const noexcept { return data_; }
    detail::ColumnData& data() noexcept { return data_; }

    /// Cell-wise equality with the same types and missing markers in the same places; NaN equals NaN
    /// here (it compares contents, not values).
    bool equals(const Column& other) const;

private:
    explicit Column(detail::ColumnData d) : data_(std::move(d)) {}
    detail::ColumnData data_;
};

/// The dtype name of a Dtype ("float64", ...); Datetime gives "datetime64[ns]".
std::string_view dtype_name(Dtype t);

}  // namespace halvane::frame
