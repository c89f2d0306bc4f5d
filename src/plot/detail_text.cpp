#include "plot/detail_text.hpp"

#include <cairo.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace halvane::plot::detail {

namespace {

// Metrics are read at a large size and scaled, so FreeType's fixed-point rounding stays far below
// what a point can show.
constexpr double kReference = 1024.0;

struct FaceDeleter {
    void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
};
struct ScaledDeleter {
    void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
};
struct OptionsDeleter {
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};

// The faces are read from the files of fonts-dejavu-core through FreeType, so no font configuration
// of the machine can swap them, and fontconfig (whose process-wide caches are never freed) is not
// involved. Without the files, the same family is looked up through fontconfig instead.
constexpr const char* kFontFiles[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                       "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};

cairo_font_face_t* load_face(FT_Library library, int bold) {
    FT_Face face = nullptr;
    if (library && FT_New_Face(library, kFontFiles[bold], 0, &face) == 0) {
        cairo_font_face_t* f = cairo_ft_font_face_create_for_ft_face(face, 0);
        // cairo may keep the face in its caches past our reference: the FreeType face goes with it.
        static const cairo_user_data_key_t key{};
        if (cairo_font_face_status(f) == CAIRO_STATUS_SUCCESS &&
            cairo_font_face_set_user_data(f, &key, face, [](void* ft) { FT_Done_Face(static_cast<FT_Face>(ft)); }) ==
                CAIRO_STATUS_SUCCESS)
            return f;
        cairo_font_face_destroy(f);
        FT_Done_Face(face);
    }
    return cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

struct Fonts {
    // Lives as long as the process: faces in cairo's caches may outlive every other object here.
    FT_Library library = nullptr;
    std::unique_ptr<cairo_font_options_t, OptionsDeleter> options;
    std::unique_ptr<cairo_font_face_t, FaceDeleter> face[2];
    std::unique_ptr<cairo_scaled_font_t, ScaledDeleter> measure[2];
    double ascent[2] = {0, 0}, descent[2] = {0, 0};  // per point of size
};

// Made once per process; the faces are shared by every render (cairo locks its font caches).
const Fonts& fonts() {
    static const Fonts f = [] {
        Fonts out;
        if (FT_Init_FreeType(&out.library) != 0) out.library = nullptr;
        out.options.reset(cairo_font_options_create());
        cairo_font_options_set_hint_style(out.options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(out.options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(out.options.get(), CAIRO_ANTIALIAS_GRAY);
        for (int w = 0; w < 2; ++w) {
            out.face[w].reset(load_face(out.library, w));
            cairo_matrix_t font_matrix, ctm;
            cairo_matrix_init_scale(&font_matrix, kReference, kReference);
            cairo_matrix_init_identity(&ctm);
            out.measure[w].reset(cairo_scaled_font_create(out.face[w].get(), &font_matrix, &ctm, out.options.get()));
            cairo_font_extents_t fe;
            cairo_scaled_font_extents(out.measure[w].get(), &fe);
            out.ascent[w] = fe.ascent / kReference;
            out.descent[w] = fe.descent / kReference;
        }
        return out;
    }();
    return f;
}

int index_of(Weight w) { return w == Weight::Bold ? 1 : 0; }

}  // namespace

std::string clean_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            // Control characters have no glyph; a blank keeps the text's length.
            out.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

TextMetrics measure_text(std::string_view text, double size, Weight weight) {
    const Fonts& f = fonts();
    const int w = index_of(weight);
    TextMetrics m{0, f.ascent[w] * size, f.descent[w] * size};
    if (text.empty()) return m;
    const std::string clean = clean_utf8(text);
    cairo_text_extents_t te;
    cairo_scaled_font_text_extents(f.measure[w].get(), clean.c_str(), &te);
    m.width = te.x_advance / kReference * size;
    return m;
}

void select_font(cairo_t* cr, double size, Weight weight) {
    const Fonts& f = fonts();
    cairo_set_font_face(cr, f.face[index_of(weight)].get());
    cairo_set_font_size(cr, size);
    cairo_set_font_options(cr, f.options.get());
}

Rect unite(const Rect& a, const Rect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PlacedText place_text(std::string_view text, double size, Weight weight, Rgba color, double x, double y,
                      double rotation, HAlign ha, VAlign va) {
    PlacedText p;
    p.text = clean_utf8(text);
    p.size = size;
    p.weight = weight;
    p.color = color;
    p.rotation = rotation;
    const TextMetrics m = measure_text(p.text, size, weight);
    const double th = rotation * std::numbers::pi / 180.0;
    const double c = std::cos(th), s = std::sin(th);
    // Corners of the unrotated box about the baseline origin, rotated.
    const double cx[4] = {0, m.width, m.width, 0};
    const double cy[4] = {-m.descent, -m.descent, m.ascent, m.ascent};
    Rect r{1e300, 1e300, -1e300, -1e300};
    for (int k = 0; k < 4; ++k) {
        const double rx = cx[k] * c - cy[k] * s;
        const double ry = cx[k] * s + cy[k] * c;
        r.x0 = std::min(r.x0, rx), r.x1 = std::max(r.x1, rx);
        r.y0 = std::min(r.y0, ry), r.y1 = std::max(r.y1, ry);
    }
    const double ax = ha == HAlign::Left ? r.x0 : ha == HAlign::Right ? r.x1 : (r.x0 + r.x1) / 2;
    const double ay = va == VAlign::Bottom ? r.y0 : va == VAlign::Top ? r.y1 : va == VAlign::Center ? (r.y0 + r.y1) / 2 : 0.0;
    p.origin_x = x - ax;
    p.origin_y = y - ay;
    p.bounds = {r.x0 + p.origin_x, r.y0 + p.origin_y, r.x1 + p.origin_x, r.y1 + p.origin_y};
    return p;
}

double extent_along(std::string_view text, double size, double rotation, AxisId which) {
    const TextMetrics m = measure_text(text, size, Weight::Normal);
    const double th = rotation * std::numbers::pi / 180.0;
    const double w = m.width, h = m.ascent + m.descent;
    return which == AxisId::X ? std::abs(w * std::cos(th)) + std::abs(h * std::sin(th))
                              : std::abs(w * std::sin(th)) + std::abs(h * std::cos(th));
}

}  // namespace halvane::plot::detail
