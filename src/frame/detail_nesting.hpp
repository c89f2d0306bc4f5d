#pragma once
// The deepest nesting of lists and maps the JSON conversions of cells walk: the bound the decoder
// holds fetched texts to, so whatever a decoded value holds converts both ways, and a deeper value
// given by the user is refused rather than left to exhaust the stack.

#include <cstddef>

namespace halvane::frame::detail {

inline constexpr std::size_t kMaxNesting = 1024;

/// ValueError "cannot read a JSON value nested deeper than 1024 levels".
[[noreturn]] void too_deep_to_read();
/// ValueError "cannot write as JSON a cell nested deeper than 1024 levels".
[[noreturn]] void too_deep_to_write();

}  // namespace halvane::frame::detail
