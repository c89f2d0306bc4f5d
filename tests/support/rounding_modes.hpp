#pragma once
// The rounding modes an application may set, and a scope that sets one and puts the caller's back.

#include <cfenv>

namespace halvane::testing {

struct RoundingMode {
    int mode;
    const char* name;
};
inline constexpr RoundingMode kDirectedModes[] = {
    {FE_UPWARD, "FE_UPWARD"}, {FE_DOWNWARD, "FE_DOWNWARD"}, {FE_TOWARDZERO, "FE_TOWARDZERO"}};
inline constexpr RoundingMode kEveryMode[] = {
    {FE_TONEAREST, "FE_TONEAREST"}, {FE_UPWARD, "FE_UPWARD"}, {FE_DOWNWARD, "FE_DOWNWARD"}, {FE_TOWARDZERO, "FE_TOWARDZERO"}};

// The application's mode for a scope.
class ScopedMode {
public:
    explicit ScopedMode(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~ScopedMode() { std::fesetround(saved_); }
    ScopedMode(const ScopedMode&) = delete;
    ScopedMode& operator=(const ScopedMode&) = delete;

private:
    int saved_;
};

}  // namespace halvane::testing
