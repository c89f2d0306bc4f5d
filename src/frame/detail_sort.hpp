#pragma once
// Stable multi-key ordering of rows over typed columns, missing cells last for every key in either
// direction. Shared by the index sort and the sorts by column.

#include "halvane/frame/column.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace halvane::frame::detail {

/// Row positions in sorted order. `ascending` holds one flag per key (or one flag for all keys).
/// TypeError when an object column holds cells that do not compare (a text and a number).
std::vector<std::size_t> sorted_positions(std::span<const Column* const> keys, std::span<const bool> ascending);

}  // namespace halvane::frame::detail
