#include "halvane/frame/buffer.hpp"

#include "frame/detail_buffer.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace halvane::frame::detail {
namespace {

std::atomic<bool> g_wanted{true};    // the test hook's switch
std::atomic<bool> g_refused{false};  // the kernel said no once: it will say no again

std::size_t rounded(std::size_t bytes) noexcept { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void advise_huge_pages(void* p, std::size_t bytes) noexcept {
    if (bytes < kLargeBlock || !huge_pages_advised()) return;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (at + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (at + bytes) / kHugePage * kHugePage;
    if (last <= first) return;
    // Advice only: a kernel without transparent huge pages answers EINVAL and the block stays as it is.
    if (madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0 && errno == EINVAL)
        g_refused.store(true, std::memory_order_relaxed);
}

void set_huge_pages_for_testing(bool enabled) { g_wanted.store(enabled, std::memory_order_relaxed); }

bool huge_pages_advised() {
    return g_wanted.load(std::memory_order_relaxed) && !g_refused.load(std::memory_order_relaxed);
}

}  // namespace halvane::frame::detail

namespace halvane::frame {

void* large_allocate(std::size_t bytes, std::size_t align) {
    if (bytes < detail::kLargeBlock) {
        if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes, std::align_val_t(align));
        return ::operator new(bytes);
    }
    const std::size_t size = detail::rounded(bytes);
    void* p = ::operator new(size, std::align_val_t(detail::kHugePage));
    detail::advise_huge_pages(p, size);
    return p;
}

// The unsized forms: compilers without sized deallocation by default (clang) offer only these.
void large_deallocate(void* p, std::size_t bytes, std::size_t align) noexcept {
    if (bytes < detail::kLargeBlock) {
        if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(p, std::align_val_t(align));
        else
            ::operator delete(p);
        return;
    }
    ::operator delete(p, std::align_val_t(detail::kHugePage));
}

}  // namespace halvane::frame
