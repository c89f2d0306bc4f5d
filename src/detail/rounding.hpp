#pragma once
// Round-to-nearest for the span of one call. Floating-point rounding is per thread and the
// application may have chosen another mode (fesetround); the number writers take one of these per
// call, so their digits are those of round-to-nearest in every mode, and the caller's mode is back
// when the call ends, however it ends.

#include <cfenv>

namespace halvane::detail {

class RoundToNearest {
public:
    RoundToNearest() noexcept : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~RoundToNearest() {
        if (saved_ != FE_TONEAREST) std::fesetround(saved_);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    int saved_;
};

}  // namespace halvane::detail
