/*
 * Holds one column of a table as a typed array and provides building, reading, row selection,
 * joining and comparison. The storage is a variant with one struct per dtype, and the methods
 * visit it and treat each dtype in its own way. Two conventions run through the code: an empty
 * validity or marker array means that no cell is missing, and cells under a missing mark hold a
 * neutral value. Plain integers and booleans have no way to mark a missing cell, so operations
 * that must leave a hole in them return another dtype.
 */
#include "halvane/frame/column.hpp"

#include "frame/detail_column.hpp"
#include "halvane/errors.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace halvane::frame {

using namespace detail;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The row number that stands for a hole. It is the largest size_t, so it cannot be mistaken for a
// real row.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Marked noreturn because the accessors below end with this call and have no return after it.
[[noreturn]] void wrong_type(const Column& c, std::string_view wanted) {
    throw TypeError(fmt::format("column of dtype {} is not {}", c.dtype_name(), wanted));
}

// Row numbers are used without a bounds check, so scan_rows has to run over them first. Rows equal
// to npos take the fill instead of a cell.
template <class V, class Idx>
Buffer<V> gather(const Buffer<V>& src, Idx rows, const V& fill) {
    Buffer<V> out(rows.size());
    V* dst = out.data();
    const V* from = src.data();
    const std::size_t n = rows.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t r = rows[k];
        dst[k] = r == npos ? fill : from[r];
    }
    return out;
}

/// The cells as doubles into `Out` (a std::vector or a Buffer); TypeError through `fail` for cells
/// that are no numbers.
template <class Out, class Fail>
Out float64_values(const ColumnData& data, const Fail& fail) {
    // fail must throw: the loops below do not stop after calling it and would go on with a cell
    // left unset.
    return std::visit(overloaded{
                          [](const F64Data& d) { return Out(d.v.begin(), d.v.end()); },
                          [](const I64Data& d) {
                              Out out(d.v.size());
                              for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(d.v[i]);
                              return out;
                          },
                          [](const NI64Data& d) {
                              Out out(d.v.size());
                              // The mask is tested for being empty before it is indexed, since an
                              // empty one has no entries to read.
                              for (std::size_t i = 0; i < out.size(); ++i)
                                  out[i] = (!d.valid.empty() && !d.valid[i]) ? kNaN : static_cast<double>(d.v[i]);
                              return out;
                          },
                          [](const BoolData& d) {
                              Out out(d.v.size());
                              for (std::size_t i = 0; i < out.size(); ++i) out[i] = d.v[i] ? 1.0 : 0.0;
                              return out;
                          },
                          [&](const TextData& d) {
                              // Starts as all NaN, so a text column whose cells are all missing
                              // converts. One present text fails, even "12", because texts are not
                              // parsed here.
                              Out out(d.v.size(), kNaN);
                              for (std::size_t i = 0; i < out.size(); ++i)
                                  if (d.state.empty() || d.state[i] == TextCell::Present) fail();
                              return out;
                          },
                          [&](const DtData&) -> Out {
                              // Date-times are refused whatever the cells hold, even when the
                              // column is empty.
                              fail();
                              return Out();  // not reached: fail throws
                          },
                          [&](const ObjData& d) {
                              Out out(d.v.size());
                              for (std::size_t i = 0; i < out.size(); ++i) {
                                  const Value& v = d.v[i];
                                  // Missing cells are taken out first and become NaN whatever
                                  // their kind; booleans count as 1 and 0, as in a bool column.
                                  if (v.is_missing())
                                      out[i] = kNaN;
                                  else if (v.is_number() || v.is_bool())
                                      out[i] = v.as_float();
                                  else
                                      fail();
                              }
                              return out;
                          },
                      },
                      data);
}

/// True when a row is npos (a hole); IndexError for any other row past the end.
bool scan_rows(std::span<const std::size_t> rows, std::size_t n) {
    bool holes = false;
    for (const std::size_t r : rows) {
        if (r < n) continue;
        if (r != npos) throw IndexError("positional indexers are out-of-bounds");
        holes = true;
    }
    return holes;
}

}  // namespace

// Text and Object share the name "object", so code that has to tell them apart must compare the
// dtype and not its name.
std::string_view dtype_name(Dtype t) {
    switch (t) {
        case Dtype::Float64: return "float64";
        case Dtype::Int64: return "int64";
        case Dtype::NullableInt64: return "Int64";
        case Dtype::Bool: return "bool";
        case Dtype::Text: return "object";
        case Dtype::Datetime: return "datetime64[ns]";
        case Dtype::Object: return "object";
    }
    return "object";
}

// A column built without arguments is an object column with no cells, which is also what concat
// returns for no parts.
Column::Column() : data_(ObjData{}) {}

Column Column::float64(const std::vector<double>& values) { return float64(Buffer<double>(values.begin(), values.end())); }
Column Column::int64(const std::vector<std::int64_t>& values) {
    return int64(Buffer<std::int64_t>(values.begin(), values.end()));
}
Column Column::nullable_int64(const std::vector<std::int64_t>& values, const std::vector<std::uint8_t>& valid) {
    return nullable_int64_of(Buffer<std::int64_t>(values.begin(), values.end()),
                             Buffer<std::uint8_t>(valid.begin(), valid.end()));
}
Column Column::nullable_int64_of(Buffer<std::int64_t> values, Buffer<std::uint8_t> valid) {
    // An empty mask is allowed and means that all cells are valid; otherwise there must be one
    // entry per value, or the loop below would write past the values.
    if (!valid.empty() && valid.size() != values.size())
        throw ValueError("nullable integer column: values and mask differ in length");
    // Cells under NA hold 0, so the storage never carries stale numbers.
    for (std::size_t i = 0; i < valid.size(); ++i)
        if (!valid[i]) values[i] = 0;
    return Column(NI64Data{std::move(values), std::move(valid)});
}
Column Column::boolean(const std::vector<std::uint8_t>& values) {
    return boolean_of(Buffer<std::uint8_t>(values.begin(), values.end()));
}
Column Column::boolean_of(Buffer<std::uint8_t> values) {
    // Any nonzero byte becomes 1, so that equals can compare the stored bytes directly.
    for (auto& b : values) b = b ? 1 : 0;
    return Column(BoolData{std::move(values)});
}
Column Column::text(std::vector<std::string> values, const std::vector<TextCell>& state) {
    // The vector was passed by value, so its strings can be moved out instead of copied.
    return text_of(Buffer<std::string>(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end())),
                   Buffer<TextCell>(state.begin(), state.end()));
}
Column Column::text_of(Buffer<std::string> values, Buffer<TextCell> state) {
    if (!state.empty() && state.size() != values.size())
        throw ValueError("text column: values and markers differ in length");
    bool any = false;
    for (std::size_t i = 0; i < state.size(); ++i)
        if (state[i] != TextCell::Present) {
            // equals compares the stored texts even under a missing marker, so leftover text here
            // would make two equal columns differ.
            values[i].clear();
            any = true;
        }
    // Markers that all say Present are dropped. concat reads a nonempty marker array as a sign of
    // missing cells and would otherwise carry one along for nothing.
    if (!any) state.clear();
    return Column(TextData{std::move(values), std::move(state)});
}
Column Column::datetime(const std::vector<std::int64_t>& ns, std::string zone) {
    return datetime(Buffer<std::int64_t>(ns.begin(), ns.end()), std::move(zone));
}
Column Column::object_of(std::vector<Value> values) {
    return object(Buffer<Value>(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end())));
}

// Counts the kinds of cell in one pass, then takes the first dtype that can hold them all. The
// branches rely on their order: integers alone give int64, integers with NA give Int64, and
// integers with None or NaN give float64. What fits no branch stays an object column with its
// cells unchanged.
Column Column::from_cells(std::vector<Value> values) {
    using K = Value::Kind;
    std::size_t none = 0, na = 0, nbool = 0, nint = 0, nfloat = 0, nnan = 0, ntext = 0, nts = 0, nother = 0;
    const std::string* zone = nullptr;
    bool zones_agree = true;
    for (const auto& v : values) {
        switch (v.kind()) {
            case K::None: ++none; break;
            case K::NA: ++na; break;
            case K::Bool: ++nbool; break;
            case K::Int: ++nint; break;
            case K::Float:
                // NaN is counted as a missing cell and not as a number, so it can also stand
                // beside texts or timestamps without forcing an object column.
                if (std::isnan(v.as_float()))
                    ++nnan;
                else
                    ++nfloat;
                break;
            case K::Text: ++ntext; break;
            case K::Timestamp: {
                ++nts;
                const auto& t = v.as_timestamp();
                // Points into values, so it is good only until values is moved. The first
                // timestamp sets the zone that the others are compared with.
                if (!zone)
                    zone = &t.zone;
                else if (*zone != t.zone)
                    zones_agree = false;
                break;
            }
            default: ++nother; break;
        }
    }
    const std::size_t n = values.size();
    // No cells, nothing but None, or a single cell of another kind, such as a list or map, leaves
    // nothing to infer.
    if (n == 0 || none == n || nother > 0) return object(std::move(values));
    // NA is left out of this sum on purpose of the rules below: it marks nullable integers, while
    // None and NaN fit float, text and date-time columns.
    const std::size_t missing = none + nnan;
    if (nint == n) {
        Buffer<std::int64_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = values[i].as_int();
        return int64(std::move(out));
    }
    // For 1, NA, None the values become 1, 0, 0 and the mask 1, 0, 0. A NaN among the cells breaks
    // the sum, and the column ends up as object.
    if (na > 0 && nint > 0 && nint + na + none == n) {
        Buffer<std::int64_t> out(n, 0);
        Buffer<std::uint8_t> valid(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (values[i].is_int()) {
                out[i] = values[i].as_int();
                valid[i] = 1;
            }
        return nullable_int64(std::move(out), std::move(valid));
    }
    // All-integer columns have already returned, so integers here stand beside a fraction or a
    // missing cell: 1, None, 2.5 becomes 1.0, NaN, 2.5.
    if (na == 0 && nint + nfloat + missing == n) {
        Buffer<double> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = values[i].is_missing() ? kNaN : values[i].as_float();
        return float64(std::move(out));
    }
    // Every cell has to be a boolean; True beside None falls through to object, as a bool column
    // cannot mark a gap.
    if (nbool == n) {
        Buffer<std::uint8_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = values[i].as_bool();
        return boolean(std::move(out));
    }
    if (na == 0 && ntext > 0 && ntext + missing == n) {
        Buffer<std::string> out(n);
        Buffer<TextCell> state;
        // The markers are sized only when some cell is missing. That is enough, because the loop
        // writes to them for missing cells alone.
        if (missing) state.assign(n, TextCell::Present);
        for (std::size_t i = 0; i < n; ++i) {
            if (values[i].is_text())
                out[i] = values[i].as_text();
            else
                state[i] = values[i].is_none() ? TextCell::None : TextCell::NaN;
        }
        return text(std::move(out), std::move(state));
    }
    // Differing zones fail this test, since a column stores one zone for all its cells. None and
    // NaN become kNaT and so lose their kind.
    if (na == 0 && nts > 0 && zones_agree && nts + missing == n) {
        Buffer<std::int64_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = values[i].is_timestamp() ? values[i].as_timestamp().ns : kNaT;
        return datetime(std::move(out), *zone);
    }
    if (nnan + none == n && nnan > 0) return float64(Buffer<double>(n, kNaN));
    return object(std::move(values));
}

Column Column::full(const Value& value, std::size_t n) {
    using K = Value::Kind;
    switch (value.kind()) {
        case K::Int: return int64(Buffer<std::int64_t>(n, value.as_int()));
        case K::Float: return float64(Buffer<double>(n, value.as_float()));
        case K::Bool: return boolean(Buffer<std::uint8_t>(n, value.as_bool()));
        case K::Text: return text(Buffer<std::string>(n, value.as_text()));
        case K::Timestamp: return datetime(Buffer<std::int64_t>(n, value.as_timestamp().ns), value.as_timestamp().zone);
        // NA alone names no type, so the result is a nullable integer column in which all cells
        // are missing.
        case K::NA: return nullable_int64(Buffer<std::int64_t>(n, 0), Buffer<std::uint8_t>(n, 0));
        default: return object(Buffer<Value>(n, value));
    }
}

// Int64 falls to the default and Bool to object, the same dtypes that take gives these columns
// when a row is a hole.
Column Column::missing_like(const Column& like, std::size_t n) {
    switch (like.dtype()) {
        case Dtype::NullableInt64: return nullable_int64(Buffer<std::int64_t>(n, 0), Buffer<std::uint8_t>(n, 0));
        case Dtype::Text: return text(Buffer<std::string>(n), Buffer<TextCell>(n, TextCell::NaN));
        case Dtype::Datetime: return datetime(Buffer<std::int64_t>(n, kNaT), like.zone());
        case Dtype::Object: return object(Buffer<Value>(n, Value(kNaN)));
        case Dtype::Bool: return object(Buffer<Value>(n, Value(kNaN)));
        default: return float64(Buffer<double>(n, kNaN));
    }
}

std::string Column::dtype_name() const {
    // The zone is part of the name: a column in UTC reads "datetime64[ns, UTC]", one without a
    // zone "datetime64[ns]".
    if (const auto* d = std::get_if<DtData>(&data_); d && !d->zone.empty())
        return fmt::format("datetime64[ns, {}]", d->zone);
    return std::string(frame::dtype_name(dtype()));
}

std::size_t Column::size() const noexcept {
    return std::visit([](const auto& d) { return d.v.size(); }, data_);
}

// Bool is not counted as numeric here, although to_float64 accepts it.
bool Column::is_numeric() const noexcept {
    const Dtype t = dtype();
    return t == Dtype::Float64 || t == Dtype::Int64 || t == Dtype::NullableInt64;
}

// The index is not checked and must be below size(). A missing cell keeps its kind: NA from
// nullable integers, None or NaN from texts, and a timestamp holding kNaT from date-times.
Value Column::at(std::size_t i) const {
    return std::visit(overloaded{
                          [i](const F64Data& d) { return Value(d.v[i]); },
                          [i](const I64Data& d) { return Value(d.v[i]); },
                          [i](const NI64Data& d) {
                              if (!d.valid.empty() && !d.valid[i]) return Value(NA);
                              return Value(d.v[i]);
                          },
                          [i](const BoolData& d) { return Value(d.v[i] != 0); },
                          [i](const TextData& d) {
                              if (!d.state.empty() && d.state[i] != TextCell::Present)
                                  return d.state[i] == TextCell::None ? Value() : Value(kNaN);
                              return Value(d.v[i]);
                          },
                          [i](const DtData& d) { return Value(Timestamp{d.v[i], d.zone}); },
                          [i](const ObjData& d) { return d.v[i]; },
                      },
                      data_);
}

bool Column::is_missing(std::size_t i) const {
    return std::visit(overloaded{
                          [i](const F64Data& d) { return std::isnan(d.v[i]); },
                          [](const I64Data&) { return false; },
                          [i](const NI64Data& d) { return !d.valid.empty() && !d.valid[i]; },
                          [](const BoolData&) { return false; },
                          [i](const TextData& d) { return !d.state.empty() && d.state[i] != TextCell::Present; },
                          [i](const DtData& d) { return d.v[i] == kNaT; },
                          [i](const ObjData& d) { return d.v[i].is_missing(); },
                      },
                      data_);
}

std::vector<Value> Column::to_values() const {
    // Object cells are Values already and are copied as a block; the other dtypes have to build
    // one for each cell.
    if (const auto* o = std::get_if<ObjData>(&data_)) return std::vector<Value>(o->v.begin(), o->v.end());
    std::vector<Value> out;
    const std::size_t n = size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(at(i));
    return out;
}

// The span points into this column's storage, so it must not be used after the column is destroyed
// or given new contents.
std::span<const double> Column::float64_data() const {
    if (const auto* d = std::get_if<F64Data>(&data_)) return d->v;
    wrong_type(*this, "float64");
}
std::span<double> Column::float64_data() {
    if (auto* d = std::get_if<F64Data>(&data_)) return d->v;
    wrong_type(*this, "float64");
}
// Serves both integer dtypes. For nullable integers the cells under NA read as 0, so a caller must
// look at valid_data to tell them from real zeros.
std::span<const std::int64_t> Column::int64_data() const {
    if (const auto* d = std::get_if<I64Data>(&data_)) return d->v;
    if (const auto* d = std::get_if<NI64Data>(&data_)) return d->v;
    wrong_type(*this, "int64");
}
// Writing through this span does not touch the mask: a number put under an NA leaves the cell
// missing.
std::span<std::int64_t> Column::int64_data() {
    if (auto* d = std::get_if<I64Data>(&data_)) return d->v;
    if (auto* d = std::get_if<NI64Data>(&data_)) return d->v;
    wrong_type(*this, "int64");
}
// The span may be empty, meaning that no cell is missing, so test that before indexing it;
// text_state follows the same rule.
std::span<const std::uint8_t> Column::valid_data() const {
    if (const auto* d = std::get_if<NI64Data>(&data_)) return d->valid;
    wrong_type(*this, "Int64");
}
std::span<const std::uint8_t> Column::bool_data() const {
    if (const auto* d = std::get_if<BoolData>(&data_)) return d->v;
    wrong_type(*this, "bool");
}
std::span<const std::string> Column::text_data() const {
    if (const auto* d = std::get_if<TextData>(&data_)) return d->v;
    wrong_type(*this, "text");
}
std::span<const TextCell> Column::text_state() const {
    if (const auto* d = std::get_if<TextData>(&data_)) return d->state;
    wrong_type(*this, "text");
}
std::span<const std::int64_t> Column::datetime_data() const {
    if (const auto* d = std::get_if<DtData>(&data_)) return d->v;
    wrong_type(*this, "datetime64[ns]");
}
const std::string& Column::zone() const {
    if (const auto* d = std::get_if<DtData>(&data_)) return d->zone;
    wrong_type(*this, "datetime64[ns]");
}
std::span<const Value> Column::object_data() const {
    if (const auto* d = std::get_if<ObjData>(&data_)) return d->v;
    wrong_type(*this, "object");
}

// Row numbers may repeat and come in any order, and npos asks for a missing cell. From the
// integers 10, 20, 30 the rows 2, 0 give 30, 10 as int64, while 2, npos gives 30.0, NaN as
// float64.
Column Column::take(std::span<const std::size_t> rows) const {
    // Has to come first: it throws for rows past the end, which the branches below would read
    // unchecked.
    const bool holes = scan_rows(rows, size());
    return std::visit(
        overloaded{
            [&](const F64Data& d) { return float64(gather(d.v, rows, kNaN)); },
            [&](const I64Data& d) {
                if (!holes) return int64(gather(d.v, rows, std::int64_t{0}));
                // An int64 column cannot mark a hole, so the result is float64, where integers
                // beyond 2^53 may be rounded.
                Buffer<double> out;
                out.reserve(rows.size());
                for (const std::size_t r : rows) out.push_back(r == npos ? kNaN : static_cast<double>(d.v[r]));
                return float64(std::move(out));
            },
            [&](const NI64Data& d) {
                Buffer<std::uint8_t> valid;
                // Without holes and without a source mask the new mask stays empty, which already
                // says that all cells are valid.
                if (holes || !d.valid.empty()) {
                    valid.reserve(rows.size());
                    for (const std::size_t r : rows)
                        valid.push_back(r == npos ? 0 : (d.valid.empty() ? 1 : d.valid[r]));
                }
                return nullable_int64(gather(d.v, rows, std::int64_t{0}), std::move(valid));
            },
            [&](const BoolData& d) {
                if (!holes) return boolean(gather(d.v, rows, std::uint8_t{0}));
                // Booleans have no missing mark either, and float64 would turn them into numbers,
                // so the cells become Values with NaN in the holes.
                Buffer<Value> out;
                out.reserve(rows.size());
                for (const std::size_t r : rows) {
                    if (r == npos)
                        out.emplace_back(kNaN);
                    else
                        out.emplace_back(d.v[r] != 0);
                }
                return object(std::move(out));
            },
            [&](const TextData& d) {
                Buffer<TextCell> state;
                // Holes are marked NaN, while cells that were missing before keep their own
                // marker.
                if (holes || !d.state.empty()) {
                    state.reserve(rows.size());
                    for (const std::size_t r : rows)
                        state.push_back(r == npos ? TextCell::NaN : (d.state.empty() ? TextCell::Present : d.state[r]));
                }
                return text(gather(d.v, rows, std::string()), std::move(state));
            },
            [&](const DtData& d) { return datetime(gather(d.v, rows, kNaT), d.zone); },
            [&](const ObjData& d) { return object(gather(d.v, rows, Value(kNaN))); },
        },
        data_);
}

Column Column::slice(std::size_t start, std::size_t count) const {
    const std::size_t n = size();
    // Clamped before the subtraction below, which would otherwise wrap around. With 5 cells, start
    // 3 and count 10 the count becomes 2; a start past the end gives an empty column.
    if (start > n) start = n;
    if (count > n - start) count = n - start;
    // Copies the range, so the slice does not depend on this column afterwards.
    const auto cut = [&](const auto& v) {
        using V = typename std::decay_t<decltype(v)>::value_type;
        return Buffer<V>(v.begin() + static_cast<std::ptrdiff_t>(start),
                              v.begin() + static_cast<std::ptrdiff_t>(start + count));
    };
    return std::visit(overloaded{
                          [&](const F64Data& d) { return float64(cut(d.v)); },
                          [&](const I64Data& d) { return int64(cut(d.v)); },
                          [&](const NI64Data& d) {
                              // An empty mask is passed on as empty, because cutting a range out
                              // of it would step past its end.
                              return nullable_int64(cut(d.v), d.valid.empty() ? Buffer<std::uint8_t>{} : cut(d.valid));
                          },
                          [&](const BoolData& d) { return boolean(cut(d.v)); },
                          [&](const TextData& d) {
                              return text(cut(d.v), d.state.empty() ? Buffer<TextCell>{} : cut(d.state));
                          },
                          [&](const DtData& d) { return datetime(cut(d.v), d.zone); },
                          [&](const ObjData& d) { return object(cut(d.v)); },
                      },
                      data_);
}

Column Column::filter(std::span<const std::uint8_t> mask) const {
    // Checked here because take sees row numbers only and could not notice a mask that is too
    // short.
    if (mask.size() != size()) throw ValueError("boolean mask length does not match the column");
    return take(detail::rows_of_mask(mask));
}

// Tries the cheapest join that loses nothing first: equal dtypes, then integers with a mask, then
// numbers as float64, then texts, and at last cell by cell. The parts must not be null, and their
// order is kept.
Column Column::concat(std::span<const Column* const> parts) {
    if (parts.empty()) return Column();
    std::size_t total = 0;
    for (const auto* p : parts) total += p->size();
    const Dtype first = parts[0]->dtype();
    bool same = true, numeric = true, nullable = false, has_float = false;
    for (const auto* p : parts) {
        const Dtype t = p->dtype();
        if (t != first) same = false;
        // Date-times in different zones share a dtype but cannot share a column, so they are sent
        // to the cell by cell path.
        if (t == Dtype::Datetime && first == Dtype::Datetime && p->zone() != parts[0]->zone()) same = false;
        if (t == Dtype::NullableInt64) nullable = true;
        if (t == Dtype::Float64) has_float = true;
        if (t != Dtype::Float64 && t != Dtype::Int64 && t != Dtype::NullableInt64) numeric = false;
    }
    // The storage of every part, one after another (`data_of` picks the part's array).
    const auto joined = [&](auto data_of) {
        Buffer<typename decltype(data_of(*parts[0]))::value_type> out;
        out.reserve(total);
        for (const auto* p : parts) {
            const auto d = data_of(*p);
            out.insert(out.end(), d.begin(), d.end());
        }
        return out;
    };
    if (same) {
        switch (first) {
            case Dtype::Float64: return float64(joined([](const Column& c) { return c.float64_data(); }));
            case Dtype::Int64: return int64(joined([](const Column& c) { return c.int64_data(); }));
            case Dtype::Datetime:
                return datetime(joined([](const Column& c) { return c.datetime_data(); }), parts[0]->zone());
            case Dtype::Bool: return boolean(joined([](const Column& c) { return c.bool_data(); }));
            // Nullable integers and texts carry a second array that joined does not handle, and
            // object cells need a look at their contents, so these go on to the branches below.
            default: break;
        }
    }
    // Plain and nullable integers together stay integers as long as no part is float64: the int64
    // part 1, 2 and the Int64 part NA give 1, 2, NA.
    if (numeric && nullable && !has_float) {
        Buffer<std::int64_t> out = joined([](const Column& c) { return c.int64_data(); });
        Buffer<std::uint8_t> valid;
        valid.reserve(total);
        for (const auto* p : parts) {
            // A part without a mask still has to add one entry per cell, or the entries of later
            // parts would fall on the wrong cells.
            if (p->dtype() == Dtype::NullableInt64 && !p->valid_data().empty())
                valid.insert(valid.end(), p->valid_data().begin(), p->valid_data().end());
            else
                valid.insert(valid.end(), p->size(), 1);
        }
        return nullable_int64(std::move(out), std::move(valid));
    }
    // Integers beside floats become float64 and NA becomes NaN, so 1 and 2.5 join as 1.0, 2.5.
    if (numeric) {
        Buffer<double> out;
        out.reserve(total);
        for (const auto* p : parts) {
            const auto part = float64_values<Buffer<double>>(p->data(), [&] { wrong_type(*p, "numeric"); });
            out.insert(out.end(), part.begin(), part.end());
        }
        return float64(std::move(out));
    }
    // Texts, also beside all-missing float parts (the fill of absent columns), stay text.
    bool text_like = true, any_text = false;
    for (const auto* p : parts) {
        if (p->dtype() == Dtype::Text) {
            any_text = true;
            continue;
        }
        if (p->dtype() == Dtype::Float64) {
            // One real number is enough to rule out a text column; a float part counts as filler
            // only if it holds nothing but NaN.
            for (const double d : p->float64_data())
                if (!std::isnan(d)) text_like = false;
            continue;
        }
        text_like = false;
    }
    if (text_like && any_text) {
        Buffer<std::string> out;
        Buffer<TextCell> state;
        out.reserve(total);
        bool any_missing = false;
        // A float part is all missing at this point, so it calls for markers just as a text part
        // with markers does.
        for (const auto* p : parts) any_missing |= p->dtype() != Dtype::Text || !p->text_state().empty();
        if (any_missing) state.reserve(total);
        for (const auto* p : parts) {
            if (p->dtype() != Dtype::Text) {
                // Keeps values and markers equal in length and leaves an empty string under each
                // missing cell, as text_of would.
                out.insert(out.end(), p->size(), std::string());
                state.insert(state.end(), p->size(), TextCell::NaN);
                continue;
            }
            out.insert(out.end(), p->text_data().begin(), p->text_data().end());
            if (!any_missing) continue;
            if (p->text_state().empty())
                state.insert(state.end(), p->size(), TextCell::Present);
            else
                state.insert(state.end(), p->text_state().begin(), p->text_state().end());
        }
        return text(std::move(out), std::move(state));
    }
    // Timestamps of one zone beside all-missing parts stay timestamps.
    std::vector<Value> out;
    out.reserve(total);
    for (const auto* p : parts) {
        auto part = p->to_values();
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    // Gets out without a move, because the last line still needs the cells.
    Column inferred = from_values(out);
    // Another inferred dtype is not taken: two object columns that hold integers join to an object
    // column and do not turn into int64.
    if (inferred.dtype() == Dtype::Datetime || inferred.dtype() == Dtype::Text) return inferred;
    return object(std::move(out));
}

// Throws TypeError for a date-time column and for a present text, while missing texts become NaN.
std::vector<double> Column::to_float64() const {
    return float64_values<std::vector<double>>(data_, [this] { wrong_type(*this, "numeric"); });
}

Buffer<double> detail::to_float64_buffer(const Column& c) {
    return float64_values<Buffer<double>>(c.data(), [&c] { wrong_type(c, "numeric"); });
}

// Storage types are compared first, so an Int64 column without missing cells is not equal to an
// int64 column with the same numbers.
bool Column::equals(const Column& other) const {
    if (data_.index() != other.data_.index() || size() != other.size()) return false;
    return std::visit(
        overloaded{
            [&](const F64Data& a) {
                const auto& b = std::get<F64Data>(other.data_).v;
                // NaN does not compare equal to itself, so two NaN cells in the same place are
                // accepted by a test of their own.
                for (std::size_t i = 0; i < a.v.size(); ++i)
                    if (!(a.v[i] == b[i] || (std::isnan(a.v[i]) && std::isnan(b[i])))) return false;
                return true;
            },
            [&](const I64Data& a) { return a.v == std::get<I64Data>(other.data_).v; },
            [&](const NI64Data& a) {
                const auto& b = std::get<NI64Data>(other.data_);
                // Masks are compared by meaning, since an empty one equals one full of ones, and
                // the numbers under NA are not compared.
                for (std::size_t i = 0; i < a.v.size(); ++i) {
                    const bool va = a.valid.empty() || a.valid[i];
                    const bool vb = b.valid.empty() || b.valid[i];
                    if (va != vb || (va && a.v[i] != b.v[i])) return false;
                }
                return true;
            },
            [&](const BoolData& a) { return a.v == std::get<BoolData>(other.data_).v; },
            [&](const TextData& a) {
                const auto& b = std::get<TextData>(other.data_);
                // Markers must match in kind, so None and NaN in the same place make the columns
                // differ.
                for (std::size_t i = 0; i < a.v.size(); ++i) {
                    const TextCell sa = a.state.empty() ? TextCell::Present : a.state[i];
                    const TextCell sb = b.state.empty() ? TextCell::Present : b.state[i];
                    if (sa != sb || a.v[i] != b.v[i]) return false;
                }
                return true;
            },
            [&](const DtData& a) {
                const auto& b = std::get<DtData>(other.data_);
                // Missing date-times need no special case: kNaT is an ordinary integer in storage
                // and equals itself.
                return a.zone == b.zone && a.v == b.v;
            },
            [&](const ObjData& a) {
                const auto& b = std::get<ObjData>(other.data_).v;
                // The kind is compared as well, so an integer 1 and a float 1.0 make two object
                // columns differ whatever same_key says of them.
                for (std::size_t i = 0; i < a.v.size(); ++i)
                    if (!Value::same_key(a.v[i], b[i]) || a.v[i].kind() != b[i].kind()) return false;
                return true;
            },
        },
        data_);
}

}  // namespace halvane::frame
