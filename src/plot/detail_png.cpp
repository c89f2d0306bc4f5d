#include "plot/detail_png.hpp"

#include "halvane/errors.hpp"

#include <png.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

namespace halvane::plot::detail {

// libpng reports failures by longjmp out of its calls; every call into it goes through one of the
// functions below, which set the jump point and hold only plain data across it.
struct PngWriter::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string out;
    std::string subject;
    std::vector<png_byte> row;  // one RGB row
    int width = 0, height = 0, written = 0;
    char message[256] = {};
    bool out_of_memory = false;
    bool failed = false;
};

namespace {

using State = PngWriter::State;

void on_error(png_structp png, png_const_charp msg) {
    auto* s = static_cast<State*>(png_get_error_ptr(png));
    std::strncpy(s->message, msg ? msg : "unknown error", sizeof s->message - 1);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* s = static_cast<State*>(png_get_io_ptr(png));
    try {
        s->out.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        s->out_of_memory = true;
        png_error(png, "out of memory");
    }
}

void on_flush(png_structp) {}

// 0x00RRGGBB words to R, G, B bytes; on a little-endian machine four pixels go out as a word and a
// half word, built in registers (a word read back from bytes just stored stalls the loop).
void to_rgb(const std::uint32_t* in, int width, png_byte* out) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const auto rgb = [](std::uint32_t p) -> std::uint64_t { return __builtin_bswap32(p) >> 8; };  // R, G, B in memory
        for (; x + 4 <= width; x += 4, out += 12) {
            const std::uint64_t a = rgb(in[x]), b = rgb(in[x + 1]), c = rgb(in[x + 2]), d = rgb(in[x + 3]);
            const std::uint64_t first = a | b << 24 | c << 48;
            const auto rest = static_cast<std::uint32_t>(c >> 16 | d << 8);
            std::memcpy(out, &first, 8);
            std::memcpy(out + 8, &rest, 4);
        }
    }
    for (; x < width; ++x, out += 3) {
        const std::uint32_t p = in[x];
        out[0] = static_cast<png_byte>(p >> 16);
        out[1] = static_cast<png_byte>(p >> 8);
        out[2] = static_cast<png_byte>(p);
    }
}

bool start(State& s, double dpi) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, &s, on_write, on_flush);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const auto ppm = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
    png_set_pHYs(s.png, s.info, ppm, ppm, PNG_RESOLUTION_METER);
    png_set_compression_level(s.png, kPngCompression);
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(s.png, s.info);
    return true;
}

bool write(State& s, const std::uint32_t* pixels, std::size_t stride, int rows) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_byte* rgb = s.row.data();
    for (int r = 0; r < rows; ++r) {
        to_rgb(pixels + static_cast<std::size_t>(r) * stride, s.width, rgb);
        png_write_row(s.png, rgb);
    }
    return true;
}

bool end(State& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_end(s.png, nullptr);
    return true;
}

[[noreturn]] void fail(const State& s) {
    if (s.out_of_memory) throw std::bad_alloc();
    throw Error(s.subject + ": " + s.message);
}

}  // namespace

PngWriter::PngWriter(int width, int height, double dpi, std::string subject) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.subject = std::move(subject);
    s.width = width;
    s.height = height;
    s.row.resize(static_cast<std::size_t>(width) * 3);
    // About a tenth of the raw size for a chart's mostly plain background.
    s.out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 10 + 1024);
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) throw std::bad_alloc();
    if (!start(s, dpi)) fail(s);
}

PngWriter::~PngWriter() { png_destroy_write_struct(&state_->png, &state_->info); }

void PngWriter::write_rows(const std::uint32_t* pixels, std::size_t stride_words, int rows) {
    State& s = *state_;
    if (s.failed || !write(s, pixels, stride_words, rows)) {
        s.failed = true;
        fail(s);
    }
    s.written += rows;
}

std::string PngWriter::finish() {
    State& s = *state_;
    if (s.written != s.height) throw Error(s.subject + ": image incomplete");
    if (s.failed || !end(s)) {
        s.failed = true;
        fail(s);
    }
    return std::move(s.out);
}

}  // namespace halvane::plot::detail
