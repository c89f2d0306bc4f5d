#pragma once
// The storage of the table facility: `Buffer<T>` = std::vector<T, LargeAlloc<T>>, the array inside
// every column and every kernel result.
//
// - A block of 4 MiB and more is a whole number of 2 MiB pages, aligned to 2 MiB, and the kernel is
//   asked to back it with transparent huge pages (madvise MADV_HUGEPAGE), as the common array library
//   does for its large arrays: a fresh 8 MB result then takes four page faults instead of two thousand.
//   Where the kernel says no, the block is an ordinary one and nothing else changes. Smaller blocks
//   come from operator new as with std::allocator.
// - New elements are default-initialised: `Buffer<double> v(n)` and `v.resize(n)` leave numbers
//   unset, so a result is not zero-filled before its values are written. Give the value where it
//   matters: `Buffer<double> v(n, 0.0)`.
//
// Public functions that take a std::vector copy it into a Buffer; their Buffer overloads move it in.

#include "halvane/version.hpp"

#include <concepts>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

namespace halvane::frame {

/// `bytes` of storage aligned to `align` (a 2 MiB-aligned huge-page block from 4 MiB on): the
/// storage of every LargeAlloc.
HALVANE_API [[nodiscard]] void* large_allocate(std::size_t bytes, std::size_t align);
/// Gives back a block of large_allocate with the same size and alignment.
HALVANE_API void large_deallocate(void* p, std::size_t bytes, std::size_t align) noexcept;

template <class T>
class LargeAlloc {
public:
    using value_type = T;

    LargeAlloc() noexcept = default;
    template <class U>
    LargeAlloc(const LargeAlloc<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(large_allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { large_deallocate(p, n * sizeof(T), alignof(T)); }

    /// Default-initialisation for elements made without a value (see the top of this header); every
    /// other construction is the standard one.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }

    friend bool operator==(const LargeAlloc&, const LargeAlloc&) noexcept { return true; }
};

template <class T>
using Buffer = std::vector<T, LargeAlloc<T>>;

/// A Buffer<T> of any reference kind: the parameter type of the overloads that move storage in (a
/// template, so that a braced list still picks the std::vector overload beside it).
template <class B, class T>
concept BufferOf = std::same_as<std::remove_cvref_t<B>, Buffer<T>>;

}  // namespace halvane::frame
