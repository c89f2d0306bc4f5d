#pragma once
// The dividend summary's test seam, for the library's own tests.

#include <cstdint>
#include <optional>

namespace halvane::endpoints::dividends::detail {

/// Test seam: the base of the hashes by which the summary compares card texts (none: a base drawn
/// once per process). Runs that hash alike are compared byte by byte before a card counts as a
/// wrapper, so a base under which runs collide changes no result, only the work.
void set_card_hash_base_for_testing(std::optional<std::uint64_t> base);

}  // namespace halvane::endpoints::dividends::detail
