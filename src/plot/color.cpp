/*
 * Turns colour text into RGBA values, maps a number to a colour through fixed tables, and computes
 * a luminance. Packed 24-bit constants and parsed hex digits both pass through hex(), so
 * components become doubles from 0 to 1. Colormap::named copies one table into the map; the call
 * operator then either picks an entry or blends two neighbours, depending on the qualitative flag
 * set there. Text or names that match nothing raise ValueError.
 */
#include "halvane/plot/color.hpp"

#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace halvane::plot {

namespace {

// Alpha is fixed at 1. Dividing by 255 makes 0xFF exactly 1.0; 0xFFA500 becomes about (1, 0.647,
// 0).
constexpr Rgba hex(std::uint32_t v) {
    return {static_cast<double>((v >> 16) & 0xFF) / 255.0, static_cast<double>((v >> 8) & 0xFF) / 255.0,
            static_cast<double>(v & 0xFF) / 255.0, 1.0};
}

struct Named {
    std::string_view name;
    std::uint32_t value;
};
constexpr std::array<Named, 8> kNames{{{"black", 0x000000},
                                       {"white", 0xFFFFFF},
                                       {"green", 0x008000},
                                       {"red", 0xFF0000},
                                       {"blue", 0x0000FF},
                                       {"purple", 0x800080},
                                       {"orange", 0xFFA500},
                                       {"skyblue", 0x87CEEB}}};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Checked against the published ColorBrewer tables.
constexpr std::array<std::uint32_t, 9> kSet1{0xE41A1C, 0x377EB8, 0x4DAF4A, 0x984EA3, 0xFF7F00,
                                             0xFFFF33, 0xA65628, 0xF781BF, 0x999999};
constexpr std::array<std::uint32_t, 12> kSet3{0x8DD3C7, 0xFFFFB3, 0xBEBADA, 0xFB8072, 0x80B1D3, 0xFDB462,
                                              0xB3DE69, 0xFCCDE5, 0xD9D9D9, 0xBC80BD, 0xCCEBC5, 0xFFED6F};
constexpr std::array<std::uint32_t, 11> kRdYlGn{0xA50026, 0xD73027, 0xF46D43, 0xFDAE61, 0xFEE08B, 0xFFFFBF,
                                                0xD9EF8B, 0xA6D96A, 0x66BD63, 0x1A9850, 0x006837};
constexpr std::array<std::uint32_t, 11> kRdYlBu{0xA50026, 0xD73027, 0xF46D43, 0xFDAE61, 0xFEE090, 0xFFFFBF,
                                                0xE0F3F8, 0xABD9E9, 0x74ADD1, 0x4575B4, 0x313695};

template <std::size_t N>
std::vector<Rgba> table(const std::array<std::uint32_t, N>& values) {
    std::vector<Rgba> out;
    out.reserve(N);
    for (const auto v : values) out.push_back(hex(v));
    return out;
}

}  // namespace

Color::Color(std::string_view spec) : spec_(spec) {
    // Names match exactly, case included, so "Red" falls through to the hex check and throws.
    for (const auto& n : kNames)
        if (n.name == spec) {
            rgba_ = hex(n.value);
            return;
        }
    if (spec.size() == 7 && spec[0] == '#') {
        std::uint32_t v = 0;
        // A bad digit clears ok yet the loop runs on, shifting in 0 so that -1 never reaches the
        // cast.
        bool ok = true;
        for (std::size_t i = 1; i < 7; ++i) {
            const int d = hex_digit(spec[i]);
            if (d < 0) ok = false;
            v = (v << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
        }
        if (ok) {
            rgba_ = hex(v);
            return;
        }
    }
    throw ValueError("Invalid colour: " + util::repr_str(spec));
}

Color::Color(Rgba rgba) : spec_(), rgba_(rgba) {
    // Written as a negated conjunction so that NaN, which fails each comparison, is rejected too.
    if (!(rgba.r >= 0 && rgba.r <= 1 && rgba.g >= 0 && rgba.g <= 1 && rgba.b >= 0 && rgba.b <= 1 && rgba.a >= 0 &&
          rgba.a <= 1))
        throw ValueError("Invalid colour: RGBA components must lie in [0, 1]");
}

Colormap Colormap::named(std::string_view name) {
    Colormap m;
    m.name_ = name;
    if (name == "Set1") {
        m.colours_ = table(kSet1);
        m.qualitative_ = true;
    } else if (name == "Set3") {
        m.colours_ = table(kSet3);
        m.qualitative_ = true;
    } else if (name == "RdYlGn") {
        m.colours_ = table(kRdYlGn);
    } else if (name == "RdYlBu") {
        m.colours_ = table(kRdYlBu);
    } else {
        throw ValueError("Unknown colour map: " + util::repr_str(name));
    }
    return m;
}

Rgba Colormap::operator()(double x) const {
    // Must come before the clamp: std::clamp passes NaN through, and casting NaN to an index is
    // undefined.
    if (std::isnan(x)) return {0, 0, 0, 0};
    x = std::clamp(x, 0.0, 1.0);
    if (reversed_) x = 1.0 - x;
    const std::size_t n = colours_.size();
    if (qualitative_) {
        // floor of N x as a double first: the clamp keeps it in [0, N], so the cast is defined.
        const double k = std::floor(static_cast<double>(n) * x);
        // x = 1 gives k = n, one past the end, so min pulls it back. With nine colours, 0.5 gives
        // floor(4.5) = 4, the fifth entry.
        return colours_[std::min(static_cast<std::size_t>(k), n - 1)];
    }
    const double t = x * static_cast<double>(n - 1);
    // Capping at n - 2 keeps lo + 1 in range, which needs two or more colours. With eleven, x = 1
    // gives t = 10, lo = 9, f = 1: the last colour.
    const std::size_t lo = std::min(static_cast<std::size_t>(std::floor(t)), n - 2);
    const double f = t - static_cast<double>(lo);
    const Rgba& a = colours_[lo];
    const Rgba& b = colours_[lo + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1.0};
}

// Flips a flag on a copy and leaves the table order alone, so reversing twice restores the mapping
// and the name.
Colormap Colormap::reversed() const {
    Colormap m = *this;
    m.reversed_ = !reversed_;
    return m;
}

std::string Colormap::name() const { return reversed_ ? name_ + "_r" : name_; }

// Undoes the gamma curve per channel before weighting. The weights sum to 1, so white gives 1 and
// black 0; alpha is ignored.
double relative_luminance(const Rgba& c) {
    const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

}  // namespace halvane::plot
