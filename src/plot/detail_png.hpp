#pragma once
// PNG encoding of a rendered image, band by band: each band of rows is filtered and compressed on its
// own (detail_deflate.hpp), on as many threads as the process may run on (at most kMaxEncodeThreads),
// and the pieces are joined into the file's one zlib stream; libdeflate gives the check values
// (adler32 of the stream, CRC-32 of the chunks). cairo only rasterises.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace halvane::plot::detail {

/// At most this many threads encode one image.
inline constexpr int kMaxEncodeThreads = 8;

/// The rows of one band: cairo RGB24 words (0x00RRGGBB; the top byte is not read), `stride` words
/// apart.
struct BandRows {
    const std::uint32_t* pixels = nullptr;
    std::size_t stride = 0;
    int rows = 0;
};

/// Hands band `band` (0 at the top) to encoding thread `worker` (0 to the thread count less one).
/// What it points at stays valid until the same worker's next call; one worker's calls come from
/// one thread, never two at once.
using BandSource = std::function<BandRows(int worker, int band)>;

struct PngLayout {
    int width = 0, height = 0;
    double dpi = 72;
    int band_rows = 1;  // every band but the last, which takes the rest
};

/// An 8-bit RGB PNG with a pHYs chunk of round(dpi / 0.0254) pixels per metre. Every band is filtered
/// and compressed apart (its first row with the "sub" filter, having no row above it in the band,
/// the others with "up"), so the bytes are the same for any number of threads: `threads` 0 takes
/// encode_threads(bands). A source's exception comes through once every thread has stopped (that
/// of the first band from the top that failed, whatever the threads did); halvane::Error
/// ("<subject>: band 3 came with 2 rows, not 4") when a band comes back with another number of rows
/// than the layout gives it.
std::string encode_png(const PngLayout& layout, const BandSource& source, const std::string& subject, int threads = 0);

/// The threads encode_png takes for `bands` bands: one per processor the process may run on, at
/// most kMaxEncodeThreads and at most one per band.
int encode_threads(int bands);

/// The zlib check value of two runs joined, from the check values of each and the second's length.
std::uint32_t adler32_join(std::uint32_t first, std::uint32_t second, std::size_t second_length);

}  // namespace halvane::plot::detail
