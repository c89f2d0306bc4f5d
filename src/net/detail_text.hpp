#pragma once
// The conversion of a body's text with its pivot's size chosen: tests and the fuzz target use a
// pivot of a few units, so that a short text crosses many of its pieces' edges.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::net::detail {

/// UTF-16 units of the pivot between a charset and UTF-8 (32 KiB): besides its output, the one
/// buffer a conversion holds, whatever the size of the body.
inline constexpr std::size_t kPivotUnits = std::size_t{16} << 10;

/// net::decode_text_within through a pivot of `pivot_units`, 2 (the room of a surrogate pair) to
/// 2^24, else ValueError; the text is the same for every size.
std::optional<std::string> decode_text_within(std::string_view bytes, const std::optional<std::string>& charset,
                                              std::size_t max_bytes, std::size_t pivot_units);

}  // namespace halvane::net::detail
