#include "plot/detail_png.hpp"

#include "halvane/core/errors.hpp"

#include <png.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

namespace halvane::plot::detail {

namespace {

// What libpng reports travels back through here: its error handler longjmps out of the library,
// and only plain data lives between setjmp and longjmp.
struct Sink {
    std::string* out;
    char message[256];
    bool out_of_memory;
};

void on_error(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    std::strncpy(sink->message, msg ? msg : "unknown error", sizeof sink->message - 1);
    sink->message[sizeof sink->message - 1] = '\0';
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    try {
        sink->out->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        sink->out_of_memory = true;
        png_error(png, "out of memory");
    }
}

void on_flush(png_structp) {}

// Returns false with sink.message set when libpng failed.
bool encode(Sink& sink, const unsigned char* pixels, int width, int height, int stride, double dpi) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    if (!png) {
        std::strcpy(sink.message, "cannot create the PNG writer");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::strcpy(sink.message, "cannot create the PNG header");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, on_write, on_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const auto ppm = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_set_compression_level(png, kPngCompression);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    // cairo's RGB24 pixel is a native-endian 32-bit word 0x00RRGGBB; the unused byte is dropped.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::ptrdiff_t>(y) * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encode_png(const unsigned char* pixels, int width, int height, int stride, double dpi,
                       const std::string& subject) {
    std::string out;
    // About a tenth of the raw size for a chart's mostly plain background.
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 10 + 1024);
    Sink sink{&out, {}, false};
    if (!encode(sink, pixels, width, height, stride, dpi)) {
        if (sink.out_of_memory) throw std::bad_alloc();
        throw Error(subject + ": " + sink.message);
    }
    return out;
}

}  // namespace halvane::plot::detail
