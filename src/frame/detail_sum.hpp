#pragma once
// The compensated sum of the reductions and the group-by sums.

namespace halvane::frame::detail {

/// Compensated (Kahan-Babuska) summation of finite values: the exact rounding error of every step is
/// gathered apart and added at the end. The error comes from the two-sum form, which needs no
/// comparison of magnitudes, so the step has no branch on the data.
struct CompensatedSum {
    double s = 0.0, c = 0.0;
    void add(double v) noexcept {
        const double t = s + v;
        const double bv = t - s;
        c += (s - (t - bv)) + (v - bv);
        s = t;
    }
    double value() const noexcept { return s + c; }
};

}  // namespace halvane::frame::detail
