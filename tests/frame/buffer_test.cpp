/*
 * Checks that large buffers are placed on aligned huge pages and that this placement does not
 * change any values. Two tests work on Buffer itself, looking at its address, its mapping and its
 * contents as it grows and shrinks. The last runs a set of table operations twice, with the
 * huge-page advice on and then off, and compares the results.
 */
#include "frame/detail_buffer.hpp"
#include "halvane/frame/buffer.hpp"
#include "halvane/frame/column.hpp"
#include "halvane/frame/concat.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/ops.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/frame/window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace halvane::frame {
namespace {

// Rows whose float64 column is past the huge-page threshold.
constexpr std::size_t kLargeRows = detail::kLargeBlock / sizeof(double) + 1000;

/// The VmFlags line of the mapping holding `p`, from /proc/self/smaps ("" when not found).
std::string vm_flags_of(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping starts with a line such as "7f00-7f80 rw-p". Detail lines like
        // "AnonHugePages:" can also begin with a hex digit, so the dash is checked too.
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
            inside = lo <= addr && addr < hi;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

/// Restores the huge-page advice after a test that turned it off.
struct HugePagesOff {
    // The destructor sets true, not the earlier state, so guards must not be nested: the inner one
    // would end the outer one's effect.
    HugePagesOff() { detail::set_huge_pages_for_testing(false); }
    ~HugePagesOff() { detail::set_huge_pages_for_testing(true); }
};

TEST(LargeAlloc, LargeBlocksAreWholeAlignedHugePagesAndSmallOnesOrdinary) {
    Buffer<double> large(kLargeRows, 1.5);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.data()) % detail::kHugePage, 0u);
    EXPECT_EQ(large.back(), 1.5);
    Buffer<double> small(1000, 2.5);
    EXPECT_EQ(small[999], 2.5);
    // Elements made without a value are left as the memory holds them; a given value is written.
    Buffer<std::int64_t> zeros(10, 0);
    EXPECT_EQ(zeros[9], 0);
    // Skips after the checks that hold on any system; the flag below needs kernel support and a
    // readable smaps.
    if (!detail::huge_pages_advised() || vm_flags_of(large.data()).empty())
        GTEST_SKIP() << "no transparent huge pages here";
    // "hg" is the kernel's mark for a mapping advised to use huge pages.
    EXPECT_NE(vm_flags_of(large.data()).find(" hg"), std::string::npos) << vm_flags_of(large.data());
}

TEST(LargeAlloc, GrowingAndShrinkingKeepsTheValues) {
    Buffer<double> v;
    for (std::size_t i = 0; i < kLargeRows; ++i) v.push_back(static_cast<double>(i));  // crosses the threshold
    v.resize(10);
    // Asks for a block of 10 * 8 = 80 bytes, taking the values from a large block back to a small
    // one.
    v.shrink_to_fit();
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(v[9], 9.0);
}

TEST(LargeAlloc, WithoutHugePagesTheTableFacilityGivesTheSameResults) {
    std::mt19937_64 gen(3);
    std::normal_distribution<double> step(0.0, 0.01);
    std::vector<double> prices(kLargeRows);
    double p = 100.0;
    for (auto& x : prices) x = p *= std::exp(step(gen));
    // One missing value, so that the operations also meet NaN in a large column.
    prices[17] = std::nan("");
    // The source series is built inside the lambda, so its own column is also allocated under the
    // setting being tried.
    const auto compute = [&] {
        const Series close(prices, "CLOSE");
        std::vector<Series> out;
        out.push_back(rolling(close, 20).mean());
        out.push_back(rolling(close, 20).std());
        out.push_back(ewm(close, {.span = 12}).mean());
        out.push_back(pct_change(close));
        out.push_back(close * 2.0);
        out.push_back(close.iloc(std::vector<std::size_t>{5, 3, 1}));
        // Joins the column to itself, giving a result of twice kLargeRows.
        out.push_back(Series(Column::concat(std::vector<const Column*>{&close.values(), &close.values()})));
        return out;
    };
    const auto with = compute();
    std::vector<Series> without;
    {
        // The results outlive this guard, so blocks allocated with the advice off are released
        // after it is on again.
        const HugePagesOff off;
        EXPECT_FALSE(detail::huge_pages_advised());
        without = compute();
    }
    ASSERT_EQ(with.size(), without.size());
    // equals has to count NaN in the same place as equal, since row 17 of close * 2.0 is NaN in
    // both runs.
    for (std::size_t i = 0; i < with.size(); ++i) EXPECT_TRUE(with[i].equals(without[i])) << "result " << i;
}

}  // namespace
}  // namespace halvane::frame
