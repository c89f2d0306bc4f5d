// The chart images' deflate compressor (plot/detail_deflate.hpp) against zlib's inflater: the input
// says how its data is cut into blocks and bands, the blocks are compressed as the PNG writer does
// (each band on its own buffer, the compressor started afresh on it), and the stream inflates to
// exactly the data; after each block's bytes the inflater has given exactly the data up to its cut,
// so blocks and bands join anywhere.
//
// The input: byte 0, the number of cuts (low 3 bits, 0 to 7) and the copies of the body less one
// (bits 3 and 4); bytes 1 and 2, the zeros between copies (little-endian), which set the distance
// of a repeat to either side of the 32 KiB window from small inputs; byte 3, bit i set where cut i
// also starts a band; then per cut two bytes, its place as a share of the data (v / 65536); the
// rest is the body. Header bytes past the input's end count as zeros.

#include "plot/detail_deflate.hpp"
#include "support.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using halvane::fuzz::require;
using halvane::plot::detail::Deflater;
using halvane::plot::detail::kFinalEmptyBlock;

namespace {

struct Cut {
    std::size_t at;
    bool band;  // the bytes from here on are a band of their own
};

// Inflates a raw deflate stream piece by piece, into room for one byte more than the data.
class Inflater {
public:
    explicit Inflater(std::size_t expected) : out_(expected + 1) {
        require(inflateInit2(&z_, -15) == Z_OK, "zlib's inflater starts");
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Every byte of the piece is taken; the result of the last inflate call.
    int feed(const std::string& piece) {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z_.avail_in = static_cast<uInt>(piece.size());
        int rc = Z_OK;
        while (z_.avail_in > 0 && rc == Z_OK) rc = inflate(&z_, Z_NO_FLUSH);
        require(rc == Z_OK || rc == Z_STREAM_END, "zlib inflates the stream without an error");
        require(z_.avail_in == 0, "zlib takes every byte: nothing follows the final block");
        return rc;
    }
    std::size_t produced() const { return z_.total_out; }
    const std::vector<std::uint8_t>& out() const { return out_; }

private:
    z_stream z_{};
    std::vector<std::uint8_t> out_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const auto at = [&](std::size_t i) -> unsigned { return i < size ? input[i] : 0u; };
    const std::size_t ncuts = at(0) & 7, copies = ((at(0) >> 3) & 3) + 1;
    const std::size_t gap = at(1) | at(2) << 8;
    const unsigned bands = at(3);
    const std::uint8_t* body = input + std::min<std::size_t>(4 + 2 * ncuts, size);
    const std::uint8_t* end = input + size;

    std::vector<std::uint8_t> data;
    for (std::size_t c = 0; c < copies; ++c) {
        if (c) data.insert(data.end(), gap, 0);
        data.insert(data.end(), body, end);
    }
    const std::size_t total = data.size();

    std::vector<Cut> cuts{{0, true}};
    for (std::size_t k = 0; k < ncuts; ++k) {
        const std::uint64_t share = at(4 + 2 * k) | at(5 + 2 * k) << 8;
        cuts.push_back({static_cast<std::size_t>(share * total >> 16), ((bands >> k) & 1) != 0});
    }
    std::stable_sort(cuts.begin() + 1, cuts.end(), [](const Cut& a, const Cut& b) { return a.at < b.at; });
    cuts.push_back({total, true});

    // Each band on a buffer of its own, of its exact size, as the PNG writer hands them over: a copy
    // reaching before the band's first byte or a read past its end is a sanitizer's report.
    Inflater inflater(total);
    Deflater deflater;
    std::vector<std::uint8_t> band;
    std::size_t band_start = 0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        if (cuts[k].band) {
            std::size_t band_end = k + 1;
            while (!cuts[band_end].band) ++band_end;
            band_start = cuts[k].at;
            band = std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(band_start),
                                             data.begin() + static_cast<std::ptrdiff_t>(cuts[band_end].at));
            deflater.reset(band.data());
        }
        std::string block;
        deflater.append(block, cuts[k].at - band_start, cuts[k + 1].at - band_start);
        require(!block.empty(), "a block has bytes, if only its end and the empty stored block");
        require(inflater.feed(block) == Z_OK, "a block is not final");
        require(inflater.produced() == cuts[k + 1].at, "after a block's bytes the inflater has the data up to its end");
    }
    require(inflater.feed(std::string(kFinalEmptyBlock, 2)) == Z_STREAM_END, "the final empty block ends the stream");
    require(inflater.produced() == total, "the stream holds the data, not a byte more");
    require(std::equal(data.begin(), data.end(), inflater.out().begin()), "the stream inflates to the data byte for byte");
    return 0;
}
