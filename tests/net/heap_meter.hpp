#pragma once
// Heap bytes in use and their peak, for the whole program: malloc and its kin are replaced by
// functions that count and hand on to glibc's own allocator (__libc_malloc and friends, the way glibc
// documents for replacing malloc). Every library of the process allocates through them: libcurl, ICU,
// libxml2, the C++ runtime. Bytes are counted as malloc_usable_size gives them, so the figures hold
// what the allocator really set aside, not only what was asked for.
//
// The replacements are noexcept, as glibc declares them. Include this from exactly one file of a
// program. Under a sanitizer, whose runtime owns malloc, nothing is replaced and available() is false.

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVANE_HEAP_METER 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HALVANE_HEAP_METER 0
#endif
#endif
#ifndef HALVANE_HEAP_METER
#define HALVANE_HEAP_METER 1
#endif

#if HALVANE_HEAP_METER
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace halvane::testing::heap {

namespace detail {
inline std::atomic<std::size_t> in_use{0};
inline std::atomic<std::size_t> peak{0};
}  // namespace detail

/// Whether the counts are kept (false under a sanitizer).
constexpr bool available() { return HALVANE_HEAP_METER != 0; }
/// Bytes in use now.
inline std::size_t in_use() { return detail::in_use.load(std::memory_order_relaxed); }
/// The most bytes in use since the last reset_peak().
inline std::size_t peak() { return detail::peak.load(std::memory_order_relaxed); }
/// The peak starts again from the bytes in use now.
inline void reset_peak() { detail::peak.store(in_use(), std::memory_order_relaxed); }

/// The growth of the peak over the bytes in use at its start, for one measure.
class PeakGrowth {
public:
    PeakGrowth() : start_(in_use()) { reset_peak(); }
    std::size_t bytes() const { return peak() > start_ ? peak() - start_ : 0; }
    double mib() const { return static_cast<double>(bytes()) / (1 << 20); }

private:
    std::size_t start_;
};

}  // namespace halvane::testing::heap

#if HALVANE_HEAP_METER

extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
}

namespace halvane::testing::heap::detail {

inline void* counted(void* p) {
    if (p == nullptr) return p;
    const std::size_t n = malloc_usable_size(p);
    const std::size_t now = in_use.fetch_add(n, std::memory_order_relaxed) + n;
    std::size_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return p;
}

inline void uncounted(void* p) {
    if (p != nullptr) in_use.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace halvane::testing::heap::detail

extern "C" {

void* malloc(std::size_t n) noexcept { return halvane::testing::heap::detail::counted(__libc_malloc(n)); }

void free(void* p) noexcept {
    halvane::testing::heap::detail::uncounted(p);
    __libc_free(p);
}

void* calloc(std::size_t count, std::size_t n) noexcept {
    return halvane::testing::heap::detail::counted(__libc_calloc(count, n));
}

void* realloc(void* p, std::size_t n) noexcept {
    using namespace halvane::testing::heap::detail;
    const std::size_t old = p != nullptr ? malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (q == nullptr && n != 0) return q;  // failed: p is untouched
    in_use.fetch_sub(old, std::memory_order_relaxed);
    return counted(q);
}

void* memalign(std::size_t alignment, std::size_t n) noexcept {
    return halvane::testing::heap::detail::counted(__libc_memalign(alignment, n));
}

void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    return halvane::testing::heap::detail::counted(__libc_memalign(alignment, n));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = halvane::testing::heap::detail::counted(__libc_memalign(alignment, n));
    if (p == nullptr && n != 0) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(std::size_t n) noexcept { return halvane::testing::heap::detail::counted(__libc_valloc(n)); }

void* pvalloc(std::size_t n) noexcept { return halvane::testing::heap::detail::counted(__libc_pvalloc(n)); }

}  // extern "C"

#endif
