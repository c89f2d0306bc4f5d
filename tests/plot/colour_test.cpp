/*
 * Checks how colour specs and colourmaps turn into RGBA components, by running tables of inputs
 * against expected values. The tables give colours as 8-bit channels, which one helper scales to
 * 0..1 and another compares channel by channel within a small tolerance. Bad specs and unknown map
 * names must throw a ValueError whose message quotes the offending text.
 */
#include "halvane/core/errors.hpp"
#include "halvane/plot/color.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace halvane::plot {
namespace {

// Dividing by 255.0 keeps the fraction that integer division would drop: 128 gives about 0.502,
// not 0. Alpha is always 1.
Rgba rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }

// The tolerance absorbs rounding in interpolated colours, yet is far below one 8-bit step (about
// 0.0039), so a channel off by one still fails.
void expect_rgba(const Rgba& got, const Rgba& want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, 1e-12) << what;
    EXPECT_NEAR(got.g, want.g, 1e-12) << what;
    EXPECT_NEAR(got.b, want.b, 1e-12) << what;
    EXPECT_NEAR(got.a, want.a, 1e-12) << what;
}

TEST(Colours, CssNamesAndHexTextsKeepTheirSpelling) {
    const struct {
        const char* spec;
        Rgba rgba;
    } cases[] = {
        {"black", rgb(0, 0, 0)},         {"green", rgb(0, 128, 0)},      {"red", rgb(255, 0, 0)},
        {"blue", rgb(0, 0, 255)},        {"purple", rgb(128, 0, 128)},   {"orange", rgb(255, 165, 0)},
        {"skyblue", rgb(135, 206, 235)}, {"white", rgb(255, 255, 255)},  {"#e41a1c", rgb(228, 26, 28)},
        {"#E41A1C", rgb(228, 26, 28)},
    };
    for (const auto& c : cases) {
        const Color colour(c.spec);
        // The spec comes back as written, so "#E41A1C" stays in capitals though its components
        // equal those of "#e41a1c".
        EXPECT_EQ(colour.spec(), c.spec);
        expect_rgba(colour.rgba(), c.rgba, c.spec);
    }
}

TEST(Colours, AnUnknownColourNamesItself) {
    // Names are case-sensitive, unlike hex digits; the hex texts have five digits, seven digits
    // and a non-hex digit.
    for (const char* bad : {"Green", "grey", "#12345", "#1234567", "#12g456", ""}) {
        try {
            Color c(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const ValueError& e) {
            // The quotes are part of the search, so the empty spec must show up as '' rather than
            // match trivially.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(Color(Rgba{1.5, 0, 0, 1}), ValueError);
}

TEST(Colourmaps, LookUps) {
    const auto rdylgn = Colormap::named("RdYlGn");
    const auto rdylbu = Colormap::named("RdYlBu");
    const auto rdylbu_r = rdylbu.reversed();
    // Set1 has 9 colours, so x = 1 gives floor(9) = 9, one past the end, and the minimum brings it
    // back to 8.
    const auto set1 = Colormap::named("Set1");
    const auto set3 = Colormap::named("Set3");
    const struct {
        // Points at the locals above, which must outlive the table.
        const Colormap* map;
        double x;
        Rgba want;
    } cases[] = {
        {&rdylgn, 0, rgb(0xA5, 0x00, 0x26)},
        {&rdylgn, 0.25, {248.5 / 255, 141.5 / 255, 82.0 / 255, 1}},  // halfway between #F46D43 and #FDAE61
        {&rdylgn, 0.5, rgb(0xFF, 0xFF, 0xBF)},
        {&rdylgn, 1, rgb(0x00, 0x68, 0x37)},
        {&rdylbu, 0, rgb(0xA5, 0x00, 0x26)},
        {&rdylbu, 0.25, {(0xF4 + 0xFD) / 510.0, (0x6D + 0xAE) / 510.0, (0x43 + 0x61) / 510.0, 1}},
        {&rdylbu, 0.5, rgb(0xFF, 0xFF, 0xBF)},
        {&rdylbu, 1, rgb(0x31, 0x36, 0x95)},
        // Reversed: blue for low values, red for high ones.
        {&rdylbu_r, 0, rgb(0x31, 0x36, 0x95)},
        {&rdylbu_r, 0.25, {(0xAB + 0x74) / 510.0, (0xD9 + 0xAD) / 510.0, (0xE9 + 0xD1) / 510.0, 1}},
        {&rdylbu_r, 0.5, rgb(0xFF, 0xFF, 0xBF)},
        {&rdylbu_r, 1, rgb(0xA5, 0x00, 0x26)},
        // Qualitative: colour min(floor(N x), N - 1), so n entries at k / (n - 1) for n = 3 give 0, N/2, N - 1.
        {&set1, 0, rgb(0xE4, 0x1A, 0x1C)},
        {&set1, 0.25, rgb(0x4D, 0xAF, 0x4A)},  // floor(2.25) = 2
        {&set1, 0.5, rgb(0xFF, 0x7F, 0x00)},   // colour 4
        {&set1, 1, rgb(0x99, 0x99, 0x99)},     // colour 8
        {&set3, 0, rgb(0x8D, 0xD3, 0xC7)},
        {&set3, 0.25, rgb(0xFB, 0x80, 0x72)},  // colour 3
        {&set3, 0.5, rgb(0xB3, 0xDE, 0x69)},   // colour 6
        {&set3, 1, rgb(0xFF, 0xED, 0x6F)},     // colour 11
        // Positions outside [0, 1] are clamped.
        {&rdylgn, -3, rgb(0xA5, 0x00, 0x26)},
        {&set3, 7, rgb(0xFF, 0xED, 0x6F)},
    };
    for (const auto& c : cases) expect_rgba((*c.map)(c.x), c.want, c.map->name() + " at " + std::to_string(c.x));
    EXPECT_EQ(rdylbu_r.name(), "RdYlBu_r");
    // Reversing twice removes the suffix instead of adding a second one.
    EXPECT_EQ(rdylbu_r.reversed().name(), "RdYlBu");
}

TEST(Colourmaps, NaNIsTransparentAndUnknownNamesThrow) {
    // NaN compares false with both ends of [0, 1], so clamping by comparison alone would not catch
    // it.
    for (const char* name : {"Set1", "Set3", "RdYlGn", "RdYlBu"})
        EXPECT_EQ(Colormap::named(name)(std::nan("")), (Rgba{0, 0, 0, 0})) << name;
    try {
        (void)Colormap::named("viridis");
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'viridis'"), std::string::npos);
    }
}

}  // namespace
}  // namespace halvane::plot
