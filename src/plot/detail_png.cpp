#include "plot/detail_png.hpp"

#include "halvane/errors.hpp"
#include "halvane/util/thread_pool.hpp"
#include "plot/detail_deflate.hpp"

#include <libdeflate.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace halvane::plot::detail {

namespace {

// Each byte of a minus the same byte of b, modulo 256: the PNG filters' difference, four bytes at a
// time with no borrow across them.
inline std::uint32_t byte_difference(std::uint32_t a, std::uint32_t b) {
    constexpr std::uint32_t high = 0x80808080u;
    return ((a | high) - (b & ~high)) ^ ((a ^ ~b) & high);
}

// Words 0x..RRGGBB (from `word(x)`) to R, G, B bytes. On a little-endian machine four pixels go out as
// a word and a half word built in registers (a word read back from bytes just stored stalls the loop).
template <class Word>
inline void pack_rgb(int width, std::uint8_t* out, Word word) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const auto rgb = [](std::uint32_t p) -> std::uint64_t { return __builtin_bswap32(p) >> 8; };  // R, G, B in memory
        for (; x + 4 <= width; x += 4, out += 12) {
            const std::uint64_t a = rgb(word(x)), b = rgb(word(x + 1)), c = rgb(word(x + 2)), d = rgb(word(x + 3));
            const std::uint64_t first = a | b << 24 | c << 48;
            const auto rest = static_cast<std::uint32_t>(c >> 16 | d << 8);
            std::memcpy(out, &first, 8);
            std::memcpy(out + 8, &rest, 4);
        }
    }
    for (; x < width; ++x, out += 3) {
        const std::uint32_t p = word(x);
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
    }
}

enum Filter : std::uint8_t { kSub = 1, kUp = 2 };

// A plain row has at most one pixel in this many changed by its filter; plain rows form a block of
// their own where this many or more follow each other.
constexpr std::size_t kPlainShare = 25;
constexpr int kPlainRows = 8;

// One row filtered: the R, G, B bytes of `difference(x)` for each pixel, and how many pixels changed.
template <class Difference>
inline std::uint32_t filter_row(int width, std::uint8_t* out, Difference difference) {
    std::uint32_t n = 0;
    pack_rgb(width, out, [&](int x) {
        const std::uint32_t d = difference(x);
        n += (d & 0xffffffu) != 0;
        return d;
    });
    return n;
}

// The "up" filter of one row: R, G, B differences to the row above, and how many pixels changed.
std::uint32_t up_row(const std::uint32_t* cur, const std::uint32_t* prev, int width, std::uint8_t* out) {
    return filter_row(width, out, [&](int x) { return byte_difference(cur[x], prev[x]); });
}

#if defined(__x86_64__)
// The same four pixels at a time: one subtraction, one shuffle from B, G, R, X to R, G, B, one store
// of which the last four bytes are written over by the next (the loop stops short of the row's end).
__attribute__((target("ssse3"))) std::uint32_t up_row_ssse3(const std::uint32_t* cur, const std::uint32_t* prev, int width,
                                                             std::uint8_t* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i colour = _mm_set1_epi32(0x00ffffff);
    static constexpr std::uint8_t kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    std::uint32_t unchanged = 0;
    int x = 0;
    for (; x + 6 <= width; x += 4, out += 12) {
        const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + x)));
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(d, colour), _mm_setzero_si128())));
        unchanged += kBitsSet[same];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(d, order));
    }
    return static_cast<std::uint32_t>(x) - unchanged + up_row(cur + x, prev + x, width - x, out);
}

#endif

using UpRow = std::uint32_t (*)(const std::uint32_t*, const std::uint32_t*, int, std::uint8_t*);

// The row filter for this processor, chosen on first use.
UpRow up_filter() {
#if defined(__x86_64__)
    static const UpRow chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") ? up_row_ssse3 : up_row;
    }();
    return chosen;
#else
    return up_row;
#endif
}

// A band's rows as the PNG filters them: a filter byte, then the differences, row after row; and for
// each row how many of its pixels differ from the pixel the filter took away. The first row has no
// row above it in the band: "sub".
void filter_band(const BandRows& band, int width, std::uint8_t* out, std::vector<std::uint32_t>& changed) {
    const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(width);
    changed.assign(static_cast<std::size_t>(band.rows), 0);
    const std::uint32_t* cur = band.pixels;
    out[0] = kSub;
    changed[0] = filter_row(width, out + 1, [&](int x) { return byte_difference(cur[x], x ? cur[x - 1] : 0); });
    const UpRow up = up_filter();
    for (int r = 1; r < band.rows; ++r) {
        const std::uint32_t* prev = cur;
        cur += band.stride;
        std::uint8_t* o = out + static_cast<std::size_t>(r) * row_bytes;
        o[0] = kUp;
        changed[static_cast<std::size_t>(r)] = up(cur, prev, width, o + 1);
    }
}

struct Piece {
    std::string deflate;  // deflate blocks ending on a byte boundary, the last band's with the final block
    std::uint32_t adler = 1;
    std::size_t raw = 0;  // filtered bytes
};

// One thread's buffers and compressor, sized for the largest band.
class BandEncoder {
public:
    explicit BandEncoder(const PngLayout& layout)
        : width_(layout.width),
          row_bytes_(1 + 3 * static_cast<std::size_t>(layout.width)),
          filtered_(new std::uint8_t[row_bytes_ * static_cast<std::size_t>(layout.band_rows)]) {}

    // A band in blocks: each stretch of plain rows (at most one pixel in kPlainShare changed by the
    // filter, at least kPlainRows of them) and each stretch between them has a block of its own, so
    // that the plain rows' two-bit copies and the busy rows' literals get codes of their own.
    Piece encode(const BandRows& band, bool last) {
        const std::size_t raw = row_bytes_ * static_cast<std::size_t>(band.rows);
        filter_band(band, width_, filtered_.get(), changed_);
        Piece p{{}, static_cast<std::uint32_t>(libdeflate_adler32(1, filtered_.get(), raw)), raw};
        plain_.assign(static_cast<std::size_t>(band.rows), 0);
        const auto quiet = [&](int r) {
            return static_cast<std::size_t>(changed_[static_cast<std::size_t>(r)]) * kPlainShare <= static_cast<std::size_t>(width_);
        };
        for (int r = 0; r < band.rows;) {
            int end = r;
            while (end < band.rows && quiet(end)) ++end;
            if (end - r >= kPlainRows) std::fill(plain_.begin() + r, plain_.begin() + end, 1);
            r = std::max(end, r + 1);
        }
        deflater_.reset(filtered_.get());
        for (int r = 0; r < band.rows;) {
            int end = r + 1;
            while (end < band.rows && plain_[static_cast<std::size_t>(end)] == plain_[static_cast<std::size_t>(r)]) ++end;
            deflater_.append(p.deflate, row_bytes_ * static_cast<std::size_t>(r), row_bytes_ * static_cast<std::size_t>(end));
            r = end;
        }
        if (last) p.deflate.append(kFinalEmptyBlock, 2);
        return p;
    }

private:
    int width_;
    std::size_t row_bytes_;
    std::unique_ptr<std::uint8_t[]> filtered_;
    std::vector<std::uint32_t> changed_;
    std::vector<std::uint8_t> plain_;
    Deflater deflater_;
};

void put32(std::string& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 4);
}

// A chunk: its length, type and data, and the CRC of type and data.
void chunk(std::string& out, const char* type, std::initializer_list<std::string_view> parts) {
    std::size_t length = 0;
    for (const auto p : parts) length += p.size();
    put32(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.append(type, 4);
    for (const auto p : parts) out.append(p);
    put32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + start, out.size() - start)));
}

std::string assemble(const PngLayout& layout, const std::vector<Piece>& pieces) {
    std::size_t total = 8 + 25 + 21 + 12 + 6;
    for (const auto& p : pieces) total += p.deflate.size() + 12;
    std::string out;
    out.reserve(total);
    out.append("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, static_cast<std::uint32_t>(layout.width));
    put32(header, static_cast<std::uint32_t>(layout.height));
    header.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
    chunk(out, "IHDR", {header});
    std::string phys;
    const auto ppm = static_cast<std::uint32_t>(std::lround(layout.dpi / 0.0254));
    put32(phys, ppm);
    put32(phys, ppm);
    phys.push_back('\x01');  // per metre
    chunk(out, "pHYs", {phys});
    // One zlib stream over the IDAT chunks, one chunk per band: the zlib header (32 KiB window, the
    // default level) in the first, the check value of every filtered byte after the last.
    std::uint32_t adler = 1;
    for (const auto& p : pieces) adler = adler32_join(adler, p.adler, p.raw);
    std::string check;
    put32(check, adler);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        chunk(out, "IDAT", {i == 0 ? std::string_view("\x78\x9c", 2) : std::string_view(), pieces[i].deflate,
                            i + 1 == pieces.size() ? std::string_view(check) : std::string_view()});
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

std::uint32_t adler32_join(std::uint32_t first, std::uint32_t second, std::size_t second_length) {
    constexpr std::uint64_t base = 65521;
    const std::uint64_t rem = second_length % base;
    const std::uint64_t a1 = first & 0xffff, b1 = first >> 16, a2 = second & 0xffff, b2 = second >> 16;
    // Each byte of the second run adds the first run's sum to b once more; the first run's 1 is counted twice.
    const std::uint64_t a = (a1 + a2 + base - 1) % base;
    const std::uint64_t b = (rem * a1 + b1 + b2 + base - rem) % base;
    return static_cast<std::uint32_t>(b << 16 | a);
}

int encode_threads(int bands) {
    int cpus = 0;
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(std::min({cpus, kMaxEncodeThreads, bands}), 1, kMaxEncodeThreads);
}

std::string encode_png(const PngLayout& layout, const BandSource& source, const std::string& subject, int threads) {
    if (layout.width < 1 || layout.height < 1 || layout.band_rows < 1) throw Error(subject + ": empty image");
    const int bands = (layout.height - 1) / layout.band_rows + 1;
    threads = std::clamp(threads > 0 ? threads : encode_threads(bands), 1, bands);
    std::vector<Piece> pieces(static_cast<std::size_t>(bands));
    // Bands are taken in order and a band taken is always done, so the band whose failure comes
    // through, the first from the top that failed, is the same whatever the threads did.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(bands));
    std::exception_ptr setup;  // a thread that could not set up leaves its bands to the others
    std::mutex setup_mutex;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    const auto work = [&](int worker) {
        std::optional<BandEncoder> encoder;
        try {
            encoder.emplace(layout);
        } catch (...) {
            const std::lock_guard lock(setup_mutex);
            if (!setup) setup = std::current_exception();
            return;
        }
        while (!stop) {
            const int b = next++;
            if (b >= bands) break;
            try {
                const BandRows rows = source(worker, b);
                const int want = std::min(layout.band_rows, layout.height - b * layout.band_rows);
                if (rows.rows != want || !rows.pixels)
                    throw Error(subject + ": band " + std::to_string(b) + " came with " + std::to_string(rows.rows) +
                                " rows, not " + std::to_string(want));
                pieces[static_cast<std::size_t>(b)] = encoder->encode(rows, b + 1 == bands);
            } catch (...) {
                failures[static_cast<std::size_t>(b)] = std::current_exception();
                stop = true;
            }
        }
    };
    {
        std::optional<util::ThreadPool> pool;
        std::vector<std::future<void>> helpers;
        if (threads > 1) {
            pool.emplace(threads - 1);
            for (int w = 1; w < threads; ++w) helpers.push_back(pool->submit([&work, w] { work(w); }));
        }
        work(0);
        for (auto& h : helpers) h.get();
    }
    for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
    if (next < bands) std::rethrow_exception(setup);  // bands left untaken: no thread could set up
    return assemble(layout, pieces);
}

}  // namespace halvane::plot::detail
