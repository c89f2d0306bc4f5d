#pragma once
// The fast decoding of fetched JSON bodies: simdjson reads the text and the library's JSON value is
// built from its document, the same value the JSON library's own parser gives (non-negative integers
// unsigned, negative ones signed, floats correctly rounded, a repeated key in its first place with its
// last value). Where simdjson refuses a text, or its reading could differ (integers past 64 bits, a
// byte-order mark, nesting past 1024 levels, an integer written "-0"), the caller parses with the JSON
// library, which also words the error.

#include "frame/detail_nesting.hpp"
#include "halvane/frame/buffer.hpp"
#include "halvane/frame/value.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::core::detail {

/// The deepest nesting a decoded text may have (simdjson's own limit): the readers and the table
/// facility walk values recursively, so a deeper text is refused rather than left to exhaust the stack.
/// The cells' JSON conversions hold a user's values to the same bound.
inline constexpr std::size_t kMaxJsonDepth = frame::detail::kMaxNesting;

/// The value of `text`, or none when the JSON library has to read it.
std::optional<Json> fast_parse(const std::string& text);

/// Json::parse(text) through fast_parse first: the same value, or the same parse error; a text nested
/// deeper than kMaxJsonDepth is a parse error at its first bracket past the limit.
Json parse_json(const std::string& text);

/// Empties a value from its leaves up, so that its destruction frees each array and object once. The
/// JSON library's destructor instead moves every element of a value through a heap stack of its own
/// (to bound its recursion): for a decoded series that is most of its decoding's cost again. Values
/// nested deeper than kMaxJsonDepth are left, below that depth, to the library's destructor.
void dismantle(Json& value) noexcept;

/// One value position of a series' rows, read as the table facility reads an object column of those
/// values as numbers: integers (truth values as 0 and 1) in `ints` beside their doubles, anything
/// else in `values` alone, missing as NaN.
struct NumberColumn {
    frame::Buffer<double> values;
    frame::Buffer<std::int64_t> ints;
    bool all_int = true;
};

/// The rows of a price series straight from its text, the first `wanted` values of each by position
/// (missing where a row is shorter): for a text whose last "data" member is a non-empty array of
/// arrays of at least `required` values, each a number or null (the first a number). Any other text
/// gives none, and the caller reads the decoded value.
std::optional<std::vector<NumberColumn>> fast_series_rows(const std::string& text, std::size_t required,
                                                          std::size_t wanted);

}  // namespace halvane::core::detail
