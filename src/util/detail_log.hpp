#pragma once
// The logger's test seam, for the library's own tests.

#include "halvane/util/log.hpp"

namespace halvane::util {

namespace detail {
/// Test seam: the next guarded set-up (of the next guarded module's first use) fails.
void fail_next_setup_for_testing();
}  // namespace detail

}  // namespace halvane::util
