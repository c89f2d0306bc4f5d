#pragma once
// PNG encoding of a rendered image: cairo only rasterises, libpng writes.

#include <cstdint>
#include <string>

namespace halvane::plot::detail {

/// zlib level and row filter of every PNG the library writes: one fast fixed setting.
inline constexpr int kPngCompression = 3;

/// Encodes an opaque cairo image (CAIRO_FORMAT_RGB24 rows, `stride` bytes apart) as 8-bit RGB PNG
/// with a pHYs chunk of round(dpi / 0.0254) pixels per metre. halvane::Error ("<subject>: <libpng's
/// text>") when libpng fails.
std::string encode_png(const unsigned char* pixels, int width, int height, int stride, double dpi,
                       const std::string& subject);

}  // namespace halvane::plot::detail
