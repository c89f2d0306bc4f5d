#pragma once
// The huge-page side of the large blocks of halvane/frame/buffer.hpp, for the library's own sources
// and its tests.

#include "halvane/frame/buffer.hpp"

#include <cstddef>

namespace halvane::frame {

namespace detail {

/// Blocks from this size on are huge-page blocks.
inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
/// The huge-page size they are aligned to and rounded up to.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

/// Advises the whole huge pages inside [p, p + bytes) to the kernel as large_allocate advises its own
/// blocks, for a large block allocated elsewhere (a reserved text) before its pages are first touched.
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

/// Off (false): blocks allocated afterwards are not advised to use huge pages, exactly as where the
/// kernel refuses them. On (true, the default) again asks the kernel, unless it has refused before.
void set_huge_pages_for_testing(bool enabled);
/// True when large blocks allocated now are advised to use huge pages.
[[nodiscard]] bool huge_pages_advised();

}  // namespace detail

}  // namespace halvane::frame
