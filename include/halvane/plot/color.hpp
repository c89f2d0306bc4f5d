#pragma once
// Colours of the figure model: CSS names and "#rrggbb" texts, and the ColorBrewer schemes the charts
// sample. Every colour is built in, so a figure looks the same on every machine.

#include "halvane/version.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace halvane::plot {

/// Red, green, blue and opacity, each in [0, 1].
struct HALVANE_API Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

/// A colour as it was asked for ("green", "#FFA500", or empty when built from RGBA) and as RGBA.
/// Names: black, white, green, red, blue, purple, orange, skyblue (CSS values); "#rrggbb" in either
/// case. Anything else throws ValueError naming it.
class HALVANE_API Color {
public:
    Color() = default;  // black
    Color(std::string_view spec);  // NOLINT: implicit, so artists take "green"
    Color(const char* spec) : Color(std::string_view(spec)) {}  // NOLINT
    Color(const std::string& spec) : Color(std::string_view(spec)) {}  // NOLINT
    Color(Rgba rgba);  // NOLINT

    [[nodiscard]] const std::string& spec() const { return spec_; }
    [[nodiscard]] const Rgba& rgba() const { return rgba_; }
    friend bool operator==(const Color& a, const Color& b) { return a.rgba_ == b.rgba_; }

private:
    std::string spec_ = "black";
    Rgba rgba_{0, 0, 0, 1};
};

/// A ColorBrewer scheme sampled at positions from 0 to 1. Qualitative schemes (Set1: 9 colours, Set3:
/// 12) give colour min(floor(N x), N - 1); diverging ones (RdYlGn, RdYlBu: 11 anchors at k / 10) are
/// linear between anchors. Positions are clamped to [0, 1]; NaN gives (0, 0, 0, 0).
class HALVANE_API Colormap {
public:
    /// "Set1", "Set3", "RdYlGn", "RdYlBu"; ValueError naming any other name.
    [[nodiscard]] static Colormap named(std::string_view name);

    [[nodiscard]] Rgba operator()(double x) const;
    /// The same scheme read from the other end: position x gives the colour at 1 - x.
    [[nodiscard]] Colormap reversed() const;

    /// The scheme's name, with "_r" appended when reversed.
    [[nodiscard]] std::string name() const;
    [[nodiscard]] bool is_reversed() const { return reversed_; }
    [[nodiscard]] bool qualitative() const { return qualitative_; }
    [[nodiscard]] const std::vector<Rgba>& colours() const { return colours_; }

private:
    std::string name_;
    std::vector<Rgba> colours_;
    bool qualitative_ = false;
    bool reversed_ = false;
};

/// Relative luminance (sRGB, 0 for black, 1 for white); opacity is not counted.
HALVANE_API [[nodiscard]] double relative_luminance(const Rgba& c);

}  // namespace halvane::plot
