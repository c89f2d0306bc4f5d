/*
 * Lets a test inspect a rendered PNG as plain pixels. One pass over the chunks fills in the header
 * fields and gathers the compressed data. That data is then inflated and each row's filter undone,
 * top to bottom, because a row may be predicted from the one above. Input that fails a check
 * throws std::runtime_error, so no partial image is returned.
 */
#pragma once
// Reads back the PNG files the renderer writes (8-bit RGB, not interlaced) for tests: header,
// pHYs and pixels.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane::testing {

struct PngImage {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    // Both stay empty when the file has no pHYs chunk, and phys_unit stays -1.
    std::optional<std::uint32_t> ppm_x, ppm_y;  // pHYs, pixels per metre
    int phys_unit = -1;
    std::vector<std::uint8_t> rgb;  // width x height x 3

    // Rows are packed without padding: at width 100, pixel (2, 1) starts at byte (100 + 2) * 3 =
    // 306.
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    bool white(std::uint32_t x, std::uint32_t y, int tolerance = 5) const {
        const auto* p = at(x, y);
        return p[0] >= 255 - tolerance && p[1] >= 255 - tolerance && p[2] >= 255 - tolerance;
    }
};

inline std::uint32_t be32(const std::string& s, std::size_t i) {
    // Big-endian. Each char goes through uint8_t first, since a signed char of 0x80 or more would
    // spread its sign over the higher bytes.
    return (std::uint32_t{static_cast<std::uint8_t>(s[i])} << 24) | (std::uint32_t{static_cast<std::uint8_t>(s[i + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(s[i + 2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(s[i + 3])};
}

inline PngImage read_png(const std::string& bytes) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.compare(0, 8, signature) != 0) throw std::runtime_error("not a PNG");
    PngImage img;
    std::string idat;
    for (std::size_t i = 8; i + 12 <= bytes.size();) {
        const std::uint32_t len = be32(bytes, i);
        const std::string type = bytes.substr(i + 4, 4);
        const std::size_t data = i + 8;
        if (type == "IHDR") {
            img.width = be32(bytes, data);
            img.height = be32(bytes, data + 4);
            img.bit_depth = static_cast<std::uint8_t>(bytes[data + 8]);
            img.colour_type = static_cast<std::uint8_t>(bytes[data + 9]);
        } else if (type == "pHYs") {
            img.ppm_x = be32(bytes, data);
            img.ppm_y = be32(bytes, data + 4);
            img.phys_unit = static_cast<std::uint8_t>(bytes[data + 8]);
        } else if (type == "IDAT") {
            // The IDAT chunks together hold one zlib stream, so they are joined before inflating.
            idat.append(bytes, data, len);
        } else if (type == "IEND") {
            break;
        }
        i = data + len + 4;
    }
    // Without an IHDR both fields are still 0, so that is refused here too.
    if (img.bit_depth != 8 || img.colour_type != 2) throw std::runtime_error("not 8-bit RGB");
    const std::size_t stride = static_cast<std::size_t>(img.width) * 3;
    // Each row has a filter byte before its pixels: 2 x 2 pixels take 2 * (6 + 1) = 14 bytes.
    std::vector<std::uint8_t> raw(img.height * (stride + 1));
    uLongf raw_len = raw.size();
    if (uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK || raw_len != raw.size())
        throw std::runtime_error("bad image data");
    img.rgb.resize(img.height * stride);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &img.rgb[y * stride];
        const std::uint8_t* up = y ? &img.rgb[(y - 1) * stride] : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= 3 ? out[x - 3] : 0, b = up ? up[x] : 0, c = up && x >= 3 ? up[x - 3] : 0;
            int pred = 0;
            switch (filter) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: {
                    // Paeth: a = 10, b = 20, c = 12 give p = 18 and distances 8, 2, 6, so b is
                    // taken. Ties go to a, then b.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: throw std::runtime_error("bad filter");
            }
            // The sum wraps modulo 256, as PNG filters require: 250 + 10 gives 4.
            out[x] = static_cast<std::uint8_t>(in[x] + pred);
        }
    }
    return img;
}

}  // namespace halvane::testing
