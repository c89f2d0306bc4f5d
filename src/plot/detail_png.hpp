#pragma once
// PNG encoding of a rendered image: cairo only rasterises, libpng writes. Rows arrive band by band
// as the renderer draws them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvane::plot::detail {

/// zlib level and row filter of every PNG the library writes: one fast fixed setting.
inline constexpr int kPngCompression = 3;

/// Writes an 8-bit RGB PNG with a pHYs chunk of round(dpi / 0.0254) pixels per metre. Rows are
/// cairo RGB24 words (0x00RRGGBB), top to bottom. halvane::Error ("<subject>: <libpng's text>")
/// when libpng fails.
class PngWriter {
public:
    PngWriter(int width, int height, double dpi, std::string subject);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    void write_rows(const std::uint32_t* pixels, std::size_t stride_words, int rows);
    /// The PNG bytes, once every row was written.
    std::string finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace halvane::plot::detail
